#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

// The invitation a phone reads from the pairing link (QR code): where the receiver is, which
// session to answer and the receiver's public key.
struct PairInvite
{
    enum class Intent
    {
        first,  // pair the Mac's own member
        member, // a new family member
    };

    static std::string_view intentText(Intent intent);
    static std::optional<Intent> intentFromText(std::string_view text);

    // Pairing protocol version carried as "v".
    static constexpr int protocolVersion = 3;

    // Host of ProductLinks::website and path of ProductLinks::pairingLanding().
    static const std::string &linkHost();
    static const std::string &linkPath();

    std::string sid;
    std::optional<std::string> key;  // the one-time key, base64url of 32 bytes
    std::optional<std::string> code; // the six-digit code; never part of the link
    std::string host;                // IPv4 address on the local network
    int port = 0;
    std::string macName;
    Intent intent = Intent::first;
    std::optional<std::string> pk; // the receiver's public key, base64url of 32 bytes

    // sid + "/" + key, else the code, else "reverse".
    std::string id() const;

    // "https://" + linkHost + linkPath + "#v=3&m=1&sid=…&k=…&h=…&p=…&n=…&i=…&pk=…", values as
    // they are (no percent-encoding); "n" is base64url of the UTF-8 name; an absent key or pk
    // leaves its pair out.
    std::string link() const;
    // Reads the fragment of a link; nullopt when sid, h, p, n or i is missing or malformed.
    static std::optional<PairInvite> fromLink(std::string_view link);

    bool operator==(const PairInvite &) const = default;
};

} // namespace cindervale
