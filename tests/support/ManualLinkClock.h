#pragma once

#include "app/core/ReceiverLink.h"

#include <algorithm>
#include <functional>
#include <vector>

namespace cindervale::test
{

// A clock for the receiver link that moves only when the test says so: its timers (the status
// poll, the delayed overview reload) wait in a list until advance() passes their time.
class ManualLinkClock
{
public:
    explicit ManualLinkClock(double start = 1714550000.0) : m_now(start) {}

    ReceiverLink::Clock clock()
    {
        return {[this] { return m_now; },
                [this](double seconds, std::function<void()> task) {
                    m_timers.push_back({m_now + seconds, m_nextOrder++, std::move(task)});
                }};
    }

    double now() const { return m_now; }

    // Moves time on by `seconds`, running every timer that falls due on the way, in time order
    // (also timers that those schedule).
    void advance(double seconds)
    {
        const double until = m_now + seconds;
        for (;;) {
            auto due = std::min_element(
                m_timers.begin(), m_timers.end(), [](const Timer &a, const Timer &b) {
                    return a.at < b.at || (a.at == b.at && a.order < b.order);
                });
            if (due == m_timers.end() || due->at > until)
                break;
            Timer timer = std::move(*due);
            m_timers.erase(due);
            m_now = std::max(m_now, timer.at);
            timer.task();
        }
        m_now = until;
    }

    // When the waiting timers fall due, earliest first.
    std::vector<double> pending() const
    {
        std::vector<double> times;
        for (const Timer &timer : m_timers)
            times.push_back(timer.at);
        std::sort(times.begin(), times.end());
        return times;
    }

private:
    struct Timer
    {
        double at;
        long order;
        std::function<void()> task;
    };

    double m_now;
    long m_nextOrder = 0;
    std::vector<Timer> m_timers;
};

} // namespace cindervale::test
