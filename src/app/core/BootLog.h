#pragma once

#include <ctime>
#include <string>
#include <string_view>

class QString;

namespace cindervale
{

// The app log: "app.log" in the default data root, one line "[yyyy-MM-dd HH:mm:ss] message" per
// call, local time. Never reports a failure; a line that cannot be written is lost.
void bootLog(const QString &message);
void bootLog(std::string_view message);
void bootLog(const char *message);
void bootLog(const std::string &message);

// The same into the data root given; the file is opened for appending and created when missing,
// never replaced, so concurrent writers only ever add lines.
void bootLogTo(const std::string &dataRoot, std::string_view message);

// The line for a message at a moment, with its line feed.
std::string bootLogLine(std::time_t now, std::string_view message);

} // namespace cindervale
