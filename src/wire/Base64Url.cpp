/*
 * Converts between bytes and URL-safe base64 by rewriting the standard alphabet that the crypto
 * layer produces and accepts. encode maps "+" to "-" and "/" to "_", and drops "=". decode maps
 * these back, pads the text and hands it to base64Decode.
 */
#include "wire/Base64Url.h"

#include "platform/Crypto.h"

namespace cindervale::base64url
{

std::string encode(std::string_view bytes)
{
    std::string text = crypto::base64Encode(bytes);
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (c == '+')
            out += '-';
        else if (c == '/')
            out += '_';
        else if (c != '=')
            out += c;
    }
    return out;
}

std::optional<std::string> decode(std::string_view text)
{
    std::string standard(text);
    for (char &c : standard) {
        if (c == '-')
            c = '+';
        else if (c == '_')
            c = '/';
    }
    // For example, 43 characters get one "=" to make 44. Text that already has standard padding is
    // a multiple of four and stays as it is.
    while (standard.size() % 4 != 0)
        standard += '=';
    return crypto::base64Decode(standard);
}

} // namespace cindervale::base64url
