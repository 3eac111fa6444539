/*
 * Creates and removes per-test temporary folders, reads whole files, and resolves fixture paths
 * against the directories named by two build macros.
 */
#include "TempDir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>

namespace cindervale::test
{

TempDir::TempDir()
{
    std::string tmpl = (std::filesystem::temp_directory_path() / "cv-test-XXXXXX").string();
    // mkdtemp replaces the trailing X's in place and creates the folder, so tmpl then holds the
    // real path.
    if (!::mkdtemp(tmpl.data()))
        throw std::runtime_error("mkdtemp failed");
    m_path = tmpl;
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::string fileText(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::filesystem::path realFixture(const std::filesystem::path &rel)
{
    return std::filesystem::path(CV_REAL_FIXTURES_DIR) / rel;
}

std::filesystem::path testFixture(const std::filesystem::path &rel)
{
    return std::filesystem::path(CV_TEST_FIXTURES_DIR) / rel;
}

} // namespace cindervale::test
