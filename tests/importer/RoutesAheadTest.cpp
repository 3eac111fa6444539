#include "importer/RoutesAhead.h"

#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

using namespace cindervale;

namespace
{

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
    r.points.emplace(points);
    return {std::move(r), std::nullopt, nullptr};
}

} // namespace

TEST(RoutesAhead, RoutesComeInOrderAndOnlyABoundedNumberWait)
{
    const std::size_t oneRoute = RoutesAhead::heldBytes(*route(files(1)[0], 6).route);
    EXPECT_GT(oneRoute, 6 * sizeof(WireRoutePoint));
    std::atomic<int> read = 0, taken = 0, mostAhead = 0;
    RoutesAhead routes(
        files(20),
        [&](const ZipArchive::Entry &entry) {
            const int ahead = ++read - taken;
            for (int most = mostAhead;
                 ahead > most && !mostAhead.compare_exchange_weak(most, ahead);) {
            }
            return route(entry, 6);
        },
        oneRoute + oneRoute / 2);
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

TEST(RoutesAhead, AFileThatCannotBeReadEndsTheRoutesAfterTheOnesBeforeIt)
{
    std::atomic<int> read = 0;
    RoutesAhead routes(
        files(5),
        [&](const ZipArchive::Entry &entry) {
            if (++read == 3)
                throw std::runtime_error("damaged");
            return route(entry, 1);
        },
        1 << 20);
    EXPECT_TRUE(routes.next()->route);
    EXPECT_TRUE(routes.next()->route);
    std::optional<RoutesAhead::Item> failed = routes.next();
    ASSERT_TRUE(failed && failed->error);
    EXPECT_THROW(std::rethrow_exception(failed->error), std::runtime_error);
    EXPECT_FALSE(routes.next());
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
            100);
        ASSERT_TRUE(routes.next());
    }
    EXPECT_LT(read, 10);
}
