// What a failed import's take-back, and an upload beside an open import, cost as they grow. At
// three sizes each, doubling:
// - kept rows: a member's workouts (each with its humidity reading) and ring days, all replaced by
//   an import that then fails; its take-back, per row kept aside;
// - uploads while that import is open, carrying some of those rows: per item, against ever more
//   kept rows (it should not grow);
// - records: an import of records and a recording per thousand, a phone's uploads of as many
//   records between its batches; its take-back, per record.
// Each cost is wall and CPU time (the machine may be shared: the CPU time is the steadier); its CPU
// time per unit is shown beside the smallest size's, the reference of the same run.
// Usage: takeback_scaling_bench [workouts] [records] (the smallest sizes; 10000 and 100000)
// Sizes with nothing to measure are refused: fewer workouts than four times what the uploads
// beside the import carry (they would claim every row it replaced, and none would be kept aside),
// or fewer records than one batch.
#include "store/HealthStore.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

using namespace cindervale;
namespace stdfs = std::filesystem;

namespace
{

// Wall and CPU seconds, or a point in both.
struct Cost
{
    double wall = 0, cpu = 0;
};

Cost now()
{
    return {
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(),
        static_cast<double>(std::clock()) / CLOCKS_PER_SEC};
}

Cost since(const Cost &start)
{
    const Cost end = now();
    return {end.wall - start.wall, end.cpu - start.cpu};
}

// A stamp `minutes` after 2020-01-01 07:00 in the phone's form.
std::string stamp(std::int64_t minutes)
{
    using namespace std::chrono;
    const sys_seconds at =
        sys_days(year(2020) / January / 1) + hours(7) + std::chrono::minutes(minutes);
    const sys_days day = floor<days>(at);
    const year_month_day ymd(day);
    const hh_mm_ss<seconds> time(at - day);
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:00 +0800", int(ymd.year()),
                  unsigned(ymd.month()), unsigned(ymd.day()), int(time.hours().count()),
                  int(time.minutes().count()));
    return text;
}

WireWorkout workout(std::int64_t i, double km)
{
    WireWorkout w;
    w.activity_type = "Running";
    w.source = "Watch";
    w.start = stamp(i * 90);
    w.end = stamp(i * 90 + 30);
    w.distance_km = km;
    WorkoutHumidity reading;
    reading.raw_value = km;
    reading.raw_unit = "%";
    reading.encoding = "healthkit_percent";
    w.humidity = reading;
    return w;
}

WireActivitySummary ring(std::int64_t i, double energy)
{
    WireActivitySummary s;
    s.date = stamp(i * 1440).substr(0, 10);
    s.active_energy = energy;
    s.active_energy_unit = "kcal";
    return s;
}

// `n` workouts and ring days from `first` on, `value` in each.
IngestPayload held(std::int64_t first, std::int64_t n, double value)
{
    IngestPayload p;
    p.workouts.emplace();
    p.activity_summary.emplace();
    for (std::int64_t i = first; i < first + n; ++i) {
        p.workouts->push_back(workout(i, value));
        p.activity_summary->push_back(ring(i, value));
    }
    return p;
}

WireRecord heartRate(std::int64_t minute, const char *source)
{
    WireRecord r;
    r.type = "HKQuantityTypeIdentifierHeartRate";
    r.source = source;
    r.device = "Watch6,2";
    r.unit = "count/min";
    r.start = stamp(minute);
    r.end = r.start;
    r.num = 60 + static_cast<double>(minute % 40);
    return r;
}

const IngestLedger phone{"Cindervale/bench", 1000};

// One size of a dimension: its size, the units its cost is shared by, and the cost.
struct Row
{
    std::int64_t size = 0;
    std::int64_t units = 0;
    Cost cost;
};

void table(const char *title, const char *size, const char *unit, const std::vector<Row> &rows)
{
    std::printf("%s\n  %10s %10s %8s %8s %14s %8s\n", title, size, unit, "wall s", "cpu s",
                "cpu us a unit", "ratio");
    auto per = [](const Row &r) { return r.cost.cpu / static_cast<double>(r.units); };
    for (const Row &r : rows)
        std::printf("  %10lld %10lld %8.3f %8.3f %14.2f %8.2f\n", static_cast<long long>(r.size),
                    static_cast<long long>(r.units), r.cost.wall, r.cost.cpu, per(r) * 1e6,
                    per(r) / per(rows.front()));
}

// Takes a run back to the end; its duration.
Cost takeBack(HealthStore &store, std::int64_t run)
{
    const Cost t0 = now();
    while (!store.undoImportStep(run)) {
    }
    return since(t0);
}

// What a phase before left in the write-ahead log written out, so that no timed phase pays for
// another's checkpoint.
void settle(HealthStore &store)
{
    store.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// The per-row take-back of kept rows; uploads beside the open run, per item, and the same uploads
// once no run is open, as their reference.
struct KeptFigures
{
    std::vector<Row> restores, claims, alone;
};

// Uploads beside the run, each of this many workouts and ring days, spread over the kept ones.
constexpr std::int64_t uploads = 5, carried = 400;
constexpr std::int64_t fewestWorkouts = 4 * uploads * carried;
// Records imported and uploaded at a time.
constexpr std::int64_t recordBatch = 5000;

void keptRowsBench(const stdfs::path &folder, std::int64_t smallest, KeptFigures &out)
{
    auto upload = [&](HealthStore &store, std::int64_t n, double value) {
        settle(store);
        const Cost t0 = now();
        for (std::int64_t u = 0; u < uploads; ++u)
            store.ingestDetailed(held(u * n / uploads, carried, value), phone);
        return Row{n, uploads * 2 * carried, since(t0)};
    };
    for (std::int64_t n = smallest; n <= 4 * smallest; n *= 2) {
        const stdfs::path db = folder / ("kept-" + std::to_string(n) + ".db");
        HealthStore store(db, true, nullptr, false);
        store.ingestDetailed(held(0, n, 5), phone);
        const std::int64_t run = store.beginImport();
        store.ingestDetailed(held(0, n, 6), std::nullopt, run);
        out.claims.push_back(upload(store, n, 7));

        settle(store);
        std::int64_t kept = 0;
        for (const char *table : {"import_kept_workouts", "import_kept_activity_summary",
                                  "import_kept_workout_humidity"})
            kept += store.count(table);
        if (kept == 0)
            throw std::runtime_error("the import kept no rows aside at " + std::to_string(n) +
                                     " workouts: nothing to take back");
        out.restores.push_back({n, kept, takeBack(store, run)});
        out.alone.push_back(upload(store, n, 8));
        std::filesystem::remove(db);
    }
}

void recordsBench(const stdfs::path &folder, std::int64_t smallest, std::vector<Row> &out)
{
    for (std::int64_t n = smallest; n <= 4 * smallest; n *= 2) {
        const stdfs::path db = folder / ("records-" + std::to_string(n) + ".db");
        HealthStore store(db, true, nullptr, false);
        const std::int64_t run = store.beginImport();
        for (std::int64_t done = 0; done < n; done += recordBatch) {
            IngestPayload imported, uploaded;
            imported.records.emplace();
            imported.ecg.emplace();
            uploaded.records.emplace();
            for (std::int64_t i = done; i < std::min(n, done + recordBatch); ++i) {
                imported.records->push_back(heartRate(i, "Watch"));
                uploaded.records->push_back(heartRate(i, "Phone"));
                if (i % 1000 == 0) {
                    WireECG e;
                    e.recorded_at = stamp(i);
                    e.samples = std::vector<double>{1.5, -2.25, 3};
                    e.sample_rate_hz = 512;
                    imported.ecg->push_back(e);
                }
            }
            store.ingestDetailed(imported, std::nullopt, run);
            store.ingestDetailed(uploaded, phone);
        }
        settle(store);
        out.push_back({n, 2 * n, takeBack(store, run)});
        std::filesystem::remove(db);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const std::int64_t workouts = argc > 1 ? std::atoll(argv[1]) : 10000;
    const std::int64_t records = argc > 2 ? std::atoll(argv[2]) : 100000;
    if (workouts < fewestWorkouts || records < recordBatch) {
        std::fprintf(stderr,
                     "takeback_scaling_bench: at least %lld workouts (the uploads beside the "
                     "import carry %lld; with fewer they claim every row it replaced and none is "
                     "kept aside) and %lld records (one batch)\n",
                     static_cast<long long>(fewestWorkouts),
                     static_cast<long long>(uploads * carried),
                     static_cast<long long>(recordBatch));
        return 2;
    }
    const stdfs::path folder =
        stdfs::temp_directory_path() / ("cv-takeback-scaling-" + std::to_string(::getpid()));
    try {
        stdfs::create_directories(folder);
        KeptFigures kept;
        std::vector<Row> taken;
        keptRowsBench(folder, workouts, kept);
        recordsBench(folder, records, taken);
        table("take-back of a failed import that replaced the member's workouts, their humidity "
              "readings and ring days; per row kept aside",
              "workouts", "kept rows", kept.restores);
        table("uploads of 400 of those workouts and ring days each while the import is open; per "
              "item",
              "workouts", "items", kept.claims);
        table("reference: the same uploads once no import is open; per item", "workouts", "items",
              kept.alone);
        table("take-back of an import's records among as many uploaded beside it, a recording "
              "per 1000; per record",
              "imported", "records", taken);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "takeback_scaling_bench: %s\n", e.what());
        stdfs::remove_all(folder);
        return 1;
    }
    stdfs::remove_all(folder);
    return 0;
}
