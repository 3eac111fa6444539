/*
 * Serves two workout tools. For get_workouts, readRequest validates every argument into a Request.
 * list then filters the member's workouts by activity, source and environment, orders and pages
 * them, and totals the first field rows over all matches into a Listing, which textAnswer or
 * jsonAnswer renders with the same figures. The heart-rate tool checks the workout_id shape and
 * the paging bounds, lets the store select and page the samples, and returns one JSON document.
 * Both tools compute the coverage block while the store is open and release the store before
 * building the answer. The kFields table drives the per-workout figures in both formats.
 */
#include "control/WorkoutFilters.h"
#include "mcp/MCPError.h"
#include "mcp/Tools.h"
#include "platform/Utf8Text.h"
#include "store/HealthStore.h"
#include "store/Roster.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace cindervale::Tools
{

namespace
{

// Sent verbatim with every get_workouts answer in the caller's language: as its own line in the
// text form and under note in the JSON form.
constexpr std::string_view kWorkoutsNoteEn =
    "Totals cover all filtered workout records (not this page), sum only recorded values, do not "
    "deduplicate overlapping sources and are not daily activity totals. Dates use original start "
    "day; timestamps retain their timezone. Missing is not zero; unspecified environment is not "
    "outdoor. Temperature/humidity are workout environment metadata, not continuous watch-sensor "
    "measurements. humidity_pct is provided only for an identified Apple source. "
    "unverified_scale/legacy_unverified means the scale needs verification, not missing or "
    "anomalous source data. See raw/encoding/source fields; never infer a scale from the value.";
constexpr std::string_view kWorkoutsNoteZh =
    "汇总为筛选后全部训练记录的合计(不是本页),仅累加已记录值,未做跨来源重叠去重,"
    "不等于每日活动总量。日期按原始开始日期,起止时间保留原时区;缺失不代表 "
    "0,环境缺失不推断为室外。温湿度是训练环境元数据，不代表手表传感器连续测量。humidity_pct "
    "仅对已识别的 Apple 来源提供百分数；unverified_scale/legacy_unverified "
    "表示尺度待核实，不是数据缺失或源记录异常。原值与来源见 raw/encoding/source "
    "字段，不按数值大小猜倍率。";
// Sent as the note of every heart-rate answer, chosen by language.
constexpr std::string_view kHeartRateNoteEn =
    "Stored precision and original timezone retained. Sample-start matching in [start,end) is not "
    "an object association. No source merging, interpolation or zero filling. Sample mean is not "
    "time-weighted or the reported workout mean. segment only breaks chart lines at gaps over 60 "
    "seconds. Summary covers all matches; pagination is not a snapshot. Excluded candidates have "
    "unreadable time/unit/value, not a measured missing duration.";
constexpr std::string_view kHeartRateNoteZh =
    "保留库内采样精度与原时区。按采样起点匹配训练 "
    "[start,end)，不证明对象关联，不合并来源、不插值或补零。sample_mean_bpm "
    "是采样算术均值，不是时间加权值，不替代训练统计。segment 仅用于超过 60 "
    "秒缺口断线。汇总针对全部匹配采样，分页非快照；排除候选指所选来源中时间/单位/"
    "数值无法解析的记录，不代表缺失时长。";

// One row of the workout field table: the JSON key, the labels, the unit, and how the figure is
// read from a workout.
struct Field
{
    std::string_view key;
    std::string_view zh;
    std::string_view en;
    std::string_view unit;
    // Pointer to the optional member to read; humidity has no single member and is derived from
    // the whole workout by humidityPercent instead.
    std::optional<double> WorkoutEntry::*member; // null: the humidity percentage

    std::optional<double> of(const WorkoutEntry &workout) const
    {
        return member != nullptr ? workout.*member : humidityPercent(workout);
    }
    std::string label(bool chinese) const { return std::string(chinese ? zh : en); }
};

// Order matters: list totals the first kSummedFields rows, and humidity must stay last because
// humidityPart reads kFields.back().
constexpr std::array<Field, 11> kFields{{
    {"duration_min", "时长", "Duration", "min", &WorkoutEntry::duration_min},
    {"distance_km", "距离", "Distance", "km", &WorkoutEntry::distance_km},
    {"active_energy_kcal", "活动能量", "Active energy", "kcal", &WorkoutEntry::active_energy_kcal},
    {"basal_energy_kcal", "基础能量", "Basal energy", "kcal", &WorkoutEntry::basal_energy_kcal},
    {"hr_avg", "平均心率", "Average heart rate", "bpm", &WorkoutEntry::hr_avg},
    {"hr_min", "最低心率", "Minimum heart rate", "bpm", &WorkoutEntry::hr_min},
    {"hr_max", "最高心率", "Maximum heart rate", "bpm", &WorkoutEntry::hr_max},
    {"elevation_m", "爬升", "Elevation", "m", &WorkoutEntry::elevation_m},
    {"avg_mets", "平均 MET", "Average MET", "MET", &WorkoutEntry::avg_mets},
    {"temp_c", "气温", "Temperature", "degC", &WorkoutEntry::temp_c},
    {"humidity_pct", "湿度", "Humidity", "%", nullptr},
}};
// The first four rows are summed over every matching workout.
constexpr std::size_t kSummedFields = 4;

// Absent values become JSON null, never 0, so a missing figure stays distinct from a measured
// zero.
Json number(const std::optional<double> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

Json text(const std::optional<std::string> &value)
{
    return value ? Json(*value) : Json(nullptr);
}

// The argument when it is a text, the default when it is absent; anything else is refused.
std::string stringArg(const Json &arguments, const char *name, std::string_view fallback, bool zh)
{
    auto value = arguments.find(name);
    if (value == arguments.end())
        return std::string(fallback);
    // A key that is present but not a text, such as a number, null or array, is an error rather
    // than a fallback.
    if (!value->is_string())
        throw MCPError(MCPCode::invalidParams,
                       std::string(name) + (zh ? " 必须是字符串。" : " must be a string."));
    return value->get<std::string>();
}

// A JSON number (never a boolean) that is a whole number within the bounds.
std::optional<std::int64_t> wholeNumber(const Json &value, std::int64_t lo, std::int64_t hi)
{
    // Unsigned values above hi are rejected before the signed cast, so a huge count cannot wrap
    // into range.
    if (value.is_number_unsigned()) {
        auto n = value.get<std::uint64_t>();
        if (n > static_cast<std::uint64_t>(hi) || static_cast<std::int64_t>(n) < lo)
            return std::nullopt;
        return static_cast<std::int64_t>(n);
    }
    if (value.is_number_integer()) {
        auto n = value.get<std::int64_t>();
        return n < lo || n > hi ? std::nullopt : std::optional(n);
    }
    // A float counts only when it is finite and whole: 50.0 is read as 50, while 50.5, NaN,
    // infinity and 1e300 are rejected.
    if (value.is_number_float()) {
        double d = value.get<double>();
        if (!std::isfinite(d) || std::trunc(d) != d || d < static_cast<double>(lo) ||
            d > static_cast<double>(hi))
            return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    // Booleans, texts, null and other non-numbers end here as no value.
    return std::nullopt;
}

std::int64_t integerArg(const Json &arguments, const char *name, std::int64_t fallback,
                        std::int64_t lo, std::int64_t hi, const std::string &message)
{
    auto value = arguments.find(name);
    // Only an absent key takes the fallback; an explicit null or an out-of-range number throws the
    // prepared message.
    if (value == arguments.end())
        return fallback;
    if (std::optional<std::int64_t> n = wholeNumber(*value, lo, hi))
        return *n;
    throw MCPError(MCPCode::invalidParams, message);
}

std::string bounds(std::int64_t lo, std::int64_t hi)
{
    return std::to_string(lo) + "..." + std::to_string(hi);
}

bool sameIgnoringCase(const std::string &a, const std::string &b)
{
    return a == b || utf8::lower(a) == utf8::lower(b);
}

// What get_workouts read of its arguments.
struct Request
{
    Member member;
    std::string from;
    std::string to;
    std::string activity;
    std::string source;
    WorkoutEnvironment environment = WorkoutEnvironment::all;
    std::string order;
    std::string format;
    std::int64_t limit = 50;
    std::int64_t offset = 0;
};

Request readRequest(const Json &arguments, const ToolContext &context)
{
    const bool zh = context.lang == SummaryLang::zh;
    Request r;
    r.member = resolve(arguments, context.roster, context.lang);
    // from and to are checked here first because range would silently replace a malformed day with
    // its default; here a bad day is an error instead.
    for (const char *key : {"from", "to"}) {
        if (arguments.find(key) == arguments.end())
            continue;
        if (!isDay(stringArg(arguments, key, "", zh)))
            throw MCPError(MCPCode::invalidParams,
                           std::string(key) + (zh ? " 要是有效的 YYYY-MM-DD 日期。"
                                                  : " must be a valid YYYY-MM-DD date."));
    }
    std::tie(r.from, r.to) = range(arguments, context.clock());
    // Fixed-width YYYY-MM-DD texts compare lexicographically in date order, so this string
    // comparison catches a reversed range.
    if (r.to < r.from)
        throw MCPError(MCPCode::invalidParams,
                       zh ? "from 不能晚于 to。" : "from must not be later than to.");
    // The activity is trimmed because it is matched against type names and labels; source is kept
    // exactly as sent, since list compares it with ==.
    r.activity = utf8::trimWhitespace(stringArg(arguments, "activity_type", "", zh));
    r.source = stringArg(arguments, "source", "", zh);
    std::optional<WorkoutEnvironment> environment =
        workoutEnvironment(stringArg(arguments, "environment", "all", zh));
    if (!environment)
        throw MCPError(MCPCode::invalidParams, "environment: all / indoor / outdoor / unspecified");
    r.environment = *environment;
    r.order = stringArg(arguments, "order", "desc", zh);
    if (r.order != "desc" && r.order != "asc")
        throw MCPError(MCPCode::invalidParams, "order: desc / asc");
    r.format = stringArg(arguments, "format", "text", zh);
    if (r.format != "text" && r.format != "json")
        throw MCPError(MCPCode::invalidParams, "format: text / json");
    auto integerMessage = [&](const char *name, std::int64_t lo, std::int64_t hi) {
        return std::string(name) + (zh ? " 必须是 " + bounds(lo, hi) + " 范围内的整数。"
                                       : " must be an integer in " + bounds(lo, hi) + ".");
    };
    // wholeNumber enforces the bounds, and the message names the range, for example limit must be
    // an integer in 1...200.
    r.limit = integerArg(arguments, "limit", 50, 1, 200, integerMessage("limit", 1, 200));
    r.offset =
        integerArg(arguments, "offset", 0, 0, 2147483647, integerMessage("offset", 0, 2147483647));
    return r;
}

struct Total
{
    // Stays empty until the first recorded value, so a field with no values anywhere shows as not
    // recorded instead of 0.
    std::optional<double> sum;
    // How many matching workouts had a value for the field, shown as recorded/total.
    std::int64_t recorded = 0;
};

// Everything both answer formats show.
struct Listing
{
    std::vector<std::string> activities; // available, sorted
    std::vector<std::string> sources;    // available, sorted
    std::vector<WorkoutEntry> matching;  // filtered, in the requested order
    // A copy of the slice of matching that the offset and limit select.
    std::vector<WorkoutEntry> page;
    // The offset plus the page size, even when the offset lies past the end.
    std::int64_t next = 0;
    bool hasMore = false;
    std::array<Total, kSummedFields> totals;
    // Count per raw activity type over all matching workouts; the map keeps the types sorted.
    std::map<std::string, std::int64_t> byActivity;
    std::string coverage;
};

Listing list(HealthStore &store, const Request &r, SummaryLang lang)
{
    Listing l;
    // Available activities and sources are collected from every workout in the date range before
    // any filter applies, so they list what the caller could filter by.
    std::vector<WorkoutEntry> all = store.workoutDetails(r.from, r.to);
    std::set<std::string> activities, sources;
    for (const WorkoutEntry &w : all) {
        activities.insert(w.activity_type);
        sources.insert(w.source);
    }
    l.activities.assign(activities.begin(), activities.end());
    l.sources.assign(sources.begin(), sources.end());

    std::set<std::string> matched;
    // An activity filter matches a raw type by case-insensitive equality, its Chinese label by
    // exact equality, or its English label case-insensitively; a filter that matches no type
    // empties the result.
    if (!r.activity.empty())
        for (const std::string &type : l.activities)
            if (sameIgnoringCase(type, r.activity) ||
                activityName(SummaryLang::zh, type) == r.activity ||
                sameIgnoringCase(activityName(SummaryLang::en, type), r.activity))
                matched.insert(type);
    for (WorkoutEntry &w : all) {
        if (!r.activity.empty() && matched.count(w.activity_type) == 0)
            continue;
        if (!r.source.empty() && w.source != r.source)
            continue;
        // keeps applies the environment filter to the optional indoor flag; each kept workout is
        // moved out of all, which is not read again.
        if (keeps(r.environment, w.indoor))
            l.matching.push_back(std::move(w));
    }
    // desc keeps the order that workoutDetails returned, and asc reverses it.
    if (r.order == "asc")
        std::reverse(l.matching.begin(), l.matching.end());

    const auto total = static_cast<std::int64_t>(l.matching.size());
    // Example: 120 matches with offset 100 and limit 50 give first 100, count 20, next 120 and
    // hasMore false; offset 150 gives first 120, count 0 and an empty page.
    const std::int64_t first = std::min(r.offset, total);
    const std::int64_t count = std::min(r.limit, total - first);
    l.page.assign(l.matching.begin() + first, l.matching.begin() + first + count);
    l.next = r.offset + count;
    l.hasMore = l.next < total;

    // Totals and per-activity counts run over every match, not just the page.
    for (const WorkoutEntry &w : l.matching) {
        for (std::size_t i = 0; i < kSummedFields; ++i) {
            if (std::optional<double> v = kFields[i].of(w)) {
                l.totals[i].sum = l.totals[i].sum.value_or(0) + *v;
                l.totals[i].recorded += 1;
            }
        }
        l.byActivity[w.activity_type] += 1;
    }
    l.coverage = coverageOf(store, lang);
    return l;
}

std::string humidityPart(const WorkoutEntry &w, bool zh)
{
    // Relies on humidity being the last table row.
    const Field &field = kFields.back();
    std::optional<WorkoutHumidity> reading = w.humidityReading();
    std::string value;
    if (reading) {
        // The status takes precedence over the number: unverified scales and anomalous readings
        // show a warning in place of a percentage.
        const std::string status = reading->status();
        if (status == "unverified_scale" || status == "legacy_unverified")
            value = zh ? "尺度待核实" : "scale needs verification";
        else if (isAnomaly(*reading))
            value = zh ? "数值或单位异常" : "invalid value or representation";
    }
    // Without a reading or a warning, the derived percentage is shown, or not recorded.
    if (value.empty()) {
        std::optional<double> pct = field.of(w);
        value = pct ? fmt(*pct) + " " + std::string(field.unit) : (zh ? "未记录" : "not recorded");
    }
    return field.label(zh) + ": " + value;
}

std::string textAnswer(const Request &r, const Listing &l, SummaryLang lang)
{
    const bool zh = lang == SummaryLang::zh;
    const std::string notRecorded = zh ? "未记录" : "not recorded";
    const std::string total = std::to_string(l.matching.size());
    std::vector<std::string> lines{header(r.member, lang),
                                   (zh ? "区间:" : "Range: ") + r.from + " ~ " + r.to};
    // Empty filters are echoed as all in the text form.
    lines.push_back("activity_type=" + (r.activity.empty() ? "all" : r.activity) +
                    ", environment=" + std::string(rawValue(r.environment)) +
                    ", source=" + (r.source.empty() ? "all" : r.source));
    lines.emplace_back(zh ? kWorkoutsNoteZh : kWorkoutsNoteEn);
    lines.push_back(zh ? "全部匹配记录汇总: " + total + " 次"
                       : "All matching records: " + total + " workouts");
    // Each summed field shows its total and recorded/total, for example Duration: 245 min
    // (recorded in 5/6 workouts).
    for (std::size_t i = 0; i < kSummedFields; ++i) {
        const Total &t = l.totals[i];
        const std::string recorded = std::to_string(t.recorded) + "/" + total;
        lines.push_back(
            "  " + kFields[i].label(zh) + ": " +
            (t.sum ? fmt(*t.sum) + " " + std::string(kFields[i].unit) : notRecorded) + " (" +
            (zh ? "已记录 " + recorded + " 次" : "recorded in " + recorded + " workouts") + ")");
    }
    std::vector<std::string> groups, available;
    for (const auto &[type, count] : l.byActivity)
        groups.push_back(activityName(lang, type) + " (activity_type=" + type +
                         "): " + std::to_string(count));
    lines.push_back((zh ? "按运动类型: " : "By activity: ") + joinTexts(groups, ", "));
    for (const std::string &type : l.activities)
        available.push_back(type + "=" + activityName(lang, type));
    lines.push_back("available_activities: " + joinTexts(available, ", "));
    lines.push_back("available_sources: " + joinTexts(l.sources, ", "));
    lines.push_back("offset=" + std::to_string(r.offset) +
                    ", returned_count=" + std::to_string(l.page.size()) + ", total_count=" + total +
                    ", order=" + r.order + ", has_more=" + (l.hasMore ? "true" : "false"));
    if (l.hasMore)
        lines.push_back("next_offset=" + std::to_string(l.next));

    // An empty match set and an empty page past the end get different hints, since only the second
    // is remedied by a smaller offset.
    if (l.matching.empty()) {
        lines.emplace_back(zh ? "这个区间与筛选条件下没有训练记录。"
                              : "No workouts match this range and filters.");
    } else if (l.page.empty()) {
        lines.emplace_back(zh ? "此页没有记录,请减小 offset。"
                              : "No records on this page; use a smaller offset.");
    }
    for (const WorkoutEntry &w : l.page) {
        std::string environment = notRecorded;
        // indoor is optional: absent shows not recorded, true shows indoor and false shows
        // outdoor.
        if (w.indoor)
            environment = *w.indoor ? (zh ? "室内" : "indoor") : (zh ? "室外" : "outdoor");
        lines.push_back("  " + std::string(workoutDay(w.start)) + "  " +
                        activityName(lang, w.activity_type) + " (activity_type=" + w.activity_type +
                        "), " + environment);
        lines.push_back("    start=" + w.start + ", end=" + w.end + ", source=" + w.source);
        lines.push_back("    workout_id=" + w.workout_id());
        std::vector<std::string> parts;
        for (const Field &field : kFields) {
            // The humidity row has no member pointer and is rendered by humidityPart, which
            // includes its status warnings.
            if (field.member == nullptr) {
                parts.push_back(humidityPart(w, zh));
                continue;
            }
            std::optional<double> v = field.of(w);
            parts.push_back(field.label(zh) + ": " +
                            (v ? fmt(*v) + " " + std::string(field.unit) : notRecorded));
        }
        lines.push_back("    " + joinTexts(parts, "; "));
        // The raw humidity line appears only when a reading exists; it exposes the status, raw
        // value and text, encoding and source fields so the scale can be checked.
        if (std::optional<WorkoutHumidity> h = w.humidityReading()) {
            // Strings print bare, null prints as null, and numbers print via dump.
            auto shown = [](const Json &value) {
                return value.is_null()     ? std::string("null")
                       : value.is_string() ? value.get<std::string>()
                                           : value.dump();
            };
            lines.push_back("    humidity_status=" + h->status() +
                            ", raw_value=" + shown(number(h->raw_value)) +
                            ", raw_text=" + shown(text(h->raw_text)) + ", encoding=" + h->encoding +
                            ", source_bundle_id=" + shown(text(h->source_bundle_id)) +
                            ", source_version=" + shown(text(h->source_version)));
        }
    }
    lines.emplace_back();
    lines.push_back(l.coverage);
    return joinTexts(lines, "\n");
}

Json workoutJson(const WorkoutEntry &w, SummaryLang lang)
{
    Json o = {{"activity_type", w.activity_type},
              {"activity_label", activityName(lang, w.activity_type)},
              {"workout_id", w.workout_id()},
              {"day", workoutDay(w.start)},
              {"start", w.start},
              {"end", w.end},
              {"source", w.source},
              {"indoor", w.indoor ? Json(*w.indoor) : Json(nullptr)}};
    // Every table key is always present, with null when the value is absent, so each workout
    // object has the same set of keys.
    for (const Field &field : kFields)
        o[std::string(field.key)] = number(field.of(w));
    std::optional<WorkoutHumidity> h = w.humidityReading();
    // Without a reading, the status is not_recorded and all the raw humidity fields are null.
    o["humidity_status"] = h ? h->status() : "not_recorded";
    o["humidity_raw_value"] = number(h ? h->raw_value : std::nullopt);
    o["humidity_raw_unit"] = text(h ? h->raw_unit : std::nullopt);
    o["humidity_raw_text"] = text(h ? h->raw_text : std::nullopt);
    o["humidity_encoding"] = h ? Json(h->encoding) : Json(nullptr);
    o["humidity_source_bundle_id"] = text(h ? h->source_bundle_id : std::nullopt);
    o["humidity_source_version"] = text(h ? h->source_version : std::nullopt);
    return o;
}

std::string jsonAnswer(const Request &r, const Listing &l, SummaryLang lang)
{
    const bool zh = lang == SummaryLang::zh;
    Json activities = Json::array(), byActivity = Json::array(), units = Json::object(),
         page = Json::array();
    for (const std::string &type : l.activities)
        activities.push_back({{"activity_type", type}, {"label", activityName(lang, type)}});
    for (const auto &[type, count] : l.byActivity)
        byActivity.push_back(
            {{"activity_type", type}, {"label", activityName(lang, type)}, {"count", count}});
    // Totals are keyed by field key, each with value, unit and recorded_count taken over all
    // matches rather than the page.
    Json summary = {{"count", l.matching.size()}, {"by_activity", std::move(byActivity)}};
    for (std::size_t i = 0; i < kSummedFields; ++i)
        summary[std::string(kFields[i].key)] = {{"value", number(l.totals[i].sum)},
                                                {"unit", kFields[i].unit},
                                                {"recorded_count", l.totals[i].recorded}};
    for (const Field &field : kFields)
        units[std::string(field.key)] = field.unit;
    for (const WorkoutEntry &w : l.page)
        page.push_back(workoutJson(w, lang));
    Json doc = {
        {"person_id", r.member.id},
        {"person", r.member.name},
        {"from", r.from},
        {"to", r.to},
        {"filters",
         {{"activity_type", r.activity},
          {"environment", rawValue(r.environment)},
          {"source", r.source}}},
        {"available_activities", std::move(activities)},
        {"available_sources", l.sources},
        {"summary", std::move(summary)},
        {"pagination",
         {{"total_count", l.matching.size()},
          {"returned_count", l.page.size()},
          {"limit", r.limit},
          {"offset", r.offset},
          {"order", r.order},
          {"has_more", l.hasMore},
          {"next_offset", l.hasMore ? Json(l.next) : Json(nullptr)}}},
        {"units", std::move(units)},
        {"workouts", std::move(page)},
        {"note", zh ? kWorkoutsNoteZh : kWorkoutsNoteEn},
        {"coverage", l.coverage},
        {"boundary", boundary(lang)},
    };
    return jsonWithEscapedSlashes(doc, -1);
}

Json pointJson(const WorkoutHeartRatePoint &p)
{
    return {{"record_id", p.record_id},
            {"start", p.start},
            {"end", text(p.end)},
            {"source", p.source},
            {"device", text(p.device)},
            {"raw_unit", p.raw_unit},
            {"stored_value", text(p.stored_value)},
            {"elapsed_seconds", p.elapsed_seconds},
            {"bpm", p.bpm},
            {"segment", p.segment}};
}

} // namespace

std::string workouts(const Json &arguments, const ToolContext &context)
{
    const Request request = readRequest(arguments, context);
    std::unique_ptr<HealthStore> store = open(request.member, context.log);
    const Listing listing = list(*store, request, context.lang);
    // Everything the answer needs, coverage included, is already in listing, so the store is
    // released before formatting.
    store.reset();
    return request.format == "json" ? jsonAnswer(request, listing, context.lang)
                                    : textAnswer(request, listing, context.lang);
}

std::string workoutHeartRate(const Json &arguments, const ToolContext &context)
{
    const Member member = resolve(arguments, context.roster, context.lang);
    auto id = arguments.find("workout_id");
    // Only ids of the shape produced by get_workouts pass: a text of exactly 66 characters that
    // starts with w_.
    if (id == arguments.end() || !id->is_string() ||
        id->get_ref<const std::string &>().size() != 66 ||
        id->get_ref<const std::string &>().rfind("w_", 0) != 0)
        throw MCPError(MCPCode::invalidParams, "workout_id must come from get_workouts");
    const std::string workoutID = id->get<std::string>();
    std::optional<std::string> source;
    // An absent source stays empty and reaches the store as nullopt; a present source that is not
    // a text is refused.
    if (auto value = arguments.find("source"); value != arguments.end()) {
        if (!value->is_string())
            throw MCPError(MCPCode::invalidParams, "source must be a string");
        source = value->get<std::string>();
    }
    auto message = [](const char *name, std::int64_t lo, std::int64_t hi) {
        return std::string(name) + " must be an integer in " + bounds(lo, hi);
    };
    // Heart-rate pages default to 1000 samples and allow up to 5000, far more than workout pages.
    const std::int64_t limit =
        integerArg(arguments, "limit", 1000, 1, 5000, message("limit", 1, 5000));
    const std::int64_t offset =
        integerArg(arguments, "offset", 0, 0, 2147483647, message("offset", 0, 2147483647));

    std::unique_ptr<HealthStore> store = open(member, context.log);
    WorkoutHeartRate hr;
    // Any exception the store raises for this id, source or page is reported to the caller as
    // invalidParams with its message.
    try {
        hr = store->workoutHeartRate(workoutID, source, limit, offset);
    } catch (const std::exception &e) {
        throw MCPError(MCPCode::invalidParams, e.what());
    }
    // Coverage is computed before the store is released.
    const std::string coverage = coverageOf(*store, context.lang);
    store.reset();

    Json samples = Json::array();
    for (const WorkoutHeartRatePoint &p : hr.samples)
        samples.push_back(pointJson(p));
    const bool zh = context.lang == SummaryLang::zh;
    Json doc = {
        {"person_id", member.id},
        {"person", member.name},
        {"workout_id", workoutID},
        {"workout_start", hr.workout.start},
        {"workout_end", hr.workout.end},
        {"source", hr.source},
        {"available_sources", hr.available_sources},
        {"units", {{"bpm", "count/min"}, {"elapsed_seconds", "s"}}},
        {"association", "sample_start_in_workout_time_window_exact_source"},
        {"value_precision", "stored_apple_export_compatible_6_significant_digits"},
        {"summary",
         {{"count", hr.summary.count},
          {"min_bpm", number(hr.summary.min_bpm)},
          {"max_bpm", number(hr.summary.max_bpm)},
          {"sample_mean_bpm", number(hr.summary.sample_mean_bpm)}}},
        {"pagination",
         {{"total_count", hr.pagination.total_count},
          {"returned_count", hr.pagination.returned_count},
          {"limit", limit},
          {"offset", offset},
          {"order", "asc"},
          {"has_more", hr.pagination.has_more},
          {"next_offset",
           hr.pagination.next_offset ? Json(*hr.pagination.next_offset) : Json(nullptr)}}},
        {"excluded_candidate_count", hr.excluded_candidate_count},
        {"samples", std::move(samples)},
        {"note", zh ? kHeartRateNoteZh : kHeartRateNoteEn},
        {"coverage", coverage},
        {"boundary", boundary(context.lang)},
    };
    return jsonWithEscapedSlashes(doc, -1);
}

} // namespace cindervale::Tools
