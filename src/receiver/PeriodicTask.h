#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace cindervale
{

// Runs one piece of work on a thread of its own: at once, then every `period` seconds and
// whenever woken. The work is given a test that turns true once the task is stopping, to let go
// between its steps. Stopping lets the running pass reach such a point and joins the thread.
class PeriodicTask
{
public:
    using Work = std::function<void(const std::function<bool()> &stopping)>;

    PeriodicTask(double period, Work work);
    ~PeriodicTask();
    PeriodicTask(const PeriodicTask &) = delete;
    PeriodicTask &operator=(const PeriodicTask &) = delete;

    // Another pass as soon as the running one (if any) ends.
    void wake();
    void stop();

private:
    void run();
    bool stopping();

    double m_period;
    Work m_work;
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_woken = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace cindervale
