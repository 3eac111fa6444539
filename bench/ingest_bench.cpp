// Stores one million generated records in batches of 5,000 into a fresh database, then the same
// batches again (all duplicates). Prints records per second for both runs, bytes per record and
// the peak resident memory. Usage: ingest_bench [records] [batch] [cache MiB]
#include "RecordGenerator.h"
#include "store/HealthStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

using namespace cindervale;

namespace
{

double cpuSeconds(clockid_t clock = CLOCK_THREAD_CPUTIME_ID)
{
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Run
{
    double seconds = 0;
    double cpu = 0;     // without the time spent waiting for the disk
    double process = 0; // with the store's helper threads (checkpoints)
    std::int64_t inserted = 0;
    std::int64_t duplicates = 0;
};

Run storeAll(HealthStore &store, size_t total, size_t batch)
{
    bench::RecordGenerator generator;
    Run run;
    for (size_t done = 0; done < total; done += batch) {
        IngestPayload payload;
        payload.records = generator.next(std::min(batch, total - done));
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpuSeconds();
        double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        IngestOutcome out = store.ingestDetailed(payload);
        run.cpu += cpuSeconds() - c0;
        run.process += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
        run.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        run.inserted += out.result.records_new;
        run.duplicates += out.result.records_dup;
    }
    return run;
}

void report(const char *what, std::int64_t records, const Run &run, const char *other,
            std::int64_t others)
{
    auto n = static_cast<double>(records);
    std::printf("%-10s %lld records in %.2f s = %.0f records/s; CPU %.2f s = %.0f records/s, "
                "whole process %.2f s (%lld %s)\n",
                what, static_cast<long long>(records), run.seconds, n / run.seconds, run.cpu,
                n / run.cpu, run.process, static_cast<long long>(others), other);
}

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main(int argc, char **argv)
{
    size_t total = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    size_t batch = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 5000;
    // SQLite's page cache for the connection; its own default (2 MiB) when not given.
    long cacheMiB = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 0;
    auto folder =
        std::filesystem::temp_directory_path() / ("cv-ingest-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto path = folder / "health.db";
    {
        HealthStore store(path, true, nullptr, false);
        if (cacheMiB > 0)
            store.exec("PRAGMA cache_size=-" + std::to_string(cacheMiB * 1024));
        Run fresh = storeAll(store, total, batch);
        report("new", fresh.inserted, fresh, "duplicates", fresh.duplicates);
        long afterFirst = peakKilobytes();
        Run again = storeAll(store, total, batch);
        report("duplicate", again.duplicates, again, "new", again.inserted);
        store.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        auto bytes = std::filesystem::file_size(path);
        std::printf("database:   %ju bytes = %.1f bytes/record\n",
                    static_cast<std::uintmax_t>(bytes),
                    static_cast<double>(bytes) / static_cast<double>(fresh.inserted));
        std::printf("peak RSS:   %ld KiB after the first run, %ld KiB at the end\n", afterFirst,
                    peakKilobytes());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
