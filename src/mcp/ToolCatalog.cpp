/*
 * Defines everything the MCP server states about itself: the tool list with each tool's input
 * schema, the server instructions, and the preset prompts, each in Chinese or English. Every fixed
 * text is a Texts pair, and the requested SummaryLang picks one side when a response is built.
 * table and find map a tool name to the handler in kTools. schemas describes the same seven tool
 * names, and each description is built by tool, which appends the shared note.
 */
#include "mcp/HealthMetric.h"
#include "mcp/MCPError.h"
#include "mcp/Tools.h"

#include <array>

namespace cindervale::Tools
{

namespace
{

// One fixed text in both languages.
struct Texts
{
    std::string_view zh;
    std::string_view en;

    // Any language other than zh gets the English text.
    std::string of(SummaryLang lang) const
    {
        return std::string(lang == SummaryLang::zh ? zh : en);
    }
};

// Appended by tool to every tool description and returned alone by boundary.
constexpr Texts kNote{"本工具提供原始测量数据,不构成诊断;缺失仅代表未采集。",
                      "Returns raw measurements, not a diagnosis; a gap means not collected."};
constexpr Texts kPerson{
    "成员标识或显示名。这台电脑上有多个成员时必填;只有一个成员时可省略。不支持「全部成员」。",
    "Member id or display name. Required when this Mac has more than one member; may be omitted "
    "when there is exactly one. There is no 'all members' option."};
constexpr Texts kFrom{"起始日期 YYYY-MM-DD(默认 90 天前)",
                      "Start date YYYY-MM-DD (default: 90 days ago)"};
constexpr Texts kTo{"结束日期 YYYY-MM-DD(默认今天)", "End date YYYY-MM-DD (default: today)"};
constexpr Texts kMetric{"指标名", "Metric name"};

constexpr Texts kListPersons{"这台电脑上有哪些成员、各自的数据区间与最后同步时间。",
                             "Members on this Mac, each one's data range and last sync time."};
constexpr Texts kGetOverview{
    "某个成员的数据概览 + 数据覆盖说明 + 摘要卡片。**模型连上必读这个**。",
    "One member's overview, the data-coverage notice and the summary cards. Read this first."};
// The metric catalog follows directly.
constexpr Texts kGetTrend{"某个指标的逐日序列。口径已封装:累加型指标同一天多来源取最大值不相加,"
                          "瞬时型按天取中位数。可用指标:",
                          "Daily series for one metric. Units and aggregation are handled inside: "
                          "cumulative metrics take the max across sources (never a sum), "
                          "instantaneous metrics take the daily median. Metrics: "};
constexpr Texts kGetDay{"某一天的详细数据(各类型的当日合计或中位)与训练记录。",
                        "Everything recorded on one day, plus that day's workouts."};
constexpr Texts kDate{"日期 YYYY-MM-DD", "Date YYYY-MM-DD"};
constexpr Texts kGetWorkouts{
    "训练频道的完整记录:起止时间、来源、类型、室内/室外、时长、距离、活动/基础能量、平均/最低/"
    "最高心率、爬升、MET、温湿度。支持筛选与分页,默认最新在前、每页 50 "
    "条。汇总针对筛选后的全部记录,不是当前页;同时列出区间可用类型与来源。日期按原始开始日期(含首尾)"
    ";缺失为 null/未记录,室内标记缺失不当室外。记录合计未做跨来源重叠去重,不等于每日活动总量。",
    "Full workout-channel records: start/end, source, activity, environment, duration, distance, "
    "active/basal energy, average/min/max heart rate, elevation, MET, temperature and humidity. "
    "Filterable and paginated; newest first, 50 per page. Totals cover all filtered records, not "
    "just the page. Lists available activities and sources in the range. Dates use original start "
    "day, inclusive. Missing means null/not recorded, never outdoor. Totals do not deduplicate "
    "overlapping sources and are not daily activity totals."};
constexpr Texts kActivityType{"运动类型,可用原始代码(如 Walking)或中英文显示名(如 "
                              "步行);省略为全部。按返回的 available_activities 选择。",
                              "Activity code (e.g. Walking) or Chinese/English label; omit for "
                              "all. Choose from available_activities."};
constexpr Texts kEnvironment{"all=全部(默认),indoor=室内,outdoor=室外,unspecified=未记录。",
                             "all (default), indoor, outdoor, or unspecified (not recorded)."};
constexpr Texts kWorkoutSource{
    "来源精确匹配;省略为全部。原样使用 available_sources 的值,包括不换行空格。",
    "Exact source match; omit for all. Copy available_sources verbatim, including nonbreaking "
    "spaces."};
constexpr Texts kWorkoutLimit{"每页记录数,默认 50,最大 200。",
                              "Page size, default 50, maximum 200."};
constexpr Texts kWorkoutOffset{"分页偏移,默认 0;续页使用 next_offset,其余参数不变。",
                               "Page offset, default 0; use next_offset with the same filters."};
constexpr Texts kOrder{"开始时间排序:desc 最新在前(默认),asc 最早在前。",
                       "Start-time order: desc newest first (default), asc oldest first."};
constexpr Texts kFormat{
    "text=可读详情(默认);json=原始精度、固定字段、null 与单位表,仍通过 MCP 文本内容返回。",
    "text readable details (default); json raw precision, fixed keys, nulls and units, returned as "
    "MCP text content."};
constexpr Texts kGetWorkoutHeartRate{
    "单次训练时段内的逐条心率，返回 JSON、时间戳、bpm、来源、完整样本汇总与分页。先从 get_workouts "
    "获取 workout_id。默认只查与训练完全相同的来源，可用 source 精确选择 available_sources "
    "中的其他来源。按采样开始时间落在训练 [start,end) 匹配，不代表已验证 HealthKit "
    "对象关联；不合并来源、不插值、不补零。采样均值不是时间加权均值，也不替代训练自带平均心率。",
    "Timestamped heart-rate samples during one workout, as JSON with bpm, source, all-sample "
    "totals and pagination. Get workout_id from get_workouts first. Defaults to the exact workout "
    "source; select another available_sources entry with source. Matches sample start instants in "
    "[workout start,end), not verified HealthKit object associations. Never merges sources, "
    "interpolates or fills zeros. Sample mean is not time-weighted or the workout's reported "
    "average."};
constexpr Texts kWorkoutID{"workout_id from get_workouts", "workout_id from get_workouts"};
constexpr Texts kHeartRateSource{
    "精确来源；省略使用训练来源，不自动回退。",
    "Exact source; omit for workout source, with no automatic fallback."};
constexpr Texts kHeartRateLimit{"Default 1000; maximum 5000", "Default 1000; maximum 5000"};
constexpr Texts kHeartRateOffset{"Default 0; follow pagination.next_offset",
                                 "Default 0; follow pagination.next_offset"};
constexpr Texts kComparePeriods{
    "同一个人两个时间段的对比。**只比同一个人**,不做跨人对比 "
    "——「我比我爸心率低」这种话请自己拿两次查询结果去说。",
    "Compare two date ranges for the SAME person. Cross-person comparison is not provided — do it "
    "yourself with two separate queries."};

// A preset prompt: the listed description, and the user message that getPrompt returns for the
// name.
struct Prompt
{
    std::string_view name;
    Texts description;
    Texts text;
};

constexpr std::array<Prompt, 3> kPrompts{{
    {"how_am_i",
     {"我最近怎么样", "How have I been lately"},
     {"先用 get_overview "
      "读我的数据覆盖说明与摘要,然后告诉我最近这段时间有什么值得注意的变化。只说数据里看得到的,"
      "缺失的项不要猜。",
      "Start with get_overview to read my coverage notice and summary, then tell me what changed "
      "recently. Stick to what the data shows; don't guess at gaps."}},
    {"sleep_and_exercise",
     {"帮我看看运动和睡眠的关系", "Look at the relationship between my exercise and sleep"},
     {"用 get_trend 分别取 sleep 与 exercise_minutes 最近 90 "
      "天的序列,看看它们有没有同向变化。注意:相关不等于因果,把不确定的地方说出来。",
      "Use get_trend for sleep and exercise_minutes over the last 90 days and see whether they "
      "move together. Correlation isn't causation — say what's uncertain."}},
    {"doctor_questions",
     {"帮我准备下次看医生要问的问题", "Help me prepare questions for my next doctor visit"},
     {"读 get_overview,然后列出 5 "
      "个值得在下次门诊问医生的问题。每个问题都要指出它是基于哪个数据观察提出来的,"
      "并明确写出数据的局限。",
      "Read get_overview, then list five questions worth asking my doctor. For each, name the "
      "observation it came from and state the data's limits."}},
}};

// Joined with newlines by instructions. The empty entries become blank lines between paragraphs.
constexpr std::array<std::string_view, 13> kInstructionsZh{
    "这里是本机上 Apple 健康数据的只读访问。数据存在用户自己的电脑上,不经过任何服务器。",
    "",
    "先调 get_overview 读「数据覆盖说明」,再决定问什么 —— 说明里会写清楚哪些类型",
    "没有采集、以及为什么没有。**缺失只代表未采集,不代表健康状况**。",
    "",
    "训练详情用 get_workouts:支持运动类型、环境和来源筛选,返回完整字段、区间汇总与分页。",
    "按返回的 available_activities / available_sources 选筛选值;有下一页时继续取,",
    "不要把当前页当成全部记录。需要原始精度或程序处理时用 format=json。",
    "单次训练心率用 get_workout_heart_rate，先从 get_workouts 获取 "
    "workout_id；不合并来源、不插值。",
    "温湿度是训练环境元数据。humidity_pct 仅在来源口径可确认时提供 0~100 的百分数；为 null 时先读 "
    "humidity_status，不要自行按原值大小猜倍率。",
    "",
    "本工具提供的是原始测量数据,不构成诊断。输出请写成「数据观察 + 建议向医生确认",
    "的问题」,不要下医学结论。",
};
// The English lines are wrapped differently from the Chinese ones, so the two arrays differ in
// length.
constexpr std::array<std::string_view, 17> kInstructionsEn{
    "Read-only access to the Apple Health data on this Mac. The data lives on the",
    "user's own computer and never passes through a server.",
    "",
    "Call get_overview first to read the data-coverage notice, then decide what to ask.",
    "It states which categories were not collected and why. **Missing only means not",
    "collected — never infer anything about health from a gap.**",
    "",
    "Use get_workouts for full workout details, filters, range totals and pagination.",
    "Choose filters from available_activities / available_sources and follow next_offset;",
    "a page is not the whole result. Use format=json for raw precision or programmatic use.",
    "Use get_workout_heart_rate with a workout_id from get_workouts for timestamped samples;",
    "sources are not merged and gaps are not interpolated.",
    "Temperature/humidity are workout environment metadata. humidity_pct is a 0-100 percentage "
    "only when the source convention is identified;",
    "when it is null, read humidity_status and never guess a scale from the raw value.",
    "",
    "These tools return raw measurements and do not constitute a diagnosis. Phrase your",
    "output as observations plus questions worth confirming with a doctor.",
};

Json stringProperty(const Texts &description, SummaryLang lang)
{
    return {{"type", "string"}, {"description", description.of(lang)}};
}

// Starts from a string property with its description, then adds the allowed values in the order
// given.
Json enumProperty(std::initializer_list<std::string_view> values, const Texts &description,
                  SummaryLang lang)
{
    Json property = stringProperty(description, lang);
    property["enum"] = Json::array();
    for (std::string_view value : values)
        property["enum"].push_back(value);
    return property;
}

// Both bounds are inclusive JSON Schema limits. The offset properties use 2147483647, the largest
// 32-bit signed integer.
Json integerProperty(std::int64_t lo, std::int64_t hi, const Texts &description, SummaryLang lang)
{
    return {{"type", "integer"},
            {"minimum", lo},
            {"maximum", hi},
            {"description", description.of(lang)}};
}

// The allowed values come from every HealthMetric's rawValue, so new metrics appear without
// editing this file. A null description leaves the key out, as compare_periods does.
Json metricProperty(const Texts *description, SummaryLang lang)
{
    Json property = {{"type", "string"}, {"enum", Json::array()}};
    for (const HealthMetric &metric : HealthMetric::allCases())
        property["enum"].push_back(metric.rawValue);
    if (description != nullptr)
        property["description"] = description->of(lang);
    return property;
}

// The required key is added only when at least one name is given. list_persons, get_overview and
// get_workouts therefore carry none.
Json tool(std::string_view name, const std::string &ownText, Json properties,
          std::initializer_list<std::string_view> required, SummaryLang lang)
{
    Json schema = {{"type", "object"}, {"properties", std::move(properties)}};
    if (required.size() > 0) {
        schema["required"] = Json::array();
        for (std::string_view key : required)
            schema["required"].push_back(key);
    }
    return {{"name", name},
            {"description", ownText + " " + kNote.of(lang)},
            {"inputSchema", std::move(schema)}};
}

// Maps each tool name to its handler. Dispatch goes only through this table, so a name missing
// here cannot be called even if schemas lists it.
const std::vector<ToolEntry> kTools{
    {"list_persons", listPersons}, {"get_overview", getOverview},
    {"get_trend", trend},          {"get_day", day},
    {"get_workouts", workouts},    {"get_workout_heart_rate", workoutHeartRate},
    {"compare_periods", compare},
};

} // namespace

const std::vector<ToolEntry> &table()
{
    return kTools;
}

// A linear scan over the few entries. An unknown name gives nullptr, and the caller decides the
// error.
const ToolEntry *find(std::string_view name)
{
    for (const ToolEntry &entry : kTools)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

Json schemas(SummaryLang lang)
{
    // These three properties are built once and reused. The a_ and b_ ranges of compare_periods
    // share the from and to descriptions.
    const Json person = stringProperty(kPerson, lang);
    const Json from = stringProperty(kFrom, lang);
    const Json to = stringProperty(kTo, lang);
    Json tools = Json::array();
    tools.push_back(tool("list_persons", kListPersons.of(lang), Json::object(), {}, lang));
    tools.push_back(tool("get_overview", kGetOverview.of(lang), {{"person", person}}, {}, lang));
    tools.push_back(tool("get_trend", kGetTrend.of(lang) + HealthMetric::catalog(),
                         {{"person", person},
                          {"metric", metricProperty(&kMetric, lang)},
                          {"from", from},
                          {"to", to}},
                         {"metric"}, lang));
    tools.push_back(tool("get_day", kGetDay.of(lang),
                         {{"person", person}, {"date", stringProperty(kDate, lang)}}, {"date"},
                         lang));
    tools.push_back(tool("get_workouts", kGetWorkouts.of(lang),
                         {{"person", person},
                          {"from", from},
                          {"to", to},
                          {"activity_type", stringProperty(kActivityType, lang)},
                          {"environment", enumProperty({"all", "indoor", "outdoor", "unspecified"},
                                                       kEnvironment, lang)},
                          {"source", stringProperty(kWorkoutSource, lang)},
                          {"limit", integerProperty(1, 200, kWorkoutLimit, lang)},
                          {"offset", integerProperty(0, 2147483647, kWorkoutOffset, lang)},
                          {"order", enumProperty({"desc", "asc"}, kOrder, lang)},
                          {"format", enumProperty({"text", "json"}, kFormat, lang)}},
                         {}, lang));
    tools.push_back(tool("get_workout_heart_rate", kGetWorkoutHeartRate.of(lang),
                         {{"person", person},
                          {"workout_id", stringProperty(kWorkoutID, lang)},
                          {"source", stringProperty(kHeartRateSource, lang)},
                          {"limit", integerProperty(1, 5000, kHeartRateLimit, lang)},
                          {"offset", integerProperty(0, 2147483647, kHeartRateOffset, lang)}},
                         {"workout_id"}, lang));
    tools.push_back(tool("compare_periods", kComparePeriods.of(lang),
                         {{"person", person},
                          {"metric", metricProperty(nullptr, lang)},
                          {"a_from", from},
                          {"a_to", to},
                          {"b_from", from},
                          {"b_to", to}},
                         {"metric", "a_from", "a_to", "b_from", "b_to"}, lang));
    return tools;
}

std::string boundary(SummaryLang lang)
{
    return kNote.of(lang);
}

std::string instructions(SummaryLang lang)
{
    std::vector<std::string> lines;
    if (lang == SummaryLang::zh)
        lines.assign(kInstructionsZh.begin(), kInstructionsZh.end());
    else
        lines.assign(kInstructionsEn.begin(), kInstructionsEn.end());
    return joinTexts(lines, "\n");
}

Json prompts(SummaryLang lang)
{
    Json list = Json::array();
    for (const Prompt &prompt : kPrompts)
        list.push_back({{"name", prompt.name}, {"description", prompt.description.of(lang)}});
    return list;
}

// Only the first prompt with the name is used. Its text becomes a single user message, and any
// other name throws invalidParams.
Json getPrompt(std::string_view name, SummaryLang lang)
{
    for (const Prompt &prompt : kPrompts) {
        if (prompt.name != name)
            continue;
        Json message = {{"role", "user"},
                        {"content", {{"type", "text"}, {"text", prompt.text.of(lang)}}}};
        return {{"messages", Json::array({std::move(message)})}};
    }
    throw MCPError(MCPCode::invalidParams, "没有这个预设:" + std::string(name));
}

} // namespace cindervale::Tools
