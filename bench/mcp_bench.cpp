// The MCP server's tools on a large member: five million generated records over five years (their
// numbers as an export writes them, a heart rate of "87" being 87) plus a workout a day, timed
// through the real stdio loop of cindervale-mcp (one long-lived process, each call opening the
// database afresh, read-only, as every tool call does). Each figure is the median of several calls,
// once on the database as the receiver keeps it (with its counter tables) and once on a copy
// without them, where the server falls back to plain queries over the records. Then what the day
// query costs without an index on the day, and what such an index would cost. Usage: mcp_bench
// [--keep] [calls]; with --keep the generated databases stay in the temp folder and are reused by
// the next run.
#include "LargeMember.h"
#include "McpChild.h"
#include "store/Logger.h"
#include "store/Roster.h"
#include "store/Sqlite.h"
#include "wire/AppleFormat.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <stdexcept>
#include <unistd.h>
#include <vector>

using namespace cindervale;
using Steady = std::chrono::steady_clock;
using nlohmann::json;
namespace stdfs = std::filesystem;

namespace
{

constexpr std::size_t kRecords = 5000000;
constexpr int kDays = 1826;

double millisecondsSince(Steady::time_point t0)
{
    return std::chrono::duration<double, std::milli>(Steady::now() - t0).count();
}

struct ToolCall
{
    std::string label;
    std::string tool;
    json arguments;
};

std::string day(double moment)
{
    return AppleFormat::dayParser().format(moment);
}

void addWorkouts(const stdfs::path &path, double now)
{
    HealthStore store(path, false, nullptr, false);
    static constexpr const char *types[] = {"Walking", "Running", "Cycling",
                                            "TraditionalStrengthTraining"};
    IngestPayload payload;
    payload.workouts.emplace();
    for (int i = 0; i < kDays; ++i) {
        const std::string start = AppleFormat::stampParser().format(now - i * 86400.0 - 3600);
        const std::string end = AppleFormat::stampParser().format(now - i * 86400.0);
        WireWorkout w;
        w.activity_type = types[i % 4];
        w.source = "Anna\u2019s Apple\u00a0Watch";
        w.start = start;
        w.end = end;
        w.duration_min = 60;
        w.distance_km = i % 4 < 3 ? std::optional(5.0 + i % 7) : std::nullopt;
        w.active_energy_kcal = 300 + i % 50;
        if (i % 3 != 2)
            w.indoor = i % 3 == 0;
        payload.workouts->push_back(std::move(w));
    }
    store.ingestDetailed(payload);
    store.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// A copy of the member without the counter tables, as a database from before them would be.
void makePlainCopy(const stdfs::path &source, const stdfs::path &copy)
{
    stdfs::copy_file(source, copy, stdfs::copy_options::overwrite_existing);
    sqlite::Db db(copy.string(), SQLITE_OPEN_READWRITE, std::chrono::milliseconds(60000));
    db.exec("DROP TABLE stat_meta; DROP TABLE stat_types; DROP TABLE stat_sources;"
            "DROP TABLE stat_years; DROP TABLE stat_daily");
}

// A data root whose one member's database is the given file (hard-linked when it can be).
stdfs::path dataRootFor(const stdfs::path &folder, const stdfs::path &database)
{
    stdfs::remove_all(folder);
    auto log = std::make_shared<Logger>(std::nullopt, Logger::Level::error, false);
    Roster roster(folder / "members.json", log);
    roster.load();
    Member member = roster.create("Anna", folder.string());
    stdfs::create_directories(stdfs::path(member.dbPath).parent_path());
    std::error_code linked;
    stdfs::create_hard_link(database, member.dbPath, linked);
    if (linked)
        stdfs::copy_file(database, member.dbPath);
    return folder;
}

std::vector<double> timeCalls(bench::McpChild &child, const ToolCall &call, int calls)
{
    std::vector<double> times;
    for (int i = 0; i <= calls; ++i) { // the first call warms the page cache and is not counted
        json request = {{"jsonrpc", "2.0"},
                        {"id", i},
                        {"method", "tools/call"},
                        {"params", {{"name", call.tool}, {"arguments", call.arguments}}}};
        auto t0 = Steady::now();
        json reply = child.call(request);
        double ms = millisecondsSince(t0);
        if (!reply.contains("result"))
            throw std::runtime_error(call.label + " failed: " + reply.dump());
        if (i > 0)
            times.push_back(ms);
    }
    return times;
}

double timeStatement(const stdfs::path &database, const std::string &sql, int runs)
{
    std::vector<double> times;
    for (int i = 0; i <= runs; ++i) {
        sqlite::Db db(database.string(), SQLITE_OPEN_READONLY, std::chrono::milliseconds(60000));
        auto t0 = Steady::now();
        sqlite::Stmt stmt(db, sql);
        while (stmt.step()) {
        }
        if (i > 0)
            times.push_back(millisecondsSince(t0));
    }
    return bench::median(times);
}

// What an index on the day would cost: its size, the time to build it, and the upload rate of
// 200,000 further records with and without it, on a copy of the member.
void indexCost(const stdfs::path &source, const stdfs::path &folder, int lastDay)
{
    const stdfs::path copy = folder / "health-index.db";
    auto ingest = [&](std::uint64_t seed) {
        HealthStore store(copy, false, nullptr, false);
        bench::RecordGenerator generator(seed, lastDay - 400);
        auto t0 = Steady::now();
        for (int batch = 0; batch < 40; ++batch) {
            IngestPayload payload;
            payload.records = generator.next(5000);
            store.ingestDetailed(payload, IngestLedger{"Cindervale/bench", 1000});
        }
        return 200000.0 / (millisecondsSince(t0) / 1000);
    };
    stdfs::copy_file(source, copy, stdfs::copy_options::overwrite_existing);
    const double without = ingest(7);
    const auto before = stdfs::file_size(copy);
    double built = 0;
    {
        HealthStore store(copy, false, nullptr, false);
        auto t0 = Steady::now();
        store.exec("CREATE INDEX ix_rec_day ON records(start_day)");
        built = millisecondsSince(t0);
        store.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    const auto after = stdfs::file_size(copy);
    const double with = ingest(8);
    std::printf(
        "\nAn index on records(start_day): %.0f MiB (%.1f%% of the file), built in %.1f s;\n"
        "uploads of 200,000 records: %.0f records/s without it, %.0f with it (%+.1f%%).\n",
        static_cast<double>(after - before) / 1048576.0,
        100.0 * static_cast<double>(after - before) / static_cast<double>(before), built / 1000,
        without, with, 100.0 * (with - without) / without);
    stdfs::remove(copy);
}

int run(const stdfs::path &folder, const stdfs::path &database, const stdfs::path &plain, int calls,
        double now, int lastDay)
{
    const double yearAgo = now - 365 * 86400.0;
    const std::string today = day(now), oneYearAgo = day(yearAgo), sample = day(now - 40 * 86400.0);
    const std::vector<ToolCall> tools = {
        {"get_trend steps, one year",
         "get_trend",
         {{"metric", "steps"}, {"from", oneYearAgo}, {"to", today}}},
        {"get_trend heart_rate, one year",
         "get_trend",
         {{"metric", "heart_rate"}, {"from", oneYearAgo}, {"to", today}}},
        {"get_trend sleep, one year",
         "get_trend",
         {{"metric", "sleep"}, {"from", oneYearAgo}, {"to", today}}},
        {"get_day", "get_day", {{"date", sample}}},
        {"compare_periods steps, 2 x 1 month",
         "compare_periods",
         {{"metric", "steps"},
          {"a_from", day(now - 30 * 86400.0)},
          {"a_to", today},
          {"b_from", day(now - 61 * 86400.0)},
          {"b_to", day(now - 31 * 86400.0)}}},
        {"compare_periods heart_rate, 2 x 1 month",
         "compare_periods",
         {{"metric", "heart_rate"},
          {"a_from", day(now - 30 * 86400.0)},
          {"a_to", today},
          {"b_from", day(now - 61 * 86400.0)},
          {"b_to", day(now - 31 * 86400.0)}}},
        {"get_workouts (90 days, text)", "get_workouts", json::object()},
        {"get_workouts (one year, json, 200)",
         "get_workouts",
         {{"from", oneYearAgo}, {"format", "json"}, {"limit", 200}}},
        {"list_persons", "list_persons", json::object()},
        {"get_overview", "get_overview", json::object()},
    };
    struct Variant
    {
        const char *name;
        stdfs::path root;
    };
    const Variant variants[] = {{"with counters", dataRootFor(folder / "root", database)},
                                {"without", dataRootFor(folder / "root-plain", plain)}};
    std::vector<std::vector<double>> medians(tools.size());
    for (const Variant &variant : variants) {
        bench::McpChild child(CV_MCP_BIN, variant.root);
        child.call({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {}}});
        for (std::size_t i = 0; i < tools.size(); ++i)
            medians[i].push_back(bench::median(timeCalls(child, tools[i], calls)));
    }
    std::printf("Median of %d calls through the stdio loop, each a fresh read-only open (ms):\n\n",
                calls);
    std::printf("%-42s %14s %14s\n", "call", variants[0].name, variants[1].name);
    for (std::size_t i = 0; i < tools.size(); ++i)
        std::printf("%-42s %14.1f %14.1f\n", tools[i].label.c_str(), medians[i][0], medians[i][1]);

    const std::string plainDay = "SELECT type, unit, COUNT(*), SUM(value_num), source_name\n"
                                 "FROM records WHERE start_day='" +
                                 sample +
                                 "' AND value_num IS NOT NULL\n"
                                 "GROUP BY type, source_name";
    std::printf("\nget_day's statement as a plain query over the records (no index on the day): "
                "%.1f ms\n",
                timeStatement(database, plainDay, 3));
    indexCost(database, folder, lastDay);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::LargeMemberRun large = bench::largeMemberRun(argc, argv, "cv-mcp-bench");
    const stdfs::path database = large.folder / "health.db",
                      plain = large.folder / "health-plain.db";
    return bench::runLargeMember(large, "mcp_bench", [&] {
        if (!stdfs::exists(database)) {
            stdfs::create_directories(large.folder);
            auto t0 = Steady::now();
            bench::buildLargeMember(database, large.today, kRecords, kDays, true);
            addWorkouts(database, large.wall);
            std::fprintf(stderr, "built %zu records and %d workouts in %.1f s\n", kRecords, kDays,
                         millisecondsSince(t0) / 1000);
        }
        if (!stdfs::exists(plain))
            makePlainCopy(database, plain);
        return run(large.folder, database, plain, large.calls, large.wall, large.today);
    });
}
