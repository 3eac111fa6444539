/*
 * Tests the uninstall flow and the helper that reveals a path in a file manager. For the helper,
 * PrivateBus starts a D-Bus session daemon of its own so that no file manager answers, and the
 * test checks that FileOpener was asked for the folder by the time the done callback runs. The
 * flow tests replace the flow's hooks with lambdas that record each step in order. Dialogs are
 * answered by object name through DialogAnswer, or with a key pressed after a click behind the
 * dialog. The fixture forces English texts before each test and clears the forced language
 * afterwards.
 */
#include "app/window/UninstallFlow.h"

#include "ClickBehind.h"
#include "DialogAnswer.h"
#include "FileOpener.h"
#include "Subprocess.h"
#include "ViewFixture.h"
#include "app/core/AppTexts.h"
#include "app/kit/FileManager.h"

#include <QDBusConnection>
#include <QTimer>
#include <csignal>
#include <filesystem>
#include <fstream>

using namespace cindervale;
using namespace cindervale::test;
namespace fs = std::filesystem;

namespace
{

// A session bus of the test's own, with nobody on it who shows files.
class PrivateBus
{
public:
    PrivateBus()
    {
        // With --print-address=1 and --print-pid=1 the daemon writes its address and then its pid
        // to stdout, one per line. With --fork the call returns while the daemon keeps running, so
        // the destructor must kill it.
        const ProcessResult started =
            runProcess({"dbus-daemon", "--session", "--fork", "--nopidfile", "--print-address=1",
                        "--print-pid=1"});
        const auto lines = QString::fromStdString(started.out).split(QLatin1Char('\n'));
        // On a failed start or short output, m_connection stays null and m_pid stays -1, so
        // connected() is false, the test skips, and the destructor kills nothing.
        if (started.exitCode != 0 || lines.size() < 2)
            return;
        m_pid = lines[1].toInt();
        // The connection gets a fixed name so the destructor can disconnect it by that same name.
        m_connection = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(lines[0], QStringLiteral("cv-test-bus")));
    }
    ~PrivateBus()
    {
        // The connection object is dropped before disconnecting and before the daemon is killed,
        // so no handle is left pointing at a bus that is gone.
        m_connection.reset();
        QDBusConnection::disconnectFromBus(QStringLiteral("cv-test-bus"));
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
    }
    bool connected() const { return m_connection && m_connection->isConnected(); }
    // This dereferences m_connection, so it may only be called when connected() is true.
    const QDBusConnection &connection() const { return *m_connection; }

private:
    int m_pid = -1;
    std::unique_ptr<QDBusConnection> m_connection;
};

} // namespace

TEST(UninstallReveal, WithoutAFileManagerTheFolderOpensBeforeItIsDone)
{
    PrivateBus bus;
    if (!bus.connected())
        GTEST_SKIP() << "no dbus-daemon to start a session bus of the test's own";
    FileOpener opener;
    bool done = false;
    // Reveal gets the path of a file, and done records whether exactly one open had already
    // happened when reveal reported it was finished.
    revealInFileManager(
        QStringLiteral("/opt/Cindervale/bin/Cindervale"), [&] { done = opener.opened.size() == 1; },
        bus.connection());
    ASSERT_TRUE(waitFor([&] { return done; }, 10000));
    // The folder that holds the file is opened, not the file itself.
    EXPECT_EQ(opener.opened[0], QUrl::fromLocalFile(QStringLiteral("/opt/Cindervale/bin")));
}

class UninstallFlowTest : public ViewFixture
{
protected:
    void SetUp() override { AppTexts::forceLanguage(AppLanguage::en); }
    void TearDown() override { AppTexts::forceLanguage(std::nullopt); }
};

TEST_F(UninstallFlowTest, ShowTheAppIsDoneBeforeTheAppQuits)
{
    const fs::path root = m_dir / "root";
    fs::create_directories(root / "bin");
    // This puts a file inside bin, so removing the folder has contents to delete.
    std::ofstream(root / "bin" / "cindervale-mcp") << "#!/bin/sh\n";
    std::vector<std::string> steps;
    UninstallFlow::Hooks hooks;
    hooks.stopLink = [&] { steps.push_back("stop"); };
    hooks.quit = [&] { steps.push_back("quit"); };
    // A file manager that takes its time to answer.
    hooks.revealApp = [&](std::function<void()> done) {
        steps.push_back("reveal asked");
        // The 300 ms delay shows that quit waits for done rather than coming straight after the
        // reveal is asked.
        QTimer::singleShot(300, [&steps, done] {
            steps.push_back("revealed");
            done();
        });
    };
    UninstallFlow flow(m_link, root.string(), std::move(hooks));
    DialogAnswer confirm(QStringLiteral("uninstall.confirmDialog"),
                         QStringLiteral("uninstall.confirm"));
    DialogAnswer reveal(QStringLiteral("uninstall.resultDialog"),
                        QStringLiteral("uninstall.revealApp"));
    // The flow runs with no parent window, and the two DialogAnswer objects pick uninstall.confirm
    // in the confirm dialog and uninstall.revealApp in the result dialog.
    ASSERT_TRUE(flow.run(nullptr));
    ASSERT_TRUE(waitFor([&] { return !steps.empty() && steps.back() == "quit"; }, 30000));
    // stopLink comes before anything is revealed, and quit comes only after the delayed done.
    EXPECT_EQ(steps, (std::vector<std::string>{"stop", "reveal asked", "revealed", "quit"}));
    EXPECT_FALSE(fs::exists(root / "bin"));
    EXPECT_TRUE(fs::exists(root)); // only "bin" goes without the box ticked
}

// Return cancels as Escape does, after a click on the window behind the question too.
TEST_F(UninstallFlowTest, AKeyAfterAClickBehindTheQuestionCancels)
{
    const fs::path root = m_dir / "root";
    fs::create_directories(root / "bin");
    MainWindow &w = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    // Each key gets a fresh flow and hooks, and bin is still there for the second pass because
    // neither key confirms.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        bool stopped = false;
        UninstallFlow::Hooks hooks;
        hooks.stopLink = [&] { stopped = true; };
        UninstallFlow flow(m_link, root.string(), std::move(hooks));
        PressAfterClickBehind press(w, QStringLiteral("uninstall.confirmDialog"), key);
        // run returns false when the question is cancelled; stopped staying false and bin still
        // existing show that nothing was uninstalled.
        EXPECT_FALSE(flow.run(&w));
        EXPECT_EQ(press.pressed(), 1);
        EXPECT_FALSE(press.stuck());
        EXPECT_FALSE(stopped);
        EXPECT_TRUE(fs::exists(root / "bin"));
    }
}
