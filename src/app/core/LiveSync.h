#pragma once

#include "control/MemberOverview.h"
#include "wire/BackfillState.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cindervale
{

// When a phone upload counts as going on, and which recorded session belongs to it.
namespace LiveSync
{

// A transfer stays live for 15 s after its newest batch, for 1.6 s once the phone reported the
// end of its session. Both bounds are strict; a batch time in the future counts as live, one that
// is not a number does not.
inline constexpr double liveWindow = 15.0;
inline constexpr double endedWindow = 1.6;
bool isLive(const LiveTransfer &transfer, double now);
// The transfer while it is live at `now`, else none.
std::optional<LiveTransfer> liveAt(const std::optional<LiveTransfer> &transfer, double now);

// The newest session when it belongs to the transfer: a phone session (not an archive import)
// whose end lies less than 600 s before the transfer's newest batch, or after it.
const SyncSession *currentSession(const MemberOverview &overview, const LiveTransfer &transfer);

// How many distinct metric keys the session's types and the transfer's items name together.
std::size_t keyCount(const SyncSession *session, const LiveTransfer &transfer);

// Whole seconds since the newest batch, never below 0 (a batch time in the future, or one that is
// not a number, gives 0).
std::int64_t secondsSince(double at, double now);

// Sums that saturate at the ends of the 64-bit range instead of wrapping.
std::int64_t saturatedSum(const std::vector<std::int64_t> &values);

} // namespace LiveSync

// How far a phone has filled in the member's history, in whole days counted to now.
struct BackfillProgress
{
    std::string frontier;
    std::string earliest;
    std::int64_t doneDays = 0;  // from the frontier day to now, at least 0
    std::int64_t totalDays = 1; // from the earliest day to now, at least 1

    // None when either day is missing or is not a "yyyy-MM-dd" day, or when `now` is no time.
    static std::optional<BackfillProgress> from(const BackfillState &state, double now);

    // doneDays / totalDays, at most 1.
    double fraction() const;
    // The history still missing, in years of 365 days, never below 0.
    double missingYears() const;
};

// The replay of a phone upload's newest batch: over 1.6 s the strip steps through the batch's
// first six metric keys, counting each one's records up from 0, while a day label walks across
// the batch's days (backwards for a back-fill). The view owns one and ticks it every 0.05 s.
struct BatchReplay
{
    static constexpr double duration = 1.6;
    static constexpr double tickSeconds = 0.05;
    static constexpr std::size_t maxItems = 6;

    double elapsed = 0; // seconds of replay shown so far
    double batchAt = 0; // the newest batch's time being replayed

    // The view appears with this transfer: it replays the transfer's batch from where it stands.
    void appear(const LiveTransfer &transfer);
    // A transfer arrives: a new batch time starts the replay again, anything else does not.
    void follow(const LiveTransfer &transfer);
    // One timer tick; the replay stops just past its duration.
    void tick();
    bool complete() const { return elapsed >= duration; }

    // What the strip shows at one moment.
    struct Frame
    {
        std::optional<TransferItem> item; // the current item; none without items
        std::int64_t shown = 0;           // its count so far
        double fraction = 0;              // of the replay, 0…1
        std::string day;                  // the day label
    };
    static Frame frame(const LiveTransfer &transfer, bool descending, double elapsed);
    Frame frame(const LiveTransfer &transfer, bool descending) const
    {
        return frame(transfer, descending, elapsed);
    }

    // The day label at a fraction of the replay.
    static std::string dayNow(const LiveTransfer &transfer, bool descending, double fraction);
};

} // namespace cindervale
