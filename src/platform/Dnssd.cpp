/*
 * Advertises one service through the DNS-SD C API. txtBytes turns a key/value map into TXT record
 * bytes. Advertisement registers the service and owns the reference. The caller watches socketFd
 * and calls processResult when it is readable. The reply callback gets the Advertisement's address
 * as context and writes errors into m_failure, which is why the object cannot move. errorText
 * turns DNS-SD codes into the text used in ReceiverError and failure reports.
 */
#include "platform/Dnssd.h"

#include "platform/ReceiverError.h"

#include <arpa/inet.h>
#include <cstdlib>
#include <dns_sd.h>
#include <fcntl.h>
#include <mutex>

namespace cindervale::dnssd
{

namespace
{

// Avahi's compatibility layer otherwise prints a warning to standard error on first use.
void quietCompatibilityWarning()
{
    // call_once sets the variable once for all advertisements and threads. The final 0 keeps any
    // value already in the environment.
    static std::once_flag once;
    std::call_once(once, [] { ::setenv("AVAHI_COMPAT_NOWARN", "1", 0); });
}

// The record starts with no buffer of its own, so the library allocates it. The destructor frees
// it even when txtBytes throws partway through. Copying is deleted so two objects never free one
// record.
struct TxtBuilder
{
    TXTRecordRef ref;
    TxtBuilder() { TXTRecordCreate(&ref, 0, nullptr); }
    ~TxtBuilder() { TXTRecordDeallocate(&ref); }
    TxtBuilder(const TxtBuilder &) = delete;
    TxtBuilder &operator=(const TxtBuilder &) = delete;
};

} // namespace

void ServiceRefDeleter::operator()(_DNSServiceRef_t *ref) const noexcept
{
    DNSServiceRefDeallocate(ref);
}

std::string errorText(int code)
{
    switch (code) {
    case kDNSServiceErr_NoError:
        return "no error";
    case kDNSServiceErr_NameConflict:
        return "name conflict";
    case kDNSServiceErr_BadParam:
        return "bad parameter";
    case kDNSServiceErr_NoMemory:
        return "no memory";
    case kDNSServiceErr_BadReference:
        return "bad reference";
    case kDNSServiceErr_BadState:
        return "bad state";
    case kDNSServiceErr_Unsupported:
        return "unsupported";
    case kDNSServiceErr_NotInitialized:
        return "not initialized";
    case kDNSServiceErr_Invalid:
        return "invalid";
    case kDNSServiceErr_Unknown:
        return "unknown error (is an mDNS daemon running?)";
    default:
        return "DNS-SD error " + std::to_string(code);
    }
}

std::string txtBytes(const TxtRecord &txt)
{
    TxtBuilder b;
    for (const auto &[key, value] : txt) {
        // A TXT value's length travels in one byte, so 255 is the limit. The uint8_t cast below
        // relies on this check.
        if (value.size() > 255)
            throw ReceiverError("TXT 值太长:" + key);
        auto err = TXTRecordSetValue(&b.ref, key.c_str(), static_cast<uint8_t>(value.size()),
                                     value.data());
        if (err != kDNSServiceErr_NoError)
            throw ReceiverError("TXT 记录无效:" + key + "(" + errorText(err) + ")");
    }
    // The bytes are copied out before b's destructor frees them. Keys appear in map order, which
    // is sorted.
    const auto *bytes = static_cast<const char *>(TXTRecordGetBytesPtr(&b.ref));
    return std::string(bytes, TXTRecordGetLength(&b.ref));
}

Advertisement::Advertisement(const std::string &name, const std::string &type, std::uint16_t port,
                             const TxtRecord &txt)
{
    quietCompatibilityWarning();
    const std::string record = txtBytes(txt);
    // A capture-free lambda converts to the C callback type. Only errors are recorded; a
    // successful reply leaves m_failure empty.
    auto reply = [](DNSServiceRef, DNSServiceFlags, DNSServiceErrorType err, const char *,
                    const char *, const char *, void *context) {
        if (err != kDNSServiceErr_NoError)
            static_cast<Advertisement *>(context)->m_failure = errorText(err);
    };
    DNSServiceRef ref = nullptr;
    auto err =
        DNSServiceRegister(&ref, 0, 0, name.c_str(), type.c_str(), nullptr, nullptr, htons(port),
                           static_cast<uint16_t>(record.size()), record.data(), reply, this);
    if (err != kDNSServiceErr_NoError)
        throw ReceiverError(errorText(err));
    // From here the destructor deallocates the reference, which ends the advertisement.
    m_ref.reset(ref);
    // the descriptor must not leak into the programs the receiver starts
    int fd = DNSServiceRefSockFD(ref);
    if (fd >= 0)
        ::fcntl(fd, F_SETFD, ::fcntl(fd, F_GETFD) | FD_CLOEXEC);
}

void Advertisement::updateTxt(const TxtRecord &txt)
{
    const std::string record = txtBytes(txt);
    // A null record reference targets the service's primary TXT record.
    auto err = DNSServiceUpdateRecord(m_ref.get(), nullptr, 0, static_cast<uint16_t>(record.size()),
                                      record.data(), 0);
    if (err != kDNSServiceErr_NoError)
        throw ReceiverError(errorText(err));
}

int Advertisement::socketFd() const
{
    return DNSServiceRefSockFD(m_ref.get());
}

std::optional<std::string> Advertisement::processResult()
{
    // The callback may already have set m_failure. A processing error is recorded only when there
    // is no earlier failure, and once set, the failure is returned on every later call.
    auto err = DNSServiceProcessResult(m_ref.get());
    if (err != kDNSServiceErr_NoError && !m_failure)
        m_failure = errorText(err);
    return m_failure;
}

} // namespace cindervale::dnssd
