/*
 * Hashes the bytes with OpenSSL's one-shot EVP_Digest into a stack buffer, then writes each byte
 * as two lowercase hex digits.
 */
#include "platform/Digest.h"

#include "platform/ReceiverError.h"

#include <openssl/evp.h>

namespace cindervale::digest
{

std::string sha256Hex(std::string_view bytes)
{
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    // For SHA-256, len comes back as 32, giving 64 characters.
    if (EVP_Digest(bytes.data(), bytes.size(), md, &len, EVP_sha256(), nullptr) != 1)
        throw ReceiverError("SHA-256 失败");
    static const char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(len * 2);
    for (unsigned int i = 0; i < len; ++i) {
        out += hex[md[i] >> 4];
        out += hex[md[i] & 0x0f];
    }
    return out;
}

} // namespace cindervale::digest
