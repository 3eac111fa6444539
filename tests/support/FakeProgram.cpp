/*
 * Writes a shell script that records its arguments and then runs a given body, and reads those
 * arguments back. The constructor must run before the script is executed; ran() and args() only
 * read the record file the script leaves.
 */
#include "FakeProgram.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace cindervale::test
{

FakeProgram::FakeProgram(const std::filesystem::path &dir, const std::string &name,
                         const std::string &body)
    : m_path(dir / name), m_record(dir / (name + ".args"))
{
    std::ofstream out(m_path);
    // The redirect truncates the record on every run, so it keeps only the last run's arguments,
    // each followed by a NUL byte. It creates an empty file even with no arguments, so ran() is
    // still true then.
    out << "#!/bin/sh\n"
        << "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << m_record.string() << "'\n"
        << body << "\n";
    out.close();
    if (!out)
        throw std::runtime_error("cannot write " + m_path.string());
    // owner_all replaces the mode, so only the owner can read, write and run the script.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all);
}

bool FakeProgram::ran() const
{
    return std::filesystem::exists(m_record);
}

std::vector<std::string> FakeProgram::args() const
{
    std::ifstream in(m_record, std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    size_t pos = 0;
    // Every argument ends with a NUL, so each find succeeds and a missing record gives an empty
    // vector.
    while (pos < all.size()) {
        size_t end = all.find('\0', pos);
        out.push_back(all.substr(pos, end - pos));
        pos = end + 1;
    }
    return out;
}

} // namespace cindervale::test
