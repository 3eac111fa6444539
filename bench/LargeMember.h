#pragma once

// A busy member's database for the read benchmarks: three watch-and-phone histories over the same
// years, the third starting later so that the total is exactly `records`, stored in batches of
// 5,000 through the normal upload path.

#include "RecordGenerator.h"
#include "store/HealthStore.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace cindervale::bench
{

inline void buildLargeMember(const std::filesystem::path &path, int lastDay, std::size_t records,
                             int days, bool numbersAsWritten = false)
{
    constexpr std::size_t batch = 5000;
    HealthStore store(path, true, nullptr, false);
    std::size_t left = records;
    const std::size_t perDay = RecordGenerator::recordsPerDay;
    for (std::uint64_t seed : {1, 2, 3}) {
        std::size_t count = std::min(left, static_cast<std::size_t>(days) * perDay);
        int span = static_cast<int>((count + perDay - 1) / perDay);
        RecordGenerator generator(seed, lastDay - span + 1, numbersAsWritten);
        for (std::size_t done = 0; done < count; done += batch) {
            IngestPayload payload;
            payload.records = generator.next(std::min(batch, count - done));
            store.ingestDetailed(payload, IngestLedger{"Cindervale/bench", 1000});
        }
        left -= count;
    }
    store.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// How a bench over the large member runs: `[--keep] [calls]`. With --keep the generated
// databases stay in the temp folder under a fixed name and the next run reuses them.
struct LargeMemberRun
{
    bool keep = false;
    int calls = 5;
    double wall = 0; // now, in seconds since 1970
    int today = 0;   // today's day number in the zone of the generator's +0800 stamps
    std::filesystem::path folder;
};

// Reads the arguments and puts the process in the generator's zone, where the receiver and the
// server read its stamps as their owner would. `name` names the temp folder.
inline LargeMemberRun largeMemberRun(int argc, char **argv, const std::string &name)
{
    LargeMemberRun run;
    run.keep = argc > 1 && std::strcmp(argv[1], "--keep") == 0;
    if (run.keep) {
        --argc;
        ++argv;
    }
    if (argc > 1)
        run.calls = std::max(1, std::atoi(argv[1]));
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    run.wall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    run.today = static_cast<int>(std::floor((run.wall + 8 * 3600) / 86400));
    run.folder = std::filesystem::temp_directory_path() /
                 (run.keep ? name : name + "-" + std::to_string(::getpid()));
    return run;
}

// Runs the bench and then removes its folder, unless kept; a failure is told under `bench`'s
// name and leaves the folder for a look.
inline int runLargeMember(const LargeMemberRun &run, const char *bench,
                          const std::function<int()> &body)
{
    try {
        const int status = body();
        if (!run.keep)
            std::filesystem::remove_all(run.folder);
        return status;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s: %s\n", bench, e.what());
        return 1;
    }
}

inline double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    std::size_t mid = values.size() / 2;
    return values.size() % 2 ? values[mid] : (values[mid - 1] + values[mid]) / 2;
}

} // namespace cindervale::bench
