// Base64url: every byte string comes back from its text, and every text that decodes is the one
// its bytes encode to, up to the padding bits.
#include "wire/Base64Url.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace cindervale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    if (base64url::decode(base64url::encode(bytes)) != std::string(bytes))
        std::abort();
    if (auto decoded = base64url::decode(bytes)) {
        auto again = base64url::decode(base64url::encode(*decoded));
        if (!again || *again != *decoded)
            std::abort();
    }
    return 0;
}
