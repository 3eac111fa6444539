#pragma once

#include "platform/Crypto.h"

#include <filesystem>
#include <string_view>

namespace cindervale::MacTransportKey
{

// Name of the key file in the data root: the 32 raw bytes of the receiver's X25519 private key.
inline constexpr std::string_view fileName = "transport-key";

// Reads the key file; when it cannot be read, makes a fresh key and writes it (mode 0600,
// through a temporary file renamed into place). A file of any other length than 32 bytes is an
// error and is left as it is. Throws ReceiverError.
crypto::X25519PrivateKey loadOrCreate(const std::filesystem::path &dataRoot);

} // namespace cindervale::MacTransportKey
