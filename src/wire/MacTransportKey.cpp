#include "wire/MacTransportKey.h"

#include "platform/Fs.h"
#include "platform/ReceiverError.h"

#include <optional>
#include <string>

namespace cindervale::MacTransportKey
{

crypto::X25519PrivateKey loadOrCreate(const std::filesystem::path &dataRoot)
{
    const std::filesystem::path path = dataRoot / fileName;
    std::optional<std::string> existing;
    try {
        existing = fs::readFile(path);
    } catch (const ReceiverError &) {
        // Normally: no key yet.
    }
    if (existing)
        return crypto::X25519PrivateKey::fromRaw(*existing);

    crypto::X25519PrivateKey key = crypto::X25519PrivateKey::generate();
    // A write that fails half-way leaves only the temporary file, which writeFileAtomic removes,
    // so a key file of the wrong length (which would block every later start) never appears.
    fs::writeFileAtomic(path, key.raw(), 0600);
    return key;
}

} // namespace cindervale::MacTransportKey
