#pragma once

#include <filesystem>

namespace cindervale::fs
{

// Moves a file or a whole folder tree to a place where nothing exists yet. A plain rename when
// both sides share a file system; across file systems the tree is copied (modes kept) and the
// source removed afterwards. Throws ReceiverError naming both paths; a failed copy removes its
// partial result and leaves the source untouched.
void movePath(const std::filesystem::path &from, const std::filesystem::path &to);

} // namespace cindervale::fs
