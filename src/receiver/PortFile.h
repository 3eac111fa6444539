#pragma once

#include "receiver/Options.h"

#include <cstdint>
#include <filesystem>

namespace cindervale::PortFile
{

// "port" in the data root: the decimal text of the port last bound, so that later starts try the
// same port first and phones paired earlier keep reaching the receiver.
std::filesystem::path path(const std::filesystem::path &dataRoot);

// The port to try first: "--port" when given, else a readable non-zero port file, else the
// command line's default.
std::uint16_t preferredPort(const Options &options);

// Records the bound port atomically; false when the file could not be written.
bool write(const std::filesystem::path &dataRoot, std::uint16_t port);

} // namespace cindervale::PortFile
