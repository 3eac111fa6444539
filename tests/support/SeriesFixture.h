#pragma once

#include "app/detail/MetricDetailView.h"
#include "control/SeriesResults.h"
#include "wire/AppleFormat.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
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

// The sleep history of the `count` nights before the day of `now`: each night its stages from
// about 22:30 to about 07:00 local time, and a 40-minute nap on every fourth afternoon after
// (today's too, before its night).
inline MetricSeries sleepNights(double now, int count)
{
    MetricSeries s;
    s.key = "SleepAnalysis";
    s.agg = "sleep";
    std::vector<SleepSegment> segments;
    std::vector<SeriesPoint> naps;
    const std::pair<std::string_view, int> stages[] = {
        {"core", 50}, {"deep", 40}, {"core", 60}, {"rem", 30},  {"awake", 5},
        {"core", 80}, {"rem", 40},  {"deep", 20}, {"core", 70}, {"rem", 35}};
    for (int i = count; i >= 1; --i) {
        const std::string day = AppleFormat::dayParser().format(now - i * 86400.0);
        const std::string next = AppleFormat::dayParser().format(now - (i - 1) * 86400.0);
        const double midnight = *AppleFormat::dayParser().parse(day);
        double t = midnight + (22.5 + 0.25 * (i % 5)) * 3600;
        double asleep = 0;
        for (const auto &[stage, minutes] : stages) {
            const double m = minutes + (i * 7) % 11;
            segments.push_back({day, t, t + m * 60, std::string(stage), std::nullopt});
            t += m * 60;
            asleep += stage == "awake" ? 0 : m;
        }
        SeriesPoint p;
        p.day = day;
        p.v = asleep / 60;
        p.n = 10;
        s.points.push_back(p);
        if (i % 4 == 1) {
            const double nap = *AppleFormat::dayParser().parse(next) + 14 * 3600;
            segments.push_back({next, nap, nap + 40 * 60, "asleep", true});
            SeriesPoint n;
            n.day = next;
            n.v = 40;
            naps.push_back(n);
        }
    }
    s.segments = std::move(segments);
    s.naps = std::move(naps);
    return s;
}

// ECG recordings, one a day for `count` days up to `now`, newest first as the receiver lists them:
// 30 s each, classified as the phone wrote it (every third one atrial fibrillation).
inline MetricSeries ecgRecordings(double now, int count)
{
    MetricSeries s;
    s.key = "ecg";
    s.agg = "ecg";
    std::vector<SeriesEvent> events;
    for (int i = 0; i < count; ++i) {
        const double at = now - i * 86400.0 - 3 * 3600;
        SeriesPoint p;
        p.day = AppleFormat::dayParser().format(at);
        p.v = 1;
        s.points.insert(s.points.begin(), p);
        events.push_back(
            {AppleFormat::dayParser().format(at) + " 08:1" + std::to_string(i % 10) + ":00 +0000",
             30.0, i % 3 == 1 ? "Atrial Fibrillation" : "Sinus Rhythm"});
    }
    s.events = std::move(events);
    return s;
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
