#include "app/core/BootLog.h"

#include "control/ControlProtocol.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"
#include "platform/UniqueFd.h"

#include <QString>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace cindervale
{

std::string bootLogLine(std::time_t now, std::string_view message)
{
    std::tm fields{};
    localtime_r(&now, &fields);
    char stamp[32];
    // Numeric fields only: the same text under every locale and calendar.
    std::size_t length = std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &fields);
    std::string line;
    line.reserve(message.size() + 24);
    line += '[';
    line.append(stamp, length);
    line += "] ";
    line += message;
    line += '\n';
    return line;
}

void bootLogTo(const std::string &dataRoot, std::string_view message)
{
    try {
        fs::ensureDirectory(dataRoot, 0700); // private, as the receiver makes it
    } catch (const ReceiverError &) {
        return;
    }
    const std::string path = (std::filesystem::path(dataRoot) / "app.log").string();
    // Appending with O_CREAT: a failed open leaves the file alone, and two first writers both
    // append instead of one replacing the other's line.
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600));
    if (!fd)
        return;
    const std::string line = bootLogLine(std::time(nullptr), message);
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void bootLog(std::string_view message)
{
    bootLogTo(ControlProtocol::defaultDataRoot(), message);
}

void bootLog(const QString &message)
{
    bootLog(std::string_view(message.toStdString()));
}

} // namespace cindervale

namespace cindervale
{

void bootLog(const char *message)
{
    bootLog(std::string_view(message));
}

void bootLog(const std::string &message)
{
    bootLog(std::string_view(message));
}

} // namespace cindervale
