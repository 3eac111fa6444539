/*
 * Tracks one metric's history load for the detail sheet. Each request carries a generation, a
 * member and a key, and current() drops any reply or failure whose three values no longer match
 * the load's.
 */
#include "app/core/DetailLoad.h"

#include "wire/MetricInfo.h"

namespace cindervale
{

namespace
{

std::optional<MetricInfo::Chart> chartOf(const std::string &key)
{
    const MetricInfo::Entry *info = MetricInfo::entry(key);
    // An unknown key is treated as a band chart.
    return info ? info->chart : MetricInfo::Chart::band;
}

} // namespace

std::optional<DetailLoad::Request> DetailLoad::start(const std::string &memberID, double now)
{
    if (m_series && memberID == m_memberID)
        return std::nullopt;
    m_memberID = memberID;
    m_series.reset();
    m_error.reset();
    // Clearing the series and bumping the generation makes replies to any earlier request stale.
    return Request{++m_generation, memberID, m_key,
                   MetricDetail::windowStart(MetricDetail::Span::y1, now)};
}

bool DetailLoad::current(const Request &request) const
{
    return request.generation == m_generation && request.memberID == m_memberID &&
           request.key == m_key;
}

std::optional<DetailLoad::Request> DetailLoad::reply(const Request &request, MetricSeries series,
                                                     double now)
{
    if (!current(request) || m_error)
        return std::nullopt;
    const auto kind = chartOf(m_key);
    if (request.from) {
        const MetricDetail::Span r = MetricDetail::defaultRange(series.points, kind, now);
        // A present since means the receiver cut the reply short.
        const bool cut = series.since.has_value();
        // A year too thin for any range waits for the whole history before it is shown.
        if (!(cut && r == MetricDetail::Span::all)) {
            m_range = r;
            m_series = std::move(series);
        }
        if (!cut)
            return std::nullopt;
        // The follow-up gets a new generation, so a late duplicate reply to the year request is
        // dropped from then on.
        return Request{++m_generation, m_memberID, m_key, std::nullopt};
    }
    // A range already in place, possibly picked by the user, is kept; one is only chosen here when
    // the year was never shown.
    if (!m_series)
        m_range = MetricDetail::defaultRange(series.points, kind, now);
    m_series = std::move(series);
    return std::nullopt;
}

void DetailLoad::failure(const Request &request, const QString &message)
{
    if (current(request))
        m_error = message;
}

} // namespace cindervale
