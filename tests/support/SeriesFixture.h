#pragma once

#include "app/detail/MetricDetailView.h"
#include "control/SeriesResults.h"
#include "wire/AppleFormat.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <string>
#include <vector>

namespace cindervale::test
{

// Daily points of a metric for the `count` days that end `endDaysBack` days before `now`, with
// values that wander, and a goal on every third day when asked.
inline std::vector<SeriesPoint> dailyPoints(double now, int count, int endDaysBack = 0,
                                            double base = 8000, bool goals = false)
{
    std::vector<SeriesPoint> out;
    for (int i = count - 1; i >= 0; --i) {
        const int back = endDaysBack + i;
        SeriesPoint p;
        p.day = AppleFormat::dayParser().format(now - back * 86400.0);
        p.v = base * (0.7 + 0.05 * ((back * 7) % 13));
        p.lo = p.v * 0.8;
        p.hi = p.v * 1.25;
        p.w = 16;
        p.wf = 7;
        p.wl = 22;
        p.h = 14;
        if (goals && back % 3 == 0)
            p.goal = base;
        out.push_back(p);
    }
    return out;
}

// A scripted source of metric histories: every request is recorded and answered, on the next
// turn of the event loop, by the next reply in line (a series or a failure's text).
class FakeSeries
{
public:
    struct Asked
    {
        std::string memberID;
        std::string key;
        std::optional<std::string> from;
    };
    struct Reply
    {
        std::optional<MetricSeries> series;
        QString error;
    };

    void push(MetricSeries series) { m_replies.push_back({std::move(series), {}}); }
    void fail(QString error) { m_replies.push_back({std::nullopt, std::move(error)}); }

    SeriesSource source()
    {
        return [this](const std::string &member, const std::string &key,
                      const std::optional<std::string> &from, QObject *context,
                      std::function<void(std::optional<MetricSeries>, QString)> done) {
            asked.push_back({member, key, from});
            if (m_replies.empty())
                return; // never answered
            Reply reply = std::move(m_replies.front());
            m_replies.pop_front();
            QPointer<QObject> guard(context);
            QTimer::singleShot(0, [guard, done, reply] {
                if (guard)
                    done(reply.series, reply.error);
            });
        };
    }

    std::vector<Asked> asked;

private:
    std::deque<Reply> m_replies;
};

} // namespace cindervale::test
