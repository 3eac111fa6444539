/*
 * Maps workout categories and sleep stages to their raw text, text key and light and dark colour
 * through two constant tables with one row per case. Each accessor finds its case's row by the
 * enum's numeric value, while parsing raw text scans the table. Workout activity names are sorted
 * into the four categories, and their minutes are summed per category.
 */
#include "app/core/ChartPalette.h"

#include "app/core/AppTexts.h"

namespace cindervale
{

namespace
{

struct WorkoutRow
{
    WorkoutCat value;
    std::string_view raw;
    std::string_view nameKey;
    LightDark color;
};

// Rows are indexed by the enum's numeric value, so they must stay in the order the enum declares
// its cases, with one row per case.
constexpr std::array<WorkoutRow, 4> workoutRows{{
    {WorkoutCat::walk, "walk", "md.wo.walk", {0x2A78D6, 0x3987E5}},
    {WorkoutCat::run, "run", "md.wo.run", {0xEB6834, 0xD95926}},
    {WorkoutCat::elliptical, "elliptical", "md.wo.elliptical", {0x1BAF7A, 0x199E70}},
    {WorkoutCat::other, "other", "md.wo.other", {0xEDA100, 0xC98500}},
}};

struct SleepRow
{
    SleepStage value;
    std::string_view raw;
    std::string_view nameKey;
    LightDark color;
};

// The same rule as for the workout rows: each row's index is its stage's numeric value.
constexpr std::array<SleepRow, 7> sleepRows{{
    {SleepStage::awake, "awake", "md.sleep.awake", {0xEB6834, 0xD95926}},
    {SleepStage::rem, "rem", "md.sleep.rem", {0x1BAF7A, 0x199E70}},
    {SleepStage::core, "core", "md.sleep.core", {0x2A78D6, 0x3987E5}},
    {SleepStage::deep, "deep", "md.sleep.deep", {0xE87BA4, 0xD55181}},
    {SleepStage::asleep, "asleep", "md.sleep.asleep", {0xEDA100, 0xC98500}},
    {SleepStage::nap, "nap", "md.sleep.nap", {0x4A3AA7, 0x9085E9}},
    {SleepStage::inbed, "inbed", "md.sleep.inbed", {0xA3A8B0, 0x6B7078}},
}};

const WorkoutRow &row(WorkoutCat cat)
{
    return workoutRows[static_cast<std::size_t>(cat)];
}

const SleepRow &row(SleepStage stage)
{
    return sleepRows[static_cast<std::size_t>(stage)];
}

// The case whose raw value is exactly the text.
template <class Row, std::size_t N>
auto fromRaw(const std::array<Row, N> &rows, std::string_view raw)
    -> std::optional<decltype(Row::value)>
{
    // A linear scan where the first row whose raw text matches wins; an empty or unknown text
    // gives none.
    for (const Row &r : rows)
        if (r.raw == raw)
            return r.value;
    return std::nullopt;
}

} // namespace

namespace WorkoutCats
{

std::string_view rawValue(WorkoutCat cat)
{
    return row(cat).raw;
}

std::optional<WorkoutCat> fromRawValue(std::string_view raw)
{
    return fromRaw(workoutRows, raw);
}

std::string_view nameKey(WorkoutCat cat)
{
    return row(cat).nameKey;
}

QString name(WorkoutCat cat)
{
    return AppTexts::text(nameKey(cat));
}

LightDark color(WorkoutCat cat)
{
    return row(cat).color;
}

WorkoutCat of(std::string_view activity)
{
    if (activity == "Walking")
        return WorkoutCat::walk;
    if (activity == "Running")
        return WorkoutCat::run;
    if (activity == "Elliptical")
        return WorkoutCat::elliptical;
    return WorkoutCat::other;
}

// Every activity is sorted through of(), so unlisted names add to other: with parts Running 20,
// Walking 10 and Yoga 5, run gives 20 and other gives 5.
double minutes(WorkoutCat cat, const std::map<std::string, double> &parts)
{
    double sum = 0.0;
    for (const auto &[activity, value] : parts)
        if (of(activity) == cat)
            sum += value;
    return sum;
}

} // namespace WorkoutCats

namespace SleepStages
{

std::string_view rawValue(SleepStage stage)
{
    return row(stage).raw;
}

std::optional<SleepStage> fromRawValue(std::string_view raw)
{
    return fromRaw(sleepRows, raw);
}

std::string_view nameKey(SleepStage stage)
{
    return row(stage).nameKey;
}

QString name(SleepStage stage)
{
    return AppTexts::text(nameKey(stage));
}

LightDark color(SleepStage stage)
{
    return row(stage).color;
}

} // namespace SleepStages

} // namespace cindervale
