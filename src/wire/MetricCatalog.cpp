/*
 * Holds the metric catalog as one static table of groups, each with its items in display order.
 * From it come a flat item list and the set of keys stored outside the records table. Every
 * accessor builds its data once, on first call, in a function-local static and returns a reference
 * valid for the rest of the run. all() reads groups(), so the two always agree in order and
 * content. Items also get a std::hash that combines all five string fields, consistent with the
 * defaulted operator==.
 */
#include "wire/MetricCatalog.h"

#include <initializer_list>

namespace cindervale::MetricCatalog
{

const std::vector<Group> &groups()
{
    // Eight groups holding 11, 8, 8, 7, 5, 3, 3 and 4 items, 49 in all. Each item is key, Chinese
    // name, English name, Chinese counting word and English unit. The last group's four keys are
    // exactly those of separateKeys().
    static const std::vector<Group> table = {
        {"活动与能量",
         "Activity & Energy",
         {
             {"StepCount", "步数", "Steps", "条", ""},
             {"ActiveEnergyBurned", "活动能量", "Active Energy", "条", ""},
             {"BasalEnergyBurned", "静息能量", "Resting Energy", "条", ""},
             {"PhysicalEffort", "体力消耗强度", "Physical Effort", "条", ""},
             {"DistanceWalkingRunning", "步行跑步距离", "Walking + Running Distance", "条", ""},
             {"AppleStandTime", "站立时间", "Stand Time", "条", ""},
             {"AppleExerciseTime", "锻炼时间", "Exercise Time", "条", ""},
             {"AppleStandHour", "站立小时", "Stand Hours", "条", ""},
             {"FlightsClimbed", "爬楼层数", "Flights Climbed", "条", ""},
             {"DistanceCycling", "骑行距离", "Cycling Distance", "条", ""},
             {"TimeInDaylight", "日照时间", "Time in Daylight", "条", ""},
         }},
        {"心肺",
         "Heart & Lungs",
         {
             {"HeartRate", "心率", "Heart Rate", "条", ""},
             {"HeartRateVariabilitySDNN", "心率变异性 HRV", "Heart Rate Variability", "条", ""},
             {"OxygenSaturation", "血氧饱和度", "Blood Oxygen", "条", ""},
             {"RestingHeartRate", "静息心率", "Resting Heart Rate", "条", ""},
             {"WalkingHeartRateAverage", "步行平均心率", "Walking HR Average", "条", ""},
             {"RespiratoryRate", "呼吸频率", "Respiratory Rate", "条", ""},
             {"HeartRateRecoveryOneMinute", "运动后一分钟心率恢复", "Cardio Recovery", "条", ""},
             {"VO2Max", "最大摄氧量", "VO2 Max", "条", ""},
         }},
        {"步态与移动能力",
         "Mobility",
         {
             {"WalkingSpeed", "步行速度", "Walking Speed", "条", ""},
             {"WalkingStepLength", "步长", "Step Length", "条", ""},
             {"WalkingDoubleSupportPercentage", "双足支撑时间占比", "Double Support Time", "条",
              ""},
             {"WalkingAsymmetryPercentage", "步态不对称性", "Walking Asymmetry", "条", ""},
             {"StairDescentSpeed", "下楼速度", "Stair Speed: Down", "条", ""},
             {"StairAscentSpeed", "上楼速度", "Stair Speed: Up", "条", ""},
             {"AppleWalkingSteadiness", "步行稳定性", "Walking Steadiness", "条", ""},
             {"SixMinuteWalkTestDistance", "六分钟步行距离", "Six-Minute Walk", "条", ""},
         }},
        {"跑步与游泳",
         "Running & Swimming",
         {
             {"RunningPower", "跑步功率", "Running Power", "条", ""},
             {"RunningSpeed", "跑步速度", "Running Speed", "条", ""},
             {"RunningVerticalOscillation", "跑步垂直振幅", "Vertical Oscillation", "条", ""},
             {"RunningGroundContactTime", "触地时间", "Ground Contact Time", "条", ""},
             {"RunningStrideLength", "跑步步幅", "Running Stride Length", "条", ""},
             {"SwimmingStrokeCount", "游泳划水次数", "Swimming Strokes", "条", ""},
             {"DistanceSwimming", "游泳距离", "Swimming Distance", "条", ""},
         }},
        {"身体成分",
         "Body Measurements",
         {
             {"BodyMassIndex", "身体质量指数 BMI", "Body Mass Index", "条", ""},
             {"BodyMass", "体重", "Weight", "条", ""},
             {"BodyFatPercentage", "体脂率", "Body Fat Percentage", "条", ""},
             {"LeanBodyMass", "去脂体重", "Lean Body Mass", "条", ""},
             {"Height", "身高", "Height", "条", ""},
         }},
        {"听觉环境",
         "Hearing",
         {
             {"EnvironmentalAudioExposure", "环境噪音暴露", "Environmental Sound Levels", "条", ""},
             {"HeadphoneAudioExposure", "耳机音量暴露", "Headphone Audio Levels", "条", ""},
             {"EnvironmentalSoundReduction", "环境降噪量", "Environmental Sound Reduction", "条",
              ""},
         }},
        {"睡眠与其他",
         "Sleep & Other",
         {
             {"SleepAnalysis", "睡眠分析", "Sleep", "段", ""},
             {"HandwashingEvent", "洗手记录", "Handwashing", "次", ""},
             {"MindfulSession", "正念时段", "Mindful Minutes", "次", ""},
         }},
        {"独立存储的四类",
         "Stored Separately",
         {
             {"workouts", "训练记录", "Workouts", "次", ""},
             {"ecg", "心电图", "ECG", "份", ""},
             {"activity_summary", "活动圆环", "Activity Rings", "天", ""},
             {"routes", "GPS 轨迹", "Workout Routes", "条", ""},
         }},
    };
    return table;
}

const std::vector<Item> &all()
{
    // An immediately invoked lambda, so the flattening runs once. The items are copies, so all()
    // and groups() hold separate but equal Item objects, and a reference from one never points
    // into the other.
    static const std::vector<Item> items = [] {
        std::vector<Item> flat;
        for (const Group &group : groups())
            flat.insert(flat.end(), group.items.begin(), group.items.end());
        return flat;
    }();
    return items;
}

const std::set<std::string, std::less<>> &separateKeys()
{
    // Kept in step with the last group of groups() by hand; std::less<> allows lookup by
    // string_view.
    static const std::set<std::string, std::less<>> keys = {"workouts", "ecg", "activity_summary",
                                                            "routes"};
    return keys;
}

} // namespace cindervale::MetricCatalog

// Folds the five fields, in a fixed order, into one seed: for each field, seed ^= hash(field) + a
// fixed constant + (seed << 6) + (seed >> 2). Because the running seed feeds back in, the same
// text in different fields, say with zh and en swapped, generally hashes differently. All five
// fields take part, the same ones the defaulted operator== compares, so equal items always hash
// equal.
std::size_t std::hash<cindervale::MetricCatalog::Item>::operator()(
    const cindervale::MetricCatalog::Item &item) const noexcept
{
    std::size_t seed = 0;
    for (const std::string *field : {&item.key, &item.zh, &item.en, &item.unitZh, &item.unitEn})
        seed ^=
            std::hash<std::string>{}(*field) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}
