/*
 * Runs a work function over and over on a thread of its own until stopped. wake() and stop() set
 * flags under m_lock and notify the condition variable that the worker waits on between passes. A
 * wake that comes during a pass stays in m_woken, so the next pass starts without waiting.
 */
#include "receiver/PeriodicTask.h"

#include <chrono>

namespace cindervale
{

PeriodicTask::PeriodicTask(double period, Work work) : m_period(period), m_work(std::move(work))
{
    // m_thread is declared last, so every other member is built before run() starts using it.
    m_thread = std::thread([this] { run(); });
}

PeriodicTask::~PeriodicTask()
{
    stop();
}

void PeriodicTask::wake()
{
    {
        std::lock_guard lock(m_lock);
        m_woken = true;
    }
    m_wake.notify_all();
}

void PeriodicTask::stop()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    // When stop() is called from the worker itself, the join is skipped; joining its own thread
    // would deadlock.
    if (m_thread.joinable() && m_thread.get_id() != std::this_thread::get_id())
        m_thread.join();
}

bool PeriodicTask::stopping()
{
    std::lock_guard lock(m_lock);
    return m_stopping;
}

void PeriodicTask::run()
{
    const std::function<bool()> test = [this] { return stopping(); };
    for (;;) {
        try {
            m_work(test);
        } catch (...) {
            // the work reports its own failures; the next pass tries again
        }
        std::unique_lock lock(m_lock);
        // Returns after the period times out, or earlier on a wake or a stop. The predicate also
        // covers flags set before the wait began.
        m_wake.wait_for(lock, std::chrono::duration<double>(m_period),
                        [&] { return m_woken || m_stopping; });
        if (m_stopping)
            return;
        m_woken = false;
    }
}

} // namespace cindervale
