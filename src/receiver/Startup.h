#pragma once

#include <string>

namespace cindervale
{

// The program cindervale-receiver from process start: output and file-creation mask, command
// line, then the subcommand. Returns the exit status; `serve` returns only when it could not
// start, and a signal ends it from inside its main loop.
int receiverMain(int argc, char **argv);

// The message and a newline on standard error, then the process ends with `code`.
[[noreturn]] void die(const std::string &message, int code);

} // namespace cindervale
