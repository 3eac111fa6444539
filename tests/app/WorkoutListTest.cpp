/*
 * Checks WorkoutList against one fixed member's six workouts, read at noon of 2024-05-31. The
 * checks cover the period, activity and environment filters, the sums that skip missing values,
 * and the load cycle. In that cycle, begin hands out a generation, and accept or fail counts only
 * for that generation and the member still selected. The last test checks the humidity outcome
 * that WorkoutTexts builds from legacy percentages and from structured readings.
 */
#include "app/core/WorkoutList.h"

#include "app/core/AppTexts.h"
#include "app/core/WorkoutTexts.h"
#include "wire/AppleFormat.h"

#include <gtest/gtest.h>

using namespace cindervale;
using Period = WorkoutList::Period;

namespace
{

// Noon of 2024-05-31, local time.
double now()
{
    // The parsed day plus twelve hours puts every check in the middle of the day, well away from
    // either day boundary.
    return *AppleFormat::dayParser().parse("2024-05-31") + 12 * 3600.0;
}

// Each start is 23:59 at +0800, and days() compares only its first ten characters, so each
// expectation names the calendar day as written.
WorkoutEntry entry(const std::string &type, const std::string &day, std::optional<bool> indoor,
                   std::optional<double> km = std::nullopt)
{
    WorkoutEntry w;
    w.activity_type = type;
    w.start = day + " 23:59:00 +0800";
    w.indoor = indoor;
    w.distance_km = km;
    return w;
}

MemberWorkouts member(const std::string &id)
{
    // Listed newest first, which is the order the expectations use. The list holds a walk dated
    // tomorrow, a 5 km outdoor run today, a run with no environment, an untyped indoor workout
    // with 2.5 km, a March ride and a yoga session a year back. The id names the member only; the
    // workouts are the same for every id.
    return {id,
            {entry("Walking", "2024-06-01", true), entry("Running", "2024-05-31", false, 5.0),
             entry("Running", "2024-05-02", std::nullopt), entry("", "2024-05-01", true, 2.5),
             entry("Cycling", "2024-03-03", false), entry("Yoga", "2023-06-01", true)}};
}

const std::optional<std::string> mum = std::string("p_mum");
const std::optional<std::string> dad = std::string("p_dad");

// Reduces each shown workout to its day prefix, keeping the order, so whole lists of days can be
// compared.
std::vector<std::string> days(const std::vector<WorkoutEntry> &list)
{
    std::vector<std::string> out;
    for (const auto &w : list)
        out.push_back(w.start.substr(0, 10));
    return out;
}

// A list that has finished one load for mum. The generation from begin must come back with the
// same member for accept to take the reply.
WorkoutList loaded()
{
    WorkoutList list;
    auto request = list.begin(mum);
    EXPECT_TRUE(list.accept(request->generation, mum, member("p_mum")));
    return list;
}

} // namespace

TEST(WorkoutList, PeriodsCoverTodayAndTheDaysBeforeAndTheWholeHistoryHasNoEnd)
{
    WorkoutList list = loaded();
    struct Case
    {
        Period period;
        std::vector<std::string> days;
    };
    // The bounded periods end today and leave out tomorrow's walk. 2024-05-02 is 29 days back and
    // 2024-05-01 is 30 days back, so d30 holds today plus the 29 days before it. 2024-03-03 is 89
    // days back (28 + 30 + 31), so it falls inside d90.
    const Case cases[] = {
        {Period::d30, {"2024-05-31", "2024-05-02"}},
        {Period::d90, {"2024-05-31", "2024-05-02", "2024-05-01", "2024-03-03"}},
        // 2023-06-01 lies exactly 365 days back (2024 has 29 February).
        {Period::y1, {"2024-05-31", "2024-05-02", "2024-05-01", "2024-03-03"}},
        // The whole history has no end: a workout dated tomorrow is shown too.
        {Period::all,
         {"2024-06-01", "2024-05-31", "2024-05-02", "2024-05-01", "2024-03-03", "2023-06-01"}},
    };
    for (const Case &c : cases) {
        list.period = c.period;
        // The period is streamed as a number so that a failing case names itself.
        EXPECT_EQ(days(list.shownWorkouts(now())), c.days) << static_cast<int>(c.period);
    }
    list.period = Period::d30;
    EXPECT_EQ(list.days(now()).first, "2024-05-02");
    EXPECT_EQ(list.days(now()).second, "2024-05-31");
    list.period = Period::all;
    // The whole history gives neither a first nor a last day.
    EXPECT_FALSE(list.days(now()).first);
    EXPECT_FALSE(list.days(now()).second);
}

TEST(WorkoutList, ActivityAndEnvironmentFiltersAndTheActivityList)
{
    WorkoutList list = loaded();
    list.period = Period::all;
    // Distinct types in alphabetical order, each once. The untyped workout adds no entry.
    EXPECT_EQ(list.activities(),
              (std::vector<std::string>{"Cycling", "Running", "Walking", "Yoga"}));
    list.activity = "Running";
    EXPECT_EQ(days(list.shownWorkouts(now())),
              (std::vector<std::string>{"2024-05-31", "2024-05-02"}));
    list.environment = WorkoutEnvironment::outdoor;
    EXPECT_EQ(days(list.shownWorkouts(now())), (std::vector<std::string>{"2024-05-31"}));
    list.environment = WorkoutEnvironment::unspecified;
    // The unspecified environment matches only the run whose indoor flag was never set.
    EXPECT_EQ(days(list.shownWorkouts(now())), (std::vector<std::string>{"2024-05-02"}));
    list.activity.clear();
    // An empty activity means every activity. Indoor then picks up the untyped workout and
    // tomorrow's walk, because the period is the whole history.
    list.environment = WorkoutEnvironment::indoor;
    EXPECT_EQ(days(list.shownWorkouts(now())),
              (std::vector<std::string>{"2024-06-01", "2024-05-01", "2023-06-01"}));
}

TEST(WorkoutList, TotalsSkipWorkoutsWithoutTheValue)
{
    const auto all = member("p_mum").workouts;
    // The run without a distance adds nothing, leaving 5.0. Over all six workouts the sum is 5.0 +
    // 2.5 = 7.5.
    EXPECT_EQ(WorkoutList::total({all[1], all[2]}, &WorkoutEntry::distance_km), 5.0);
    EXPECT_EQ(WorkoutList::total(all, &WorkoutEntry::distance_km), 7.5);
    // When no workout has the value, the total is empty rather than zero, and an empty list gives
    // the same.
    EXPECT_FALSE(WorkoutList::total({all[0], all[2]}, &WorkoutEntry::distance_km));
    EXPECT_FALSE(WorkoutList::total({}, &WorkoutEntry::duration_min));
}

TEST(WorkoutList, LoadsDropStaleRepliesAndResetFiltersForAnotherMember)
{
    WorkoutList list;
    // With no member selected there is nothing to load, so begin returns no request.
    EXPECT_EQ(list.shown(std::nullopt), WorkoutList::Shown::noMember);
    EXPECT_FALSE(list.begin(std::nullopt));

    auto first = list.begin(mum);
    EXPECT_EQ(list.shown(mum), WorkoutList::Shown::loading);
    auto second = list.begin(dad);
    // A reply carrying the first generation is stale once dad's load has begun; its success and
    // its failure are both refused.
    EXPECT_FALSE(list.accept(first->generation, dad, member("p_mum")));
    EXPECT_FALSE(list.fail(first->generation, dad, QStringLiteral("late")));
    // The running load's reply while its member is no longer selected is dropped too.
    EXPECT_FALSE(list.accept(second->generation, mum, member("p_dad")));
    // Only the latest generation paired with the selected member is taken.
    ASSERT_TRUE(list.accept(second->generation, dad, member("p_dad")));
    EXPECT_EQ(list.shown(dad), WorkoutList::Shown::loaded);
    // A list of another member never shows.
    EXPECT_EQ(list.shown(mum), WorkoutList::Shown::loading);

    list.period = Period::y1;
    list.activity = "Running";
    list.environment = WorkoutEnvironment::indoor;
    // Reloading the same member keeps the list and the filters.
    auto again = list.begin(dad);
    // The list and the filters stay while the same member reloads.
    EXPECT_TRUE(list.data());
    EXPECT_EQ(list.activity, "Running");
    // A failure replaces the list.
    ASSERT_TRUE(list.fail(again->generation, dad, QStringLiteral("receiver down")));
    EXPECT_FALSE(list.data());
    EXPECT_EQ(list.shown(dad), WorkoutList::Shown::failed);
    // Another member: activity and environment go back to all, the period stays.
    list.begin(mum);
    // Beginning a load for mum clears the failure left from dad's load.
    EXPECT_FALSE(list.error());
    EXPECT_TRUE(list.activity.empty());
    EXPECT_EQ(list.environment, WorkoutEnvironment::all);
    EXPECT_EQ(list.period, Period::y1);
    // Clearing the selection clears everything.
    list.begin(std::nullopt);
    EXPECT_FALSE(list.data());
    EXPECT_FALSE(list.error());
}

TEST(WorkoutList, HumidityOutcomes)
{
    // English texts are forced so the localized strings are fixed. They are released again at the
    // end so that later tests are not held to English.
    AppTexts::forceLanguage(AppLanguage::en);
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    WorkoutEntry w;
    // A workout with no humidity at all shows the not-recorded text and no note.
    auto outcome = WorkoutTexts::humidity(w, english);
    EXPECT_EQ(outcome.value, AppTexts::text("workouts.notRecorded"));
    EXPECT_FALSE(outcome.noteShown);

    // A bare percentage is a legacy reading: unverified, with the verify note.
    w.humidity_pct = 45;
    outcome = WorkoutTexts::humidity(w, english);
    EXPECT_EQ(outcome.value, AppTexts::text("workouts.humidityUnverified"));
    EXPECT_TRUE(outcome.noteShown);
    EXPECT_EQ(outcome.noteFirst, AppTexts::text("workouts.humidityVerifyNote"));
    EXPECT_EQ(outcome.noteRaw,
              AppTexts::text("workouts.humidityRaw", {"45.0 %", "legacy_percent"}));

    struct Case
    {
        std::optional<double> value;
        std::optional<std::string> unit;
        std::string encoding;
        std::optional<std::string> bundle;
        const char *valueKey; // none: the percentage
        const char *noteKey;
    };
    // A HealthKit percentage of 63.5 shows as the value with no note, and an xml_percent reading
    // of 0.63 is marked unverified. A value of 163 %, a missing value and a g/m3 unit each show
    // the invalid text with the anomaly note.
    const Case cases[] = {
        {63.5, "%", "healthkit_percent", "com.apple.Workout", nullptr, nullptr},
        {0.63, "%", "xml_percent", "com.apple.Workout", "workouts.humidityUnverified",
         "workouts.humidityVerifyNote"},
        {163, "%", "healthkit_percent", "com.apple.health", "workouts.humidityInvalid",
         "workouts.humidityAnomaly"},
        {std::nullopt, "%", "healthkit_percent", "com.apple.health", "workouts.humidityInvalid",
         "workouts.humidityAnomaly"},
        {50, "g/m3", "healthkit_value", "com.apple.health", "workouts.humidityInvalid",
         "workouts.humidityAnomaly"},
    };
    for (const Case &c : cases) {
        WorkoutEntry e;
        e.humidity =
            WorkoutHumidity{c.value, c.unit, std::nullopt, c.encoding, c.bundle, std::nullopt};
        const auto h = WorkoutTexts::humidity(e, english);
        // A case with no value key expects the formatted percentage itself.
        EXPECT_EQ(h.value, c.valueKey ? AppTexts::text(c.valueKey) : QStringLiteral("63.5 %"))
            << c.encoding;
        EXPECT_EQ(h.noteShown, c.noteKey != nullptr);
        if (c.noteKey) {
            EXPECT_EQ(h.noteFirst, AppTexts::text(c.noteKey));
        }
    }
    WorkoutEntry none;
    // An unknown encoding with no value or unit: the raw reading reads "null ?" and the encoding
    // is named beside it.
    none.humidity = WorkoutHumidity{std::nullopt, std::nullopt, std::nullopt,
                                    "weird",      std::nullopt, std::nullopt};
    EXPECT_EQ(WorkoutTexts::humidity(none, english).noteRaw,
              AppTexts::text("workouts.humidityRaw", {"null ?", "weird"}));
    AppTexts::forceLanguage(std::nullopt);
}
