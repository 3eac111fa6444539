/*
 * Decides whether a phone upload is live, which recorded session it belongs to, and how far
 * back-fill has come, and drives the short replay of its newest batch. The LiveSync helpers and
 * BackfillProgress are pure functions of their inputs and `now`. BatchReplay keeps only `elapsed`
 * and `batchAt`: appear() and follow() pick the batch, tick() advances time, and frame() derives
 * everything shown from the transfer and `elapsed`.
 */
#include "app/core/LiveSync.h"

#include "app/core/Stamp.h"
#include "wire/AppleFormat.h"
#include "wire/NumberText.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <set>

namespace cindervale
{

namespace
{

constexpr double daySeconds = 86400.0;
// A session that ended this long before the newest batch is an earlier sync.
constexpr double sessionGap = 600.0;

// NaN counts as equal to NaN here, so a transfer with a NaN batch time does not restart the replay
// on every follow().
bool sameInstant(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Whole days of a span in seconds, truncated toward zero; none for a span that is not finite.
std::optional<std::int64_t> wholeDays(double seconds)
{
    if (!std::isfinite(seconds))
        return std::nullopt;
    // 172799 s is 1.99 days and gives 1; −1.5 days gives −1.
    return roundedInteger(std::trunc(seconds / daySeconds));
}

} // namespace

namespace LiveSync
{

bool isLive(const LiveTransfer &transfer, double now)
{
    // A NaN time makes the comparison false, so it is not live; a future time makes the difference
    // negative, so it is live. Ended at 100 s, now 101.5 s: 1.5 < 1.6, so still live.
    return now - transfer.at < (transfer.ended ? endedWindow : liveWindow);
}

std::optional<LiveTransfer> liveAt(const std::optional<LiveTransfer> &transfer, double now)
{
    if (transfer && isLive(*transfer, now))
        return transfer;
    return std::nullopt;
}

const SyncSession *currentSession(const MemberOverview &overview, const LiveTransfer &transfer)
{
    if (overview.sessions.empty())
        return nullptr;
    const SyncSession &newest = overview.sessions.front();
    // Sessions whose source starts with "zip:" never match a live transfer.
    if (newest.source.starts_with("zip:"))
        return nullptr;
    const auto end = Stamp::date(newest.end);
    if (!end)
        return nullptr;
    // Session end at 1000 s, batch at 1500 s: 500 < 600 matches. An end after the batch gives a
    // negative difference and also matches.
    return transfer.at - *end < sessionGap ? &newest : nullptr;
}

std::size_t keyCount(const SyncSession *session, const LiveTransfer &transfer)
{
    // The set removes keys named by both; with no session only the items count.
    std::set<std::string> keys;
    if (session)
        for (const auto &entry : session->types)
            keys.insert(entry.first);
    for (const TransferItem &item : transfer.items)
        keys.insert(item.key);
    return keys.size();
}

std::int64_t secondsSince(double at, double now)
{
    const double ago = now - at;
    // Also catches NaN, which fails every comparison.
    if (!(ago > 0))
        return 0;
    return roundedInteger(std::trunc(ago));
}

std::int64_t saturatedSum(const std::vector<std::int64_t> &values)
{
    std::int64_t total = 0;
    // On overflow the total sticks to the end the value pushed toward, and later values keep
    // adding from there: INT64_MAX then −1 gives INT64_MAX − 1.
    for (std::int64_t value : values)
        if (__builtin_add_overflow(total, value, &total))
            total = value > 0 ? INT64_MAX : INT64_MIN;
    return total;
}

} // namespace LiveSync

std::optional<BackfillProgress> BackfillProgress::from(const BackfillState &state, double now)
{
    if (!state.frontier || !state.earliest)
        return std::nullopt;
    const auto frontier = AppleFormat::dayParser().parse(*state.frontier);
    const auto earliest = AppleFormat::dayParser().parse(*state.earliest);
    if (!frontier || !earliest)
        return std::nullopt;
    // A frontier 10 days back and an earliest day 100 days back give 10 and 100, a fraction of
    // 0.1; a frontier in the future is raised to 0.
    const auto done = wholeDays(now - *frontier);
    const auto total = wholeDays(now - *earliest);
    if (!done || !total)
        return std::nullopt;
    return BackfillProgress{*state.frontier, *state.earliest, std::max<std::int64_t>(*done, 0),
                            std::max<std::int64_t>(*total, 1)};
}

double BackfillProgress::fraction() const
{
    // Clamped again because a hand-built value may carry 0 or less.
    const double total = static_cast<double>(std::max<std::int64_t>(totalDays, 1));
    return std::clamp(static_cast<double>(doneDays) / total, 0.0, 1.0);
}

double BackfillProgress::missingYears() const
{
    // 1000 total and 270 done days give 730 / 365 = 2 years.
    return std::max(0.0, static_cast<double>(totalDays) - static_cast<double>(doneDays)) / 365.0;
}

void BatchReplay::appear(const LiveTransfer &transfer)
{
    // Leaves `elapsed` untouched, so a finished replay is not shown again just because the view
    // reappeared.
    batchAt = transfer.at;
}

void BatchReplay::follow(const LiveTransfer &transfer)
{
    if (sameInstant(transfer.at, batchAt))
        return;
    batchAt = transfer.at;
    elapsed = 0;
}

void BatchReplay::tick()
{
    // Adds nothing once `elapsed` reaches the duration, so it ends at most one tick past it.
    if (elapsed < duration)
        elapsed += tickSeconds;
}

BatchReplay::Frame BatchReplay::frame(const LiveTransfer &transfer, bool descending, double elapsed)
{
    Frame out;
    if (!(elapsed >= 0)) // not a number, or before the start
        elapsed = 0;
    // With 4 items and 0.7 s elapsed: f 0.4375, p 1.75, item 1, q 0.75. Smoothstep gives 0.84375,
    // so a count of 200 shows ceil(168.75) = 169.
    const double f = std::min(elapsed / duration, 1.0);
    out.fraction = f;
    const std::size_t count = std::min(transfer.items.size(), maxItems);
    const std::size_t n = std::max<std::size_t>(count, 1);
    const double p = f * static_cast<double>(n);
    const std::size_t i = std::min(n - 1, static_cast<std::size_t>(std::trunc(p)));
    // At or past the end q is 1, so the last item shows its full count instead of restarting from
    // 0.
    double q = elapsed / duration < 1 ? p - static_cast<double>(i) : 1.0;
    q = std::clamp(q, 0.0, 1.0);
    if (count > 0)
        out.item = transfer.items[i];
    const double c = out.item ? static_cast<double>(out.item->count) : 0.0;
    out.shown = roundedInteger(std::ceil(c * q * q * (3 - 2 * q)));
    out.day = dayNow(transfer, descending, f);
    return out;
}

std::string BatchReplay::dayNow(const LiveTransfer &transfer, bool descending, double fraction)
{
    const auto from = AppleFormat::dayParser().parse(transfer.day_from);
    const auto to = AppleFormat::dayParser().parse(transfer.day_to);
    if (!from || !to)
        return transfer.day_to.empty() ? "—" : transfer.day_to;
    const std::int64_t days = roundedInteger((*to - *from) / daySeconds);
    // A one-day batch shows the newest record's time when ascending and one exists, otherwise just
    // the day.
    if (days == 0) {
        if (!descending && !transfer.latest_stamp.empty())
            return Stamp::seconds(transfer.latest_stamp);
        return transfer.day_to;
    }
    const double f = std::clamp(std::isnan(fraction) ? 0.0 : fraction, 0.0, 1.0);
    // Over 30 days at fraction 0.5, k is 15: ascending shows day_from + 15, descending day_to −
    // 15.
    const std::int64_t k = roundedInteger(static_cast<double>(days) * f);
    // Four-digit years keep any span far inside int.
    const int shift = static_cast<int>(std::clamp<std::int64_t>(k, INT_MIN / 2, INT_MAX / 2));
    const auto day = descending ? Stamp::dayShifted(transfer.day_to, -shift)
                                : Stamp::dayShifted(transfer.day_from, shift);
    // Falls back to day_to when the shifted day cannot be made.
    return day ? *day : transfer.day_to;
}

} // namespace cindervale
