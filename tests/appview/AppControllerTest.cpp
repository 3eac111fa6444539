#include "app/shell/AppController.h"

#include "FakeServiceManager.h"
#include "ProcessLookup.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "ViewFixture.h"
#include "app/core/InstanceSocket.h"
#include "app/core/ReceiverLink.h"
#include "app/shell/ServiceDownBanner.h"
#include "control/ControlClient.h"

#include <QSignalSpy>
#include <csignal>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

using namespace cindervale;
using namespace cindervale::test;
namespace fs = std::filesystem;

namespace
{

std::string readAll(const fs::path &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

std::size_t count(const std::string &text, const std::string &what)
{
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

} // namespace

TEST(AppController, ClosingTheWindowDoesNotQuitAndASecondLaunchShowsAFreshWindow)
{
    TempDir dir;
    const std::string root = (dir / "root").string();
    AppController app(root, QString::fromStdString((dir / "settings.ini").string()));
    app.link().setBundledReceiver(std::nullopt);
    ASSERT_TRUE(app.listen());
    QSignalSpy quitting(qApp, &QCoreApplication::aboutToQuit);

    app.launch();
    QPointer<MainWindow> first = app.mainWindow();
    ASSERT_TRUE(first);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(first));
    first->close();
    EXPECT_TRUE(waitFor([&] { return first.isNull(); }));
    QTest::qWait(50);
    EXPECT_EQ(quitting.count(), 0);
    EXPECT_FALSE(QApplication::quitOnLastWindowClosed());

    QSignalSpy shown(&app, &AppController::mainWindowShown);
    bool answered = false;
    std::thread launch([&] { answered = AppController::signalRunningInstance(root); });
    EXPECT_TRUE(waitFor([&] { return shown.count() == 1; }));
    launch.join();
    EXPECT_TRUE(answered);
    ASSERT_TRUE(app.mainWindow());
    EXPECT_TRUE(app.mainWindow()->isVisible());
    EXPECT_EQ(app.mainWindow()->tab(), MainTab::pair); // a fresh window, no members yet
}

TEST(AppController, OneInstancePerDataRoot)
{
    TempDir dir;
    const std::string root = (dir / "root").string();
    AppController first(root, QString::fromStdString((dir / "a.ini").string()));
    first.link().setBundledReceiver(std::nullopt);
    ASSERT_TRUE(first.listen());
    // A second instance finds the first answering and does not take the socket.
    bool answered = false;
    std::thread second([&] { answered = AppController::signalRunningInstance(root); });
    waitFor([&] { return false; }, 300);
    second.join();
    EXPECT_TRUE(answered);
    EXPECT_TRUE(first.mainWindow()); // the first showed its window
    delete first.mainWindow();
}

TEST(AppController, AStaleSocketFileIsTakenOver)
{
    TempDir dir;
    const std::string root = (dir / "root").string();
    fs::create_directories(root);
    {
        std::ofstream(instanceSocketPath(root)) << "";
    }
    AppController app(root, QString::fromStdString((dir / "s.ini").string()));
    EXPECT_TRUE(app.listen());
}

TEST(AppController, TheLaunchLogsItsStepsAndInstallsTheMcpServer)
{
    TempDir dir;
    const std::string root = (dir / "root").string();
    AppController app(root, QString::fromStdString((dir / "s.ini").string()));
    app.link().setBundledReceiver(std::nullopt);
    app.launch();
    // The build tree's cindervale-mcp is the shipped one here.
    EXPECT_TRUE(waitFor([&] { return fs::exists(root + "/bin/cindervale-mcp"); }));
    EXPECT_EQ(fs::status(root + "/bin/cindervale-mcp").permissions() & fs::perms::all,
              fs::perms(0755));
    QTest::qWait(600); // the delayed activation
    delete app.mainWindow();
}

// The launch against the real receiver program: nothing answers, so the shipped program is copied
// into the data root and its service install tried; the service manager has no user instance, so
// the program is started detached. The banner stands until the receiver answers, then goes.
TEST(AppController, BringsUpTheRealReceiverAndTheBannerGoesOnceItAnswers)
{
    TempDir dir;
    const std::string root = (dir / "root").string();
    FakeServiceManager systemctl{dir / "tools", "systemctl"};
    systemctl.set("no-manager");
    const char *path = std::getenv("PATH");
    ScopedEnv onPath("PATH", (dir / "tools").string() + ":" + (path ? path : "/usr/bin:/bin"));
    AppController app(root, QString::fromStdString((dir / "s.ini").string()));
    app.link().setBundledReceiver(std::string(CV_RECEIVER_BIN));
    app.launch();
    QPointer<MainWindow> window = app.mainWindow();
    ASSERT_TRUE(window);
    ASSERT_TRUE(window->banner());
    EXPECT_TRUE(window->banner()->isVisible());

    EXPECT_TRUE(waitFor([&] { return !window->banner(); }, 60000));
    EXPECT_TRUE(app.link().serviceRunning());
    EXPECT_FALSE(systemctl.calls().empty()); // the install came first
    EXPECT_TRUE(fs::exists(root + "/bin/cindervale-receiver"));
    const pid_t receiver = processWithArguments({"serve", "--data-root", root});
    ASSERT_GT(receiver, 0);
    delete window.data();
    ::kill(receiver, SIGTERM);
    EXPECT_TRUE(waitFor([&] { return !ControlClient::isRunning(root); }));
}

// The real program, twice: the second launch hands over and exits 0; the first runs on.
TEST(AppProcess, ASecondLaunchExitsZero)
{
    TempDir home;
    std::vector<std::string> env{"HOME=" + home.path().string(),
                                 "XDG_DATA_HOME=" + (home / ".local/share").string(),
                                 "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                 "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                 "QT_QPA_PLATFORM=offscreen",
                                 "TZ=UTC"};
    if (const char *lsan = std::getenv("LSAN_OPTIONS"))
        env.push_back(std::string("LSAN_OPTIONS=") + lsan);
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    std::vector<char *> envp;
    for (auto &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = CV_APP_BIN;
    char *argv[] = {program.data(), nullptr};

    auto spawn = [&] {
        pid_t pid = -1;
        EXPECT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, envp.data()), 0);
        return pid;
    };
    auto socketFile = [&]() -> std::optional<fs::path> {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(home.path(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename() == "app.sock")
                return it->path();
        return std::nullopt;
    };

    const pid_t first = spawn();
    ASSERT_TRUE(waitFor([&] { return socketFile().has_value(); }, 30000));
    const fs::path log = socketFile()->parent_path() / "app.log";
    ASSERT_TRUE(waitFor(
        [&] { return readAll(log).find("activate · windows=") != std::string::npos; }, 30000));

    const pid_t second = spawn();
    int status = -1;
    ASSERT_TRUE(waitFor([&] { return ::waitpid(second, &status, WNOHANG) == second; }, 30000));
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(::waitpid(first, &status, WNOHANG), 0); // still running
    const std::string text = readAll(log);
    EXPECT_EQ(count(text, "App.init"), 1u); // the second launch handed over before it began
    EXPECT_EQ(count(text, "applicationDidFinishLaunching · windows=0"), 1u);
    EXPECT_EQ(count(text, "MainWindow.task"), 1u);

    // Nothing answered at launch: the shipped receiver was copied into the data root and started
    // there (its service install fails without systemctl on the PATH); it outlives the app.
    const std::string root = log.parent_path().string();
    pid_t receiver = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            return (receiver = processWithArguments({"serve", "--data-root", root})) > 0;
        },
        60000));
    EXPECT_TRUE(fs::exists(root + "/bin/cindervale-receiver"));
    EXPECT_TRUE(fs::exists(root + "/bin/cindervale-mcp"));
    ::kill(first, SIGTERM);
    ::waitpid(first, &status, 0);
    if (receiver > 0) {
        EXPECT_EQ(::kill(receiver, 0), 0); // still serving without the app
        ::kill(receiver, SIGTERM);
    }
}
