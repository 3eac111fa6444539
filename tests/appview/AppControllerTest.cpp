#include "app/window/AppController.h"

#include "AppTestHome.h"
#include "FakeServiceManager.h"
#include "LoopbackHttp.h"
#include "ProcessLookup.h"
#include "ScopedEnv.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "ViewFixture.h"
#include "app/core/InstanceSocket.h"
#include "app/core/ReceiverLink.h"
#include "app/core/UpdateCheck.h"
#include "app/window/AboutWindow.h"
#include "app/window/MainWindow.h"
#include "app/window/ServiceDownBanner.h"
#include "control/ControlClient.h"

#include <QAction>
#include <QMenuBar>
#include <QSignalSpy>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

using namespace cindervale;
using namespace cindervale::test;
namespace fs = std::filesystem;

namespace
{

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

namespace
{

// The app programs a test starts: each one's output goes to a file (an orphan must not hold the
// test runner's pipe open), and whatever still runs at the end is killed and reaped, as is the
// receiver that the app started detached.
class AppLaunches
{
public:
    // Standard error goes to `errors` when one is given, else with the output.
    AppLaunches(std::vector<std::string> env, fs::path output, fs::path errors = {})
        : m_env(std::move(env)), m_output(std::move(output)), m_errors(std::move(errors))
    {}
    ~AppLaunches()
    {
        for (pid_t pid : m_children)
            stop(pid);
        if (!m_root.empty())
            if (const pid_t receiver = processWithArguments({"serve", "--data-root", m_root});
                receiver > 0) {
                ::kill(receiver, SIGTERM);
                if (!waitFor([&] { return processEnded(receiver); }, 30000))
                    ::kill(receiver, SIGKILL);
            }
    }
    AppLaunches(const AppLaunches &) = delete;
    AppLaunches &operator=(const AppLaunches &) = delete;

    pid_t launch()
    {
        std::vector<char *> envp;
        for (auto &entry : m_env)
            envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string program = CV_APP_BIN;
        char *argv[] = {program.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, m_output.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        if (m_errors.empty())
            posix_spawn_file_actions_adddup2(&actions, 1, 2);
        else
            posix_spawn_file_actions_addopen(&actions, 2, m_errors.c_str(),
                                             O_WRONLY | O_CREAT | O_APPEND, 0644);
        pid_t pid = -1;
        const int failed =
            ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(failed, 0);
        if (failed == 0)
            m_children.push_back(pid);
        return pid;
    }

    // The exit status once the child has ended (reaped here), none while it still runs.
    std::optional<int> ended(pid_t pid)
    {
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) != pid)
            return std::nullopt;
        std::erase(m_children, pid);
        return status;
    }

    // Asks the child to end, kills it when it does not within the bound, and reaps it.
    std::optional<int> stop(pid_t pid, int ms = 60000)
    {
        ::kill(pid, SIGTERM);
        std::optional<int> status;
        if (!waitFor([&] { return (status = ended(pid)).has_value(); }, ms)) {
            ::kill(pid, SIGKILL);
            int killed = 0;
            while (::waitpid(pid, &killed, 0) < 0 && errno == EINTR) {
            }
            std::erase(m_children, pid);
        }
        return status;
    }

    // The data root, so the detached receiver can be found and ended at the end.
    void setRoot(std::string root) { m_root = std::move(root); }

private:
    std::vector<std::string> m_env;
    fs::path m_output;
    fs::path m_errors;
    std::vector<pid_t> m_children;
    std::string m_root;
};

} // namespace

// The real program, twice: the second launch hands over and exits 0; the first runs on. The
// bounds are generous: under a loaded machine a sanitized Qt program takes its time to start.
// The environment of an app started in a home of its own: its data under `dataHome`, Qt offscreen
// unless another platform is given.
std::vector<std::string> appEnvironment(const TempDir &home, const fs::path &dataHome,
                                        const std::string &platform = "offscreen")
{
    std::vector<std::string> env{"HOME=" + home.path().string(),
                                 "XDG_DATA_HOME=" + dataHome.string(),
                                 "XDG_CONFIG_HOME=" + (home / ".config").string(),
                                 "XDG_RUNTIME_DIR=" + (home / "run").string(),
                                 "QT_QPA_PLATFORM=" + platform,
                                 "LANGUAGE=en",
                                 "TZ=UTC"};
    for (const char *name : {"LSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char *value = std::getenv(name))
            env.push_back(std::string(name) + "=" + value);
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    if (fs::is_directory(dataHome) || !fs::exists(dataHome))
        markInApplicationsMenu(dataHome);
    return env;
}

TEST(AppProcess, ASecondLaunchExitsZero)
{
    constexpr int bound = 120000;
    TempDir home;
    const std::vector<std::string> env = appEnvironment(home, home / ".local/share");
    const fs::path output = home / "app-output.txt";
    AppLaunches apps(env, output);
    auto socketFile = [&]() -> std::optional<fs::path> {
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(home.path(), ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (it->path().filename() == "app.sock")
                return it->path();
        return std::nullopt;
    };

    const pid_t first = apps.launch();
    ASSERT_TRUE(waitFor([&] { return socketFile().has_value(); }, bound)) << fileText(output);
    const fs::path log = socketFile()->parent_path() / "app.log";
    const std::string root = log.parent_path().string();
    apps.setRoot(root);
    ASSERT_TRUE(waitFor(
        [&] { return fileText(log).find("activate · windows=") != std::string::npos; }, bound))
        << fileText(output);

    const pid_t second = apps.launch();
    std::optional<int> status;
    ASSERT_TRUE(waitFor([&] { return (status = apps.ended(second)).has_value(); }, bound))
        << fileText(output);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    EXPECT_FALSE(apps.ended(first)); // still running
    const std::string text = fileText(log);
    EXPECT_EQ(count(text, "App.init"), 1u); // the second launch handed over before it began
    EXPECT_EQ(count(text, "applicationDidFinishLaunching · windows=0"), 1u);
    EXPECT_EQ(count(text, "MainWindow.task"), 1u);
    // The app made the data root, private to the user as the receiver makes it.
    EXPECT_EQ(fs::status(root).permissions() & fs::perms::all, fs::perms::owner_all);

    // Nothing answered at launch: the shipped receiver was copied into the data root and started
    // there (its service install fails without systemctl on the PATH); it outlives the app.
    pid_t receiver = -1;
    EXPECT_TRUE(waitFor(
        [&] {
            return (receiver = processWithArguments({"serve", "--data-root", root})) > 0;
        },
        bound));
    EXPECT_TRUE(fs::exists(root + "/bin/cindervale-receiver"));
    EXPECT_TRUE(fs::exists(root + "/bin/cindervale-mcp"));
    EXPECT_TRUE(apps.stop(first).has_value()) << "the app did not end on SIGTERM";
    if (receiver > 0) {
        EXPECT_EQ(::kill(receiver, 0), 0); // still serving without the app
    }
    // The receiver is ended when `apps` goes.
}

TEST(AppController, TheMenuChecksForUpdatesEvenWhileACheckRunsAndSettingsHasAKey)
{
    TempDir dir;
    AppController app((dir / "root").string(), QString::fromStdString((dir / "s.ini").string()));
    app.link().setBundledReceiver(std::nullopt);
    LoopbackHttp http;
    http.silence(); // each check stays open
    app.updates().setManifestUrl(http.url());
    MainWindow *window = app.showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto action = [&](const char *name) {
        return window->menuBar()->findChild<QAction *>(QString::fromLatin1(name));
    };
    ASSERT_TRUE(action("about.checkUpdateMenu"));
    action("about.checkUpdateMenu")->trigger();
    ASSERT_TRUE(waitFor([&] { return http.received() == 1; }));
    action("about.checkUpdateMenu")->trigger();
    EXPECT_TRUE(waitFor([&] { return http.received() == 2; }));
    QPointer<AboutWindow> about = app.showAbout();
    EXPECT_TRUE(about->isVisible());

    // Settings opens with Ctrl+, where the platform names no key of its own.
    QAction *settings = action("settings.menu");
    ASSERT_TRUE(settings);
    ASSERT_FALSE(settings->shortcut().isEmpty());
    if (QKeySequence::keyBindings(QKeySequence::Preferences).isEmpty()) {
        EXPECT_EQ(settings->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    }
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTest::keySequence(window, settings->shortcut());
    QPointer<QWidget> shown;
    EXPECT_TRUE(waitFor([&] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QStringLiteral("settingsWindow") && w->isVisible())
                shown = w;
        return !shown.isNull();
    }));
    delete shown.data();
    delete about.data();
    delete window;
}

// A data root that cannot be made (its parent is a file): the app names it and the reason on
// standard error and ends with a failure, before it opens anything.
TEST(AppProcess, AnUnusableDataRootIsNamedOnStandardErrorAndFails)
{
    TempDir home;
    std::ofstream(home / "not-a-folder") << "x";
    AppLaunches apps(appEnvironment(home, home / "not-a-folder"), home / "out.txt",
                     home / "err.txt");
    const pid_t app = apps.launch();
    std::optional<int> status;
    ASSERT_TRUE(waitFor([&] { return (status = apps.ended(app)).has_value(); }, 120000));
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_NE(WEXITSTATUS(*status), 0);
    const std::string errors = fileText(home / "err.txt");
    EXPECT_NE(errors.find("The data folder " + (home / "not-a-folder/Cindervale").string() +
                          " cannot be used: Not a directory"),
              std::string::npos)
        << errors;
    EXPECT_FALSE(fs::exists(home / "run" / "app.sock"));
}

namespace
{

bool onPath(const std::string &program)
{
    const char *path = std::getenv("PATH");
    for (const QString &dir : QString::fromLocal8Bit(path ? path : "/usr/bin:/bin")
                                  .split(QLatin1Char(':'), Qt::SkipEmptyParts))
        if (::access((dir.toStdString() + "/" + program).c_str(), X_OK) == 0)
            return true;
    return false;
}

} // namespace

// The app as a person runs it on an X display (here Xvfb), quit with Ctrl+Q: the sanitizer build
// ends with status 0, its own list of leaks in system libraries (D-Bus under X11) being built in.
TEST(AppProcess, UnderXvfbCtrlQQuitsWithStatusZero)
{
    for (const char *tool : {"xvfb-run", "xauth", "xdotool"})
        if (!onPath(tool))
            GTEST_SKIP() << tool << " is not installed: the X11 run is left out";
    TempDir home;
    std::vector<std::string> env = appEnvironment(home, home / "share", "xcb");
    std::erase_if(env, [](const std::string &e) { return e.starts_with("LSAN_OPTIONS="); });
    std::erase_if(env, [](const std::string &e) { return e.starts_with("QT_QPA_PLATFORM="); });
    env.push_back(std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin"));
    // Start the app, wait for its window, give it the keyboard and press Ctrl+Q (again, should
    // the first press come before the window takes it); the app's status is the script's.
    const std::string script = R"(
        "$1" & app=$!
        w=
        for i in $(seq 600); do
            w=$(xdotool search --onlyvisible --class Cindervale 2>/dev/null | head -n 1)
            [ -n "$w" ] && break
            kill -0 $app 2>/dev/null || break
            sleep 0.2
        done
        if [ -z "$w" ]; then echo "no window came up" >&2; kill $app; wait $app; exit 97; fi
        for attempt in 1 2 3 4 5; do
            xdotool windowfocus --sync "$w" key --clearmodifiers ctrl+q 2>/dev/null
            for i in $(seq 100); do kill -0 $app 2>/dev/null || break 2; sleep 0.2; done
        done
        kill -0 $app 2>/dev/null && { echo "Ctrl+Q did not quit" >&2; kill $app; }
        wait $app)";
    // xvfb-run takes the first display without a lock file in /tmp, :99 for everyone. Another
    // X server on the machine can still hold that display (one in another container, or one
    // that lost its lock), and then the app cannot reach the server it was given. Such a start
    // is the machine's, not the app's: it is tried again on another display, from a number
    // of this run's own, and the X server's own errors go with any failure.
    ProcessResult run;
    std::string xErrors;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const std::string display = std::to_string(100 + (::getpid() * 7 + attempt * 997) % 4000);
        const fs::path errorFile = home / ("xvfb-" + display + ".txt");
        std::vector<std::string> argv{"env", "-i"};
        argv.insert(argv.end(), env.begin(), env.end());
        argv.insert(argv.end(),
                    {"timeout", "600", "xvfb-run", "-a", "-n", display, "-e", errorFile.string(),
                     "sh", "-c", script, "sh", std::string(CV_APP_BIN)});
        run = runProcess(argv);
        xErrors = fileText(errorFile);
        if (run.err.find("could not connect to display") == std::string::npos)
            break;
    }
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err << "\nX server:\n" << xErrors;
    EXPECT_EQ(run.err.find("LeakSanitizer"), std::string::npos) << run.err;

    // The receiver that the app started goes on without it; this test ends it.
    const std::string root = (home / "share" / "Cindervale").string();
    if (const pid_t receiver = processWithArguments({"serve", "--data-root", root}); receiver > 0) {
        ::kill(receiver, SIGTERM);
        EXPECT_TRUE(waitFor([&] { return processEnded(receiver); }, 30000));
    }
}
