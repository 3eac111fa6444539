#pragma once

#include "app/core/Stamp.h"
#include "control/WorkoutResults.h"
#include "wire/AppleFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

namespace cindervale::test
{

// A phone stamp of the local day `daysAgo` before today (negative: after today) at that time.
inline std::string workoutStamp(int daysAgo, const char *time = "07:30:00")
{
    return AppleFormat::dayParser().format(nowSeconds() - daysAgo * 86400.0) + " " + time +
           " +0800";
}

inline WorkoutEntry workoutEntry(const std::string &type, int daysAgo, std::optional<bool> indoor,
                                 std::optional<double> km)
{
    WorkoutEntry w;
    w.activity_type = type;
    w.source = "Apple Watch";
    w.start = workoutStamp(daysAgo);
    w.end = workoutStamp(daysAgo, "08:12:30");
    w.indoor = indoor;
    w.distance_km = km;
    w.duration_min = 42.5;
    w.active_energy_kcal = 386;
    w.basal_energy_kcal = 61.2;
    w.hr_avg = 132.4;
    w.hr_min = 96;
    w.hr_max = 171;
    w.avg_mets = 8.9;
    return w;
}

// A member's workouts, newest first: an outdoor run with a bare humidity percentage (a reading
// that needs verifying), a walk without the indoor flag, an indoor ride, an old hike and a run
// dated after today.
inline MemberWorkouts workoutsFixture(const std::string &person)
{
    MemberWorkouts m;
    m.person_id = person;
    m.workouts = {workoutEntry("Running", 1, false, 5.0),
                  workoutEntry("Walking", 3, std::nullopt, std::nullopt),
                  workoutEntry("Cycling", 12, true, 18.4), workoutEntry("Hiking", 40, false, 9.7),
                  workoutEntry("Running", -2, false, 3)};
    m.workouts[0].humidity_pct = 63;
    m.workouts[0].temp_c = 21.5;
    m.workouts[0].elevation_m = 48;
    m.workouts[1].active_energy_kcal.reset();
    return m;
}

// A page of heart-rate samples of the fixture's first workout: 1,500 samples in two segments
// (a gap after the 600th), 1,000 to a page.
inline WorkoutHeartRate heartRateFixture(const std::string &person, std::int64_t offset,
                                         const std::optional<std::string> &source)
{
    WorkoutHeartRate r;
    r.person_id = person;
    r.workout = workoutsFixture(person).workouts[0];
    r.source = source.value_or(r.workout.source);
    r.available_sources = {"Apple Watch", "iPhone"};
    r.summary.count = 1500;
    r.summary.min_bpm = 96;
    r.summary.max_bpm = 171;
    r.summary.sample_mean_bpm = 138.47;
    const std::int64_t total = 1500;
    const std::int64_t n = std::min<std::int64_t>(1000, total - offset);
    for (std::int64_t i = offset; i < offset + n; ++i) {
        WorkoutHeartRatePoint p;
        p.record_id = i;
        p.start = r.workout.start;
        p.elapsed_seconds = static_cast<double>(i) * 1.6 + (i >= 600 ? 240 : 0);
        p.bpm = 118 + 30 * std::sin(static_cast<double>(i) / 90.0) + static_cast<double>(i % 7);
        p.segment = i < 600 ? 0 : 1;
        r.samples.push_back(p);
    }
    const bool more = offset + n < total;
    r.pagination = {total,  n,    1000,
                    offset, more, more ? std::optional<std::int64_t>(offset + n) : std::nullopt};
    r.excluded_candidate_count = 3;
    return r;
}

} // namespace cindervale::test
