/*
 * Holds the two language tables of summary wording and the helpers that turn codes into display
 * text. makeZh and makeEn each fill one SummaryStrings, and the sentence fields are lambdas built
 * on concat. zh() and en() each build their table on first use and return that same object
 * afterwards, while `of` picks one by language. The language also goes to and from JSON as the
 * text "zh" or "en". Weekday, month and activity names fall back to a clamped index or the input
 * unchanged when the input is out of range or unknown.
 */
#include "summary/SummaryStrings.h"

#include "wire/NumberText.h"
#include "wire/ProductLinks.h"
#include "wire/StrictJson.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

namespace cindervale
{

namespace
{

// Activity codes with their Chinese display names, searched in order by activityName; a code not
// listed is shown as is.
constexpr std::array<std::pair<std::string_view, std::string_view>, 22> chineseActivities{{
    {"Walking", "步行"},
    {"Running", "跑步"},
    {"Hiking", "徒步"},
    {"Cycling", "骑行"},
    {"Swimming", "游泳"},
    {"Elliptical", "椭圆机"},
    {"Badminton", "羽毛球"},
    {"Cooldown", "拉伸"},
    {"TraditionalStrengthTraining", "力量训练"},
    {"FunctionalStrengthTraining", "功能性力量"},
    {"Yoga", "瑜伽"},
    {"HighIntensityIntervalTraining", "高强度间歇"},
    {"CoreTraining", "核心训练"},
    {"StairClimbing", "爬楼"},
    {"Rowing", "划船"},
    {"TableTennis", "乒乓球"},
    {"Tennis", "网球"},
    {"Basketball", "篮球"},
    {"Soccer", "足球"},
    {"Dance", "舞蹈"},
    {"JumpRope", "跳绳"},
    {"Other", "其他"},
}};

// Both weekday tables start at Sunday, and weekdayName reads index n - 1, so 1 is Sunday.
constexpr std::array<std::string_view, 7> chineseWeekdays{"星期日", "星期一", "星期二", "星期三",
                                                          "星期四", "星期五", "星期六"};
constexpr std::array<std::string_view, 7> englishWeekdays{
    "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
// Indexed by month number minus one in monthName.
constexpr std::array<std::string_view, 12> englishMonths{
    "January", "February", "March",     "April",   "May",      "June",
    "July",    "August",   "September", "October", "November", "December"};

// The product's page without its scheme (and without the bare root path).
std::string siteText()
{
    std::string_view site = ProductLinks::website;
    if (auto scheme = site.find("://"); scheme != std::string_view::npos)
        site.remove_prefix(scheme + 3);
    if (site.ends_with('/'))
        site.remove_suffix(1);
    return std::string(site);
}

// Joins the pieces with no separator; the sentence lambdas build their text through it.
std::string concat(std::initializer_list<std::string_view> parts)
{
    std::string out;
    for (std::string_view part : parts)
        out.append(part);
    return out;
}

SummaryStrings makeZh()
{
    SummaryStrings s{};
    s.cardOverview = "数据总览";
    s.cardActivity = "活动";
    s.cardHeart = "心率";
    s.cardSleep = "睡眠";
    s.cardWorkouts = "训练";
    s.cardBody = "身体数据";
    s.records = "记录数";
    s.span = "时间跨度";
    s.typeCount = "数据类型数";
    s.devices = "检测到的设备";
    s.steps30 = "日均步数 · 近 30 天";
    s.steps90 = "日均步数 · 近 90 天";
    s.stepsLastYear = "日均步数 · 去年同期";
    s.restingHR90 = "静息心率中位 · 近 90 天";
    s.restingHRLastYear = "静息心率中位 · 去年同期";
    s.restingHRDelta = "与去年同期之差";
    s.sleepDuration = "平均睡眠时长";
    s.bedtime = "入睡时间(中位)";
    s.wakeTime = "起床时间(中位)";
    s.workoutCount = "训练次数 · 近 90 天";
    s.workoutMinutes = "总时长";
    s.workoutTypes = "主要运动类型";
    s.weight = "体重";
    s.bmi = "BMI";
    s.unitRecords = " 条";
    s.unitSteps = " 步";
    s.unitBPM = " 次/分";
    s.unitHours = " 小时";
    s.unitTimes = " 次";
    s.unitMinutes = " 分钟";
    s.unitKg = " kg";
    s.needsWatch = "未采集(未检测到 Apple Watch)";
    s.notCollected = "未采集";
    s.maybeUnauthorized = "未收到数据(可能未授权,用户尚未确认)";
    s.backfilling = "历史补全中";
    s.noSamePeriod = "暂无同期对比";
    s.noWorkouts = "近 90 天没有训练记录";
    s.noBody = "未采集(需要手动记录或体脂秤)";
    // The name is placed as given, with no separate wording for an empty one.
    s.opening = [](std::string_view name) {
        return concat({"这是", name, "的健康数据摘要(由 Cindervale 从 Apple 健康整理)。\n",
                       "请帮我看看有什么值得注意的,以及有哪些问题值得我去问医生。"});
    };
    s.coverageTitle = "【数据覆盖说明】";
    s.dataTitle = "【数据】";
    s.insightTitle = "【观察】";
    s.covRange = "覆盖区间";
    s.covLastSync = "最近同步";
    s.covCollected = "已采集";
    s.covAbsent = "未采集";
    s.covSuspicious = "状态存疑";
    s.covNone = "无";
    s.covBackfilling = "历史回填进行中,更早的数据还在补";
    s.covWarning = "提示:请勿因某项缺失而推断健康状况,缺失仅代表未采集。";
    s.covComplete = "完整覆盖";
    s.covCompleteSuffix = "起(这之前的数据可能不全)";
    s.covCompleteAll = "起(历史已全部补齐)";
    s.covReached = "已补到 ";
    s.covYearly = "分年记录数";
    s.covStale = "⚠️ 这份数据已经超过 3 天没有更新,可能不是最新情况。";
    // Built once, when the table is made, from the product's site without its scheme.
    s.signature = "— 由 Cindervale 生成(" + siteText() + ")";
    s.insightWeekday = [](std::string_view high, std::string_view low) {
        return concat({"你最活跃的是", high, ",最少的是", low, "。"});
    };
    s.insightRestingHR = [](double difference, bool lower) {
        // The difference arrives non-negative from insights, so the direction is carried only by
        // the word the `lower` flag picks.
        return concat({"近 90 天静息心率比去年同期", lower ? "低" : "高", " ", fixed(difference, 0),
                       " 次/分。"});
    };
    s.insightBestMonth = [](std::string_view month) {
        return concat({"你活动量最高的一个月是 ", month, "。"});
    };
    return s;
}

SummaryStrings makeEn()
{
    SummaryStrings s{};
    s.cardOverview = "Overview";
    s.cardActivity = "Activity";
    s.cardHeart = "Heart rate";
    s.cardSleep = "Sleep";
    s.cardWorkouts = "Workouts";
    s.cardBody = "Body";
    s.records = "Records";
    s.span = "Date range";
    s.typeCount = "Data types";
    s.devices = "Devices seen";
    s.steps30 = "Daily steps · last 30 days";
    s.steps90 = "Daily steps · last 90 days";
    s.stepsLastYear = "Daily steps · same period last year";
    s.restingHR90 = "Median resting HR · last 90 days";
    s.restingHRLastYear = "Median resting HR · same period last year";
    s.restingHRDelta = "Change vs last year";
    s.sleepDuration = "Average sleep";
    s.bedtime = "Bedtime (median)";
    s.wakeTime = "Wake time (median)";
    s.workoutCount = "Workouts · last 90 days";
    s.workoutMinutes = "Total time";
    s.workoutTypes = "Main activities";
    s.weight = "Weight";
    s.bmi = "BMI";
    // Empty units make English counts read as bare numbers; hours and minutes attach with no
    // space, as in "7h".
    s.unitRecords = "";
    s.unitSteps = "";
    s.unitBPM = " bpm";
    s.unitHours = "h";
    s.unitTimes = "";
    s.unitMinutes = "min";
    s.unitKg = " kg";
    s.needsWatch = "not collected (no Apple Watch detected)";
    s.notCollected = "not collected";
    s.maybeUnauthorized = "no data received (permission may be off; unconfirmed)";
    s.backfilling = "history still filling in";
    s.noSamePeriod = "no comparable period yet";
    s.noWorkouts = "no workouts in the last 90 days";
    s.noBody = "not collected (needs manual entry or a smart scale)";
    s.opening = [](std::string_view name) {
        // Without a name the member speaks of their own summary, as the Chinese "我" does.
        std::string whose = name.empty() ? std::string("my") : concat({name, "'s"});
        return concat({"Here is ", whose,
                       " health summary (compiled by Cindervale from Apple Health).\n",
                       "Please tell me what stands out, and what questions are worth asking "
                       "my doctor."});
    };
    s.coverageTitle = "[Data coverage]";
    s.dataTitle = "[Data]";
    s.insightTitle = "[Observations]";
    s.covRange = "Range";
    s.covLastSync = "Last synced";
    s.covCollected = "Collected";
    s.covAbsent = "Not collected";
    s.covSuspicious = "Uncertain";
    s.covNone = "none";
    s.covBackfilling = "History is still being filled in; older data may be missing";
    s.covWarning = "Note: do not infer anything about health from a missing item — missing only "
                   "means not collected.";
    s.covComplete = "Complete from";
    s.covCompleteSuffix = "onward (earlier data may be partial)";
    s.covCompleteAll = "onward (full history)";
    s.covReached = "reached ";
    s.covYearly = "Records per year";
    s.covStale = "⚠️ This data hasn't been updated in over 3 days and may be stale.";
    s.signature = "— generated by Cindervale (" + siteText() + ")";
    s.insightWeekday = [](std::string_view high, std::string_view low) {
        return concat({"Your most active day is ", high, "; your least active is ", low, "."});
    };
    s.insightRestingHR = [](double difference, bool lower) {
        return concat({"Your median resting heart rate over the last 90 days is ",
                       fixed(difference, 0), " bpm ", lower ? "lower" : "higher",
                       " than the same period last year."});
    };
    s.insightBestMonth = [](std::string_view month) {
        return concat({"Your highest-activity month was ", month, "."});
    };
    return s;
}

// Pieces of a text split at "-", empty pieces dropped.
std::vector<std::string_view> dashPieces(std::string_view text)
{
    // Example: "2024-03" gives "2024" and "03"; "2024--03" gives the same pieces, since empty ones
    // are dropped; "2024" gives one piece.
    std::vector<std::string_view> pieces;
    while (!text.empty()) {
        std::size_t dash = text.find('-');
        std::string_view piece = text.substr(0, dash);
        if (!piece.empty())
            pieces.push_back(piece);
        if (dash == std::string_view::npos)
            break;
        text.remove_prefix(dash + 1);
    }
    return pieces;
}

// A decimal integer with an optional sign, as a number parser reads it.
std::optional<std::int64_t> decimal(std::string_view text)
{
    // A leading plus is dropped because from_chars accepts only a minus sign.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must parse: "03" gives 3, while "3a", "", "+" and a value out of the int64
    // range give nothing.
    if (text.empty() || ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

} // namespace

std::string joinTexts(const std::vector<std::string> &parts, std::string_view separator)
{
    // Sized first: a text of every source's name may be tens of megabytes.
    std::size_t size = parts.empty() ? 0 : separator.size() * (parts.size() - 1);
    for (const std::string &part : parts)
        size += part.size();
    std::string out;
    out.reserve(size);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0)
            out.append(separator);
        out.append(parts[i]);
    }
    return out;
}

std::string_view rawValue(SummaryLang lang)
{
    // Any value other than en is written as "zh".
    return lang == SummaryLang::en ? "en" : "zh";
}

std::optional<SummaryLang> parseSummaryLang(std::string_view text)
{
    if (text == "zh")
        return SummaryLang::zh;
    if (text == "en")
        return SummaryLang::en;
    return std::nullopt;
}

void to_json(nlohmann::json &j, SummaryLang lang)
{
    j = std::string(rawValue(lang));
}

// Reads the value as text strictly, then accepts only the two known codes; anything else throws
// StrictJson::Error naming the text.
void from_json(const nlohmann::json &j, SummaryLang &lang)
{
    std::string text;
    StrictJson::readValue(j, text);
    auto parsed = parseSummaryLang(text);
    if (!parsed)
        throw StrictJson::Error({}, "unknown language \"" + text + "\"");
    lang = *parsed;
}

// Chinese uses a table lookup and falls back to the code unchanged. English puts a space before
// each capital but the first, so "JumpRope" gives "Jump Rope".
std::string activityName(SummaryLang lang, std::string_view code)
{
    if (lang == SummaryLang::zh) {
        for (const auto &[known, name] : chineseActivities)
            if (known == code)
                return std::string(name);
        return std::string(code);
    }
    std::string out;
    for (char c : code) {
        if (c >= 'A' && c <= 'Z' && !out.empty())
            out.push_back(' ');
        out.push_back(c);
    }
    return out;
}

std::string_view weekdayName(SummaryLang lang, std::int64_t n)
{
    // Out-of-range numbers are clamped, so 0 reads as Sunday and 9 as Saturday instead of indexing
    // outside the table.
    auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(n, 1, 7) - 1);
    return lang == SummaryLang::en ? englishWeekdays[index] : chineseWeekdays[index];
}

// Expects "yyyy-MM" as exactly two dash pieces. Any other shape, or a month part that is not a
// decimal, returns the text unchanged.
std::string monthName(SummaryLang lang, std::string_view month)
{
    std::vector<std::string_view> pieces = dashPieces(month);
    std::optional<std::int64_t> number;
    if (pieces.size() == 2)
        number = decimal(pieces[1]);
    if (!number)
        return std::string(month);
    // English clamps the month to 1 to 12, so "2024-13" gives "December 2024". Chinese prints the
    // parsed number, so "03" shows as 3 and 13 stays 13.
    if (lang == SummaryLang::en)
        return concat(
            {englishMonths[static_cast<std::size_t>(std::clamp<std::int64_t>(*number, 1, 12) - 1)],
             " ", pieces[0]});
    return concat({pieces[0], " 年 ", std::to_string(*number), " 月"});
}

// h and m are used as given. Below one hour only minutes show, as in "45m"; otherwise the minutes
// are unpadded, as in "7h 5m".
std::string hoursMinutes(SummaryLang lang, std::int64_t h, std::int64_t m)
{
    if (lang == SummaryLang::en)
        return h >= 1 ? std::to_string(h) + "h " + std::to_string(m) + "m"
                      : std::to_string(m) + "m";
    return h >= 1 ? std::to_string(h) + " 小时 " + std::to_string(m) + " 分"
                  : std::to_string(m) + " 分";
}

// A function-local static: built on the first call, once even when first calls run at the same
// time, and valid for the rest of the program.
const SummaryStrings &SummaryStrings::zh()
{
    static const SummaryStrings table = makeZh();
    return table;
}

const SummaryStrings &SummaryStrings::en()
{
    static const SummaryStrings table = makeEn();
    return table;
}

// Any language other than en gets the Chinese table, as rawValue does.
const SummaryStrings &SummaryStrings::of(SummaryLang lang)
{
    return lang == SummaryLang::en ? en() : zh();
}

} // namespace cindervale
