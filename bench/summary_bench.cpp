// The member data commands on a large member, through the control socket of a running receiver:
// five million generated records over five years (the database of queries_bench), then
// member.summary, member.cards and member.series (steps, one year) timed as the app sees them.
// Each figure is the median of several calls: "computed" after an empty progress batch has moved
// the data version (so the caches must recompute), "cached" with the data unchanged; the
// receiver's processor time per computed call is given too, as it depends less on machine load.
// Usage: summary_bench [--keep] [calls]; with --keep the generated database stays in the temp
// folder and is reused by the next run.
#include "LargeMember.h"
#include "PairedReceiver.h"
#include "store/HealthStore.h"
#include "wire/AppleFormat.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

using namespace cindervale;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr std::size_t kRecords = 5000000;
constexpr int kDays = 1826;

double millisecondsOf(const std::function<void()> &call)
{
    auto t0 = Clock::now();
    call();
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

int run(const std::filesystem::path &source, int calls)
{
    std::optional<bench::PairedReceiver> paired;
    try {
        paired.emplace();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    test::ReceiverProcess &receiver = paired->receiver;
    ControlClient &control = paired->control;
    test::TestPhone &phone = paired->phone;
    const nlohmann::json member = control.request("status")["members"][0];
    const std::string id = member["id"];
    // The member has no database yet: the generated one takes its place.
    const std::filesystem::path dbPath = member["db_path"].get<std::string>();
    std::filesystem::create_directories(dbPath.parent_path());
    std::error_code linked;
    std::filesystem::create_hard_link(source, dbPath, linked);
    if (linked)
        std::filesystem::copy_file(source, dbPath);

    const std::string yearAgo = AppleFormat::dayParser().format(
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count() -
        365 * 86400.0);
    struct Command
    {
        const char *name;
        nlohmann::json args;
    };
    const std::vector<Command> commands = {
        {"member.summary", {{"id", id}, {"lang", "zh"}}},
        {"member.cards", {{"id", id}}},
        {"member.series", {{"id", id}, {"key", "StepCount"}, {"from", yearAgo}}},
        {"member.coverage", {{"id", id}}},
    };
    // The first call of all opens the handles (and builds missing counters once).
    double first = millisecondsOf([&] { control.request("member.summary", commands[0].args); });
    std::printf("first member.summary (opens the database): %.1f ms\n", first);

    for (const Command &command : commands) {
        std::vector<double> computed, cached;
        double cpu = 0; // the receiver's processor time in the computed calls
        for (int i = 0; i < calls; ++i) {
            // An empty batch is a progress report: stored like any batch, it moves the version.
            phone.upload({{"device_id", "bench"}, {"records", nlohmann::json::array()}});
            const double cpu0 = receiver.cpuSeconds();
            computed.push_back(
                millisecondsOf([&] { control.request(command.name, command.args); }));
            cpu += receiver.cpuSeconds() - cpu0;
            cached.push_back(millisecondsOf([&] { control.request(command.name, command.args); }));
        }
        std::printf("%-16s computed %8.1f ms (receiver CPU %6.1f ms a call)   cached %8.1f ms   "
                    "(median of %d)\n",
                    command.name, bench::median(computed), 1000 * cpu / calls,
                    bench::median(cached), calls);
    }
    const long peak = receiver.peakMemoryKiB();
    const int exitCode = receiver.stop();
    std::printf("receiver peak memory (VmHWM): %.1f MiB; exit status %d\n",
                static_cast<double>(peak) / 1024.0, exitCode);
    return exitCode == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    const bench::LargeMemberRun large = bench::largeMemberRun(argc, argv, "cv-summary-bench");
    const auto path = large.folder / "health.db";
    return bench::runLargeMember(large, "summary_bench", [&] {
        if (!std::filesystem::exists(path)) {
            auto t0 = Clock::now();
            bench::buildLargeMember(path, large.today, kRecords, kDays);
            std::fprintf(stderr, "built %zu records in %.1f s\n", kRecords,
                         std::chrono::duration<double>(Clock::now() - t0).count());
        }
        return run(path, large.calls);
    });
}
