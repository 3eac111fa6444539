/*
 * Tests how ReceiverLink starts up against a fake receiver, a fake receiver program and a manual
 * clock. The fixture points the link at the program and a service unit path in a temporary
 * directory. Each test touches switch files to choose how the program behaves, calls start() and
 * waits for one startupFinished. It then checks the link's log lines, the program's recorded
 * calls, the fake's request counts and the clock's pending timers.
 */
#include "FakeProgram.h"
#include "FakeReceiver.h"
#include "ManualLinkClock.h"
#include "QtWait.h"
#include "TempDir.h"
#include "app/core/HelperInstall.h"
#include "app/core/ReceiverLink.h"
#include "control/LaunchAgentFiles.h"

#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <stdexcept>

using namespace cindervale;
using namespace cindervale::test;
using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

namespace
{

// A file that cannot be opened gives an empty string, so calls() then returns no lines.
std::string readAll(const fs::path &path)
{
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

void touch(const fs::path &path)
{
    // Creates or empties the file; the script and gate() only test whether it exists.
    std::ofstream(path) << "";
}

// The link's start-up against a fake receiver and a fake receiver program. The program writes
// each run's arguments to "calls" and does what the switch files beside it say; the fake
// receiver answers "ping" and "status" only once something "serves".
class LinkStartup : public testing::Test
{
protected:
    // The script's install branch can hang for 30 s, succeed and start serving, or print an error
    // line and exit 1. That printed line, newline included, is what the failing-install test
    // expects in the log.
    LinkStartup()
        : m_program(m_dir.path(), HelperInstall::receiverName,
                    "d='" + m_dir.path().string() + "'\n" + R"(echo "$*" >> "$d/calls"
case "$1" in
install)
    [ -f "$d/install-hangs" ] && sleep 30
    [ -f "$d/install-works" ] && { touch "$d/serving"; exit 0; }
    echo "没有 systemd 用户实例"; exit 1;;
serve)
    [ -f "$d/serve-works" ] && touch "$d/serving";;
esac)")
    {
        // Both handlers run gate() first, so until "serving" exists every ping and status throws,
        // and the link's error text becomes "not serving".
        m_fake.on("ping", [this](const json &) {
            gate();
            return json::object();
        });
        m_fake.on("status", [this](const json &) {
            gate();
            return m_fake.status();
        });
        m_link.setBundledReceiver(m_program.path());
        m_link.setServiceUnitPath(unitPath().string());
        m_link.setLog([this](const std::string &line) { m_log.push_back(line); });
        m_link.setClock(m_clock.clock());
        // Forty pings at 2 ms after a serve: the never-answering test counts 1 + 40 = 41 pings.
        m_link.setPingSchedule(40, 2ms);
        m_link.setResubscribePauses(20ms, 100ms);
        // Counts startupFinished emissions; the second-start test checks that a repeated start()
        // does not emit again.
        QObject::connect(&m_link, &ReceiverLink::startupFinished, [this] { ++m_finished; });
    }

    void gate() const
    {
        if (!fs::exists(m_dir / "serving"))
            throw std::runtime_error("not serving");
    }
    fs::path unitPath() const { return m_dir / "receiver.service"; }
    fs::path installed() const
    {
        // The path inside the data root where the link is expected to keep its installed copy.
        return HelperInstall::installedPath(HelperInstall::receiverName, m_root.string());
    }
    // The service unit starting `program`.
    void writeUnit(const std::string &program) const
    {
        // The unit names `program` as what the service starts; tests vary it to make the link's
        // "points to the copy" check pass or fail.
        std::ofstream(unitPath()) << LaunchAgent::systemdUnit(program, m_root.string(),
                                                              (m_dir / "service.log").string());
    }
    std::vector<std::string> calls() const
    {
        std::vector<std::string> lines;
        std::istringstream in(readAll(m_dir / "calls"));
        // One line per run of the program, holding that run's arguments.
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The copy in the data root is the shipped program, and the service unit starts it.
    void installCurrent() const
    {
        fs::create_directories(installed().parent_path());
        // Gives the installed copy the shipped program's exact contents, so the link finds nothing
        // to replace.
        HelperInstall::install(m_program.path(), installed());
        writeUnit(installed());
    }
    void startAndFinish()
    {
        m_link.start();
        // A fatal failure here ends only this helper, so the calling test keeps running after it.
        ASSERT_TRUE(waitFor([&] { return m_finished == 1; }));
    }

    // Declared first because m_root, m_program and m_fake are all built from it, and members are
    // built in declaration order.
    TempDir m_dir;
    fs::path m_root = m_dir / "root";
    FakeProgram m_program;
    FakeReceiver m_fake{m_root};
    ManualLinkClock m_clock;
    std::vector<std::string> m_log;
    int m_finished = 0;
    // Declared last, so it is destroyed first, before the fake receiver and clock it talks to.
    ReceiverLink m_link{m_root.string(), nullptr};
};

} // namespace

TEST_F(LinkStartup, ABusyReceiverIsLeftAloneAndItsUpgradeWaits)
{
    // Already serving, so the first ping answers and no install or serve is tried.
    touch(m_dir / "serving");
    m_fake.setBusy(true);
    startAndFinish();
    EXPECT_EQ(m_log, std::vector<std::string>{"接收服务正忙,升级推迟到下次启动"});
    EXPECT_FALSE(fs::exists(installed()));
    EXPECT_FALSE(m_program.ran());
    EXPECT_EQ(m_fake.count("ping"), 1u);
    EXPECT_EQ(m_fake.count("status"), 1u);
    EXPECT_TRUE(m_link.serviceRunning());
}

TEST_F(LinkStartup, TheCurrentCopyRunByTheServiceTakesOnePingAndOneRefresh)
{
    // Serving, with the current copy installed and started by the unit, so the link should only
    // ping once and refresh once.
    touch(m_dir / "serving");
    installCurrent();
    startAndFinish();
    EXPECT_TRUE(m_log.empty());
    EXPECT_FALSE(m_program.ran());
    EXPECT_EQ(m_fake.count("ping"), 1u);
    EXPECT_EQ(m_fake.count("status"), 1u);
}

TEST_F(LinkStartup, AReplacedCopyOrAServiceElsewhereRunsInstall)
{
    struct Case
    {
        bool sameCopy;
        bool unitPointsToBin;
        std::string line;
    };
    // The first case has an older copy with the unit pointing at it. The second has the same copy
    // but a unit that starts a program elsewhere.
    const Case cases[] = {
        {false, true, "接收服务换新:replaced=true launchdPointsToBin=true"},
        {true, false, "接收服务换新:replaced=false launchdPointsToBin=false"},
    };
    // Set once for both cases: each install then touches "serving", so the fake answers
    // afterwards.
    touch(m_dir / "install-works");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        TempDir other;
        const fs::path root = other / "root";
        // Each case uses its own data root, fake receiver and link, but shares the fixture's
        // program, unit path and clock.
        FakeReceiver fake(root);
        fs::create_directories(root / "bin");
        const fs::path copy = root / "bin" / HelperInstall::receiverName;
        if (c.sameCopy)
            HelperInstall::install(m_program.path(), copy);
        else
            std::ofstream(copy) << "#!/bin/sh\necho an older receiver\n";
        writeUnit(c.unitPointsToBin ? copy.string() : "/usr/local/bin/cindervale-receiver");
        // Cleared so that calls() shows only this case's runs.
        fs::remove(m_dir / "calls");
        std::vector<std::string> log;
        int finished = 0;
        ReceiverLink link(root.string(), nullptr);
        link.setBundledReceiver(m_program.path());
        link.setServiceUnitPath(unitPath().string());
        link.setLog([&](const std::string &line) { log.push_back(line); });
        link.setClock(m_clock.clock());
        QObject::connect(&link, &ReceiverLink::startupFinished, [&] { ++finished; });
        link.start();
        ASSERT_TRUE(waitFor([&] { return finished == 1; }));

        EXPECT_EQ(log, std::vector<std::string>{c.line});
        EXPECT_EQ(calls(), std::vector<std::string>{"install --data-root " + root.string()});
        // The fake install only records its call and touches "serving", so a matching hash means
        // the copy was replaced before install ran.
        EXPECT_EQ(HelperInstall::sha256(copy), HelperInstall::sha256(m_program.path()));
        // One refresh before the decision, one once the receiver answers, one at the end.
        EXPECT_EQ(fake.count("status"), 3u);
        EXPECT_TRUE(link.serviceRunning());
    }
}

TEST_F(LinkStartup, NothingAnsweringInstallsThenServesWhenInstallFails)
{
    // Nothing serves and install-works is absent, so install fails. Serve then creates "serving".
    touch(m_dir / "serve-works");
    startAndFinish();
    // The copy in the data root is the program that runs, install first even so.
    EXPECT_TRUE(fs::exists(installed()));
    // Serve is the last run, and it is given the data root.
    EXPECT_EQ(m_program.args(), (std::vector<std::string>{"serve", "--data-root", m_root}));
    EXPECT_EQ(calls(), (std::vector<std::string>{"install --data-root " + m_root.string(),
                                                 "serve --data-root " + m_root.string()}));
    // the install's output as it printed it, its line end included
    EXPECT_EQ(m_log,
              std::vector<std::string>{"install 没成功,改为直接启动:没有 systemd 用户实例\n"});
    EXPECT_TRUE(m_link.serviceRunning());
    EXPECT_FALSE(m_link.error());
}

TEST_F(LinkStartup, AServeThatNeverAnswersGivesUpAfterFortyPings)
{
    // No switch files at all: install fails and serve never starts serving, so every ping fails.
    startAndFinish();
    // One ping to see whether anything answers, none after the failed install, then forty.
    EXPECT_EQ(m_fake.count("ping"), 41u);
    EXPECT_EQ(calls().size(), 2u);
    EXPECT_EQ(m_log.back(), "接收服务启动失败:接收服务起来了但控制通道连不上");
    // The last refresh fails too, and its text is the one kept.
    EXPECT_FALSE(m_link.serviceRunning());
    EXPECT_EQ(m_link.error(), QStringLiteral("not serving"));

    // The outer optional records whether the callback ran; the inner one is empty on success or
    // holds the failure text.
    std::optional<std::optional<QString>> result;
    m_link.startReceiver(false, nullptr, [&](std::optional<QString> failure) { result = failure; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, QStringLiteral("接收服务起来了但控制通道连不上"));
    EXPECT_EQ(m_link.error(), QStringLiteral("接收服务起来了但控制通道连不上"));
}

TEST_F(LinkStartup, AnInstallThatHangsIsStoppedAndServeFollows)
{
    touch(m_dir / "install-hangs");
    touch(m_dir / "serve-works");
    // The script would sleep 30 s, so the link must stop it after 300 ms and fall back to serve.
    m_link.setInstallTimeout(300ms);
    startAndFinish();
    ASSERT_FALSE(m_log.empty());
    EXPECT_EQ(m_log.front(), "install 没成功,改为直接启动:install 超过 300 毫秒没有结束");
    EXPECT_TRUE(m_link.serviceRunning());
}

TEST_F(LinkStartup, WithoutAnyReceiverProgramNothingIsLaunched)
{
    // With no shipped program, startReceiver fails at once without launching anything.
    m_link.setBundledReceiver(std::nullopt);
    std::optional<std::optional<QString>> result;
    m_link.startReceiver(true, nullptr, [&](std::optional<QString> failure) { result = failure; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, QStringLiteral("找不到随 app 分发的接收服务可执行文件"));

    startAndFinish();
    EXPECT_EQ(m_log.front(), "接收服务装到固定路径失败:找不到随 app 分发的接收服务可执行文件");
    // The later status refresh still fails at gate(), and its text replaces the start failure.
    EXPECT_EQ(m_link.error(), QStringLiteral("not serving"));
}

TEST_F(LinkStartup, AFailingInstallWithoutOutputGivesItsExitStatus)
{
    fs::create_directories(m_dir / "quiet");
    // A program that prints nothing and exits 4, so the failure text can only come from the exit
    // status.
    test::FakeProgram silent(m_dir / "quiet", HelperInstall::receiverName, "exit 4");
    m_link.setBundledReceiver(silent.path());
    std::optional<std::optional<QString>> result;
    m_link.startReceiver(true, nullptr, [&](std::optional<QString> failure) { result = failure; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    EXPECT_EQ(*result, QStringLiteral("退出码 4"));
}

TEST_F(LinkStartup, ASecondStartSendsOneStatusAndNothingElse)
{
    touch(m_dir / "serving");
    installCurrent();
    startAndFinish();
    ASSERT_TRUE(waitFor([&] { return m_fake.subscribers() == 1; }));
    // Pending timers after the first start: the poll timer. The second start must not add another
    // one.
    const auto timers = m_clock.pending().size();
    m_fake.clearRequests();

    m_link.start();
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.trash") == 1; }));
    // A plain 100 ms wait with a condition that is never true, so late requests from the second
    // start would still be counted.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(m_fake.count("status"), 1u);
    EXPECT_EQ(m_fake.count("ping"), 0u);
    EXPECT_EQ(m_fake.count("events"), 0u);
    EXPECT_EQ(m_fake.subscribers(), 1);
    EXPECT_EQ(m_clock.pending().size(), timers); // no second poll
    EXPECT_FALSE(m_program.ran());
    EXPECT_EQ(m_finished, 1);
}

TEST_F(LinkStartup, StatusIsPolledEveryThirtySecondsAfterTheLastRefreshEnded)
{
    touch(m_dir / "serving");
    installCurrent();
    startAndFinish();
    m_fake.clearRequests();
    const double started = m_clock.now();
    // Right after start-up exactly one poll is pending, 30 s after the current clock time.
    ASSERT_EQ(m_clock.pending(), std::vector<double>{started + 30});
    m_clock.advance(29.9);
    EXPECT_EQ(m_fake.count("status"), 0u);
    // This reaches started + 30 and fires the poll.
    m_clock.advance(0.1);
    // The next cycle's pause starts once this refresh has ended.
    EXPECT_TRUE(m_clock.pending().empty());
    ASSERT_TRUE(waitFor([&] { return !m_clock.pending().empty(); }));
    EXPECT_EQ(m_fake.count("status"), 1u);
    // The clock did not move during the refresh, so the next poll is at started + 30 + 30 =
    // started + 60.
    EXPECT_EQ(m_clock.pending(), std::vector<double>{started + 60});
}

TEST_F(LinkStartup, StoppedBackgroundWorkNeitherPollsNorFollowsEvents)
{
    touch(m_dir / "serving");
    installCurrent();
    startAndFinish();
    ASSERT_TRUE(waitFor([&] { return m_fake.subscribers() == 1; }));
    m_link.stopBackgroundWork();
    ASSERT_TRUE(waitFor([&] { return m_fake.subscribers() == 0; }));
    m_fake.clearRequests();
    // 120 s would have fired four 30 s polls if polling were still running.
    m_clock.advance(120);
    waitFor([] { return false; }, 100);
    EXPECT_EQ(m_fake.count("status"), 0u);
    EXPECT_EQ(m_fake.count("events"), 0u);
    EXPECT_TRUE(m_link.backgroundStopped());
}
