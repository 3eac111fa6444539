/*
 * Tests Host's name, address and file-opening helpers, partly against the running Linux machine.
 * Other checks go through HostSources, which points each helper at programs and files the test
 * creates: FakeProgram scripts that record their arguments, and a temporary machine-info file.
 * DisplayNameCache is driven by a fake reader and clock to show when a background reread starts.
 */
#include "platform/Host.h"

#include "FakeProgram.h"
#include "TempDir.h"

#include <arpa/inet.h>
#include <atomic>
#include <fstream>
#include <future>
#include <gtest/gtest.h>
#include <thread>

using namespace cindervale;

TEST(Host, ShortHostNameStopsAtTheFirstDot)
{
    EXPECT_EQ(Host::shortHostName("Family-Mac.local"), "Family-Mac");
    EXPECT_EQ(Host::shortHostName("box"), "box");
    EXPECT_EQ(Host::shortHostName("a.b.c"), "a");
}

TEST(Host, HostNameIsTheKernelsAndTheShortOneItsFirstLabel)
{
    // The kernel's own record of the name, read another way than the function does.
    std::string kernel;
    // Reads /proc, so the test needs a Linux kernel; for a name without a dot, find gives npos and
    // substr returns the whole name.
    std::getline(std::ifstream("/proc/sys/kernel/hostname"), kernel);
    ASSERT_FALSE(kernel.empty());
    EXPECT_EQ(Host::hostName(), kernel);
    EXPECT_EQ(Host::shortHostName(), kernel.substr(0, kernel.find('.')));
}

TEST(Host, PrettyHostNameFromMachineInfo)
{
    struct Case
    {
        std::string text;
        std::optional<std::string> name;
    };
    // Double quotes with backslash escapes, single quotes and bare values are unwrapped; an empty
    // value, a commented-out line or an empty file gives nothing.
    const std::vector<Case> cases = {
        {"PRETTY_HOSTNAME=\"Lennart's Laptop\"\nCHASSIS=laptop\n", "Lennart's Laptop"},
        {"PRETTY_HOSTNAME='家里的电脑'", "家里的电脑"},
        {"PRETTY_HOSTNAME=Plain", "Plain"},
        {"PRETTY_HOSTNAME=\"say \\\"hi\\\"\"", "say \"hi\""},
        {"PRETTY_HOSTNAME=\"\"", std::nullopt},
        {"# PRETTY_HOSTNAME=x\nCHASSIS=desktop", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(Host::prettyHostName(c.text), c.name);
    }
}

TEST(Host, DisplayNameSources)
{
    test::TempDir dir;
    test::FakeProgram scutil(dir.path(), "scutil", "printf '  Family Mac \\n'");
    test::FakeProgram emptyScutil(dir.path(), "scutil-empty", "exit 1");
    test::FakeProgram hostnamectl(dir.path(), "hostnamectl", "echo 'Pretty Box'");
    auto info = dir / "machine-info";
    std::ofstream(info) << "PRETTY_HOSTNAME=\"Kitchen PC\"\n";
    const auto missing = (dir / "missing").string();

    // Sources are tried in order: scutil's ComputerName trimmed, then the machine-info file, then
    // hostnamectl --pretty, then the kernel host name.
    HostSources s{scutil.path(), hostnamectl.path(), info, missing, missing};
    EXPECT_EQ(Host::displayName(s), "Family Mac");
    EXPECT_EQ(scutil.args(), (std::vector<std::string>{"--get", "ComputerName"}));

    s.scutil = emptyScutil.path();
    EXPECT_EQ(Host::displayName(s), "Kitchen PC");
    s.scutil = missing;
    EXPECT_EQ(Host::displayName(s), "Kitchen PC");
    // hostnamectl is never started while machine-info gives a name.
    EXPECT_FALSE(hostnamectl.ran());

    s.machineInfo = dir / "no-machine-info";
    EXPECT_EQ(Host::displayName(s), "Pretty Box");
    EXPECT_EQ(hostnamectl.args(), (std::vector<std::string>{"--pretty"}));

    s.hostnamectl = missing;
    EXPECT_EQ(Host::displayName(s), Host::hostName());
}

TEST(Host, LanAddressIsDottedIPv4)
{
    const std::string ip = Host::lanIP();
    in_addr a{};
    EXPECT_EQ(::inet_pton(AF_INET, ip.c_str(), &a), 1) << ip;
}

TEST(Host, InterfaceFallbackSkipsLoopbackDownAndLinkLocal)
{
    using I = Host::InterfaceAddress;
    EXPECT_EQ(Host::pickInterfaceAddress({}), std::nullopt);
    // Fields are name, up, loopback and address. lo is loopback, eth0 is down and eth1's 169.254
    // address is link-local, which leaves wlan0.
    EXPECT_EQ(Host::pickInterfaceAddress(
                  {I{"lo", true, true, "127.0.0.1"}, I{"eth0", false, false, "10.0.0.2"},
                   I{"eth1", true, false, "169.254.3.4"}, I{"wlan0", true, false, "192.168.1.20"}}),
              "192.168.1.20");
}

TEST(Host, AccountHasAName)
{
    EXPECT_FALSE(Host::accountFullName().empty());
}

TEST(Host, OpenFileFallsBackToXdgOpen)
{
    test::TempDir dir;
    test::FakeProgram xdg(dir.path(), "xdg-open", "");
    HostSources s;
    s.open = (dir / "missing-open").string();
    s.xdgOpen = xdg.path();
    ASSERT_TRUE(Host::openFile("/data/pair.png", s));
    // The opener may still be running when openFile returns, so its arguments are polled for up to
    // 250 × 20 ms = 5 s.
    for (int i = 0; i < 250 && xdg.args().empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(xdg.args(), (std::vector<std::string>{"/data/pair.png"}));
    s.xdgOpen = (dir / "missing-xdg").string();
    // With neither opener present, openFile reports failure.
    EXPECT_FALSE(Host::openFile("/data/pair.png", s));
}

// A reading that takes long (a child process) is made once, then again only in the background:
// callers meanwhile get the last reading without waiting for it.
TEST(Host, TheDisplayNameIsReadAgainInTheBackgroundOnceItIsOld)
{
    std::atomic<double> now{1000};
    std::atomic<int> reads{0};
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    // Takes a reader, a clock in seconds and a maximum age of 30.
    DisplayNameCache cache(
        [&] {
            if (reads++ == 0)
                return std::string("Old Name");
            opened.wait(); // a reading that hangs until the test lets it go
            return std::string("New Name");
        },
        [&] { return now.load(); }, 30);
    // Constructing the cache makes the first reading at once.
    EXPECT_EQ(reads, 1);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(cache.get(), "Old Name");
    // At 29.9 s after the first reading, the value still counts as fresh.
    now = 1029.9;
    EXPECT_EQ(cache.get(), "Old Name");
    EXPECT_EQ(reads, 1);

    // Old now: the caller that finds it so, and every caller while the reading hangs, get the
    // last reading at once, and only one reading starts.
    now = 1030;
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(cache.get(), "Old Name");
    // Polls for up to 5 s for the background reading to begin.
    for (int i = 0; i < 500 && reads < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(reads, 2);
    // 1059 − 1030 = 29 s, under 30, so no third reading starts.
    now = 1059; // not yet old again counting from when the reading was asked for
    EXPECT_EQ(cache.get(), "Old Name");
    gate.set_value();
    std::string name;
    // Once the hanging reading returns, callers soon see the new name without any further reading.
    for (int i = 0; i < 500 && (name = cache.get()) != "New Name"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(name, "New Name");
    EXPECT_EQ(reads, 2);
}
