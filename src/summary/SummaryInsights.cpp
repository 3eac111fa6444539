// Up to three observations of a summary: weekdays, resting heart rate, best month.
#include "platform/Utf8Text.h"
#include "summary/SummaryCalendar.h"
#include "summary/SummaryEngine.h"

#include <array>
#include <cmath>
#include <map>

namespace cindervale
{

namespace cal = SummaryCalendar;

std::vector<Insight> SummaryEngine::insights(const Context &) const
{
    const SummaryStrings &s = strings();
    std::vector<Insight> out;

    // Weekday: at least 14 days with steps in the last 91; days without steps count nowhere.
    std::map<std::string, double> recent =
        m_source.dailyTotals("StepCount", daysAgo(90), daysAgo(0));
    if (recent.size() >= 14) {
        // Indexed by weekday number; the loop below reads only slots 1 to 7, the range weekdayName
        // takes.
        std::array<double, 8> sums{};
        std::array<std::int64_t, 8> counts{};
        for (const auto &[day, total] : recent) {
            std::optional<cal::Date> date = cal::parseDay(day);
            if (!date || !std::isfinite(total))
                continue;
            int w = cal::weekday(*date);
            sums[static_cast<std::size_t>(w)] += total;
            counts[static_cast<std::size_t>(w)] += 1;
        }
        int high = 0, low = 0;
        double highMean = 0, lowMean = 0;
        for (int w = 1; w <= 7; ++w) {
            auto i = static_cast<std::size_t>(w);
            if (counts[i] == 0)
                continue;
            double mean = sums[i] / static_cast<double>(counts[i]);
            // Ties keep the earlier weekday, since only a strictly greater or smaller mean
            // replaces it.
            if (high == 0 || mean > highMean) {
                high = w;
                highMean = mean;
            }
            if (low == 0 || mean < lowMean) {
                low = w;
                lowMean = mean;
            }
        }
        // When every weekday with data has the same mean, no day stands out and nothing is said.
        if (high != 0 && highMean > lowMean)
            out.push_back(
                {"weekday", s.insightWeekday(weekdayName(m_lang, high), weekdayName(m_lang, low))});
    }

    // Resting heart rate against the same window a year ago; a change of 0.5 or more.
    if (auto now = medianValue("RestingHeartRate", 90)) {
        auto [from, to] = lastYearWindow(90);
        // Filtered to finite figures like medianValue's, but with no minimum count on either side.
        std::vector<double> values = m_source.values("RestingHeartRate", from, to);
        std::erase_if(values, [](double v) { return !std::isfinite(v); });
        if (auto last = median(values)) {
            // A positive d means the recent median is higher. The sentence gets the size and
            // whether it fell, so 58 now against 61 a year ago gives 3, lower.
            double d = now->first - *last;
            if (std::isfinite(d) && std::fabs(d) >= 0.5)
                out.push_back({"resting_hr", s.insightRestingHR(std::fabs(d), d < 0)});
        }
    }

    // Best month: at least 60 days with steps in the whole history, months of 20 days or more.
    std::map<std::string, double> all =
        m_source.dailyTotals("StepCount", "1900-01-01", "2999-12-31");
    // The far fixed bounds ask for every stored day.
    if (all.size() >= 60) {
        std::map<std::string, std::pair<double, std::int64_t>> months;
        for (const auto &[day, total] : all) {
            std::size_t counted = 0;
            // The first seven characters of "yyyy-MM-dd" form the month key "yyyy-MM"; a shorter
            // day text is skipped.
            const std::string_view monthOfDay = utf8::firstCharacters(day, 7, &counted);
            if (counted < 7 || !std::isfinite(total))
                continue;
            auto &month = months[std::string(monthOfDay)];
            month.first += total;
            month.second += 1;
        }
        const std::string *best = nullptr;
        double bestTotal = 0;
        for (const auto &[month, entry] : months) {
            // A month with 19 or fewer days of steps cannot win. Totals are compared, not means,
            // so a month with more counted days has more to add up.
            if (entry.second <= 19)
                continue;
            // The map is ordered by key, so a tie keeps the earlier month.
            if (best == nullptr || entry.first > bestTotal) {
                best = &month;
                bestTotal = entry.first;
            }
        }
        if (best != nullptr)
            out.push_back({"best_month", s.insightBestMonth(monthName(m_lang, *best))});
    }
    return out;
}

} // namespace cindervale
