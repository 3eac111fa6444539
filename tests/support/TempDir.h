#pragma once

#include <filesystem>
#include <string>

namespace cindervale::test
{

// A fresh folder under the system temp dir, removed with everything in it on destruction.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return m_path; }
    std::filesystem::path operator/(const std::filesystem::path &rel) const { return m_path / rel; }

private:
    std::filesystem::path m_path;
};

// The whole file as it is on disk; empty when it cannot be read.
std::string fileText(const std::filesystem::path &path);

// Real export archives, ECG and GPX files kept beside the project (read in place, never copied).
std::filesystem::path realFixture(const std::filesystem::path &rel);
// Small hand-made fixtures under tests/fixtures.
std::filesystem::path testFixture(const std::filesystem::path &rel);

} // namespace cindervale::test
