/*
 * Finds the helper executables the app ships, installs copies of them into the data root's bin
 * folder, and checks whether the receiver's service unit starts that installed copy. install
 * compares SHA-256 digests first and skips writing when they match. Otherwise it copies to a
 * temporary file beside the destination, makes it executable and renames it over the destination,
 * while TemporaryFile unlinks the copy if any step throws. launchAgentPointsToBin reads the
 * program named in the unit and compares it with the installed path after resolving both.
 */
#include "app/core/HelperInstall.h"

#include "control/ControlProtocol.h"
#include "control/LaunchAgentFiles.h"
#include "platform/Process.h"
#include "platform/ReceiverError.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace cindervale::HelperInstall
{

namespace
{

// Files are hashed 1 MiB at a time, so a large helper is never held whole in memory.
constexpr qint64 hashChunk = 1048576;

std::string systemError(int error)
{
    return std::strerror(error);
}

// Removes the temporary copy unless released: the destination is only ever replaced whole.
class TemporaryFile
{
public:
    // Owns one path and unlinks it on destruction unless release cleared it; copying is deleted so
    // that only one owner can remove the file.
    explicit TemporaryFile(std::string path) : m_path(std::move(path)) {}
    ~TemporaryFile()
    {
        if (!m_path.empty())
            ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;
    const std::string &path() const { return m_path; }
    void release() { m_path.clear(); }

private:
    std::string m_path;
};

} // namespace

std::optional<std::string> bundledIn(const std::string &name, const std::string &executableDir,
                                     const std::string &buildDir)
{
    // The app's own folder is tried before the build tree, so a bundled copy wins over a build
    // output.
    for (const std::string &dir : {executableDir, buildDir}) {
        if (dir.empty())
            continue;
        std::string candidate = dir + "/" + name;
        if (process::isExecutable(candidate))
            return candidate;
    }
    return std::nullopt;
}

std::optional<std::string> bundled(const std::string &name)
{
    std::string executableDir;
    // Without a QCoreApplication there is no application folder, so only the build tree is tried.
    if (QCoreApplication::instance())
        executableDir = QCoreApplication::applicationDirPath().toStdString();
#ifdef CV_HELPER_BUILD_DIR
    const std::string buildDir = CV_HELPER_BUILD_DIR;
#else
    const std::string buildDir;
#endif
    return bundledIn(name, executableDir, buildDir);
}

std::string installedPath(const std::string &name, const std::string &dataRoot)
{
    return dataRoot + "/bin/" + name;
}

std::string receiverPath()
{
    return installedPath(receiverName, ControlProtocol::defaultDataRoot());
}

std::string mcpPath()
{
    return installedPath(mcpName, ControlProtocol::defaultDataRoot());
}

std::optional<std::string> sha256(const std::string &path)
{
    QFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (;;) {
        const QByteArray chunk = file.read(hashChunk);
        if (chunk.isEmpty()) // end of file, or a read error: the digest covers what was read
            break;
        hash.addData(chunk);
    }
    return hash.result().toHex().toStdString();
}

Outcome install(const std::string &source, const std::string &destination)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // An error in the exists check counts as absent and leads to a copy.
    if (fs::exists(destination, ec)) {
        auto have = sha256(destination);
        auto want = sha256(source);
        // If either digest cannot be taken, the file is copied even when one is present.
        if (have && want && *have == *want)
            return Outcome::unchanged;
    }
    const fs::path folder = fs::path(destination).parent_path();
    fs::create_directories(folder, ec);
    if (ec)
        throw ReceiverError("创建 " + folder.string() + " 失败:" + ec.message());

    // The process id keeps two running instances apart, and staying in the destination's folder
    // keeps the later rename on one file system.
    TemporaryFile temporary(destination + ".tmp-" + std::to_string(::getpid()));
    fs::remove(temporary.path(), ec);
    if (!fs::copy_file(source, temporary.path(), fs::copy_options::overwrite_existing, ec) || ec)
        throw ReceiverError("复制 " + source + " 失败:" + ec.message());
    // 0755 gives the owner read, write and execute, and everyone else read and execute.
    if (::chmod(temporary.path().c_str(), 0755) != 0)
        throw ReceiverError("设置 " + temporary.path() + " 权限失败:" + systemError(errno));
    // rename replaces the destination in one step; on failure the destructor unlinks the temporary
    // copy.
    if (::rename(temporary.path().c_str(), destination.c_str()) != 0)
        throw ReceiverError("替换 " + destination + " 失败:" + systemError(errno));
    // The file now lives at the destination, so the destructor must not unlink it.
    temporary.release();
    return Outcome::replaced;
}

std::optional<std::string> launchAgentExecutable(const std::string &unitPath)
{
    std::ifstream in(unitPath, std::ios::binary);
    if (!in)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    auto program = LaunchAgent::unitExecutable(text);
    // An empty program counts as none.
    if (!program || program->empty())
        return std::nullopt;
    return program;
}

bool launchAgentPointsToBin(const std::string &unitPath, const std::string &receiver)
{
    auto program = launchAgentExecutable(unitPath);
    if (!program)
        return false;
    std::error_code ec1, ec2;
    // weakly_canonical resolves symbolic links and dot segments in the parts that exist, so two
    // spellings of one file compare equal; an error on either side gives false.
    const auto a = std::filesystem::weakly_canonical(*program, ec1);
    const auto b = std::filesystem::weakly_canonical(receiver, ec2);
    return !ec1 && !ec2 && a == b;
}

} // namespace cindervale::HelperInstall
