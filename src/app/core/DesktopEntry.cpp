/*
 * Builds and installs the user's desktop entry for the app. text() assembles the entry, escaping
 * free text with stringValue and the Exec line with execValue, which quotes and escapes the
 * program path before the same string escaping is applied on top. install() then writes the icons
 * and the entry under the data home, with the icon named by the same id as the entry.
 */
#include "app/core/DesktopEntry.h"

#include "platform/Fs.h"

#include <filesystem>

namespace cindervale::DesktopEntry
{

namespace
{

// A string value of the format: backslash and the control characters written as escapes.
std::string stringValue(std::string_view text)
{
    // Only backslash, line feed, tab and carriage return change; every other byte, including
    // multi-byte UTF-8, is copied as it is.
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string path(const std::string &dataHome)
{
    return (std::filesystem::path(dataHome) / "applications" / (std::string(id) + ".desktop"))
        .string();
}

bool installed(const std::string &dataHome)
{
    // The error_code form makes a missing or unreadable path give false instead of throwing.
    std::error_code ec;
    return std::filesystem::is_regular_file(path(dataHome), ec);
}

std::string execValue(const std::string &program)
{
    // The characters that make an argument need quotes, and those that need a backslash inside
    // them.
    static constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
    // Every character here is also in reserved, so a backslash escape only ever appears inside the
    // quotes added below.
    static constexpr std::string_view escaped = "\"`$\\";
    std::string argument;
    for (char c : program) {
        if (escaped.find(c) != std::string_view::npos)
            argument += '\\';
        argument += c;
        if (c == '%')
            argument += '%'; // a literal percent sign, not a field code
    }
    if (program.find_first_of(reserved) != std::string::npos)
        argument = '"' + argument + '"';
    // The string escaping comes on top of the quoting, so an argument backslash is doubled again:
    // /a$b becomes "/a\$b" as an argument and "/a\\$b" in the file.
    return stringValue(argument);
}

std::string text(const std::string &program, const std::string &commentEn,
                 const std::string &commentZh)
{
    const std::string name(id);
    // TryExec holds the path with only the string escaping, while Exec holds the quoted argument.
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.4\n"
           "Name=Cindervale\n"
           "Comment=" +
           stringValue(commentEn) +
           "\n"
           "Comment[zh_CN]=" +
           stringValue(commentZh) +
           "\n"
           "Icon=" +
           name +
           "\n"
           "TryExec=" +
           stringValue(program) +
           "\n"
           "Exec=" +
           execValue(program) +
           "\n"
           "Terminal=false\n"
           "Categories=Utility;\n"
           "StartupWMClass=Cindervale\n";
}

void install(const std::string &dataHome, const std::string &entryText,
             const std::map<int, std::string> &iconsBySize)
{
    namespace stdfs = std::filesystem;
    const stdfs::path icons = stdfs::path(dataHome) / "icons" / "hicolor";
    // Icons are written first, in ascending size, and the entry last, so a write that throws
    // leaves the entry unwritten.
    for (const auto &[size, png] : iconsBySize) {
        const stdfs::path folder =
            icons / (std::to_string(size) + "x" + std::to_string(size)) / "apps";
        fs::ensureDirectory(folder, 0755);
        fs::writeFileAtomic(folder / (std::string(id) + ".png"), png, 0644);
    }
    const stdfs::path entry = path(dataHome);
    fs::ensureDirectory(entry.parent_path(), 0755);
    fs::writeFileAtomic(entry, entryText, 0644);
}

} // namespace cindervale::DesktopEntry
