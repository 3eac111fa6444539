#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

struct _DNSServiceRef_t;

namespace cindervale::dnssd
{

struct ServiceRefDeleter
{
    void operator()(_DNSServiceRef_t *ref) const noexcept;
};
using ServiceRef = std::unique_ptr<_DNSServiceRef_t, ServiceRefDeleter>;

using TxtRecord = std::map<std::string, std::string>;

// The wire form of a TXT record (length-prefixed "key=value" strings).
std::string txtBytes(const TxtRecord &txt);

// One registered service, advertised for as long as the object lives. Not movable: the
// daemon's answers refer back to it.
class Advertisement
{
public:
    // Registers on every interface in the default domain. Throws ReceiverError with the
    // DNS-SD error text when the registration cannot even be sent (no mDNS daemon, bad name).
    Advertisement(const std::string &name, const std::string &type, std::uint16_t port,
                  const TxtRecord &txt);
    Advertisement(const Advertisement &) = delete;
    Advertisement &operator=(const Advertisement &) = delete;

    // Replaces the TXT record in place; throws ReceiverError when the daemon refuses.
    void updateTxt(const TxtRecord &txt);

    // Readable when the daemon has answered; then call processResult().
    int socketFd() const;
    // Handles the daemon's answers. Returns the error text when the registration failed
    // (a name conflict, the daemon gone); the advertisement is then dead.
    std::optional<std::string> processResult();

private:
    ServiceRef m_ref;
    std::optional<std::string> m_failure;
};

// A readable text for a DNS-SD error code.
std::string errorText(int code);

} // namespace cindervale::dnssd
