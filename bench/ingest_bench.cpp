// Stores one million generated records in batches of 5,000 into a fresh database, then the same
// batches again (all duplicates). Prints records per second for both runs, bytes per record and
// the peak resident memory. In the same run, as the floor, a plain loop writes the same rows into
// a fresh database of the same schema with one prepared INSERT OR IGNORE, a transaction a batch,
// on a connection as SQLite makes it but for the store's durability (write-ahead log, normal
// syncing), and the store's rate is given as a multiple of it. The same loop on a connection set
// up like the store's (its page cache, its checkpoints on a thread of their own) is printed as a
// harder floor. The three are measured side by side in rounds (three unless told), and the round
// with the median ratio is given. Usage: ingest_bench [records] [batch] [cache MiB] [rounds]
#include "RecordGenerator.h"
#include "store/HealthStore.h"
#include "store/StoreText.h"
#include "wire/AppleFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vector>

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

// The same rows as the store writes, in payload order, each its own INSERT OR IGNORE; only the
// statement's work is timed.
Run plainLoop(sqlite::Db &db, size_t total, size_t batch)
{
    bench::RecordGenerator generator;
    Run run;
    sqlite::Stmt insert(db,
                        "INSERT OR IGNORE INTO records (type,source_name,device,unit,start_date,"
                        "start_day,end_date,creation_date,value,value_num) "
                        "VALUES (?,?,?,?,?,?,?,?,?,?)");
    struct Row
    {
        std::string type, value;
        double num = 0;
    };
    std::vector<Row> rows;
    for (size_t done = 0; done < total; done += batch) {
        const std::vector<WireRecord> records = generator.next(std::min(batch, total - done));
        rows.clear();
        for (const WireRecord &r : records) {
            Row row{AppleFormat::shortType(r.type), {}, 0};
            if (r.num)
                row.num = text::truncatedNumber(*r.num, row.value);
            else
                row.value = text::valueOr(r.value);
            rows.push_back(std::move(row));
        }
        auto t0 = std::chrono::steady_clock::now();
        double c0 = cpuSeconds();
        double p0 = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        sqlite::Transaction tx(db);
        for (size_t i = 0; i < records.size(); ++i) {
            const WireRecord &r = records[i];
            insert.reset();
            insert.bindKept(1, rows[i].type);
            insert.bindKept(2, *r.source);
            insert.bindKept(3, *r.device);
            insert.bindKept(4, *r.unit);
            insert.bindKept(5, *r.start);
            insert.bindKept(6, text::dayOf(*r.start));
            insert.bindKept(7, *r.end);
            insert.bindKept(8, *r.created);
            insert.bindKept(9, rows[i].value);
            if (r.num)
                insert.bind(10, rows[i].num);
            insert.run("插入 records 失败:");
            run.inserted += db.changes();
        }
        tx.commit();
        run.cpu += cpuSeconds() - c0;
        run.process += cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - p0;
        run.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    insert.reset();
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
    const int roundCount = std::max(1, argc > 4 ? std::atoi(argv[4]) : 3);
    auto folder =
        std::filesystem::temp_directory_path() / ("cv-ingest-bench-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    auto path = folder / "health.db";
    auto configure = [&](HealthStore &store) {
        if (cacheMiB > 0)
            store.exec("PRAGMA cache_size=-" + std::to_string(cacheMiB * 1024));
    };
    // The machine's speed drifts from one minute to the next: each round measures the three side
    // by side, and the round with the median ratio stands for them.
    struct Round
    {
        Run plain, tuned, fresh;
        double ratio() const
        {
            return (static_cast<double>(fresh.inserted) / fresh.seconds) /
                   (static_cast<double>(plain.inserted) / plain.seconds);
        }
    };
    std::vector<Round> rounds;
    for (int r = 1; r <= roundCount; ++r) {
        Round round;
        std::filesystem::remove_all(folder);
        {
            {
                HealthStore schema(folder / "plain.db", true, nullptr, false);
            }
            sqlite::Db db((folder / "plain.db").string(), SQLITE_OPEN_READWRITE,
                          std::chrono::milliseconds(60000));
            db.exec("PRAGMA journal_mode=WAL");
            db.exec("PRAGMA synchronous=NORMAL");
            round.plain = plainLoop(db, total, batch);
        }
        {
            HealthStore floor(folder / "tuned.db", true, nullptr, false);
            configure(floor);
            round.tuned = plainLoop(floor.db(), total, batch);
        }
        std::filesystem::remove(folder / "plain.db");
        std::filesystem::remove(folder / "tuned.db");
        {
            HealthStore store(path, true, nullptr, false);
            configure(store);
            round.fresh = storeAll(store, total, batch);
        }
        auto rate = [](const Run &run) { return static_cast<double>(run.inserted) / run.seconds; };
        std::printf("round %d:    store %.0f records/s = %.2fx the plain loop (%.0f records/s), "
                    "%.2fx the loop on the store's connection (%.0f records/s)\n",
                    r, rate(round.fresh), round.ratio(), rate(round.plain),
                    rate(round.fresh) / rate(round.tuned), rate(round.tuned));
        rounds.push_back(round);
    }
    std::vector<Round> sorted = rounds;
    std::sort(sorted.begin(), sorted.end(),
              [](const Round &a, const Round &b) { return a.ratio() < b.ratio(); });
    const Round &median = sorted[sorted.size() / 2];
    std::printf("the round with the median ratio:\n");
    const Run &plain = median.plain;
    const Run &tuned = median.tuned;
    const Run &fresh = median.fresh;
    report("plain", plain.inserted, plain, "skipped",
           static_cast<std::int64_t>(total) - plain.inserted);
    report("tuned", tuned.inserted, tuned, "skipped",
           static_cast<std::int64_t>(total) - tuned.inserted);
    report("new", fresh.inserted, fresh, "duplicates", fresh.duplicates);
    const double storeRate = static_cast<double>(fresh.inserted) / fresh.seconds;
    const double plainRate = static_cast<double>(plain.inserted) / plain.seconds;
    const double tunedRate = static_cast<double>(tuned.inserted) / tuned.seconds;
    // Processor time too (the whole process's, checkpoints included): on a busy machine the wall
    // clock mostly measures the neighbours.
    std::printf("store:      %.0f records/s = %.2fx the plain loop (%.0f records/s); by "
                "processor time %.2fx; %.2fx the loop on a connection set up like the store's "
                "(%.0f records/s)\n",
                storeRate, storeRate / plainRate, plainRate,
                (static_cast<double>(fresh.inserted) / fresh.process) /
                    (static_cast<double>(plain.inserted) / plain.process),
                storeRate / tunedRate, tunedRate);
    {
        // The same records again into the last round's database: all duplicates.
        HealthStore store(path, false, nullptr, false);
        configure(store);
        long afterFirst = peakKilobytes();
        Run again = storeAll(store, total, batch);
        report("duplicate", again.duplicates, again, "new", again.inserted);
        store.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        auto bytes = std::filesystem::file_size(path);
        std::printf("database:   %ju bytes = %.1f bytes/record\n",
                    static_cast<std::uintmax_t>(bytes),
                    static_cast<double>(bytes) / static_cast<double>(fresh.inserted));
        std::printf("peak RSS:   %ld KiB after the first runs, %ld KiB at the end\n", afterFirst,
                    peakKilobytes());
    }
    std::filesystem::remove_all(folder);
    return 0;
}
