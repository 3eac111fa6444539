#pragma once

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// The language of a summary's texts; "zh" or "en" on the wire.
enum class SummaryLang
{
    zh,
    en,
};

std::string_view rawValue(SummaryLang lang);
// "zh" or "en" exactly; anything else is no language.
std::optional<SummaryLang> parseSummaryLang(std::string_view text);
void to_json(nlohmann::json &j, SummaryLang lang);
void from_json(const nlohmann::json &j, SummaryLang &lang);

// The display name of a workout activity code: Chinese from a fixed table (unknown codes
// unchanged), English by putting a space before every capital letter after the first character.
std::string activityName(SummaryLang lang, std::string_view code);
// Weekday 1 (Sunday) to 7 (Saturday); numbers outside are clamped.
std::string_view weekdayName(SummaryLang lang, std::int64_t n);
// "2024-03" as "March 2024" or "2024 年 3 月"; a text of another form comes back unchanged.
std::string monthName(SummaryLang lang, std::string_view month);
// "7h 30m" / "7 小时 30 分"; under an hour only the minutes.
std::string hoursMinutes(SummaryLang lang, std::int64_t h, std::int64_t m);

// The parts with the separator between them.
std::string joinTexts(const std::vector<std::string> &parts, std::string_view separator);

// Every fixed word and sentence of a summary, in one language.
struct SummaryStrings
{
    std::string_view cardOverview, cardActivity, cardHeart, cardSleep, cardWorkouts, cardBody;
    std::string_view records, span, typeCount, devices, steps30, steps90, stepsLastYear,
        restingHR90, restingHRLastYear, restingHRDelta, sleepDuration, bedtime, wakeTime,
        workoutCount, workoutMinutes, workoutTypes, weight, bmi;
    std::string_view unitRecords, unitSteps, unitBPM, unitHours, unitTimes, unitMinutes, unitKg;
    std::string_view needsWatch, notCollected, maybeUnauthorized, backfilling, noSamePeriod,
        noWorkouts, noBody;
    std::string (*opening)(std::string_view name);
    std::string_view coverageTitle, dataTitle, insightTitle;
    std::string_view covRange, covLastSync, covCollected, covAbsent, covSuspicious, covNone,
        covBackfilling, covWarning, covComplete, covCompleteSuffix, covCompleteAll, covReached,
        covYearly, covStale;
    std::string signature;
    std::string (*insightWeekday)(std::string_view high, std::string_view low);
    std::string (*insightRestingHR)(double difference, bool lower);
    std::string (*insightBestMonth)(std::string_view month);

    static const SummaryStrings &zh();
    static const SummaryStrings &en();
    // en for English, zh otherwise.
    static const SummaryStrings &of(SummaryLang lang);
};

} // namespace cindervale
