#include "app/core/DataRoot.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace cindervale::DataRoot
{

std::optional<std::string> prepare(const std::string &root)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    const bool created = fs::create_directories(root, ec);
    if (ec)
        return ec.message();
    if (!fs::is_directory(root, ec))
        return std::make_error_code(std::errc::not_a_directory).message();
    if (created && ::chmod(root.c_str(), 0700) != 0)
        return std::strerror(errno);
    // Permission bits alone do not say it (a read-only disk, or root, who passes every check):
    // a file made and removed again does.
    std::string probe = root + "/.write-check-XXXXXX";
    const int fd = ::mkstemp(probe.data());
    if (fd < 0)
        return std::strerror(errno);
    ::close(fd);
    ::unlink(probe.c_str());
    return std::nullopt;
}

} // namespace cindervale::DataRoot
