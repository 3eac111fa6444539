/*
 * Shows the two pairing dialogs with whichever program is available: osascript first, or else
 * zenity when a graphical session exists. askName and choosePerson each pick the tool, clean the
 * device and member names, and pass every text as its own argument. They then run the program
 * under a time limit and turn its output into an Outcome through answerOf. Output counts as
 * cancelled when the program could not start, timed out, printed invalid UTF-8 or printed nothing
 * or CANCEL, and also when zenity exits non-zero. choosePerson maps the picked row back to an
 * index into the names it was given.
 */
#include "receiver/Interaction.h"

#include "platform/Process.h"
#include "platform/Utf8Text.h"

#include <cstdlib>

namespace cindervale
{

// Keeps the default program paths and give-up time and reads only display from the environment. A
// variable that is set but empty counts as unset.
DialogTools DialogTools::system()
{
    DialogTools tools;
    auto set = [](const char *name) {
        const char *v = std::getenv(name);
        return v && *v;
    };
    tools.display = set("DISPLAY") || set("WAYLAND_DISPLAY");
    return tools;
}

namespace Interaction
{

namespace
{

// These titles and prompt tails are used only on the zenity path. The osascript scripts below
// carry the same wording in their own source, so a change of wording has to be made in both
// places.
constexpr std::string_view nameTitle = "Cindervale 添加家人";
constexpr std::string_view choiceTitle = "Cindervale 配对";
constexpr std::string_view namePromptTail = "」 要作为新成员加入。这位家人叫什么?";
constexpr std::string_view choicePromptTail =
    "」 请求同步健康数据。这些数据会存到这台电脑上,能打开这台电脑的人都能看到。选择归属人:";

// osascript hands the arguments after the script to its run handler. The first one is a fixed
// word, so that a device or member name starting with "-" is never read as an option.
constexpr std::string_view argvLead = "cindervale";

// item 2 of argv is the device name.
constexpr std::string_view nameScript =
    "on run argv\n"
    "try\n"
    "    set r to display dialog ¬\n"
    "        \"「\" & (item 2 of argv) & \"」 要作为新成员加入。"
    "这位家人叫什么?\" ¬\n"
    "        default answer \"\" with title \"Cindervale "
    "添加家人\" giving up after 120\n"
    "on error\n"
    "    return \"CANCEL\"\n"
    "end try\n"
    "if gave up of r then return \"CANCEL\"\n"
    "return text returned of r\n"
    "end run";

// item 2 of argv is the device name, the member names follow.
constexpr std::string_view choiceScript =
    "on run argv\n"
    "set personList to items 3 thru -1 of argv\n"
    "set chosen to choose from list personList with title \"Cindervale 配对\" ¬\n"
    "    with prompt \"「\" & (item 2 of argv) & \"」 请求同步健康数据。这些数据会存到这台电脑上,"
    "能打开这台电脑的人都能看到。选择归属人:\" ¬\n"
    "    default items {item 1 of personList}\n"
    "if chosen is false then return \"CANCEL\"\n"
    "return item 1 of chosen\n"
    "end run";

enum class Tool
{
    osascript,
    zenity,
    none,
};

// osascript wins whenever it is executable, even without a display. zenity also needs a graphical
// session.
Tool pick(const DialogTools &tools)
{
    if (process::isExecutable(tools.osascript))
        return Tool::osascript;
    if (tools.display && process::isExecutable(tools.zenity))
        return Tool::zenity;
    return Tool::none;
}

// GTK reads "_" in the entry dialog's label as a keyboard mnemonic.
std::string escapeMnemonic(std::string_view s)
{
    // Each underscore is doubled so that GTK shows it literally: my_phone becomes my__phone.
    std::string out;
    for (char c : s) {
        if (c == '_')
            out += '_';
        out += c;
    }
    return out;
}

// The list dialog's label is Pango markup.
std::string escapeMarkup(std::string_view s)
{
    // Escapes byte by byte. Multi-byte UTF-8 sequences pass through whole, because none of their
    // bytes equals one of these ASCII characters.
    std::string out;
    for (char c : s) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The dialog's answer: trimmed output of a program that ran and ended normally; empty otherwise.
std::string answerOf(const process::Result &r, Tool tool)
{
    // A program that did not start, timed out or printed invalid UTF-8 gives no answer, whatever
    // its exit code.
    if (!r.started || r.timedOut || !utf8::valid(r.output))
        return {};
    // Only zenity's exit code is checked. The osascript scripts report a cancel by printing
    // CANCEL, which the next lines turn into no answer.
    if (tool == Tool::zenity && r.exitCode != 0) // 1 cancel, 5 time-out, -1 failure
        return {};
    std::string text(utf8::trimWhitespace(r.output));
    // Matching is on the trimmed text, so typing exactly CANCEL also counts as cancelled.
    return text == "CANCEL" ? std::string() : text;
}

} // namespace

// Backslashes and double quotes are dropped before the UTF-8 check. Text that is not valid UTF-8
// gives an empty string rather than a partial cut.
std::string cleaned(std::string_view text)
{
    std::string out;
    for (char c : text) {
        if (c != '\\' && c != '"')
            out += c;
    }
    if (!utf8::valid(out))
        return {};
    // The cut counts characters, not bytes, so multi-byte characters are never split.
    return std::string(utf8::firstCharacters(out, 60));
}

// Returns noDialog before anything runs. An answered name is the trimmed text as typed; it is not
// passed through cleaned.
NameAnswer askName(const std::string &device, const DialogTools &tools)
{
    const Tool tool = pick(tools);
    if (tool == Tool::none)
        return {Outcome::noDialog, {}};
    const std::string d = cleaned(device);
    // Only zenity receives this value. The osascript script has its give-up time written into its
    // own source.
    const auto giveUp = std::to_string(tools.giveUp.count());
    // the dialog gives up by itself; the margin only covers a program that hangs
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(tools.giveUp) +
                       std::chrono::seconds(10);
    process::Result r;
    if (tool == Tool::osascript) {
        // argvLead becomes item 1 of argv and d becomes item 2, as nameScript expects.
        r = process::run(tools.osascript, {"-e", std::string(nameScript), std::string(argvLead), d},
                         limit);
    } else {
        r = process::run(tools.zenity,
                         {"--entry", "--title=" + std::string(nameTitle),
                          "--text=" + escapeMnemonic("「" + d + std::string(namePromptTail)),
                          "--timeout=" + giveUp},
                         limit);
    }
    // Every failure or cancel from answerOf arrives here as an empty string.
    std::string name = answerOf(r, tool);
    if (name.empty())
        return {Outcome::cancelled, {}};
    return {Outcome::answered, name};
}

// noDialog is checked first, so a machine with no dialog program reports noDialog even when names
// is empty.
ChoiceAnswer choosePerson(const std::string &device, const std::vector<std::string> &names,
                          const DialogTools &tools)
{
    const Tool tool = pick(tools);
    if (tool == Tool::none)
        return {Outcome::noDialog, 0};
    if (names.empty())
        return {Outcome::cancelled, 0};
    const std::string d = cleaned(device);
    std::vector<std::string> items;
    // Each name is cleaned on its own, so two names can end up as the same text.
    for (const auto &n : names)
        items.push_back(cleaned(n));
    // The osascript path runs with exactly this limit. The zenity path adds a 10 s margin when it
    // runs.
    const auto limit = std::chrono::duration_cast<std::chrono::milliseconds>(tools.giveUp);

    if (tool == Tool::osascript) {
        std::vector<std::string> args{"-e", std::string(choiceScript), std::string(argvLead), d};
        args.insert(args.end(), items.begin(), items.end());
        const std::string chosen = answerOf(process::run(tools.osascript, args, limit), tool);
        // osascript prints the chosen text, which is matched back against the cleaned items, and
        // the lowest matching index is returned. With items {Ann, Ann}, either pick gives index 0.
        for (size_t i = 0; i < items.size() && !chosen.empty(); ++i) {
            if (items[i] == chosen)
                return {Outcome::answered, i};
        }
        return {Outcome::cancelled, 0};
    }

    // a hidden first column carries the index, which is what zenity prints
    std::vector<std::string> args{"--list",
                                  "--title=" + std::string(choiceTitle),
                                  "--text=" +
                                      escapeMarkup("「" + d + std::string(choicePromptTail)),
                                  "--column=#",
                                  "--column=成员",
                                  "--hide-column=1",
                                  "--print-column=1",
                                  "--timeout=" + std::to_string(tools.giveUp.count()),
                                  "--"};
    // The rows follow the "--", so a name starting with "-" is not read as an option. Rows are
    // index/name pairs: names {Ann, Bo} add 0, Ann, 1, Bo.
    for (size_t i = 0; i < items.size(); ++i) {
        args.push_back(std::to_string(i));
        args.push_back(items[i]);
    }
    const std::string chosen =
        answerOf(process::run(tools.zenity, args, limit + std::chrono::seconds(10)), tool);
    for (size_t i = 0; i < items.size() && !chosen.empty(); ++i) {
        // zenity prints the hidden index column, so the answer is compared with each index as
        // text.
        if (std::to_string(i) == chosen)
            return {Outcome::answered, i};
    }
    return {Outcome::cancelled, 0};
}

} // namespace Interaction

} // namespace cindervale
