// The six cards of a summary.
#include "summary/SummaryCalendar.h"
#include "summary/SummaryEngine.h"
#include "wire/AppleFormat.h"
#include "wire/NumberText.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <map>
#include <unordered_set>

namespace cindervale
{

namespace cal = SummaryCalendar;

namespace
{

// Every line in this file is built here, so this is where infinite and NaN figures are dropped.
// Text, samples and state are kept as given.
Metric line(std::string_view label, std::optional<double> value, std::string_view unit,
            std::optional<std::int64_t> samples, std::string text, DataState state)
{
    // A figure that came out infinite has no JSON form: it is left out, as such inputs are.
    if (value && !std::isfinite(*value))
        value.reset();
    return Metric{std::string(label), value, std::string(unit), samples, std::move(text), state};
}

// Gives device names a comparison key: the spaces left after folding are removed, so names that
// differ only in their spacing share one key.
std::string withoutWhitespace(std::string_view name)
{
    std::string folded = AppleFormat::foldWhitespace(name);
    std::erase(folded, ' ');
    return folded;
}

// Hours and minutes are zero-padded to two digits. Larger values print in full, and the buffer
// holds any pair of 64-bit values.
std::string clockText(std::int64_t hours, std::int64_t minutes)
{
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%02lld:%02lld", static_cast<long long>(hours),
                  static_cast<long long>(minutes));
    return buffer;
}

} // namespace

// The types missingState may be asked about; its assert checks names against this set.
const std::set<std::string> &SummaryEngine::checkedTypes()
{
    static const std::set<std::string> types = {"StepCount", "RestingHeartRate", "SleepAnalysis"};
    return types;
}

namespace
{

// The state of a line without a figure: no data at all is suspicious; a type that exists, only
// not in the window, is present; a watch metric without a watch is expected to be missing; then
// back-fill; anything else is suspicious.
DataState missingState(const SummaryEngine::Context &context, const char *type, bool watchMetric)
{
    // This check comes first, so with no data at all every missing line is suspicious, even a
    // watch metric.
    if (!context.hasData)
        return DataState::absentSuspicious;
    assert(SummaryEngine::checkedTypes().contains(type));
    // A type with data somewhere but none in the window counts as present, and its line gets the
    // empty state text.
    if (context.presentTypes.contains(type))
        return DataState::present;
    if (watchMetric && !context.hasWatch)
        return DataState::absentExpected;
    if (context.backfilling)
        return DataState::backfilling;
    return DataState::absentSuspicious;
}

// A remainder that is never negative.
std::int64_t modulo(std::int64_t a, std::int64_t b)
{
    // modulo(-30, 1440) is 1410, where -30 % 1440 alone gives -30.
    return ((a % b) + b) % b;
}

} // namespace

// A present line without a figure gets the empty text. needsWatch chooses between the two texts
// for an expected absence.
std::string_view SummaryEngine::stateText(DataState state, bool needsWatch) const
{
    const SummaryStrings &s = strings();
    switch (state) {
    case DataState::present:
        return "";
    case DataState::absentExpected:
        return needsWatch ? s.needsWatch : s.notCollected;
    case DataState::absentSuspicious:
        return s.maybeUnauthorized;
    case DataState::backfilling:
        return s.backfilling;
    }
    // Reached only for a value outside the enumerators.
    return "";
}

// Builds a last-year line. Without a value, the line is back-fill or an expected absence, never
// suspicious.
Metric SummaryEngine::samePeriodMetric(std::string_view label,
                                       const std::optional<std::pair<double, std::int64_t>> &value,
                                       std::string_view unit, const Context &context) const
{
    const SummaryStrings &s = strings();
    if (!value) {
        if (context.backfilling)
            return line(label, std::nullopt, unit, std::nullopt, std::string(s.backfilling),
                        DataState::backfilling);
        return line(label, std::nullopt, unit, std::nullopt, std::string(s.noSamePeriod),
                    DataState::absentExpected);
    }
    // The format is chosen by comparing the unit with the step unit text: steps get rounded and
    // grouped, every other unit gets zero decimals. The unit follows the number with no space.
    std::string number =
        unit == s.unitSteps ? groupedRounded(value->first) : fixed(value->first, 0);
    return line(label, value->first, unit, value->second, number + std::string(unit),
                DataState::present);
}

SummaryCard SummaryEngine::overviewCard(const SummaryCoverage &coverage) const
{
    const SummaryStrings &s = strings();
    SummaryCard card{"overview", std::string(s.cardOverview), DataState::present, {}, {}};
    // An empty store gives a card with a single suspicious records line and no others.
    if (coverage.records < 1) {
        card.metrics.push_back(line(s.records, std::nullopt, "", std::nullopt,
                                    std::string(s.maybeUnauthorized), DataState::absentSuspicious));
        card.state = DataState::absentSuspicious;
        return card;
    }
    card.metrics.push_back(line(s.records, static_cast<double>(coverage.records), s.unitRecords,
                                std::nullopt, grouped(coverage.records), DataState::present));
    // An empty firstDay means no span is known, and a dash is shown in place of both days.
    card.metrics.push_back(
        line(s.span, std::nullopt, "", std::nullopt,
             coverage.firstDay.empty() ? "—" : coverage.firstDay + " ~ " + coverage.lastDay,
             DataState::present));
    card.metrics.push_back(
        line(s.typeCount, static_cast<double>(coverage.typeCount), "", std::nullopt,
             std::to_string(coverage.typeCount),
             coverage.typeCount < 1 ? DataState::absentSuspicious : DataState::present));
    // Joined as they come, not copied first: the names may be tens of megabytes.
    std::string kept;
    // The first spelling of each whitespace-free key is kept, in input order, and the names are
    // joined by an ideographic comma.
    bool any = false;
    std::unordered_set<std::string> seen;
    for (const std::string &name : coverage.devices)
        if (seen.insert(withoutWhitespace(name)).second) {
            kept.append(any ? "、" : "").append(name);
            any = true;
        }
    // any stays false only when coverage.devices is empty.
    if (!any)
        card.metrics.push_back(
            line(s.devices, std::nullopt, "", std::nullopt, "—", DataState::absentSuspicious));
    else
        card.metrics.push_back(
            line(s.devices, std::nullopt, "", std::nullopt, std::move(kept), DataState::present));
    return card;
}

SummaryCard SummaryEngine::activityCard(const Context &context) const
{
    const SummaryStrings &s = strings();
    // Averages over the last 30 and 90 days, plus the matching 90 days a year earlier. Each is
    // optional, and its second member becomes the line's sample count.
    auto a30 = averageDaily("StepCount", 30);
    auto a90 = averageDaily("StepCount", 90);
    auto ly = averageDailyLastYear("StepCount", 90);
    SummaryCard card{"activity", std::string(s.cardActivity), DataState::present, {}, {}};
    // The pairs point at a30 and a90, so the averages are read in place.
    for (const auto &[label, average] : {std::pair(s.steps30, &a30), std::pair(s.steps90, &a90)}) {
        if (*average) {
            card.metrics.push_back(line(
                label, (*average)->first, s.unitSteps, (*average)->second,
                groupedRounded((*average)->first) + std::string(s.unitSteps), DataState::present));
            continue;
        }
        // Steps are not a watch metric, so a missing watch is never given as the reason.
        DataState state = missingState(context, "StepCount", false);
        card.metrics.push_back(line(label, std::nullopt, s.unitSteps, std::nullopt,
                                    std::string(stateText(state, false)), state));
    }
    card.metrics.push_back(samePeriodMetric(s.stepsLastYear, ly, s.unitSteps, context));
    card.state = cardState(card.metrics);
    return card;
}

SummaryCard SummaryEngine::heartCard(const Context &context) const
{
    const SummaryStrings &s = strings();
    // The 90-day median comes from medianValue, while last year's median is taken here from the
    // raw values of the same window a year earlier.
    auto m = medianValue("RestingHeartRate", 90);
    auto [from, to] = lastYearWindow(90);
    std::vector<double> lastYear = m_source.values("RestingHeartRate", from, to);
    // Non-finite values are removed before the median, so the sample count covers only the finite
    // values.
    std::erase_if(lastYear, [](double v) { return !std::isfinite(v); });
    std::optional<std::pair<double, std::int64_t>> ly;
    if (auto med = median(lastYear))
        ly = std::pair(*med, static_cast<std::int64_t>(lastYear.size()));

    SummaryCard card{"heart", std::string(s.cardHeart), DataState::present, {}, {}};
    if (m) {
        card.metrics.push_back(line(s.restingHR90, m->first, s.unitBPM, m->second,
                                    fixed(m->first, 0) + std::string(s.unitBPM),
                                    DataState::present));
    } else {
        DataState state = missingState(context, "RestingHeartRate", true);
        card.metrics.push_back(line(s.restingHR90, std::nullopt, s.unitBPM, std::nullopt,
                                    std::string(stateText(state, true)), state));
    }
    card.metrics.push_back(samePeriodMetric(s.restingHRLastYear, ly, s.unitBPM, context));
    // A delta needs both medians. The finiteness test drops a difference that overflows, such as
    // 1e308 − (−1e308).
    if (m && ly && std::isfinite(m->first - ly->first)) {
        double d = m->first - ly->first;
        // A rise is written with a leading "+"; a fall keeps whatever sign fixed writes.
        std::string text = d > 0 ? "+" : "";
        text += fixed(d, 1);
        text += s.unitBPM;
        card.metrics.push_back(
            line(s.restingHRDelta, d, s.unitBPM, std::nullopt, text, DataState::present));
    }
    card.state = cardState(card.metrics);
    // Without a watch, needsDevice is set even when the card has figures.
    if (!context.hasWatch)
        card.needsDevice = std::string(s.needsWatch);
    return card;
}

SummaryCard SummaryEngine::workoutCard(const Context &context) const
{
    const SummaryStrings &s = strings();
    // Covers the last 90 days. Only the first three byType entries are shown, in the order they
    // come.
    SummaryDataSource::WorkoutStats stats = m_source.workoutStats(daysAgo(90), daysAgo(0));
    SummaryCard card{"workouts", std::string(s.cardWorkouts), DataState::present, {}, {}};
    if (stats.count < 1) {
        // With no workouts, the card is an expected absence if the store holds other data and
        // suspicious if it is empty. A missing watch and back-fill are not considered.
        DataState state = context.hasData ? DataState::absentExpected : DataState::absentSuspicious;
        card.metrics.push_back(
            line(s.workoutCount, std::nullopt, "", std::nullopt, std::string(s.noWorkouts), state));
        card.state = state;
        return card;
    }
    card.metrics.push_back(
        line(s.workoutCount, static_cast<double>(stats.count), s.unitTimes, std::nullopt,
             std::to_string(stats.count) + std::string(s.unitTimes), DataState::present));
    // A duration that overflowed to infinity has no JSON form: the line keeps only its text.
    std::optional<double> minutes;
    if (std::isfinite(stats.minutes))
        minutes = stats.minutes;
    // Rounded once, then split into hours and minutes: 125.6 becomes 126, which is 2 hours and 6
    // minutes. An infinite total shows zero time, and its value is left out.
    std::int64_t rounded = roundedInteger(minutes.value_or(0));
    card.metrics.push_back(line(s.workoutMinutes, minutes, s.unitMinutes, std::nullopt,
                                hoursMinutes(m_lang, rounded / 60, rounded % 60),
                                DataState::present));
    std::vector<std::string> types;
    for (std::size_t i = 0; i < stats.byType.size() && i < 3; ++i)
        types.push_back(activityName(m_lang, stats.byType[i].first) + "×" +
                        std::to_string(stats.byType[i].second));
    card.metrics.push_back(line(s.workoutTypes, std::nullopt, "", std::nullopt,
                                joinTexts(types, "、"), DataState::present));
    return card;
}

SummaryCard SummaryEngine::bodyCard(const Context &context) const
{
    const SummaryStrings &s = strings();
    SummaryCard card{"body", std::string(s.cardBody), DataState::present, {}, {}};
    // A latest value that is NaN or infinite is treated as missing.
    auto finite = [](const std::optional<SummaryDataSource::LatestValue> &v) {
        return v && std::isfinite(v->value) ? v : std::nullopt;
    };
    auto w = finite(m_source.latestValue("BodyMass"));
    if (w)
        card.metrics.push_back(line(s.weight, w->value, s.unitKg, std::nullopt,
                                    fixed(w->value, 1) + std::string(s.unitKg) + "(" + w->day + ")",
                                    DataState::present));
    auto b = finite(m_source.latestValue("BodyMassIndex"));
    if (b)
        card.metrics.push_back(
            line(s.bmi, b->value, "", std::nullopt, fixed(b->value, 1), DataState::present));
    // Reached only when both are missing; either one alone keeps the card present.
    if (!w && !b) {
        DataState state = context.hasData ? DataState::absentExpected : DataState::absentSuspicious;
        card.metrics.push_back(
            line(s.weight, std::nullopt, "", std::nullopt, std::string(s.noBody), state));
        card.state = state;
    }
    return card;
}

std::map<std::string, SummaryEngine::NightSpan>
SummaryEngine::asleepNights(const std::vector<SummaryDataSource::SleepRecord> &segments)
{
    // Each night is keyed by the day text of its start moved back 12 hours, so early-morning sleep
    // joins the evening before it: a start at 02:00 counts for the previous day, one at 23:00 for
    // its own day.
    std::map<std::string, NightSpan> byNight;
    const auto &stamps = AppleFormat::stampParser();
    for (const auto &segment : segments) {
        // Only segments whose value text contains "Asleep" count.
        if (segment.value.find("Asleep") == std::string::npos)
            continue;
        std::optional<double> start = stamps.parse(segment.start);
        std::optional<double> end = stamps.parse(segment.end);
        // Skips unparseable stamps and segments of zero or negative length. Written as !(end >
        // start), the test also skips NaN.
        if (!start || !end || !(*end > *start))
            continue;
        double minutes = (*end - *start) / 60;
        auto [it, added] =
            byNight.try_emplace(dayString(*start - 43200), NightSpan{minutes, *start, *end});
        if (added)
            continue;
        // Minutes add up the segments, while start and end widen to cover them all, so gaps
        // between segments are not counted as sleep.
        it->second.minutes += minutes;
        it->second.start = std::min(it->second.start, *start);
        it->second.end = std::max(it->second.end, *end);
    }
    // A night is judged on its merged total: three segments of 50 minutes each make 150 and are
    // kept, while one of 100 is dropped.
    std::erase_if(byNight, [](const auto &night) { return night.second.minutes < 120; });
    return byNight;
}

std::vector<SummaryEngine::Night> SummaryEngine::sleepNights(std::int64_t daysBack) const
{
    std::vector<Night> nights;
    for (const auto &[key, entry] :
         asleepNights(m_source.sleepSegments(daysAgo(daysBack), daysAgo(0)))) {
        // Bedtime is stored as minutes after 18:00, so bedtimes on both sides of midnight form one
        // increasing range for the median: 23:30 is 1410 − 1080 = 330, and 01:00 is 60 + 360 =
        // 420. Wake time stays in minutes after midnight.
        auto [bh, bm] = cal::localClock(entry.start);
        int t = 60 * bh + bm;
        auto [wh, wm] = cal::localClock(entry.end);
        nights.push_back({entry.minutes, static_cast<double>(t < 1080 ? t + 360 : t - 1080),
                          static_cast<double>(60 * wh + wm)});
    }
    return nights;
}

std::string SummaryEngine::clockFromEvening(double minutes)
{
    // Undoes the 18:00 offset: 330 + 1080 = 1410 gives 23:30, and 420 + 1080 = 1500, which wraps
    // to 60, gives 01:00.
    std::int64_t t = modulo(roundedInteger(minutes) + 1080, 1440);
    return clockText(t / 60, t % 60);
}

std::string SummaryEngine::clockFromMidnight(double minutes)
{
    // Rounds the minutes, then wraps the hour into 0–23: 1500 gives 25 hours, shown as 01:00.
    std::int64_t t = roundedInteger(minutes);
    return clockText(modulo(t / 60, 24), modulo(t, 60));
}

SummaryCard SummaryEngine::sleepCard(const Context &context) const
{
    const SummaryStrings &s = strings();
    std::vector<Night> nights = sleepNights(90);
    SummaryCard card{"sleep", std::string(s.cardSleep), DataState::present, {}, {}};
    // No night in 90 days has two hours of sleep. Sleep counts as a watch metric, so missingState
    // may put the absence down to a missing watch.
    if (nights.empty()) {
        DataState state = missingState(context, "SleepAnalysis", true);
        card.metrics.push_back(line(s.sleepDuration, std::nullopt, "", std::nullopt,
                                    std::string(stateText(state, true)), state));
        card.state = state;
        if (!context.hasWatch)
            card.needsDevice = std::string(s.needsWatch);
        return card;
    }
    const auto n = static_cast<std::int64_t>(nights.size());
    double total = 0;
    std::vector<double> beds, wakes;
    for (const Night &night : nights) {
        total += night.minutes;
        beds.push_back(night.bedMinutes);
        wakes.push_back(night.wakeMinutes);
    }
    // The mean is over nights. The value is in hours with the night count as samples, and the text
    // is in whole minutes: 450.4 minutes gives 7.507 and 7 hours 30 minutes.
    double mean = total / static_cast<double>(n);
    std::int64_t rounded = roundedInteger(mean);
    card.metrics.push_back(line(s.sleepDuration, mean / 60, s.unitHours, n,
                                hoursMinutes(m_lang, rounded / 60, rounded % 60),
                                DataState::present));
    // nights is not empty here, so both medians exist and dereferencing them is sound.
    double bed = *median(beds);
    card.metrics.push_back(line(s.bedtime, bed, "", n, clockFromEvening(bed), DataState::present));
    double wake = *median(wakes);
    card.metrics.push_back(
        line(s.wakeTime, wake, "", n, clockFromMidnight(wake), DataState::present));
    return card;
}

} // namespace cindervale
