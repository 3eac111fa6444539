/*
 * Tests the dialogs that ask the desktop user either for a new member's name or for the member a
 * requesting phone belongs to. Each test installs fake osascript or zenity scripts and checks both
 * the outcome read from the fake's output and the exact arguments it received. Every test builds a
 * Dialogs helper, installs at most one fake per helper, then calls askName, choosePerson or
 * cleaned. The fakes show that names sent by a phone reach a dialog only as separate arguments,
 * shortened and stripped of quotes and backslashes. Non-zero exits, blank output, unknown answers
 * and time-outs all come back as cancelled.
 */
#include "receiver/Interaction.h"

#include "FakeProgram.h"
#include "TempDir.h"

#include <gtest/gtest.h>

using namespace cindervale;
using namespace std::chrono_literals;
using Interaction::Outcome;

namespace
{

// Owns a temporary folder for fake programs and the DialogTools handed to each call; installing a
// fake points the matching tool path at it.
struct Dialogs
{
    test::TempDir dir;
    DialogTools tools;

    // Both program paths start at a file that never exists and display starts false, so with no
    // fake installed every call reports noDialog; 120s is the give-up time that later shows up as
    // 'giving up after 120' and '--timeout=120'.
    Dialogs() { tools = {(dir / "none").string(), (dir / "none").string(), false, 120s}; }

    // The caller keeps the returned fake to read its args() and ran() after the call.
    test::FakeProgram osascript(const std::string &body)
    {
        test::FakeProgram p(dir.path(), "osascript", body);
        tools.osascript = p.path();
        return p;
    }
    test::FakeProgram zenity(const std::string &body)
    {
        test::FakeProgram p(dir.path(), "zenity", body);
        tools.zenity = p.path();
        // zenity is only used when a display is flagged, so installing it also turns that flag on.
        tools.display = true;
        return p;
    }
};

} // namespace

TEST(Interaction, CleanedDropsQuotesAndBackslashesAndKeepsSixtyCharacters)
{
    EXPECT_EQ(Interaction::cleaned("Tom\"s \\iPhone"), "Toms iPhone");
    // 70 ASCII characters are cut to the first 60.
    EXPECT_EQ(Interaction::cleaned(std::string(70, 'x')), std::string(60, 'x'));
    // characters, not bytes: 70 Chinese characters, and flags of two code points each
    std::string han;
    for (int i = 0; i < 70; ++i)
        han += "妈";
    // Each of these characters is three bytes in UTF-8, so 60 characters are the first 180 bytes.
    EXPECT_EQ(Interaction::cleaned(han), han.substr(0, 60 * 3));
    std::string flags;
    for (int i = 0; i < 61; ++i)
        flags += "🇨🇳";
    // Each flag is two regional-indicator code points of four bytes, 8 bytes in all, and counts as
    // one character: 61 flags keep 60, that is 480 bytes, rather than 30 flags for 60 code points.
    EXPECT_EQ(Interaction::cleaned(flags), flags.substr(0, 60 * 8));
}

TEST(Interaction, NoDialogWithoutAProgramOrADisplay)
{
    Dialogs d;
    EXPECT_EQ(Interaction::askName("iPhone", d.tools).outcome, Outcome::noDialog);
    EXPECT_EQ(Interaction::choosePerson("iPhone", {"a", "b"}, d.tools).outcome, Outcome::noDialog);
    auto zenity = d.zenity("echo 0");
    d.tools.display = false; // zenity present, but nowhere to show it
    EXPECT_EQ(Interaction::askName("iPhone", d.tools).outcome, Outcome::noDialog);
    // ran() false shows the missing display is checked before zenity is ever started.
    EXPECT_FALSE(zenity.ran());
}

TEST(Interaction, NameDialogThroughOsascriptPassesTextsAsArguments)
{
    Dialogs d;
    // The fake answers with spaces around the name and a trailing newline; the answer comes back
    // trimmed.
    auto osa = d.osascript("printf '  妈妈 \\n'");
    auto answer =
        Interaction::askName("\"Mom's\" iPhone\\\" & do shell script \"rm -rf ~", d.tools);
    EXPECT_EQ(answer.outcome, Outcome::answered);
    EXPECT_EQ(answer.name, "妈妈");
    auto args = osa.args();
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[0], "-e");
    EXPECT_NE(args[1].find("giving up after 120"), std::string::npos);
    EXPECT_EQ(args[1].find("Mom"), std::string::npos); // nothing of the name is in the script
    EXPECT_EQ(args[2], "cindervale");
    EXPECT_EQ(args[3], "Mom's iPhone & do shell script rm -rf ~");
}

TEST(Interaction, NameDialogCancelledAnswers)
{
    // Each body counts as cancelled: the literal CANCEL, blank output, no output at all, and a
    // byte that is not valid UTF-8.
    for (const char *body : {"echo CANCEL", "printf '   \\n'", "true", "printf '\\377'"}) {
        SCOPED_TRACE(body);
        Dialogs d;
        auto osa = d.osascript(body);
        EXPECT_EQ(Interaction::askName("iPhone", d.tools).outcome, Outcome::cancelled);
    }
}

TEST(Interaction, NameDialogThroughZenity)
{
    Dialogs d;
    auto zen = d.zenity("echo 'Grandpa'");
    auto answer = Interaction::askName("my_phone", d.tools);
    EXPECT_EQ(answer.outcome, Outcome::answered);
    EXPECT_EQ(answer.name, "Grandpa");
    // The device name is wrapped in corner brackets with its underscore doubled in --text, and the
    // give-up time becomes --timeout.
    EXPECT_EQ(zen.args(),
              (std::vector<std::string>{"--entry", "--title=Cindervale 添加家人",
                                        "--text=「my__phone」 要作为新成员加入。这位家人叫什么?",
                                        "--timeout=120"}));

    Dialogs timedOut;
    // A non-zero exit wins over printed text: status 5 with 'typed' on stdout is still cancelled.
    auto late = timedOut.zenity("echo typed; exit 5");
    EXPECT_EQ(Interaction::askName("x", timedOut.tools).outcome, Outcome::cancelled);
}

TEST(Interaction, ChoiceThroughOsascriptAnswersTheIndex)
{
    Dialogs d;
    auto osa = d.osascript("echo 'ab'");
    // the member whose name lost its backslash in the list is still found
    auto answer = Interaction::choosePerson("iPhone", {"爸爸", "a\\b", "妈妈"}, d.tools);
    EXPECT_EQ(answer.outcome, Outcome::answered);
    // The fake prints 'ab', which matches the second member only after cleaning, and the index
    // returned refers to the original list.
    EXPECT_EQ(answer.index, 1u);
    auto args = osa.args();
    // Seven arguments: -e, the script, the title, the device name and the three cleaned names.
    ASSERT_EQ(args.size(), 7u);
    EXPECT_EQ(args[0], "-e");
    EXPECT_EQ(args[2], "cindervale");
    EXPECT_EQ((std::vector<std::string>(args.begin() + 3, args.end())),
              (std::vector<std::string>{"iPhone", "爸爸", "ab", "妈妈"}));

    Dialogs other;
    auto unknown = other.osascript("echo 'nobody'");
    // An answer that matches no listed name is treated as cancelled.
    EXPECT_EQ(Interaction::choosePerson("iPhone", {"a", "b"}, other.tools).outcome,
              Outcome::cancelled);
}

TEST(Interaction, ChoiceThroughZenityUsesAHiddenIndexColumn)
{
    Dialogs d;
    auto zen = d.zenity("echo 1");
    // The device name contains markup, which must reach zenity as entities in --text.
    auto answer = Interaction::choosePerson("<b>Tom & Co</b>", {"-x", "妈妈"}, d.tools);
    EXPECT_EQ(answer.outcome, Outcome::answered);
    EXPECT_EQ(answer.index, 1u);
    auto args = zen.args();
    ASSERT_GE(args.size(), 4u);
    EXPECT_EQ(args[2], "--text=「&lt;b&gt;Tom &amp; Co&lt;/b&gt;」 "
                       "请求同步健康数据。这些数据会存到这台电脑上,能打开这台电脑的人都能看到。"
                       "选择归属人:");
    // Rows are index/name pairs after a '--' that ends option parsing, so the member named -x is
    // not read as an option; zenity printing 1 selects the second row.
    EXPECT_EQ((std::vector<std::string>(args.end() - 5, args.end())),
              (std::vector<std::string>{"--", "0", "-x", "1", "妈妈"}));

    Dialogs cancelled;
    auto c = cancelled.zenity("exit 1");
    // Exit status 1 from zenity is a cancel.
    EXPECT_EQ(Interaction::choosePerson("x", {"a"}, cancelled.tools).outcome, Outcome::cancelled);
}

TEST(Interaction, ChoiceGivesUpLikeTheNameDialog)
{
    Dialogs d;
    d.tools.giveUp = 1s;
    auto osa = d.osascript("sleep 30");
    const auto start = std::chrono::steady_clock::now();
    // With giveUp at one second the call returns cancelled in under 15 seconds although the fake
    // sleeps for 30.
    EXPECT_EQ(Interaction::choosePerson("iPhone", {"a", "b"}, d.tools).outcome, Outcome::cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 15s);
}
