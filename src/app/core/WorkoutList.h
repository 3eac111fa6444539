#pragma once

#include "app/core/MetricDetail.h"
#include "control/WorkoutFilters.h"
#include "control/WorkoutResults.h"

#include <QLocale>
#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cindervale
{

// The workouts tab's state: the selected member's last workout list (or the
// failure of its load), the filters and what they leave. Filters work on the
// loaded list; only a change of the load key asks the receiver again.
class WorkoutList
{
public:
    // The periods of the picker share the metric history's spans: 30, 90 or 365
    // days up to today, or the whole history, which includes workouts dated after
    // today (a phone clock or zone ahead of ours must not hide them everywhere).
    using Period = MetricDetail::Span;

    struct LoadKey
    {
        std::optional<std::string> memberID;
        std::optional<double> updatedAt;
        bool running = false;
        int refresh = 0;

        bool operator==(const LoadKey &) const = default;
    };

    struct Request
    {
        std::uint64_t generation = 0;
        std::string memberID;
    };

    enum class Shown
    {
        loaded,
        failed,
        noMember,
        loading,
    };

    static QString periodTitle(Period period);
    static QString environmentTitle(WorkoutEnvironment environment);

    const std::optional<MemberWorkouts> &data() const { return m_data; }
    const std::optional<QString> &error() const { return m_error; }

    Period period = Period::d90;
    std::string activity;
    WorkoutEnvironment environment = WorkoutEnvironment::all;
    int refresh = 0;

    LoadKey key(const std::optional<std::string> &selectedMember, std::optional<double> overviewAt,
                bool running) const;

    // Starts a load: without a member it clears everything and sends nothing; a
    // list of another member goes, with the activity and environment filters (the
    // period stays).
    std::optional<Request> begin(const std::optional<std::string> &selectedMember);
    void cancel() { ++m_generation; }
    // The reply of the running load, taken only while its member is still
    // selected.
    bool accept(std::uint64_t generation, const std::optional<std::string> &selectedMember,
                MemberWorkouts reply);
    bool fail(std::uint64_t generation, const std::optional<std::string> &selectedMember,
              QString error);

    Shown shown(const std::optional<std::string> &selectedMember) const;

    // The days shown at `now`: from the period's first day through today; no bound
    // at all for the whole history.
    std::pair<std::optional<std::string>, std::optional<std::string>> days(double now) const;
    // The loaded workouts that pass the filters at `now`, in their order.
    std::vector<WorkoutEntry> shownWorkouts(double now) const;
    // The distinct activity codes of all loaded workouts, sorted by code.
    std::vector<std::string> activities() const;

    // The sum of the workouts that have the value; none when none has it.
    static std::optional<double> total(const std::vector<WorkoutEntry> &workouts,
                                       std::optional<double> WorkoutEntry::*field);

private:
    std::optional<MemberWorkouts> m_data;
    std::optional<QString> m_error;
    std::string m_pending;
    std::uint64_t m_generation = 0;
};

} // namespace cindervale
