#pragma once

#include <optional>
#include <string>

namespace cindervale::DataRoot
{

// Makes the data root ready for the app: creates it when missing, private to the user (0700, as
// the receiver makes it), and proves that a file can be written in it. Returns why it cannot be
// used (the system's words), or none when it can.
std::optional<std::string> prepare(const std::string &root);

} // namespace cindervale::DataRoot
