/*
 * Renders a HealthSummary as plain text for a reader, in the language chosen by SummaryLang.
 * render stacks an optional opening, the coverage block, each card's metrics, any insights and an
 * optional signature, then joins every line with "\n". coverageBlock turns a SummaryCoverage into
 * lines, taking every fixed word from the SummaryStrings of the language, and it always ends with
 * the warning line. The `now` argument passes through render into coverageBlock, so the stale
 * notice can be checked against a fixed time instead of the clock.
 */
#include "summary/SummaryText.h"

#include "wire/NumberText.h"

#include <chrono>
#include <cmath>
#include <ctime>
#include <vector>

namespace cindervale::SummaryText
{

namespace
{

// 259200 seconds is 3 × 86400. A last sync further behind `now` than this adds the stale line.
constexpr double staleAfter = 259200; // three days

std::string label(std::string_view name)
{
    return std::string(name) + ":";
}

// "yyyy-MM-dd HH:mm" in local time.
std::string minuteText(double moment)
{
    // Flooring before the cast makes a fractional moment before 1970 fall into the second that
    // contains it. For example, -0.5 becomes -1 instead of 0.
    auto seconds = static_cast<std::time_t>(std::floor(moment));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &parts);
    return buffer;
}

double currentTime()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

std::string coverageBlock(const SummaryCoverage &c, SummaryLang lang, std::optional<double> now)
{
    const SummaryStrings &s = SummaryStrings::of(lang);
    std::vector<std::string> lines;
    lines.push_back(label(s.covRange) +
                    (c.firstDay.empty() ? std::string(s.covNone) : c.firstDay + " ~ " + c.lastDay));
    if (!c.completeFrom.empty()) {
        // Day texts compare as strings because "yyyy-MM-dd" sorts in calendar order. For example,
        // firstDay "2024-03-01" with completeFrom "2024-01-01" and no back-fill gives
        // covCompleteAll. A running back-fill always gives the suffix.
        bool whole = !c.firstDay.empty() && !c.backfilling && c.firstDay >= c.completeFrom;
        lines.push_back(label(s.covComplete) + c.completeFrom + " " +
                        std::string(whole ? s.covCompleteAll : s.covCompleteSuffix));
    }
    if (c.backfilling) {
        std::string text(s.covBackfilling);
        if (!c.backfillFrontier.empty())
            text += "(" + std::string(s.covReached) + c.backfillFrontier + ")";
        lines.push_back(std::move(text));
    }
    // With a single year, the range line already says everything, so per-year counts appear only
    // from two years on.
    if (c.yearly.size() >= 2) {
        std::vector<std::string> years;
        for (const auto &[year, count] : c.yearly) // a std::map: ascending year texts
            years.push_back(year + ":" + grouped(count));
        lines.push_back(label(s.covYearly) + joinTexts(years, " / "));
    }
    // A sync time of zero or below counts as no sync at all.
    if (c.lastSyncAt && *c.lastSyncAt > 0) {
        lines.push_back(label(s.covLastSync) + minuteText(*c.lastSyncAt));
        // For example, a last sync at 1,000,000 and now at 1,259,201 are 259,201 seconds apart,
        // which is above the limit, so the stale line follows.
        if (now.value_or(currentTime()) - *c.lastSyncAt > staleAfter)
            lines.emplace_back(s.covStale);
    }
    // The type lists appear together or not at all. Collected and suspicious print covNone when
    // they are empty, while the absent line is left out when it is empty.
    if (!c.collected.empty() || !c.absentExpected.empty() || !c.suspicious.empty()) {
        lines.push_back(label(s.covCollected) + (c.collected.empty()
                                                     ? std::string(s.covNone)
                                                     : joinTexts(c.collected, "、")));
        if (!c.absentExpected.empty())
            lines.push_back(label(s.covAbsent) + joinTexts(c.absentExpected, "、"));
        lines.push_back(label(s.covSuspicious) + (c.suspicious.empty()
                                                      ? std::string(s.covNone)
                                                      : joinTexts(c.suspicious, "、")));
    }
    // The warning is added unconditionally, so the block is never empty.
    lines.emplace_back(s.covWarning);
    return joinTexts(lines, "\n");
}

std::string render(const HealthSummary &summary, SummaryLang lang, bool includeOpening,
                   bool includeSignature, std::optional<double> now)
{
    const SummaryStrings &s = SummaryStrings::of(lang);
    std::vector<std::string> lines;
    if (includeOpening) {
        std::string name = summary.person;
        // Without a name, the Chinese opening uses the first-person pronoun. The English opening
        // receives the empty name as it is.
        if (name.empty() && lang != SummaryLang::en)
            name = "我";
        lines.push_back(s.opening(name));
        lines.emplace_back();
    }
    lines.emplace_back(s.coverageTitle);
    lines.push_back(coverageBlock(summary.coverage, lang, now));
    lines.emplace_back();
    lines.emplace_back(s.dataTitle);
    for (const SummaryCard &card : summary.cards) {
        lines.push_back("· " + card.title);
        for (const Metric &metric : card.metrics) {
            // A metric with no text is left out whole, label included.
            if (metric.text.empty())
                continue;
            std::string text = "    " + metric.label + ": " + metric.text;
            // Sample counts below one add nothing. English puts a space before the parenthesis;
            // Chinese does not.
            if (metric.samples && *metric.samples >= 1)
                text += lang == SummaryLang::en
                            ? " (" + std::to_string(*metric.samples) + " samples)"
                            : "(" + std::to_string(*metric.samples) + " 个样本)";
            lines.push_back(std::move(text));
        }
        // The device hint shows only when the card's state is absentExpected, even if a hint is
        // set.
        if (card.needsDevice && card.state == DataState::absentExpected)
            lines.push_back("    " + *card.needsDevice);
    }
    if (!summary.insights.empty()) {
        lines.emplace_back();
        lines.emplace_back(s.insightTitle);
        for (const Insight &insight : summary.insights)
            lines.push_back("· " + insight.text);
    }
    if (includeSignature) {
        lines.emplace_back();
        lines.push_back(s.signature);
    }
    return joinTexts(lines, "\n");
}

} // namespace cindervale::SummaryText
