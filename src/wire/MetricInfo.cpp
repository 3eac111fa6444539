/*
 * Per-metric display facts: how a day's entries are aggregated, which chart draws them, a Wear
 * value, units and descriptions in two languages, and a scale factor. They sit in a constexpr
 * table whose row count and key uniqueness are checked at compile time. On first use they are
 * copied into a hash map keyed by metric key, which entry() searches. Agg and Chart convert to and
 * from fixed texts by position in two arrays, and Agg also reads and writes as a JSON string.
 */
#include "wire/MetricInfo.h"

#include <array>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <unordered_map>

namespace cindervale::MetricInfo
{

namespace
{

// Indexed by the enumerations' values, in case order.
constexpr std::array<std::string_view, 11> kAggTexts = {"sum",   "mean",  "energyDB", "stood",
                                                        "sleep", "count", "duration", "workouts",
                                                        "ecg",   "rings", "routes"};
// Position i holds the text of enumerator value i, in this array and in kAggTexts above. Each
// array must therefore follow its enumeration's declaration order: inserting a case without
// inserting its text at the same place shifts every later text by one. Texts are compared exactly,
// case included.
constexpr std::array<std::string_view, 10> kChartTexts = {
    "bar", "band", "smooth", "weekly", "dots", "sparse", "step", "list", "sleep", "stacked"};

// Ties the array's length to the last case: this passes only when Agg::routes is 10. Appending a
// case after routes without a text, or a text without a case, stops the build.
static_assert(kAggTexts.size() == static_cast<std::size_t>(Agg::routes) + 1);
// The same for Chart: Chart::stacked must be 9 for the ten texts.
static_assert(kChartTexts.size() == static_cast<std::size_t>(Chart::stacked) + 1);

// Linear scan that returns the index of the first equal text, cast to the enumeration; this
// assumes the enumeration's values run 0 to N-1 in array order. Example: chartFromText("smooth")
// finds index 2 and returns Chart value 2, while "Smooth" or any unlisted text gives nullopt.
template <typename Enum, std::size_t N>
std::optional<Enum> fromText(const std::array<std::string_view, N> &texts, std::string_view text)
{
    for (std::size_t i = 0; i < N; ++i)
        if (texts[i] == text)
            return static_cast<Enum>(i);
    return std::nullopt;
}

// A table row made only of views on string literals and plain values, so the whole table can be
// constexpr and checked by static_assert. table() copies each row into an Entry with owned
// strings. Members are in the order in which kRows' braced rows give them.
struct Row
{
    // entry() looks this up exactly, case included; it must be unique across rows, which
    // keysAreUnique() enforces.
    std::string_view key;
    Agg agg;
    Chart chart;
    // Rows use none, full or presence. Presence appears only on AppleExerciseTime; full appears on
    // eleven rows: the energy, stand and daylight metrics, four heart metrics and
    // activity_summary.
    Wear wear;
    // Either unit may be empty: BodyMassIndex has no unit in either language, and ecg has none in
    // English.
    std::string_view unitZh;
    std::string_view unitEn;
    // 1 on every row except the five whose unit is "%" (blood oxygen, double support, walking
    // asymmetry, walking steadiness and body fat), which carry 100.
    double scale;
    // Description paragraphs in Chinese and English, both copied into the Entry.
    std::string_view zh;
    std::string_view en;
};

// One row per catalog key, in catalog order.
constexpr Row kRows[] = {
    {"StepCount", Agg::sum, Chart::bar, Wear::none, "步", "steps", 1,
     "每天走了多少步。iPhone 靠内置运动传感器计数,戴 Apple Watch "
     "时手表也会各记一份;两份不相加,取较多的那份。",
     "Steps taken per day, counted by the iPhone motion sensor and, when worn, Apple Watch. The "
     "two are not added; the larger one is used."},
    {"ActiveEnergyBurned", Agg::sum, Chart::bar, Wear::full, "千卡", "kcal", 1,
     "活动消耗的热量,即静息代谢之外、因走动和运动额外消耗的能量。Apple Watch "
     "根据心率与动作估算,就是活动圆环里的红圈。",
     "Energy burned through movement and exercise on top of resting metabolism, estimated by Apple "
     "Watch from heart rate and motion. This is the red Move ring."},
    {"BasalEnergyBurned", Agg::sum, Chart::bar, Wear::full, "千卡", "kcal", 1,
     "静息能量:身体维持基本生命活动(呼吸、体温、器官运转)消耗的热量,根据身高、体重、年龄等估算。",
     "Resting energy: calories used to keep the body running at rest, estimated from height, "
     "weight, age and similar inputs."},
    {"PhysicalEffort", Agg::mean, Chart::band, Wear::full, "kcal/hr·kg", "kcal/hr·kg", 1,
     "体力消耗强度:单位体重每小时的能量消耗,数值上接近 MET(代谢当量)。Apple Watch "
     "在活动中持续记录,这里取当天均值。",
     "Physical effort: energy expenditure per kg of body weight per hour, roughly equivalent to "
     "METs. Recorded by Apple Watch during activity; shown as the daily average."},
    {"DistanceWalkingRunning", Agg::sum, Chart::bar, Wear::none, "公里", "km", 1,
     "每天步行和跑步的总距离,由步数与步长估算,户外带 GPS 时更准。",
     "Walking and running distance per day, estimated from steps and stride length, more accurate "
     "outdoors with GPS."},
    {"AppleStandTime", Agg::sum, Chart::bar, Wear::full, "分钟", "min", 1,
     "每天站着的累计分钟数,由 Apple Watch 根据手腕动作判断。",
     "Total minutes spent standing each day, as detected by Apple Watch from wrist motion."},
    {"AppleExerciseTime", Agg::sum, Chart::bar, Wear::presence, "分钟", "min", 1,
     "锻炼分钟数:心率和动作达到「快走及以上」强度的分钟数,就是活动圆环里的绿圈。",
     "Minutes of activity at or above a brisk-walk intensity, based on heart rate and motion. This "
     "is the green Exercise ring."},
    {"AppleStandHour", Agg::stood, Chart::bar, Wear::full, "小时", "hr", 1,
     "一天里有多少个小时站起来活动过至少一分钟,就是活动圆环里的蓝圈。库里每小时一条,记「站过 / "
     "没站」,这里数的是站过的。",
     "Hours in the day in which you stood and moved for at least a minute (the blue Stand ring). "
     "Stored as one stood / idle entry per hour; this counts the stood hours."},
    {"FlightsClimbed", Agg::sum, Chart::bar, Wear::none, "层", "floors", 1,
     "每天爬了多少层楼,由气压计测出高度上升估算,约 3 米算一层。",
     "Floors climbed per day, estimated from altitude gain measured by the barometer (roughly 3 m "
     "per floor)."},
    {"DistanceCycling", Agg::sum, Chart::bar, Wear::none, "公里", "km", 1,
     "骑行距离,通常来自 Apple Watch 上开始的骑行训练。",
     "Cycling distance, usually from cycling workouts started on Apple Watch."},
    {"TimeInDaylight", Agg::sum, Chart::bar, Wear::full, "分钟", "min", 1,
     "在户外日光下的累计分钟数,由 Apple Watch 的环境光传感器测得。",
     "Minutes spent in daylight, measured by the Apple Watch ambient light sensor."},
    {"HeartRate", Agg::mean, Chart::band, Wear::full, "次/分", "bpm", 1,
     "心率:每分钟心跳次数。Apple Watch 全天定时测,运动时更密。图上的线是当天均值,浅色带是当天中间 "
     "80% 的测量(10%~90% 分位)。",
     "Heart rate in beats per minute, sampled by Apple Watch throughout the day and more often "
     "during workouts. The line is the daily average; the band covers the middle 80% of the day's "
     "readings (10th–90th percentile)."},
    {"HeartRateVariabilitySDNN", Agg::mean, Chart::smooth, Wear::full, "毫秒", "ms", 1,
     "心率变异性(HRV):相邻心跳间隔的波动程度,苹果用 SDNN 口径,单位毫秒。Apple Watch "
     "多在静止或睡眠时测,一天几次。",
     "Heart rate variability: how much the time between beats varies (Apple uses SDNN, in ms). "
     "Apple Watch measures it a few times a day, mostly at rest or asleep."},
    {"OxygenSaturation", Agg::mean, Chart::dots, Wear::none, "%", "%", 100,
     "血氧饱和度:血液中与氧结合的血红蛋白占比。Apple Watch 在后台或手动测量时记录。",
     "Blood oxygen: the share of hemoglobin carrying oxygen, measured by Apple Watch in the "
     "background or on demand."},
    {"RestingHeartRate", Agg::mean, Chart::smooth, Wear::full, "次/分", "bpm", 1,
     "静息心率:一天中安静坐着或躺着时的心率,Apple Watch 每天算出一个值。",
     "Resting heart rate: your heart rate while sitting or lying still, calculated by Apple Watch "
     "about once a day."},
    {"WalkingHeartRateAverage", Agg::mean, Chart::smooth, Wear::full, "次/分", "bpm", 1,
     "步行平均心率:一天中平常走路时的平均心率,Apple Watch 每天算一次。",
     "Walking heart rate average: your average heart rate during ordinary walking, calculated by "
     "Apple Watch once a day."},
    {"RespiratoryRate", Agg::mean, Chart::dots, Wear::none, "次/分", "breaths/min", 1,
     "呼吸频率:每分钟呼吸次数,Apple Watch 主要在睡眠时测量。",
     "Breaths per minute, measured by Apple Watch mainly while you sleep."},
    {"HeartRateRecoveryOneMinute", Agg::mean, Chart::sparse, Wear::none, "次/分", "bpm", 1,
     "心肺恢复:一次运动结束后第一分钟里心率下降了多少,Apple Watch 在部分户外步行、跑步训练后记录。",
     "Cardio recovery: how much your heart rate drops in the first minute after a workout, "
     "recorded by Apple Watch after some outdoor walks and runs."},
    {"VO2Max", Agg::mean, Chart::sparse, Wear::none, "mL/(kg·min)", "mL/(kg·min)", 1,
     "最大摄氧量(心肺适能):运动时每公斤体重每分钟最多能利用的氧气量。Apple Watch "
     "从户外步行、跑步、徒步时的心率与配速估算,不是每天都有。",
     "Cardio fitness (VO2 max): the most oxygen your body can use per kg per minute during "
     "exercise, estimated by Apple Watch from heart rate and pace on outdoor walks, runs and "
     "hikes. Not available every day."},
    {"WalkingSpeed", Agg::mean, Chart::weekly, Wear::none, "公里/时", "km/h", 1,
     "步行速度:在平地上稳定行走时的速度,iPhone 放在口袋里时自动测。",
     "Walking speed on flat ground, measured automatically when you carry iPhone in a pocket."},
    {"WalkingStepLength", Agg::mean, Chart::weekly, Wear::none, "厘米", "cm", 1,
     "步长:平地行走时一步的长度,由 iPhone 测量。",
     "Step length while walking on flat ground, measured by iPhone."},
    {"WalkingDoubleSupportPercentage", Agg::mean, Chart::weekly, Wear::none, "%", "%", 100,
     "双足支撑时间占比:走路时两只脚同时着地的时间占一步的百分比,由 iPhone 测量。",
     "Double support time: the percentage of each stride with both feet on the ground, measured by "
     "iPhone."},
    {"WalkingAsymmetryPercentage", Agg::mean, Chart::weekly, Wear::none, "%", "%", 100,
     "步态不对称性:左右两步速度或时长不一致的步数占比,由 iPhone 测量。",
     "Walking asymmetry: the percentage of steps where left and right steps differ in speed or "
     "timing, measured by iPhone."},
    {"StairDescentSpeed", Agg::mean, Chart::dots, Wear::none, "米/秒", "m/s", 1,
     "下楼速度:下楼梯时竖直方向的速度,由 iPhone 测量。",
     "Stair speed down: vertical speed when descending stairs, measured by iPhone."},
    {"StairAscentSpeed", Agg::mean, Chart::dots, Wear::none, "米/秒", "m/s", 1,
     "上楼速度:上楼梯时竖直方向的速度,由 iPhone 测量。",
     "Stair speed up: vertical speed when climbing stairs, measured by iPhone."},
    {"AppleWalkingSteadiness", Agg::mean, Chart::step, Wear::none, "%", "%", 100,
     "步行稳定性:iPhone 综合步速、步长、双足支撑、不对称性等给出的评分,大约每周更新一次。",
     "Walking steadiness: a score iPhone derives from walking speed, step length, double support "
     "and asymmetry, updated about once a week."},
    {"SixMinuteWalkTestDistance", Agg::mean, Chart::step, Wear::none, "米", "m", 1,
     "六分钟步行距离:iPhone 根据日常步行数据估算的、6 分钟内能走多远,一般每周更新。",
     "Six-minute walk: iPhone's estimate of how far you could walk in six minutes, based on "
     "everyday walking and usually updated weekly."},
    {"RunningPower", Agg::mean, Chart::dots, Wear::none, "瓦", "W", 1,
     "跑步功率:跑步时输出的功率,Apple Watch 在跑步训练中记录。",
     "Running power output, recorded by Apple Watch during running workouts."},
    {"RunningSpeed", Agg::mean, Chart::dots, Wear::none, "公里/时", "km/h", 1,
     "跑步速度,Apple Watch 在跑步训练中记录。",
     "Running speed, recorded by Apple Watch during running workouts."},
    {"RunningVerticalOscillation", Agg::mean, Chart::dots, Wear::none, "厘米", "cm", 1,
     "垂直振幅:跑步时身体每一步上下起伏的幅度。",
     "Vertical oscillation: how far your body moves up and down with each running stride."},
    {"RunningGroundContactTime", Agg::mean, Chart::dots, Wear::none, "毫秒", "ms", 1,
     "触地时间:跑步时每一步脚与地面接触的时长。",
     "Ground contact time: how long each foot stays on the ground per running stride."},
    {"RunningStrideLength", Agg::mean, Chart::dots, Wear::none, "米", "m", 1,
     "跑步步幅:跑步时一步的长度。", "Stride length while running."},
    {"SwimmingStrokeCount", Agg::sum, Chart::list, Wear::none, "次", "strokes", 1,
     "游泳划水次数,Apple Watch 在游泳训练中记录。",
     "Swimming strokes, recorded by Apple Watch during swim workouts."},
    {"DistanceSwimming", Agg::sum, Chart::list, Wear::none, "米", "m", 1,
     "游泳距离,Apple Watch 在游泳训练中记录。",
     "Swimming distance, recorded by Apple Watch during swim workouts."},
    {"BodyMassIndex", Agg::mean, Chart::sparse, Wear::none, "", "", 1,
     "身体质量指数:体重(kg)÷ 身高(m)的平方。来自手动录入或体脂秤等 App。",
     "Body mass index: weight (kg) divided by height (m) squared. Comes from manual entry or apps "
     "such as smart scales."},
    {"BodyMass", Agg::mean, Chart::sparse, Wear::none, "千克", "kg", 1,
     "体重,来自手动录入或体脂秤等 App。",
     "Body weight, from manual entry or apps such as smart scales."},
    {"BodyFatPercentage", Agg::mean, Chart::sparse, Wear::none, "%", "%", 100,
     "体脂率:脂肪占体重的百分比,通常来自体脂秤。",
     "Body fat percentage, usually from a smart scale."},
    {"LeanBodyMass", Agg::mean, Chart::sparse, Wear::none, "千克", "kg", 1,
     "去脂体重:体重减去脂肪的部分,通常来自体脂秤。",
     "Lean body mass: body weight minus fat, usually from a smart scale."},
    {"Height", Agg::mean, Chart::list, Wear::none, "厘米", "cm", 1, "身高,来自手动录入。",
     "Height, from manual entry."},
    {"EnvironmentalAudioExposure", Agg::energyDB, Chart::band, Wear::none, "分贝", "dB", 1,
     "环境噪音:周围环境的声音强度,Apple Watch 用麦克风测量(只测音量,不录音)。",
     "Environmental sound levels measured by the Apple Watch microphone (level only, nothing is "
     "recorded)."},
    {"HeadphoneAudioExposure", Agg::energyDB, Chart::band, Wear::none, "分贝", "dB", 1,
     "耳机音量:用耳机听声音时传到耳朵的音量,由 iPhone 根据播放音量与耳机型号估算。",
     "Headphone audio levels: how loud audio is at your ears, estimated by iPhone from playback "
     "volume and headphone model."},
    {"EnvironmentalSoundReduction", Agg::mean, Chart::list, Wear::none, "分贝", "dB", 1,
     "环境降噪量:支持的 AirPods 通过降噪为你挡掉了多少环境声。",
     "Environmental sound reduction: how much outside noise supported AirPods blocked for you."},
    {"SleepAnalysis", Agg::sleep, Chart::sleep, Wear::none, "小时", "hr", 1,
     "睡眠:每晚睡着的时长(核心、深度、快速眼动合计);没戴表只有「在床上」记录的夜晚,"
     "用在床时长代替。按中午 12 "
     "点切日,归到入睡那天。图上每夜一根竖条,从入睡画到起床,按分期上色;白天的小睡单独用一种颜色标出,"
     "不算进夜间睡眠。",
     "Sleep: hours asleep per night (core + deep + REM). Nights with only in-bed records (no "
     "watch) show time in bed instead. Days split at noon; each night belongs to the day it "
     "started. Each night is drawn as a bar from bedtime to wake-up, colored by stage; daytime "
     "naps get their own color and are not counted as night sleep."},
    {"HandwashingEvent", Agg::count, Chart::bar, Wear::none, "次", "times", 1,
     "洗手记录:Apple Watch 检测到洗手动作和水声时记一次。",
     "Handwashing: logged each time Apple Watch detects handwashing motion and sound."},
    {"MindfulSession", Agg::duration, Chart::list, Wear::none, "分钟", "min", 1,
     "正念:在「正念」App 或其他冥想 App 里完成的练习时长。",
     "Mindful minutes completed in the Mindfulness app or other meditation apps."},
    {"workouts", Agg::workouts, Chart::stacked, Wear::none, "分钟", "min", 1,
     "训练记录:在 Apple Watch 或其他 App "
     "上开始的每一次训练(步行、跑步、骑行……)。图上按训练类型分色堆叠,是每天(或每周、每月)"
     "训练的总时长。",
     "Workouts started on Apple Watch or other apps (walking, running, cycling…). The chart stacks "
     "workout minutes by type, per day (or week / month)."},
    {"ecg", Agg::ecg, Chart::list, Wear::none, "份", "", 1,
     "心电图:在 Apple Watch 心电图 App 里手动做的单导联记录,每份 30 秒。下面逐份列出。",
     "ECG: single-lead recordings taken manually in the Apple Watch ECG app, 30 seconds each. Each "
     "recording is listed below."},
    {"activity_summary", Agg::rings, Chart::bar, Wear::full, "千卡", "kcal", 1,
     "活动圆环:苹果每天一条的圆环汇总(活动、锻炼、站立及各自目标)。这里画的是每天的活动能量(红圈)"
     "。",
     "Activity rings: Apple's daily ring summary (Move, Exercise, Stand and their goals). The "
     "chart shows daily Move calories (red ring)."},
    {"routes", Agg::routes, Chart::bar, Wear::none, "公里", "km", 1,
     "GPS 轨迹:户外训练时记录的路线。这里画的是每天轨迹的总距离。",
     "Workout routes: GPS tracks recorded during outdoor workouts. The chart shows total route "
     "distance per day."},
};

// Compares every pair of keys once, at compile time: 49 rows give 49 × 48 / 2 = 1176 comparisons.
// This is needed because table() inserts with emplace, which keeps the first row for a key and
// silently drops any later one.
constexpr bool keysAreUnique()
{
    for (std::size_t i = 0; i < std::size(kRows); ++i)
        for (std::size_t j = i + 1; j < std::size(kRows); ++j)
            if (kRows[i].key == kRows[j].key)
                return false;
    return true;
}

// Fixes the row count at the catalog's 49 items; adding a metric means adding its row and raising
// this number together.
static_assert(std::size(kRows) == 49);
static_assert(keysAreUnique());

// Built once, on the first call, in a function-local static whose initialization C++ makes
// thread-safe; later calls return the same map. Its string_view keys point at the literals in
// kRows, which last for the whole run, so they never dangle. Each Entry holds its own copies of
// the texts.
const std::unordered_map<std::string_view, Entry> &table()
{
    static const std::unordered_map<std::string_view, Entry> entries = [] {
        std::unordered_map<std::string_view, Entry> byKey;
        // Entry is filled by position: agg, chart, wear, the two units, scale, then the two
        // descriptions. Reordering Entry's members would put these values into the wrong fields or
        // fail to compile.
        for (const Row &row : kRows)
            byKey.emplace(row.key, Entry{row.agg, row.chart, row.wear, std::string(row.unitZh),
                                         std::string(row.unitEn), row.scale, std::string(row.zh),
                                         std::string(row.en)});
        return byKey;
    }();
    return entries;
}

} // namespace

std::string_view text(Agg agg)
{
    // at() checks the index: an Agg value outside 0 to 10, such as one made by casting an integer,
    // throws std::out_of_range instead of reading past the array.
    return kAggTexts.at(static_cast<std::size_t>(agg));
}

std::string_view text(Chart chart)
{
    // The same check for Chart, whose valid values run 0 to 9.
    return kChartTexts.at(static_cast<std::size_t>(chart));
}

std::optional<Agg> aggFromText(std::string_view text)
{
    return fromText<Agg>(kAggTexts, text);
}

std::optional<Chart> chartFromText(std::string_view text)
{
    return fromText<Chart>(kChartTexts, text);
}

void to_json(nlohmann::json &j, Agg agg)
{
    // Writes the case name as a JSON string, e.g. Agg::energyDB becomes "energyDB", which
    // from_json reads back to the same value.
    j = std::string(text(agg));
}

void from_json(const nlohmann::json &j, Agg &agg)
{
    // get_ptr yields null instead of throwing when the value is not a string, so numbers, null,
    // arrays and objects fall through to the same error as an unknown name.
    const auto *value = j.get_ptr<const nlohmann::json::string_t *>();
    std::optional<Agg> parsed = value ? aggFromText(*value) : std::nullopt;
    // Every failure throws nlohmann's type_error 302 with the offending value in the message; e.g.
    // the number 3 gives "aggregation must be one of its case names, got 3". `agg` is written only
    // after a successful parse.
    if (!parsed)
        throw nlohmann::json::type_error::create(
            302, "aggregation must be one of its case names, got " + j.dump(), &j);
    agg = *parsed;
}

// Returns a pointer into the static map, valid for the rest of the run since the map is never
// changed, or nullptr for a key not in kRows, e.g. "stepcount" in lower case. The lookup takes the
// string_view directly, with no string built.
const Entry *entry(std::string_view key)
{
    const auto &entries = table();
    auto found = entries.find(key);
    return found == entries.end() ? nullptr : &found->second;
}

} // namespace cindervale::MetricInfo
