#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <string_view>

namespace cindervale
{

// One request as the routes see it. Header names are lower-cased; "x-peer" always holds the
// connection's real peer address, whatever the client sent under that name.
struct HTTPRequest
{
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers;
    std::string body; // raw bytes

    // The header's value, or an empty view when absent.
    std::string_view header(const std::string &name) const;
};

// Parser of one HTTP/1.1 request head. Stateless: the listener calls it again on the grown
// buffer after every chunk until the outcome is no longer incomplete, saying how much of it an
// earlier call found incomplete, so that a head that comes a byte at a time is searched once.
namespace HTTPHead
{

inline constexpr std::string_view crlfcrlf = "\r\n\r\n";
inline constexpr std::size_t maxHeadBytes = 16384;
inline constexpr long long maxBodyBytes = 268435456; // 256 MiB

struct Parsed
{
    std::string method; // upper-cased
    std::string path;   // the target exactly as sent
    std::map<std::string, std::string> headers;
    std::size_t bodyStart = 0; // head length + 4
    std::size_t bodyLength = 0;
};

struct Outcome
{
    enum class Kind
    {
        bad,
        complete,
        incomplete,
    };
    Kind kind = Kind::incomplete;
    int status = 0;      // bad only
    std::string message; // bad only
    Parsed parsed;       // complete only

    static Outcome bad(int status, std::string message);
    static Outcome complete(Parsed parsed);
    static Outcome incomplete() { return {}; }
};

// `searched`: the length of a front part of `data` that an earlier call found incomplete; the
// search for the head's end resumes near its end. 0 searches from the start.
Outcome parse(std::string_view data, std::size_t searched = 0);

// The refusal text of a declared body longer than what is taken: "body <length> 字节超限".
std::string bodyTooLarge(unsigned long long length);

} // namespace HTTPHead

} // namespace cindervale
