// Start-up of the desktop app as a person meets it after the first day: the receiver runs as the
// installed service with one member, and the app is launched with a home of its own. Measures the
// time from launching the app to its main window painted with the member (the app logs that
// moment once per window) and the app's resident memory then. Several launches, median reported.
//
//   app_startup_bench [launches]

#include "ReceiverProcess.h"
#include "TempDir.h"
#include "TestPhone.h"
#include "control/ControlClient.h"
#include "control/LaunchAgentFiles.h"
#include "wire/Base64Url.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

using namespace cindervale;
using namespace cindervale::test;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{

// The exact text the polling loop searches for in the app's log; a launch counts as done only once
// this text appears.
const char *const paintedLine = "MainWindow.painted · member";

// Reads the whole file on each call. A log that does not exist yet gives an empty string, so the
// search just misses and the loop tries again.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Reads the VmRSS line of /proc/<pid>/status, whose value in kB follows the 6-character "VmRSS:"
// prefix; atol skips the blanks before it. Gives 0 when the file or the line is missing.
long residentKiB(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return 0;
}

// One launch: milliseconds from spawn to the painted line, and resident memory at that moment.
struct Launch
{
    double ms = 0;
    long rssKiB = 0;
};

} // namespace

int main(int argc, char **argv)
{
    // A count below 1, or a non-number (atoi gives 0), becomes 1; with no argument there are 5
    // launches.
    const int launches = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    TempDir home;
    const fs::path root = home / ".local/share/Cindervale";
    const fs::path config = home / ".config";
    const fs::path state = home / ".local/state";
    fs::create_directories(root / "bin");
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);

    // The installed service: the shipped program in the data root, a unit that starts it.
    const fs::path installed = root / "bin/cindervale-receiver";
    // copy_file throws if the target exists; the TempDir home starts empty, so the copy is made
    // once.
    fs::copy_file(CV_RECEIVER_BIN, installed);
    fs::permissions(installed, fs::perms(0755));
    fs::create_directories(config / "systemd/user");
    std::ofstream(config / "systemd/user" / LaunchAgent::unitName()) << LaunchAgent::systemdUnit(
        installed.string(), root.string(), (state / "cindervale-receiver.log").string());
    // The receiver runs from the installed copy, with the home's data root, on a free loopback
    // port.
    ReceiverProcess receiver(installed.string(), root,
                             {"--port", std::to_string(freeLoopbackPort())});

    // One member with a little data.
    TestPhone phone(httpTransport(receiver.port()));
    // Dereferences the decoded "pk" of the ping reply, so the reply must carry a valid base64url
    // key.
    const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
    const auto session =
        ControlClient(ControlProtocol::socketPath(root.string())).request("session.show");
    // Both the pairing and a 500-step upload must succeed, or the app would have no member to
    // paint and every launch would time out.
    if (!phone.pairWithKey(macKey, session["key"]).reply ||
        phone.upload(TestPhone::stepBatch(500)).status != 200) {
        std::fprintf(stderr, "pairing or upload failed\n");
        return 1;
    }

    // Every XDG directory points into the temporary home, so the app finds the same data root and
    // unit as the receiver.
    std::vector<std::string> env{"HOME=" + home.path().string(),
                                 "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                 "XDG_CONFIG_HOME=" + config.string(),
                                 "XDG_STATE_HOME=" + state.string(),
                                 "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                 "PATH=/usr/bin:/bin",
                                 "TZ=UTC"};
    // With an X display, it and its authority file are passed on; without one, Qt renders
    // offscreen, which the median line reports.
    if (const char *display = std::getenv("DISPLAY")) {
        env.push_back(std::string("DISPLAY=") + display);
        if (const char *authority = std::getenv("XAUTHORITY"))
            env.push_back(std::string("XAUTHORITY=") + authority);
    } else {
        env.emplace_back("QT_QPA_PLATFORM=offscreen");
    }
    // posix_spawn needs a null-terminated char* array; these pointers point into env's strings,
    // which must outlive every spawn.
    std::vector<char *> envp;
    for (auto &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = CV_APP_BIN;
    char *appArgv[] = {program.data(), nullptr};
    const fs::path log = root / "app.log";

    std::vector<Launch> runs;
    for (int i = 0; i < launches; ++i) {
        // The log is removed before each launch so that a painted line from the previous launch is
        // not counted.
        fs::remove(log);
        pid_t pid = -1;
        const auto begin = Clock::now();
        if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, appArgv, envp.data()) != 0) {
            std::fprintf(stderr, "cannot start %s\n", program.c_str());
            return 1;
        }
        Launch run;
        bool painted = false;
        // Polls every 2 ms for up to 30 s; memory is read as soon as the line shows, while the app
        // is still running.
        while (Clock::now() - begin < std::chrono::seconds(30)) {
            if (readAll(log).find(paintedLine) != std::string::npos) {
                run.ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
                run.rssKiB = residentKiB(pid);
                painted = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ::kill(pid, SIGTERM);
        // Reaping the terminated app before the next launch keeps two instances from overlapping.
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (!painted) {
            std::fprintf(stderr, "launch %d: no window with a member within 30 s\n", i + 1);
            return 1;
        }
        std::printf("launch %d: %.0f ms to the window with a member, %.1f MiB resident\n", i + 1,
                    run.ms, static_cast<double>(run.rssKiB) / 1024.0);
        runs.push_back(run);
    }
    std::sort(runs.begin(), runs.end(),
              [](const Launch &a, const Launch &b) { return a.ms < b.ms; });
    // The upper middle after sorting by time: index 2 for 5 runs and also for 4. The memory
    // reported is that same run's, not a separate median.
    const Launch &median = runs[runs.size() / 2];
    std::printf("median of %d launches: %.0f ms, %.1f MiB resident (%s)\n", launches, median.ms,
                static_cast<double>(median.rssKiB) / 1024.0,
                std::getenv("DISPLAY") ? "X display" : "offscreen");
    return 0;
}
