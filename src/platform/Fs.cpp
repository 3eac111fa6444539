/*
 * Reads whole files, replaces files so a crash leaves the old or the new one, creates folders and
 * writes everything to a descriptor, all over plain POSIX calls. readFile and writeFileAtomic hold
 * their descriptors in UniqueFd and turn errno into a ReceiverError naming the path.
 * writeFileAtomic writes a sibling file named by tempSuffix, flushes and closes it, then renames
 * it over the target, and unlinks that file when a step fails. writeAll reports failure only
 * through its result.
 */
#include "platform/Fs.h"

#include "platform/ReceiverError.h"
#include "platform/UniqueFd.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace cindervale::fs
{

namespace
{

std::string errnoText(int err)
{
    return std::strerror(err);
}

std::string tempSuffix()
{
    // One generator per thread, seeded once, so threads never share its state; twelve hex digits
    // give names like the target plus 17 characters.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    static const char digits[] = "0123456789abcdef";
    std::string s = ".tmp-";
    for (int i = 0; i < 12; ++i)
        s += digits[rng() % 16];
    return s;
}

} // namespace

std::string readFile(const std::filesystem::path &path)
{
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd)
        throw ReceiverError("读取 " + path.string() + " 失败:" + errnoText(errno));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd.get(), buf, sizeof buf);
        // An interrupted read has read nothing and is simply tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ReceiverError("读取 " + path.string() + " 失败:" + errnoText(errno));
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}

void writeFileAtomic(const std::filesystem::path &path, std::string_view bytes, mode_t mode)
{
    std::filesystem::path tmp = path;
    tmp += tempSuffix();
    // O_EXCL makes a name clash fail instead of writing into another writer's temporary file.
    UniqueFd fd(::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
    if (!fd)
        throw ReceiverError("写入 " + path.string() + " 失败:" + errnoText(errno));
    auto fail = [&](int err) {
        fd.reset();
        ::unlink(tmp.c_str());
        throw ReceiverError("写入 " + path.string() + " 失败:" + errnoText(err));
    };
    // The mode passed to open is reduced by the umask; setting it again on the descriptor gives
    // exactly `mode`.
    if (::fchmod(fd.get(), mode) != 0)
        fail(errno);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail(errno);
        done += static_cast<size_t>(n);
    }
    // The data reaches the disk before the rename makes it visible under the real name.
    if (::fsync(fd.get()) != 0)
        fail(errno);
    // release hands the descriptor to close so UniqueFd never closes it a second time, and a later
    // fail has nothing left to reset.
    if (::close(fd.release()) != 0)
        fail(errno);
    // The temporary file sits in the same folder, so this rename stays on one file system and
    // replaces any old file in one step.
    if (::rename(tmp.c_str(), path.c_str()) != 0)
        fail(errno);
}

void ensureDirectory(const std::filesystem::path &path, mode_t mode)
{
    std::error_code ec;
    bool created = std::filesystem::create_directories(path, ec);
    if (ec)
        throw ReceiverError("创建目录 " + path.string() + " 失败:" + ec.message());
    // Only a folder this call made gets `mode`; an existing one keeps its own.
    if (created)
        ::chmod(path.c_str(), mode);
}

bool writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        // A short write is not an error: the written bytes are dropped from the front and the rest
        // goes in the next round; a write of zero bytes counts as failure.
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR)
            continue;
        else
            return false;
    }
    return true;
}

} // namespace cindervale::fs
