/*
 * Tests Uninstaller inside an isolated home. The fixture points HOME, the XDG config and state
 * folders and PATH into a temp dir. It puts a fake systemctl first on PATH that records each call,
 * installs the receiver into the data root and writes a service unit. run() fills Options with a
 * receiver picked by chooseReceiver, so tests can offer a bundled one or delete the installed one.
 * Checks cover what gets removed, how problems are collected, logged and shown, and that files
 * outside the data root stay.
 */
#include "app/core/Uninstaller.h"

#include "FakeProgram.h"
#include "FakeServiceManager.h"
#include "ReceiverProcess.h"
#include "ScopedEnv.h"
#include "TempDir.h"
#include "app/core/AppTexts.h"
#include "app/core/HelperInstall.h"
#include "control/LaunchAgentFiles.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <signal.h>

using namespace cindervale;
using namespace cindervale::test;
namespace stdfs = std::filesystem;

namespace
{

// Creates the parent folders first so fixture files can land at any depth.
void write(const stdfs::path &path, const std::string &text)
{
    stdfs::create_directories(path.parent_path());
    std::ofstream(path) << text;
}

// Whole file as a string; a file that can't be opened gives an empty string because the stream
// yields nothing.
std::string read(const stdfs::path &path)
{
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sorted relative paths of every file and folder under root, to compare what remains. The
// directory iterator throws if root is missing.
std::vector<std::string> tree(const stdfs::path &root)
{
    std::vector<std::string> out;
    for (const auto &entry : stdfs::recursive_directory_iterator(root))
        out.push_back(stdfs::relative(entry.path(), root).string());
    std::sort(out.begin(), out.end());
    return out;
}

// A home of its own with a service manager that records what it is told, the receiver
// installed in the data root and its service unit written.
class Uninstall : public testing::Test
{
protected:
    // Members initialise in declaration order, so m_dir and m_root exist before the ScopedEnv
    // members that use their paths. PATH puts fakebin first so the fake systemctl is found before
    // any real one.
    Uninstall()
        : m_home("HOME", m_dir.path().string()),
          m_config("XDG_CONFIG_HOME", (m_dir / ".config").string()),
          m_state("XDG_STATE_HOME", (m_dir / ".local/state").string()),
          m_path("PATH", (m_dir / "fakebin").string() + ":" + std::getenv("PATH")),
          m_systemctl(m_dir / "fakebin", "systemctl")
    {
        // The fake reports the unit as loaded so the uninstaller treats the service as present.
        m_systemctl.set("loaded");
        // Installs the real receiver binary into the data root's bin, the program that
        // chooseReceiver finds first.
        HelperInstall::install(CV_RECEIVER_BIN, (m_root / "bin/cindervale-receiver").string());
        write(m_root / "bin/cindervale-mcp", "#!/bin/sh\n");
        // User data in a member folder, which only a wipe may remove.
        write(m_root / "p_mum/notes.txt", "kept");
        write(LaunchAgent::unitPath(), "[Service]\nExecStart=/x serve\n");
        // Files outside the data root that every test checks are left alone.
        write(m_dir / "keep.txt", "mine");
        write(m_dir / ".config/other.conf", "mine");
    }

    Uninstaller::Outcome run(bool wipe, std::optional<std::string> bundled = std::nullopt)
    {
        Uninstaller::Options options;
        options.dataRoot = m_root.string();
        options.wipe = wipe;
        // chooseReceiver takes the receiver installed in the data root, or the bundled path when
        // none is installed.
        options.receiver = Uninstaller::chooseReceiver(m_root.string(), bundled);
        options.toolTimeout = std::chrono::milliseconds(30000);
        return Uninstaller::run(options);
    }

    void expectOutsideUntouched()
    {
        EXPECT_EQ(read(m_dir / "keep.txt"), "mine");
        EXPECT_EQ(read(m_dir / ".config/other.conf"), "mine");
    }

    TempDir m_dir;
    stdfs::path m_root = m_dir / ".local/share/Cindervale";
    ScopedEnv m_home, m_config, m_state, m_path;
    FakeServiceManager m_systemctl;
};

// True when any recorded call contains the needle as a substring.
bool called(const std::vector<std::string> &calls, const std::string &needle)
{
    return std::any_of(calls.begin(), calls.end(), [&](const std::string &call) {
        return call.find(needle) != std::string::npos;
    });
}

} // namespace

TEST_F(Uninstall, WipeStopsTheServiceAndARunningReceiverAndRemovesTheDataRoot)
{
    // A live receiver started from the installed binary on a free loopback port, so the wipe has a
    // running process to stop.
    ReceiverProcess receiver((m_root / "bin/cindervale-receiver").string(), m_root,
                             {"--port", std::to_string(freeLoopbackPort())});
    const Uninstaller::Outcome outcome = run(true);
    EXPECT_TRUE(outcome.problems.empty()) << Uninstaller::logLine(outcome);

    // The unit is disabled with --now, which also stops it, and its unit file is deleted.
    EXPECT_TRUE(called(m_systemctl.calls(), "disable --now"));
    EXPECT_FALSE(stdfs::exists(LaunchAgent::unitPath()));
    // The receiver was asked to stop and did: it exits as on any SIGTERM.
    EXPECT_EQ(receiver.stop(0), 0);
    // After a wipe the data root holds only the app log with the uninstall's line.
    EXPECT_EQ(tree(m_root), std::vector<std::string>{"app.log"});
    // The app log is written after the wipe, so it survives and records wipe=true with an empty
    // problem list.
    EXPECT_NE(read(m_root / "app.log").find("卸载:wipe=true problems=[]"), std::string::npos);
    expectOutsideUntouched();
}

TEST_F(Uninstall, KeepingDataRemovesOnlyTheInstalledPrograms)
{
    // Without a wipe only bin goes; member data stays, and the result texts use the done title and
    // the kept-data body naming the data root.
    const Uninstaller::Outcome outcome = run(false);
    EXPECT_TRUE(outcome.problems.empty()) << Uninstaller::logLine(outcome);
    EXPECT_FALSE(stdfs::exists(m_root / "bin"));
    EXPECT_TRUE(stdfs::exists(m_root / "p_mum/notes.txt"));
    EXPECT_STREQ(Uninstaller::resultTitleKey(outcome), "uninstall.done.title");
    AppTexts::forceLanguage(AppLanguage::en);
    EXPECT_EQ(Uninstaller::resultBody(outcome, m_root.string()),
              AppTexts::text("uninstall.done.bodyKept", {QString::fromStdString(m_root.string())}));
    AppTexts::forceLanguage(std::nullopt);
    expectOutsideUntouched();
}

TEST_F(Uninstall, ProblemsAreCollectedAndTheRemovalStillHappens)
{
    // With bin gone and nothing bundled, no receiver can be found. That one problem is collected,
    // the run still finishes, and the title key becomes partial.
    stdfs::remove_all(m_root / "bin");
    Uninstaller::Outcome outcome = run(false);
    EXPECT_EQ(outcome.problems, std::vector<std::string>{"cindervale-receiver not found"});
    EXPECT_STREQ(Uninstaller::resultTitleKey(outcome), "uninstall.partial.title");

    // The shipped receiver is used when none is installed; its failure output is the problem.
    stdfs::create_directories(m_dir / "shipped");
    stdfs::create_directories(m_dir / "silent");
    // The fake prints a message with a quote and a backslash and exits 1; after shell escaping the
    // output holds one backslash.
    FakeProgram failing(m_dir / "shipped", "cindervale-receiver",
                        "printf '卸载失败:\"bad\\\\thing\"'; exit 1");
    outcome = run(true, failing.path());
    ASSERT_EQ(outcome.problems.size(), 1u);
    EXPECT_EQ(outcome.problems[0], "卸载失败:\"bad\\thing\"");
    // The log line wraps each problem in quotes and escapes the quotes and backslashes inside it.
    EXPECT_EQ(Uninstaller::logLine(outcome),
              "卸载:wipe=true problems=[\"卸载失败:\\\"bad\\\\thing\\\"\"]");
    // The result body ends with a blank line followed by the problem as printed, unescaped.
    EXPECT_TRUE(Uninstaller::resultBody(outcome, m_root.string())
                    .endsWith(QStringLiteral("\n\n卸载失败:\"bad\\thing\"")));
    // Even with the receiver failing, the wipe removes everything but the app log.
    EXPECT_EQ(tree(m_root), std::vector<std::string>{"app.log"});

    FakeProgram silent(m_dir / "silent", "cindervale-receiver", "exit 3");
    outcome = run(false, silent.path());
    // A failing run that prints nothing still counts as one problem, recorded as an empty string.
    EXPECT_EQ(Uninstaller::logLine(outcome), "卸载:wipe=false problems=[\"\"]");
    expectOutsideUntouched();
}

TEST_F(Uninstall, AReceiverThatHangsIsKilledAfterTheTimeOut)
{
    stdfs::create_directories(m_dir / "hang");
    // sleep 30 outlasts the 300 ms time-out, so the tool is killed and reported as not finishing,
    // while the programs are still removed.
    FakeProgram hanging(m_dir / "hang", "cindervale-receiver", "sleep 30");
    Uninstaller::Options options;
    options.dataRoot = m_root.string();
    options.receiver = hanging.path();
    options.toolTimeout = std::chrono::milliseconds(300);
    const Uninstaller::Outcome outcome = Uninstaller::run(options);
    ASSERT_EQ(outcome.problems.size(), 1u);
    EXPECT_NE(outcome.problems[0].find("did not finish"), std::string::npos);
    EXPECT_FALSE(stdfs::exists(m_root / "bin"));
}

TEST(UninstallTool, StatusAndOutput)
{
    TempDir dir;
    FakeProgram both(dir.path(), "both", "echo out; echo err >&2; exit 2");
    // runTool passes the given arguments and returns the exit status together with stdout and
    // stderr in one output.
    const auto result = Uninstaller::runTool(both.path(), {"uninstall"}, std::chrono::seconds(30));
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "out\nerr\n");
    EXPECT_EQ(both.args(), std::vector<std::string>{"uninstall"});
    // A program that can't be started reports status -1.
    EXPECT_EQ(Uninstaller::runTool((dir / "none").string(), {}, std::chrono::seconds(1)).status,
              -1);
}
