#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cindervale::LegacyDataRoot
{

// Folder names an earlier release used beside the default data root, in the order they are tried.
const std::vector<std::string> &defaultLegacyNames();

// Moves an earlier release's data root into the default root's place when the default root has no
// roster yet. Returns one line for the service log, or nothing when there was nothing to do.
std::optional<std::string>
migrate(const std::string &targetRoot, const std::string &defaultRoot,
        const std::vector<std::string> &legacyNames = defaultLegacyNames());

// Moves everything in source into destination; source items win over same-named files.
void mergeInto(const std::filesystem::path &destination, const std::filesystem::path &source);

// Replaces the old root by the new one in the roster text, in the "\/" form first, then plain.
// Throws ReceiverError when the file cannot be read or the changed text cannot be written back.
void rewriteRoster(const std::filesystem::path &rosterPath, const std::string &oldRoot,
                   const std::string &newRoot);

} // namespace cindervale::LegacyDataRoot
