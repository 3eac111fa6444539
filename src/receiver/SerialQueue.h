#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace cindervale
{

// One worker thread that runs jobs one at a time, in the order they were queued. Destruction
// drops the jobs still waiting, lets the running one finish and joins the thread.
class SerialQueue
{
public:
    SerialQueue();
    ~SerialQueue();
    SerialQueue(const SerialQueue &) = delete;
    SerialQueue &operator=(const SerialQueue &) = delete;

    // Ignored once the queue is stopping. A job that throws is dropped quietly.
    void post(std::function<void()> job);

    // Blocks until every job queued so far has run.
    void waitIdle();

private:
    void run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_jobs;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace cindervale
