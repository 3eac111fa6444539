#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace cindervale
{

// A mutex handed to its waiters in the order they came. A thread that lets it go and takes it
// again at once queues behind those already waiting, so that a long job done in steps lets each
// waiter in between two of its steps; a plain mutex may go to the same thread again and again.
// Meets the standard's Lockable requirements (std::lock_guard, std::unique_lock).
class FairMutex
{
public:
    FairMutex() = default;
    FairMutex(const FairMutex &) = delete;
    FairMutex &operator=(const FairMutex &) = delete;

    void lock();
    // Only when nobody holds it or waits for it.
    bool try_lock();
    void unlock();

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::uint64_t m_next = 0;    // the ticket the next arrival draws
    std::uint64_t m_serving = 0; // the ticket whose turn it is
};

} // namespace cindervale
