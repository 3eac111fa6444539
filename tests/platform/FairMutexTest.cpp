#include "platform/FairMutex.h"

#include <atomic>
#include <gtest/gtest.h>
#include <mutex>
#include <thread>
#include <vector>

using namespace cindervale;

namespace
{

// Spins until the other threads have drawn their tickets: the only way to know they wait.
void waitUntil(const std::atomic<int> &count, int value)
{
    while (count.load() < value)
        std::this_thread::yield();
}

} // namespace

TEST(FairMutex, AThreadThatTakesItAgainAtOnceQueuesBehindTheWaiters)
{
    FairMutex mutex;
    std::vector<int> order;
    std::atomic<int> arrived{0};
    mutex.lock();
    std::vector<std::thread> waiters;
    for (int i = 1; i <= 3; ++i) {
        // One after the other, so that the order they wait in is known.
        waiters.emplace_back([&, i] {
            ++arrived;
            std::lock_guard lock(mutex);
            order.push_back(i);
        });
        waitUntil(arrived, i);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // A long job letting go between two steps: each waiter gets in before its next step.
    mutex.unlock();
    mutex.lock();
    order.push_back(0);
    mutex.unlock();
    for (std::thread &t : waiters)
        t.join();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 0}));
}

TEST(FairMutex, TryLockTakesItOnlyWhenNobodyHoldsOrWaits)
{
    FairMutex mutex;
    ASSERT_TRUE(mutex.try_lock());
    EXPECT_FALSE(mutex.try_lock());
    std::atomic<int> arrived{0};
    std::thread waiter([&] {
        ++arrived;
        std::lock_guard lock(mutex);
    });
    waitUntil(arrived, 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    mutex.unlock();
    waiter.join();
    EXPECT_TRUE(mutex.try_lock());
    mutex.unlock();

    // Many threads, many turns: every one of them counted, none at once.
    int shared = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                std::lock_guard lock(mutex);
                ++shared;
            }
        });
    for (std::thread &t : threads)
        t.join();
    EXPECT_EQ(shared, 16000);
}
