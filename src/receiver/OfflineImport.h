#pragma once

#include "control/ImportResults.h"
#include "receiver/Options.h"

#include <string>

// `cindervale-receiver import-zip`: an export archive straight into one database file, without a
// running receiver and without the roster.
namespace cindervale::OfflineImport
{

// The line that stands on the terminal and updates in place: it starts with a carriage return and
// ends in blanks that cover a longer previous line.
std::string progressLine(const ImportStatus &status);

// The closing line, after the progress line: whole seconds and the counts.
std::string summaryLine(const ImportStatus &status, double seconds);

// Runs the subcommand; returns 0, or ends the process with status 1 or 2 and the message.
int run(const Options &options);

} // namespace cindervale::OfflineImport
