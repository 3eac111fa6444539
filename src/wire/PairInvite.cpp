/*
 * Writes and reads the pairing link a phone scans. link() puts the session id, key, receiver
 * address, port, Mac name, intent and public key into the part after "#", and fromLink() splits
 * that part back into the same fields. The link's host and path are derived once from the
 * product's website and pairing landing addresses. Only the name is encoded (base64url); every
 * other value is written as it is.
 */
#include "wire/PairInvite.h"

#include "wire/Base64Url.h"
#include "wire/ProductLinks.h"

#include <charconv>
#include <map>

namespace cindervale
{

namespace
{

constexpr std::string_view scheme = "https://";

} // namespace

std::string_view PairInvite::intentText(Intent intent)
{
    // Any intent other than member writes "first", matching the default intent.
    return intent == Intent::member ? "member" : "first";
}

std::optional<PairInvite::Intent> PairInvite::intentFromText(std::string_view text)
{
    if (text == "first")
        return Intent::first;
    if (text == "member")
        return Intent::member;
    return std::nullopt;
}

const std::string &PairInvite::linkHost()
{
    static const std::string host = [] {
        std::string_view rest = ProductLinks::website.substr(scheme.size());
        return std::string(rest.substr(0, rest.find('/')));
    }();
    return host;
}

const std::string &PairInvite::linkPath()
{
    // The landing is website plus "p", so the text after the scheme is "cindervale.app/p" and the
    // path is "/p"; with no slash at all the path is "/".
    static const std::string path = [] {
        std::string_view landing = ProductLinks::pairingLanding();
        std::string_view rest = landing.substr(scheme.size());
        auto slash = rest.find('/');
        return slash == std::string_view::npos ? std::string("/") : std::string(rest.substr(slash));
    }();
    return path;
}

std::string PairInvite::id() const
{
    // The key wins over the code, and the code over the fixed "reverse", so an invite with both is
    // named by its key.
    if (key)
        return sid + "/" + *key;
    if (code)
        return sid + "/" + *code;
    return sid + "/reverse";
}

std::string PairInvite::link() const
{
    // Everything after "#" is the fragment that fromLink splits on "&" and "=".
    std::string out = std::string(scheme) + linkHost() + linkPath() + "#";
    out += "v=" + std::to_string(protocolVersion);
    out += "&m=1";
    out += "&sid=" + sid;
    if (key)
        out += "&k=" + *key;
    out += "&h=" + host;
    out += "&p=" + std::to_string(port);
    out += "&n=" + base64url::encode(macName);
    out += "&i=";
    out += intentText(intent);
    if (pk)
        out += "&pk=" + *pk;
    return out;
}

std::optional<PairInvite> PairInvite::fromLink(std::string_view link)
{
    // Only the text after the first "#" is read; a link without one yields nothing.
    auto hash = link.find('#');
    if (hash == std::string_view::npos)
        return std::nullopt;
    std::map<std::string, std::string, std::less<>> pairs;
    std::string_view fragment = link.substr(hash + 1);
    // A piece without "=" (including an empty piece between two "&") is skipped, and a repeated
    // name keeps its last value; "v" and "m" are collected but never checked.
    while (!fragment.empty()) {
        auto amp = fragment.find('&');
        std::string_view pair = fragment.substr(0, amp);
        fragment = amp == std::string_view::npos ? std::string_view() : fragment.substr(amp + 1);
        auto eq = pair.find('=');
        if (eq == std::string_view::npos)
            continue;
        pairs.insert_or_assign(std::string(pair.substr(0, eq)), std::string(pair.substr(eq + 1)));
    }
    auto value = [&](std::string_view name) -> const std::string * {
        auto it = pairs.find(name);
        return it == pairs.end() ? nullptr : &it->second;
    };
    const std::string *sid = value("sid"), *host = value("h"), *port = value("p"),
                      *name = value("n"), *intentValue = value("i");
    if (!sid || !host || !port || !name || !intentValue)
        return std::nullopt;
    PairInvite invite;
    invite.sid = *sid;
    invite.host = *host;
    // The port must be the whole text and lie in 1 to 65535: "8080x", "0" and "70000" all fail.
    auto [end, ec] = std::from_chars(port->data(), port->data() + port->size(), invite.port);
    if (ec != std::errc() || end != port->data() + port->size() || invite.port < 1 ||
        invite.port > 65535)
        return std::nullopt;
    auto macName = base64url::decode(*name);
    auto intent = intentFromText(*intentValue);
    if (!macName || !intent)
        return std::nullopt;
    invite.macName = std::move(*macName);
    invite.intent = *intent;
    // The code is never read from a link, so it stays absent after parsing.
    if (const std::string *key = value("k"))
        invite.key = *key;
    if (const std::string *pk = value("pk"))
        invite.pk = *pk;
    return invite;
}

} // namespace cindervale
