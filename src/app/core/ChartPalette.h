#pragma once

#include <QString>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

// A fixed chart colour as 0xRRGGBB (opaque sRGB) for the light and for the dark appearance; the
// view resolves it each time it paints, so it follows a change of appearance.
struct LightDark
{
    std::uint32_t light = 0;
    std::uint32_t dark = 0;

    constexpr std::uint32_t resolve(bool darkAppearance) const
    {
        return darkAppearance ? dark : light;
    }
    bool operator==(const LightDark &) const = default;
};

// The four categories a workout's minutes are shown in.
enum class WorkoutCat
{
    walk,
    run,
    elliptical,
    other,
};

namespace WorkoutCats
{

inline constexpr std::array<WorkoutCat, 4> allCases{WorkoutCat::walk, WorkoutCat::run,
                                                    WorkoutCat::elliptical, WorkoutCat::other};

std::string_view rawValue(WorkoutCat cat);
// Exact, case-sensitive.
std::optional<WorkoutCat> fromRawValue(std::string_view raw);
std::string_view nameKey(WorkoutCat cat);
// The name in the interface language, looked up afresh.
QString name(WorkoutCat cat);
LightDark color(WorkoutCat cat);

// The category of a workout activity name: exactly "Walking", "Running" or "Elliptical", else
// other.
WorkoutCat of(std::string_view activity);

// The minutes of `parts` (per activity name) that fall into the category; 0 when none do.
double minutes(WorkoutCat cat, const std::map<std::string, double> &parts);

} // namespace WorkoutCats

// The stages of a night's sleep as the sleep charts draw them.
enum class SleepStage
{
    awake,
    rem,
    core,
    deep,
    asleep,
    nap,
    inbed,
};

namespace SleepStages
{

inline constexpr std::array<SleepStage, 7> allCases{
    SleepStage::awake,  SleepStage::rem, SleepStage::core, SleepStage::deep,
    SleepStage::asleep, SleepStage::nap, SleepStage::inbed};

std::string_view rawValue(SleepStage stage);
// Exact, case-sensitive: "Deep" and "REM" are no stage.
std::optional<SleepStage> fromRawValue(std::string_view raw);
std::string_view nameKey(SleepStage stage);
// The name in the interface language, looked up afresh.
QString name(SleepStage stage);
LightDark color(SleepStage stage);

} // namespace SleepStages

} // namespace cindervale
