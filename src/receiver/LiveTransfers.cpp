// The in-memory record of each member's upload in progress.

#include "platform/Utf8Text.h"
#include "receiver/ReceiverService.h"

#include <algorithm>

namespace cindervale
{

namespace
{

// A day text counts only when it has at least this many characters, and only that many are kept.
constexpr std::size_t dayLength = 10;

} // namespace

// dayFrom and dayTo hold the smallest and largest kept prefixes by plain string comparison, and an
// empty dayFrom means no day yet. Shorter text returns false and leaves the span untouched.
bool TransferSpan::addDay(std::string_view text)
{
    std::size_t counted = 0;
    const std::string_view day = utf8::firstCharacters(text, dayLength, &counted);
    if (counted != dayLength)
        return false;
    if (dayFrom.empty() || day < dayFrom)
        dayFrom.assign(day);
    if (day > dayTo)
        dayTo.assign(day);
    return true;
}

void TransferSpan::addRecords(const std::vector<WireRecord> &records)
{
    // latest compares the full start text and only counts records whose day was accepted.
    for (const WireRecord &record : records)
        if (record.start && addDay(*record.start) && *record.start > latest)
            latest = *record.start;
}

void TransferSpan::addItems(const IngestPayload &payload)
{
    // Routes count by their first point's time. No item here changes latest.
    if (payload.routes)
        for (const WireRoute &route : *payload.routes)
            if (route.points && !route.points->empty() && route.points->front().time)
                addDay(*route.points->front().time);
    if (payload.workouts)
        for (const WireWorkout &workout : *payload.workouts)
            if (workout.start)
                addDay(*workout.start);
    if (payload.activity_summary)
        for (const WireActivitySummary &day : *payload.activity_summary)
            if (day.date)
                addDay(*day.date);
}

LiveTransfer ReceiverService::noteTransfer(const std::string &memberID, const std::string &phase,
                                           const std::map<std::string, std::int64_t> &seen,
                                           const TransferSpan &span)
{
    LiveTransfer next;
    next.phase = phase;
    for (const auto &[key, count] : seen)
        next.items.push_back({key, count});
    // Items are ordered by descending count. The stable sort keeps the map's key order among equal
    // counts.
    std::stable_sort(
        next.items.begin(), next.items.end(),
        [](const TransferItem &a, const TransferItem &b) { return a.count > b.count; });
    if (!span.dayFrom.empty()) {
        next.day_from = span.dayFrom;
        next.day_to = span.dayTo;
    }
    next.latest_stamp = span.latest;
    std::int64_t batch = 0;
    for (const auto &entry : seen)
        batch += entry.second;

    // Sorting and summing happen before the lock, so only the map update is guarded.
    std::lock_guard lock(m_liveLock);
    double now = m_env.clock();
    std::int64_t carried = 0;
    auto found = m_live.find(memberID);
    // A note within sessionGap of the previous one continues that session. For example, 500
    // records then a batch of 200 gives 700; after a longer pause it starts again at 200.
    if (found != m_live.end() && now - found->second.at <= sessionGap)
        carried = found->second.session_records;
    next.at = now;
    next.session_records = carried + batch;
    // A new note reopens a transfer that endTransfer had marked ended.
    next.ended = false;
    m_live[memberID] = next;
    return next;
}

std::optional<LiveTransfer> ReceiverService::endTransfer(const std::string &memberID)
{
    std::lock_guard lock(m_liveLock);
    auto found = m_live.find(memberID);
    // Only the first end after a note returns the record; repeated ends return nullopt.
    if (found == m_live.end() || found->second.ended)
        return std::nullopt;
    found->second.ended = true;
    return found->second;
}

bool ReceiverService::isCurrent(const LiveTransfer &transfer, double now) const
{
    double age = now - transfer.at;
    // Ended and live transfers stay current for different windows.
    return age < (transfer.ended ? endedWindow : liveWindow);
}

std::optional<LiveTransfer> ReceiverService::currentTransfer(const std::string &memberID)
{
    double now = m_env.clock();
    std::lock_guard lock(m_liveLock);
    auto found = m_live.find(memberID);
    if (found == m_live.end() || !isCurrent(found->second, now))
        return std::nullopt;
    return found->second;
}

void ReceiverService::forgetTransfer(const std::string &memberID)
{
    std::lock_guard lock(m_liveLock);
    m_live.erase(memberID);
}

bool ReceiverService::isBusy()
{
    std::function<bool()> importRunning;
    {
        std::lock_guard lock(m_setupLock);
        importRunning = m_import.running;
    }
    if (importRunning && importRunning())
        return true;
    double now = m_env.clock();
    std::lock_guard lock(m_liveLock);
    // Busy when any member's transfer is still current at this one clock reading.
    return std::any_of(m_live.begin(), m_live.end(),
                       [&](const auto &entry) { return isCurrent(entry.second, now); });
}

} // namespace cindervale
