/*
 * Implements three answers over one member's daily series: a trend over a range, everything
 * recorded on one day, and a comparison of the means of two periods. Each one resolves the member
 * and checks its arguments before opening that member's store. It then asks McpQueries for rows,
 * builds plain lines in the requested language, and ends with the shared coverage block, joining
 * the lines with newlines. Values whose unit is % are stored as fractions and multiplied by 100
 * before display. Empty results are reported as missing data in words rather than as zero.
 */
#include "mcp/HealthMetric.h"
#include "mcp/MCPError.h"
#include "mcp/McpQueries.h"
#include "mcp/Tools.h"
#include "store/HealthStore.h"
#include "store/Roster.h"
#include "wire/NumberText.h"

namespace cindervale::Tools
{

namespace
{

using Points = std::vector<std::pair<std::string, double>>;

// How a day's value is formed, named in the answer; the same Chinese text in both languages.
std::string_view kindNote(HealthMetric::Kind kind)
{
    // Kind median, and any value the switch does not name, falls through to the per-measurement
    // median note.
    switch (kind) {
    case HealthMetric::Kind::total:
        return "每日合计(同一天多个来源分别合计后取最大值,不相加)";
    case HealthMetric::Kind::sleep:
        return "按夜合计的睡着时长(不含 InBed)";
    case HealthMetric::Kind::median:
        break;
    }
    return "逐次测量,按天取中位数";
}

// The series with stored fractions shown as percentages.
Points scaledSeries(HealthStore &store, const HealthMetric &metric, const std::string &from,
                    const std::string &to)
{
    Points points = McpQueries::series(store, metric, from, to);
    // Only % metrics are rescaled, so 0.97 becomes 97; other units pass through unchanged.
    if (metric.unit == "%")
        for (auto &point : points)
            point.second *= 100;
    return points;
}

double mean(const std::vector<double> &values)
{
    double sum = 0;
    for (double v : values)
        sum += v;
    // Precondition: values is non-empty; every call in this file first checks that there is data.
    return sum / static_cast<double>(values.size());
}

std::vector<double> valuesOf(const Points &points)
{
    std::vector<double> values;
    for (const auto &point : points)
        values.push_back(point.second);
    return values;
}

// The day argument of get_day and compare_periods: a text that is a day, kept as sent.
std::string requiredDay(const Json &arguments, const char *key, const std::string &message)
{
    auto value = arguments.find(key);
    // Unlike range, a required day has no fallback: an absent or malformed value throws
    // invalidParams with the caller's message.
    if (value == arguments.end() || !isDay(*value))
        throw MCPError(MCPCode::invalidParams, message);
    return value->get<std::string>();
}

} // namespace

std::string trend(const Json &arguments, const ToolContext &context)
{
    const bool zh = context.lang == SummaryLang::zh;
    Member member = resolve(arguments, context.roster, context.lang);
    const HealthMetric &metric = metricArg(arguments, context.lang);
    // The clock is read only to form defaults; explicit valid from and to are used as sent, and
    // from later than to is not checked here.
    auto [from, to] = range(arguments, context.clock());
    std::unique_ptr<HealthStore> store = open(member, context.log);
    Points points = scaledSeries(*store, metric, from, to);

    std::vector<std::string> lines{header(member, context.lang)};
    const std::string key(metric.rawValue), unit(metric.unit), note(kindNote(metric.kind));
    lines.push_back(zh ? "指标:" + key + "(" + (unit.empty() ? "无单位" : unit) + ")· " + note
                       : "Metric: " + key + " (" + unit + ") · " + note);
    lines.push_back((zh ? "区间:" : "Range: ") + from + " ~ " + to);
    // An empty series is reported in words, and a blank line is kept in both branches so the
    // coverage block stays separated.
    if (points.empty()) {
        lines.emplace_back(
            zh ? "这个区间内没有数据。**这不代表数值为 0** —— "
                 "可能是未授权、没有相应设备,或历史还没回填完。先看 get_overview 的数据覆盖说明。"
               : "No data in this range. **This does not mean zero** — it may be a missing "
                 "permission, no such device, or history not yet backfilled. See the coverage "
                 "notice from get_overview.");
        lines.emplace_back();
    } else {
        std::vector<double> values = valuesOf(points);
        // One pass yields iterators to the smallest and largest value; points is non-empty in this
        // branch, so both can be dereferenced.
        const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
        const std::string n = std::to_string(values.size());
        lines.push_back(zh ? "有数据的天数:" + n + ",日均 " + fmt(mean(values)) + ",最低 " +
                                 fmt(*lo) + ",最高 " + fmt(*hi)
                           : "Days with data: " + n + ", mean " + fmt(mean(values)) + ", min " +
                                 fmt(*lo) + ", max " + fmt(*hi));
        lines.emplace_back();
        lines.emplace_back(zh ? "逐日:" : "Daily:");
        for (const auto &[day, value] : points)
            lines.push_back("  " + day + "  " + fmt(value));
        lines.emplace_back();
    }
    lines.push_back(coverageOf(*store, context.lang));
    return joinTexts(lines, "\n");
}

std::string day(const Json &arguments, const ToolContext &context)
{
    const bool zh = context.lang == SummaryLang::zh;
    Member member = resolve(arguments, context.roster, context.lang);
    // The date is checked before the store is opened, so a bad date fails without touching the
    // member's data.
    const std::string date =
        requiredDay(arguments, "date", zh ? "date 要是 YYYY-MM-DD" : "date must be YYYY-MM-DD");
    std::unique_ptr<HealthStore> store = open(member, context.log);

    std::vector<std::string> lines{header(member, context.lang), (zh ? "日期:" : "Date: ") + date};
    std::vector<McpQueries::DayRow> rows = McpQueries::dayDetail(*store, date);
    for (const McpQueries::DayRow &row : rows) {
        // Each row carries its own unit, so the % scaling is applied row by row, the same way
        // scaledSeries does it.
        const double value = row.unit == "%" ? row.value * 100 : row.value;
        const std::string samples = std::to_string(row.samples);
        lines.push_back("  " + row.type + ": " + fmt(value) + " " + row.unit +
                        (zh ? "(" + samples + " 个样本)" : " (" + samples + " samples)"));
    }
    if (rows.empty())
        lines.emplace_back(zh ? "这一天没有任何记录。" : "Nothing recorded on this day.");
    std::vector<McpQueries::DayWorkout> workouts = McpQueries::workoutsOn(*store, date);
    if (!workouts.empty()) {
        lines.emplace_back(zh ? "训练:" : "Workouts:");
        for (const McpQueries::DayWorkout &workout : workouts) {
            std::string line = "  " + activityName(context.lang, workout.type) + " " +
                               fmt(workout.minutes) + " min";
            // Distance and energy are optional per workout and are left out of the line when
            // missing rather than printed as 0.
            if (workout.km)
                line += ", " + fmt(*workout.km) + " km";
            if (workout.kcal)
                line += ", " + fmt(*workout.kcal) + " kcal";
            lines.push_back(std::move(line));
        }
    }
    lines.emplace_back();
    lines.push_back(coverageOf(*store, context.lang));
    return joinTexts(lines, "\n");
}

std::string compare(const Json &arguments, const ToolContext &context)
{
    const bool zh = context.lang == SummaryLang::zh;
    Member member = resolve(arguments, context.roster, context.lang);
    const HealthMetric &metric = metricArg(arguments, context.lang);
    std::string days[4];
    const char *keys[4] = {"a_from", "a_to", "b_from", "b_to"};
    for (int i = 0; i < 4; ++i)
        days[i] = requiredDay(arguments, keys[i], std::string(keys[i]) + " 要是 YYYY-MM-DD");
    std::unique_ptr<HealthStore> store = open(member, context.log);
    // Period A runs from days[0] to days[1] and period B from days[2] to days[3]; each is scaled
    // like trend before only the values are kept.
    const std::vector<double> a = valuesOf(scaledSeries(*store, metric, days[0], days[1]));
    const std::vector<double> b = valuesOf(scaledSeries(*store, metric, days[2], days[3]));

    auto stat = [&](const std::vector<double> &values) -> std::string {
        if (values.empty())
            return zh ? "没有数据(不代表 0)" : "no data (not zero)";
        const std::string n = std::to_string(values.size());
        return zh ? "日均 " + fmt(mean(values)) + "(" + n + " 天)"
                  : "mean " + fmt(mean(values)) + " over " + n + " days";
    };
    std::vector<std::string> lines{header(member, context.lang)};
    lines.push_back((zh ? "指标:" : "Metric: ") + std::string(metric.rawValue) + "(" +
                    std::string(metric.unit) + ")· " + std::string(kindNote(metric.kind)));
    lines.push_back("A  " + days[0] + " ~ " + days[1] + ":" + stat(a));
    lines.push_back("B  " + days[2] + " ~ " + days[3] + ":" + stat(b));
    if (!a.empty() && !b.empty()) {
        // Example: means 110 and 100 give diff 10 and percentage text 10.0, so the line reads A -
        // B = 10 (+10.0%); a zero B mean shows 0.0 instead of dividing.
        const double meanA = mean(a), meanB = mean(b), diff = meanA - meanB;
        std::string pct = fixed(meanB == 0 ? 0 : diff / meanB * 100, 1);
        // A plus sign is added only when the text has no minus, so zero and gains read +, and
        // losses keep their -.
        if (pct.front() != '-')
            pct.insert(pct.begin(), '+');
        lines.push_back("A - B = " + fmt(diff) + (zh ? "(" : " (") + pct + "%)");
    }
    lines.emplace_back();
    lines.push_back(coverageOf(*store, context.lang));
    return joinTexts(lines, "\n");
}

} // namespace cindervale::Tools
