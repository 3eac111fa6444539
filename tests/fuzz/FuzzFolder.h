#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace cindervale::fuzz
{

// A temporary folder for a whole fuzzing run, removed when the fuzzer exits: make it a static.
struct FuzzFolder
{
    explicit FuzzFolder(const std::string &name)
    {
        std::string pattern = "/tmp/cv-fuzz-" + name + "-XXXXXX";
        path = ::mkdtemp(pattern.data());
    }
    ~FuzzFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    FuzzFolder(const FuzzFolder &) = delete;
    FuzzFolder &operator=(const FuzzFolder &) = delete;

    std::filesystem::path path;
};

} // namespace cindervale::fuzz
