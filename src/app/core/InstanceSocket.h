#pragma once

#include <string>

namespace cindervale
{

// Where the running app listens for a second launch: "app.sock" in the data root, or a per-user
// path under /var/tmp when that would not fit into a Unix socket address.
std::string instanceSocketPath(const std::string &dataRoot);

} // namespace cindervale
