#pragma once

#include <sstream>
#include <string>

namespace cindervale::test
{

// The Exec line of a desktop entry as a launcher reads it: the string value unescaped, then "%%"
// as "%". What is left is a command line with the shell's double-quote rules.
inline std::string desktopExecCommand(const std::string &entry)
{
    std::istringstream lines(entry);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.starts_with("Exec="))
            continue;
        std::string out;
        for (std::size_t i = 5; i < line.size(); ++i) {
            if (line[i] == '\\' && i + 1 < line.size()) {
                const char next = line[++i];
                out += next == 's' ? ' ' : next == 'n' ? '\n' : next == 't' ? '\t' : next;
            } else if (line[i] == '%' && i + 1 < line.size() && line[i + 1] == '%') {
                out += '%';
                ++i;
            } else {
                out += line[i];
            }
        }
        return out;
    }
    return {};
}

} // namespace cindervale::test
