#pragma once

#include "app/core/MetricDetail.h"
#include "control/SeriesResults.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>

namespace cindervale
{

// The detail sheet's loading of a metric's history: first the last year, shown at once on the
// range its points suggest, then, when the receiver cut the reply, the whole history. A reply for
// another member, another metric or an earlier load is dropped.
class DetailLoad
{
public:
    struct Request
    {
        std::uint64_t generation = 0;
        std::string memberID;
        std::string key;
        std::optional<std::string> from;

        bool operator==(const Request &) const = default;
    };

    explicit DetailLoad(std::string key) : m_key(std::move(key)) {}

    // The first request for the member (again after a new opening); none once a series is shown.
    std::optional<Request> start(const std::string &memberID, double now);
    // A reply: the next request, when the whole history is still to come.
    std::optional<Request> reply(const Request &request, MetricSeries series, double now);
    // A failed request: its text replaces everything; no further request.
    void failure(const Request &request, const QString &message);

    const std::string &key() const { return m_key; }
    const std::optional<MetricSeries> &series() const { return m_series; }
    const std::optional<QString> &error() const { return m_error; }
    MetricDetail::Span range() const { return m_range; }
    // A range picked by the user; it stays when the whole history arrives.
    void setRange(MetricDetail::Span range) { m_range = range; }

private:
    bool current(const Request &request) const;

    std::string m_key;
    std::string m_memberID;
    std::uint64_t m_generation = 0;
    std::optional<MetricSeries> m_series;
    std::optional<QString> m_error;
    MetricDetail::Span m_range = MetricDetail::Span::d90;
};

} // namespace cindervale
