/*
 * Queues jobs for one worker thread started at construction: post appends and wakes it, the worker
 * clears m_running and signals m_idle when the deque drains, and stopping ends every wait.
 */
#include "receiver/SerialQueue.h"

namespace cindervale
{

SerialQueue::SerialQueue() : m_thread([this] { run(); }) {}

SerialQueue::~SerialQueue()
{
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

void SerialQueue::post(std::function<void()> job)
{
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            return;
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SerialQueue::waitIdle()
{
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [this] { return m_stopping || (m_jobs.empty() && !m_running); });
}

void SerialQueue::run()
{
    std::unique_lock lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
        if (m_stopping)
            break;
        std::function<void()> job = std::move(m_jobs.front());
        m_jobs.pop_front();
        m_running = true;
        // Unlocked while the job runs, so a job may post further jobs without deadlocking on
        // m_lock.
        lock.unlock();
        try {
            job();
        } catch (...) {
        }
        // Destroys the job's captures before relocking, so their destructors run outside the
        // mutex.
        job = nullptr;
        lock.lock();
        m_running = false;
        if (m_jobs.empty())
            m_idle.notify_all();
    }
    m_idle.notify_all();
}

} // namespace cindervale
