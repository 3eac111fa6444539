/*
 * Copies an archive into its own new subfolder of the imports folder on a pool thread, and reports
 * progress, failure or the staged path to the owning object through queued calls. stage creates a
 * mkdtemp subfolder, copies into it in 1 MiB chunks, and removes the subfolder if the copy throws.
 * An archive already inside the folder is returned unchanged. ArchiveStager shares locked state
 * with its worker, and once the stager is destroyed the worker stops posting and the copy is
 * cancelled. A staged copy that was never delivered is removed by the destructor or by the worker.
 */
#include "app/core/ArchiveStaging.h"

#include "platform/ReceiverError.h"
#include "platform/UniqueFd.h"

#include <QMetaObject>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace cindervale
{

namespace stdfs = std::filesystem;

namespace
{

std::string failure(const std::string &what, const std::string &path, int error)
{
    return what + " " + path + ":" + std::strerror(error);
}

// Compares path components, so /d/imports2/a.zip is not inside /d/imports. The file must have at
// least one more component than the folder, so the folder itself gives false.
bool inside(const stdfs::path &file, const stdfs::path &folder)
{
    auto f = file.begin();
    for (auto it = folder.begin(); it != folder.end(); ++it, ++f)
        if (f == file.end() || *f != *it)
            return false;
    return f != file.end();
}

// O_EXCL makes an existing destination an error rather than overwriting it. Progress is asked once
// before the first read and again after each chunk, and a false answer aborts with an error. A
// partial destination is left for the caller to remove.
void copyFile(const std::string &source, const std::string &destination,
              const ArchiveStaging::Progress &progress)
{
    UniqueFd in(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in)
        throw ReceiverError(failure("读不了", source, errno));
    struct stat info
    {};
    if (::fstat(in.get(), &info) != 0)
        throw ReceiverError(failure("读不了", source, errno));
    // Checks the opened descriptor rather than the path, so a directory, device or pipe is
    // rejected before anything is created.
    if (!S_ISREG(info.st_mode))
        throw ReceiverError("不是一个文件:" + source);
    UniqueFd out(::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out)
        throw ReceiverError(failure("写不了", destination, errno));
    const std::int64_t total = info.st_size;
    std::int64_t done = 0;
    std::vector<char> buffer(1 << 20);
    if (progress && !progress(0, total))
        throw ReceiverError("已停止复制");
    for (;;) {
        const ssize_t got = ::read(in.get(), buffer.data(), buffer.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ReceiverError(failure("读不了", source, errno));
        if (got == 0)
            break;
        // write may accept fewer bytes than asked, so the loop keeps writing until the whole chunk
        // is out.
        for (ssize_t written = 0; written < got;) {
            const ssize_t n = ::write(out.get(), buffer.data() + written,
                                      static_cast<std::size_t>(got - written));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw ReceiverError(failure("写不了", destination, errno));
            written += n;
        }
        done += got;
        if (progress && !progress(done, total))
            throw ReceiverError("已停止复制");
    }
    // close goes through release so UniqueFd does not close the descriptor a second time. Sync and
    // close errors count as write failures.
    if (::fsync(out.get()) != 0 || ::close(out.release()) != 0)
        throw ReceiverError(failure("写不了", destination, errno));
}

} // namespace

namespace ArchiveStaging
{

std::string importsFolder(const std::string &dataRoot)
{
    return (stdfs::path(dataRoot) / "imports").string();
}

std::string stage(const std::string &source, const std::string &folder, const Progress &progress)
{
    std::error_code ec;
    stdfs::create_directories(folder, ec);
    if (ec)
        throw ReceiverError("建不了文件夹 " + folder + ":" + ec.message());
    // An archive already staged is inspected where it lies: nothing is copied or removed.
    const stdfs::path canonicalFolder = stdfs::canonical(folder, ec);
    const stdfs::path canonicalSource = stdfs::weakly_canonical(source, ec);
    if (!ec && inside(canonicalSource, canonicalFolder) && stdfs::is_regular_file(source, ec))
        return source;
    const std::string name = stdfs::path(source).filename().string();
    // A source ending in "/", "." or ".." yields no file name to copy under.
    if (name.empty() || name == "." || name == "..")
        throw ReceiverError("不是一个文件:" + source);
    // Each staging gets its own subfolder, so two archives with the same name never collide.
    // removeStaged depends on this one-level layout.
    std::string pattern = (stdfs::path(folder) / "staged-XXXXXX").string();
    if (!::mkdtemp(pattern.data()))
        throw ReceiverError(failure("建不了文件夹", pattern, errno));
    const std::string destination = (stdfs::path(pattern) / name).string();
    try {
        copyFile(source, destination, progress);
    } catch (...) {
        stdfs::remove_all(pattern, ec);
        throw;
    }
    return destination;
}

// Acts only when the file's canonical parent sits directly in the canonical folder. For example,
// imports/staged-ab12cd/x.zip qualifies, while imports/x.zip does not. Every error silently ends
// the call.
void removeStaged(const std::string &path, const std::string &folder)
{
    std::error_code ec;
    const stdfs::path root = stdfs::canonical(folder, ec);
    if (ec)
        return;
    const stdfs::path file = stdfs::absolute(path, ec);
    if (ec)
        return;
    const stdfs::path sub = stdfs::canonical(file.parent_path(), ec);
    if (ec || sub.parent_path() != root)
        return;
    const stdfs::path target = sub / file.filename();
    if (stdfs::is_symlink(target, ec) || stdfs::is_regular_file(target, ec))
        stdfs::remove(target, ec);
    stdfs::remove(sub, ec); // only when empty
}

} // namespace ArchiveStaging

// The worker and the stager share this; the worker posts only while the stager lives.
struct ArchiveStager::Shared
{
    std::mutex lock;
    bool abandoned = false;
    ArchiveStager *owner = nullptr;
    std::string posted; // the staged copy, once its signal is on its way

    // Checking abandoned and queuing happen under one lock, so the destructor can never finish
    // between the two. The false result also becomes copyFile's cancel answer.
    template <class F> bool post(F call)
    {
        std::lock_guard guard(lock);
        if (abandoned)
            return false;
        QMetaObject::invokeMethod(owner, std::move(call), Qt::QueuedConnection);
        return true;
    }
};

ArchiveStager::ArchiveStager(std::string source, std::string importsFolder, QObject *parent)
    : QObject(parent), m_source(std::move(source)), m_folder(std::move(importsFolder)),
      m_shared(std::make_shared<Shared>())
{
    m_shared->owner = this;
}

// When posted equals the source, the archive was already in place and is not deleted. The deletion
// runs after the lock is released.
ArchiveStager::~ArchiveStager()
{
    std::string undelivered;
    {
        std::lock_guard guard(m_shared->lock);
        m_shared->abandoned = true;
        if (!m_delivered && m_shared->posted != m_source)
            undelivered = m_shared->posted;
    }
    if (!undelivered.empty())
        ArchiveStaging::removeStaged(undelivered, m_folder);
}

void ArchiveStager::start()
{
    auto shared = m_shared;
    const std::string source = m_source;
    const std::string folder = m_folder;
    // The future is not kept: the work ends by itself, and stops early once abandoned.
    (void)QtConcurrent::run([shared, source, folder] {
        int lastPercent = -1;
        // Posts only when the whole percent changes, so at most 101 updates are sent. An empty
        // file counts as 100%. An unchanged percent still checks abandoned, so a cancellation is
        // noticed on every chunk.
        auto report = [&](std::int64_t done, std::int64_t total) {
            const double fraction =
                total > 0 ? static_cast<double>(done) / static_cast<double>(total) : 1.0;
            const int percent = static_cast<int>(fraction * 100);
            if (percent == lastPercent) {
                std::lock_guard guard(shared->lock);
                return !shared->abandoned;
            }
            lastPercent = percent;
            return shared->post([owner = shared->owner, fraction] {
                owner->m_fraction = fraction;
                Q_EMIT owner->progress(fraction);
            });
        };
        std::string path;
        try {
            path = ArchiveStaging::stage(source, folder, report);
        } catch (const ReceiverError &e) {
            const QString message = QString::fromStdString(e.message());
            shared->post([owner = shared->owner, message] { Q_EMIT owner->failed(message); });
            return;
        }
        const QString staged = QString::fromStdString(path);
        // Under the lock, exactly one side owns an undelivered copy. If the worker sees abandoned,
        // it removes the copy itself. Otherwise it records posted, and the destructor removes the
        // copy unless the queued call has already set m_delivered.
        std::lock_guard guard(shared->lock);
        if (shared->abandoned) {
            if (path != source)
                ArchiveStaging::removeStaged(path, folder); // nobody is waiting for it any more
            return;
        }
        shared->posted = path;
        QMetaObject::invokeMethod(
            shared->owner,
            [owner = shared->owner, staged] {
                owner->m_delivered = true;
                Q_EMIT owner->staged(staged);
            },
            Qt::QueuedConnection);
    });
}

} // namespace cindervale
