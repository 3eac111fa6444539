// The read side on a large member: five million generated records over five years, ending today.
// The database is built once per run (in batches through the normal upload path), then each query
// is timed. Usage: queries_bench [--keep] [Google Benchmark flags]; with --keep the database stays
// in the temp folder and is reused by the next run.
#include "LargeMember.h"
#include "store/HealthStore.h"
#include "wire/AppleFormat.h"

#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <unistd.h>

using namespace cindervale;

namespace
{

constexpr std::size_t kRecords = 5000000;
constexpr int kDays = 1826;

std::filesystem::path g_path;
std::unique_ptr<HealthStore> g_store;
double g_now = 0;

std::string dayBefore(double seconds)
{
    return AppleFormat::dayParser().format(g_now - seconds);
}

void cards(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_store->metricCards(g_now));
}

void series(benchmark::State &state, const char *key, bool oneYear)
{
    std::optional<std::string> from;
    if (oneYear)
        from = dayBefore(365 * 86400.0);
    std::size_t points = 0;
    for (auto _ : state)
        points = g_store->metricSeries(key, from).points.size();
    state.counters["points"] = static_cast<double>(points);
}

void items(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_store->itemStats());
}

void devices(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_store->deviceStats());
}

void sessions(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_store->syncSessions(20000, 600));
}

void coverage(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_store->coverage());
}

void yearly(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(g_store->yearlyCounts());
}

} // namespace

BENCHMARK(cards)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(series, StepCount_1y, "StepCount", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(series, StepCount_all, "StepCount", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(series, HeartRate_1y, "HeartRate", true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(series, HeartRate_all, "HeartRate", false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(series, SleepAnalysis, "SleepAnalysis", false)->Unit(benchmark::kMillisecond);
BENCHMARK(items)->Unit(benchmark::kMillisecond);
BENCHMARK(devices)->Unit(benchmark::kMillisecond);
BENCHMARK(sessions)->Unit(benchmark::kMillisecond);
BENCHMARK(coverage)->Unit(benchmark::kMillisecond);
BENCHMARK(yearly)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    bool keep = false;
    if (argc > 1 && std::strcmp(argv[1], "--keep") == 0) {
        keep = true;
        argv[1] = argv[0];
        --argc;
        ++argv;
    }
    // The generator writes +0800 stamps: read them in that zone, as their owner would.
    setenv("TZ", "Asia/Shanghai", 1);
    tzset();
    const double wall =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const int today = static_cast<int>(std::floor(wall / 86400));
    // Noon of the last generated day.
    g_now = today * 86400.0 + 4 * 3600;

    auto folder =
        std::filesystem::temp_directory_path() /
        (keep ? std::string("cv-queries-bench") : "cv-queries-bench-" + std::to_string(::getpid()));
    g_path = folder / "health.db";
    if (!std::filesystem::exists(g_path)) {
        auto t0 = std::chrono::steady_clock::now();
        bench::buildLargeMember(g_path, today, kRecords, kDays);
        std::fprintf(stderr, "built %zu records in %.1f s\n", kRecords,
                     std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    g_store = std::make_unique<HealthStore>(g_path, false, nullptr, true);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_store.reset();
    if (!keep)
        std::filesystem::remove_all(folder);
    return 0;
}
