/*
 * Moves a path by rename, falling back to copy and then delete when rename reports that the two
 * paths are on different file systems. Each failure goes through fail, which throws a
 * ReceiverError naming both paths and the reason.
 */
#include "platform/FsMove.h"

#include "platform/ReceiverError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace cindervale::fs
{

namespace
{

[[noreturn]] void fail(const std::filesystem::path &from, const std::filesystem::path &to,
                       const std::string &why)
{
    throw ReceiverError("移动 " + from.string() + " → " + to.string() + " 失败:" + why);
}

} // namespace

void movePath(const std::filesystem::path &from, const std::filesystem::path &to)
{
    namespace stdfs = std::filesystem;
    std::error_code ec;
    // symlink_status counts a dangling link at the target as present, and a status that cannot be
    // read is not not_found either, so it also stops the move.
    if (stdfs::symlink_status(to, ec).type() != stdfs::file_type::not_found)
        fail(from, to, "目标已存在");
    if (::rename(from.c_str(), to.c_str()) == 0)
        return;
    int err = errno;
    // Only EXDEV leads to the copy; any other rename error is final.
    if (err != EXDEV)
        fail(from, to, std::strerror(err));

    // Different file systems: copy first, so the source stays whole until the copy is complete.
    stdfs::copy(from, to, stdfs::copy_options::recursive | stdfs::copy_options::copy_symlinks, ec);
    if (ec) {
        std::error_code ignored;
        // The partial copy's removal error is ignored so that the copy's own error is the one
        // reported.
        stdfs::remove_all(to, ignored);
        fail(from, to, ec.message());
    }
    stdfs::remove_all(from, ec);
    if (ec)
        fail(from, to, "已复制到目标,删除源失败:" + ec.message());
}

} // namespace cindervale::fs
