#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cindervale::LegacyDataRoot
{

// An earlier release's data root, and the file name of that release's MCP server copy in its
// "bin" folder, removed after the move (none for a root of this product, whose copy stays valid).
struct OlderRoot
{
    std::filesystem::path path;
    std::optional<std::string> staleProgram;
};

// The roots tried for the default root, in this order: the former products' folders "Tallowby"
// and "Wrenmoss" beside it; then, where the default root follows the XDG folders,
// "Library/Application Support/Cindervale" in the home folder, where this receiver kept its data
// before.
std::vector<OlderRoot> olderRoots(const std::string &defaultRoot, const std::string &homeFolder);

// Moves the first older root that holds a roster into the default root's place when the default
// root has no roster yet. Returns one line for the service log, or nothing when there was nothing
// to do.
std::optional<std::string> migrate(const std::string &targetRoot, const std::string &defaultRoot,
                                   const std::vector<OlderRoot> &roots);

// Moves everything in source into destination; source items win over same-named files.
void mergeInto(const std::filesystem::path &destination, const std::filesystem::path &source);

// Replaces the old root by the new one in the roster text, in the "\/" form first, then plain.
// Throws ReceiverError when the file cannot be read or the changed text cannot be written back.
void rewriteRoster(const std::filesystem::path &rosterPath, const std::string &oldRoot,
                   const std::string &newRoot);

} // namespace cindervale::LegacyDataRoot
