/*
 * Tests the queue that reads routes ahead. A reader callback turns each archive entry into an item
 * in the background, and next() hands the items back in entry order. A byte bound, set against a
 * per-entry cost callback and the held size of the waiting routes, limits how far the reading runs
 * ahead. The reads happen concurrently with the test thread, so the tests count reader calls
 * through atomics and compare those counts with what next() has returned.
 */
#include "importer/RoutesAhead.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace cindervale;

namespace
{

// Names the entries "0.gpx", "1.gpx" and so on, so a test can get the index back with std::stoi,
// which stops at the dot: "3.gpx" gives 3.
std::vector<ZipArchive::Entry> files(int count)
{
    std::vector<ZipArchive::Entry> out;
    for (int i = 0; i < count; ++i)
        out.push_back({std::to_string(i) + ".gpx"});
    return out;
}

RoutesAhead::Item route(const ZipArchive::Entry &entry, std::size_t points)
{
    WireRoute r;
    r.file = entry.name;
    // Sizes the point list by the count given, so the held bytes of a route grow with it.
    r.points.emplace(points);
    return {std::move(r), std::nullopt, nullptr};
}

} // namespace

TEST(RoutesAhead, RoutesComeInOrderAndOnlyABoundedNumberWait)
{
    // The size of one six-point route as the queue counts it. The bound below is one and a half of
    // these, so a second waiting route passes it.
    const std::size_t oneRoute = RoutesAhead::heldBytes(*route(files(1)[0], 6).route);
    EXPECT_GT(oneRoute, 6 * sizeof(WireRoutePoint));
    std::atomic<int> read = 0, taken = 0, mostAhead = 0;
    RoutesAhead routes(
        files(20),
        [&](const ZipArchive::Entry &entry) {
            // The number of entries read but not yet taken. The loop raises mostAhead to this
            // value and retries when another thread's update wins the race.
            const int ahead = ++read - taken;
            for (int most = mostAhead;
                 ahead > most && !mostAhead.compare_exchange_weak(most, ahead);) {
            }
            return route(entry, 6);
        },
        [](const ZipArchive::Entry &) { return 0; }, oneRoute + oneRoute / 2);
    for (int i = 0; i < 20; ++i) {
        std::optional<RoutesAhead::Item> item = routes.next();
        ASSERT_TRUE(item && item->route);
        EXPECT_EQ(item->route->file, std::to_string(i) + ".gpx");
        ++taken;
    }
    EXPECT_FALSE(routes.next());
    // Two routes pass the bound of one and a half: two wait at most, a third may be in hand as one
    // is taken
    EXPECT_LE(mostAhead, 3);
}

TEST(RoutesAhead, AFileIsReadOnlyOnceItsCostFitsBesideWhatWaitsOrNothingWaits)
{
    // Three cheap files fit in the bound together; the costly fourth goes only alone.
    const std::vector<std::size_t> costs = {200, 200, 200, 3000, 200};
    auto costOf = [&](const ZipArchive::Entry &entry) {
        return costs[static_cast<std::size_t>(std::stoi(entry.name))];
    };
    std::atomic<int> read = 0;
    RoutesAhead routes(
        files(5),
        [&](const ZipArchive::Entry &entry) {
            ++read;
            // Each route holds about as many bytes of points as its file's cost, for example 200
            // for the cheap files.
            return route(entry, costOf(entry) / sizeof(WireRoutePoint));
        },
        costOf, 1000);
    // The reads once `expected` have come and the reader had a moment for more.
    auto settled = [&](int expected) {
        for (int i = 0; i < 5000 && read < expected; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return read.load();
    };
    // 200 + 200 + 200 fits within 1000, but adding 3000 does not, so there are three reads and no
    // fourth.
    EXPECT_EQ(settled(3), 3);
    for (int taken = 0; taken < 2; ++taken)
        ASSERT_TRUE(routes.next());
    // One cheap route still waits, and 200 + 3000 passes the bound, so the fourth file is not read
    // yet.
    EXPECT_EQ(settled(3), 3);
    ASSERT_TRUE(routes.next());
    // Nothing waits now, so the fourth file is read alone even though its cost is over the bound.
    EXPECT_EQ(settled(4), 4);
    ASSERT_TRUE(routes.next());
    EXPECT_EQ(settled(5), 5);
    EXPECT_TRUE(routes.next());
    EXPECT_FALSE(routes.next());
}

TEST(RoutesAhead, AFileThatCannotBeReadEndsTheRoutesAfterTheOnesBeforeIt)
{
    std::atomic<int> read = 0;
    RoutesAhead routes(
        files(5),
        [&](const ZipArchive::Entry &entry) {
            // The third read throws. After two good routes, the next item carries that exception
            // instead of a route.
            if (++read == 3)
                throw std::runtime_error("damaged");
            return route(entry, 1);
        },
        [](const ZipArchive::Entry &) { return 0; }, 1 << 20);
    EXPECT_TRUE(routes.next()->route);
    EXPECT_TRUE(routes.next()->route);
    std::optional<RoutesAhead::Item> failed = routes.next();
    ASSERT_TRUE(failed && failed->error);
    EXPECT_THROW(std::rethrow_exception(failed->error), std::runtime_error);
    EXPECT_FALSE(routes.next());
    // No file after the failing one is read.
    EXPECT_EQ(read, 3);
}

TEST(RoutesAhead, LettingGoEarlyStopsTheReading)
{
    std::atomic<int> read = 0;
    {
        RoutesAhead routes(
            files(1000),
            [&](const ZipArchive::Entry &entry) {
                ++read;
                return route(entry, 50);
            },
            [](const ZipArchive::Entry &) { return 0; }, 100);
        // A small bound keeps few routes waiting, so destroying the queue after one next() leaves
        // fewer than ten of the thousand files read.
        ASSERT_TRUE(routes.next());
    }
    EXPECT_LT(read, 10);
}
