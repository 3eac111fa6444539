#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace cindervale::fs
{

// Whole-file read; throws ReceiverError naming the path on any failure.
std::string readFile(const std::filesystem::path &path);

// Writes to a temporary file in the same folder with the given mode (whatever the umask),
// flushes it to disk and renames it into place, so readers see the old file or the whole new one.
void writeFileAtomic(const std::filesystem::path &path, std::string_view bytes, mode_t mode = 0600);

// Every byte to the descriptor, retrying after interruptions; false when a write fails (the
// reader has gone, the disk is full). For lines whose loss must never stop the writer.
bool writeAll(int fd, std::string_view bytes);

// Creates the folder and its parents; throws ReceiverError when that fails.
void ensureDirectory(const std::filesystem::path &path, mode_t mode = 0700);

} // namespace cindervale::fs
