/*
 * Implements the heart-rate sheet's load cycle. begin() bumps a generation counter and hands out a
 * Request stamped with it; accept() and fail() change state only when called with that same
 * generation while the same member is selected, so replies to an earlier begin() or after cancel()
 * are dropped. The source picker and pager change only m_source and m_offset, which alters key()
 * so that a new load is started. shown() picks page, error or loading from what those calls left.
 */
#include "app/core/WorkoutHeartRateModel.h"

#include "app/core/AppTexts.h"

#include <algorithm>

namespace cindervale
{

// m_workoutID may read m_workout here because members are initialised in declaration order, and
// m_workout is declared before m_workoutID.
WorkoutHeartRateModel::WorkoutHeartRateModel(std::string memberID, WorkoutEntry workout)
    : m_memberID(std::move(memberID)), m_workout(std::move(workout)),
      m_workoutID(m_workout.workout_id())
{}

WorkoutHeartRateModel::LoadKey
WorkoutHeartRateModel::key(const std::optional<std::string> &selectedMember,
                           std::optional<double> overviewAt) const
{
    // Source and offset are the model's own, while member and overview time come from the caller,
    // so a change in any of them gives a different key.
    return {selectedMember, m_source, m_offset, overviewAt};
}

std::optional<WorkoutHeartRateModel::Request>
WorkoutHeartRateModel::begin(const std::optional<std::string> &selectedMember)
{
    // Bumping first makes a reply to any earlier request fail the generation check, even when this
    // call sends nothing.
    ++m_generation;
    const std::string &wanted = m_source ? *m_source : m_workout.source;
    // A reload for the same source and offset keeps the old page on show instead of falling back
    // to loading; after chooseSource() or next() the page no longer matches and is dropped.
    if (m_data && !(m_data->source == wanted && m_data->pagination.offset == m_offset))
        m_data.reset();
    m_error.reset();
    // With another member selected no request goes out, but the pending reply is already stale
    // from the bump above.
    if (selectedMember != m_memberID)
        return std::nullopt;
    return Request{m_generation, m_memberID, m_workoutID, m_source, m_offset};
}

bool WorkoutHeartRateModel::accept(std::uint64_t generation,
                                   const std::optional<std::string> &selectedMember,
                                   WorkoutHeartRate reply)
{
    // The reply itself must also be this member's and this workout's; a mismatched one is refused
    // and leaves the current page untouched.
    if (generation != m_generation || selectedMember != m_memberID ||
        reply.person_id != m_memberID || reply.workout.workout_id() != m_workoutID)
        return false;
    m_data = std::move(reply);
    return true;
}

bool WorkoutHeartRateModel::fail(std::uint64_t generation,
                                 const std::optional<std::string> &selectedMember, QString error)
{
    if (generation != m_generation || selectedMember != m_memberID)
        return false;
    // An existing page is kept, and shown() prefers it over the error.
    m_error = std::move(error);
    return true;
}

WorkoutHeartRateModel::Shown
WorkoutHeartRateModel::shown(const std::optional<std::string> &selectedMember) const
{
    if (selectedMember != m_memberID)
        return Shown::memberChanged;
    if (m_data && m_data->person_id == m_memberID)
        return Shown::page;
    if (m_error)
        return Shown::error;
    return Shown::loading;
}

std::vector<std::string> WorkoutHeartRateModel::sourceOptions() const
{
    // The workout's own source is always listed, even when empty, in which case sourceLabel()
    // shows it as not recorded.
    std::vector<std::string> options{m_workout.source};
    if (m_data)
        options.insert(options.end(), m_data->available_sources.begin(),
                       m_data->available_sources.end());
    std::sort(options.begin(), options.end());
    options.erase(std::unique(options.begin(), options.end()), options.end());
    return options;
}

const std::string &WorkoutHeartRateModel::pickerSource() const
{
    return m_source ? *m_source : m_workout.source;
}

QString WorkoutHeartRateModel::sourceLabel(const std::string &source)
{
    return source.empty() ? AppTexts::text("workouts.notRecorded") : QString::fromStdString(source);
}

void WorkoutHeartRateModel::chooseSource(const std::string &source)
{
    m_source = source;
    m_offset = 0;
}

QString WorkoutHeartRateModel::pageText() const
{
    if (!m_data)
        return {};
    const auto &page = m_data->pagination;
    const auto count = static_cast<std::int64_t>(m_data->samples.size());
    // E.g. offset 1000, 1000 samples and total 2500 give 1001, 2000 and 2500; an empty page starts
    // at 0 rather than offset + 1.
    const std::int64_t first = count == 0 ? 0 : page.offset + 1;
    return AppTexts::text("workouts.hrPage",
                          {QString::number(first), QString::number(page.offset + count),
                           QString::number(page.total_count)});
}

bool WorkoutHeartRateModel::nextEnabled() const
{
    return m_data && m_data->pagination.has_more;
}

void WorkoutHeartRateModel::previous()
{
    // Clamped at 0, so from offset 400 one step back lands on the first page, not on -600.
    m_offset = std::max<std::int64_t>(0, m_offset - pageSize);
}

void WorkoutHeartRateModel::next()
{
    // Paging forward follows the server's next_offset rather than adding pageSize; without one,
    // nothing moves.
    if (m_data && m_data->pagination.next_offset)
        m_offset = *m_data->pagination.next_offset;
}

} // namespace cindervale
