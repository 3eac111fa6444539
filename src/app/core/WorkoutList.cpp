/*
 * Keeps the workouts tab's load cycle and filters. begin() stamps each request with a fresh
 * generation and records the requested member in m_pending; accept() and fail() take a reply only
 * for that generation while that member is still selected. Period, activity and environment are
 * public fields applied to the loaded list in shownWorkouts(), so changing them needs no new load;
 * only refresh belongs to the load key.
 */
#include "app/core/WorkoutList.h"

#include "app/core/AppTexts.h"
#include "wire/AppleFormat.h"

#include <algorithm>

namespace cindervale
{

QString WorkoutList::periodTitle(Period period)
{
    if (period == Period::all)
        return AppTexts::text("workouts.allHistory");
    // The enumerator's underlying value is put into the text as the number of days.
    return AppTexts::text("workouts.lastDays", {QString::number(static_cast<int>(period))});
}

QString WorkoutList::environmentTitle(WorkoutEnvironment environment)
{
    switch (environment) {
    case WorkoutEnvironment::indoor:
        return AppTexts::text("workouts.indoor");
    case WorkoutEnvironment::outdoor:
        return AppTexts::text("workouts.outdoor");
    case WorkoutEnvironment::unspecified:
        return AppTexts::text("workouts.unspecified");
    case WorkoutEnvironment::all:
        break;
    }
    // all leaves the switch to share this return, which also catches any value outside the listed
    // cases.
    return AppTexts::text("workouts.allEnvironments");
}

WorkoutList::LoadKey WorkoutList::key(const std::optional<std::string> &selectedMember,
                                      std::optional<double> overviewAt, bool running) const
{
    // refresh lets a caller force a reload by bumping it, even when member, overview time and
    // running are unchanged.
    return {selectedMember, overviewAt, running, refresh};
}

std::optional<WorkoutList::Request>
WorkoutList::begin(const std::optional<std::string> &selectedMember)
{
    // Bumping first stales any earlier reply, including when no member is selected and nothing is
    // sent.
    ++m_generation;
    if (!selectedMember) {
        m_data.reset();
        m_error.reset();
        return std::nullopt;
    }
    // A new member drops the old list and resets activity and environment, so these filters never
    // carry over between members; reloading the same member keeps its list on show until the reply
    // arrives.
    if (!m_data || m_data->person_id != *selectedMember) {
        m_data.reset();
        activity.clear();
        environment = WorkoutEnvironment::all;
    }
    m_error.reset();
    m_pending = *selectedMember;
    return Request{m_generation, *selectedMember};
}

bool WorkoutList::accept(std::uint64_t generation, const std::optional<std::string> &selectedMember,
                         MemberWorkouts reply)
{
    // m_pending is a plain string, so a reply arriving while no member is selected never matches
    // it and is refused.
    if (generation != m_generation || selectedMember != m_pending)
        return false;
    m_data = std::move(reply);
    return true;
}

bool WorkoutList::fail(std::uint64_t generation, const std::optional<std::string> &selectedMember,
                       QString error)
{
    if (generation != m_generation || selectedMember != m_pending)
        return false;
    // A failure clears the list, so shown() reports failed rather than an outdated list.
    m_data.reset();
    m_error = std::move(error);
    return true;
}

WorkoutList::Shown WorkoutList::shown(const std::optional<std::string> &selectedMember) const
{
    // The list counts only when it belongs to the selected member; otherwise a stored error wins
    // over noMember and loading.
    if (m_data && selectedMember && m_data->person_id == *selectedMember)
        return Shown::loaded;
    if (m_error)
        return Shown::failed;
    if (!selectedMember)
        return Shown::noMember;
    return Shown::loading;
}

std::pair<std::optional<std::string>, std::optional<std::string>>
WorkoutList::days(double now) const
{
    if (period == Period::all)
        return {std::nullopt, std::nullopt};
    // Both bounds are day strings: the span's first day from windowStart() and today as formatted
    // by the day parser.
    return {MetricDetail::windowStart(period, now), AppleFormat::dayParser().format(now)};
}

std::vector<WorkoutEntry> WorkoutList::shownWorkouts(double now) const
{
    if (!m_data)
        return {};
    const auto [from, through] = days(now);
    return filtered(*m_data, from, through, activity, environment);
}

std::vector<std::string> WorkoutList::activities() const
{
    std::vector<std::string> codes;
    if (m_data)
        for (const WorkoutEntry &workout : m_data->workouts)
            if (!workout.activity_type.empty())
                codes.push_back(workout.activity_type);
    std::sort(codes.begin(), codes.end());
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    return codes;
}

std::optional<double> WorkoutList::total(const std::vector<WorkoutEntry> &workouts,
                                         std::optional<double> WorkoutEntry::*field)
{
    // sum stays empty until a workout has the value, so none is returned instead of 0; e.g. 5.0,
    // missing and 3.5 give 8.5.
    std::optional<double> sum;
    for (const WorkoutEntry &workout : workouts)
        if (const auto &value = workout.*field)
            sum = sum.value_or(0) + *value;
    return sum;
}

} // namespace cindervale
