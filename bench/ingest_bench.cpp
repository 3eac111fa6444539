// Stores one million generated records in batches of 5,000 into a fresh database, then the same
// batches again (all duplicates). Prints records per second for both runs, bytes per record and
// the peak resident memory. Usage: ingest_bench [records] [batch]
#include "RecordGenerator.h"
#include "store/HealthStore.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

using namespace cindervale;

namespace
{

struct Run
{
    double seconds = 0;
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
        IngestOutcome out = store.ingestDetailed(payload);
        run.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        run.inserted += out.result.records_new;
        run.duplicates += out.result.records_dup;
    }
    return run;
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
    auto folder =
        std::filesystem::temp_directory_path() / ("cv-ingest-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto path = folder / "health.db";
    {
        HealthStore store(path, true, nullptr, false);
        Run fresh = storeAll(store, total, batch);
        std::printf("new:        %lld records in %.2f s = %.0f records/s (%lld duplicates)\n",
                    static_cast<long long>(fresh.inserted), fresh.seconds,
                    static_cast<double>(fresh.inserted) / fresh.seconds,
                    static_cast<long long>(fresh.duplicates));
        long afterFirst = peakKilobytes();
        Run again = storeAll(store, total, batch);
        std::printf("duplicate:  %lld records in %.2f s = %.0f records/s (%lld new)\n",
                    static_cast<long long>(again.duplicates), again.seconds,
                    static_cast<double>(again.duplicates) / again.seconds,
                    static_cast<long long>(again.inserted));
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
