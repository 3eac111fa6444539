/*
 * Checks against a running mDNS daemon that an HTTPServer advertises its port and TXT record, and
 * that after setService rotates the session the advertisement carries the new TXT record. resolve
 * performs a DNS-SD lookup like a client would, pumping the daemon's socket until its reply
 * callback fills the result or 5 s pass.
 */
#include "MdnsDaemon.h"
#include "receiver/HTTPServer.h"

#include <chrono>
#include <dns_sd.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace cindervale;
using namespace std::chrono_literals;

namespace
{

struct Resolved
{
    std::uint16_t port = 0;
    std::map<std::string, std::string> txt;
};

// Asks the mDNS daemon for the service as a phone would; none when it does not answer in time.
std::optional<Resolved> resolve(const std::string &name)
{
    std::optional<Resolved> out;
    // A lambda without captures converts to the plain function pointer that DNSServiceResolve
    // expects; the result reaches it through the context pointer, which is &out.
    auto reply = [](DNSServiceRef, DNSServiceFlags, uint32_t, DNSServiceErrorType err, const char *,
                    const char *, uint16_t port, uint16_t txtLen, const unsigned char *txt,
                    void *context) {
        if (err != kDNSServiceErr_NoError)
            return;
        Resolved r;
        // The port arrives in network byte order.
        r.port = ntohs(port);
        const uint16_t count = TXTRecordGetCount(txtLen, txt);
        for (uint16_t i = 0; i < count; ++i) {
            // A TXT key is at most 255 bytes, and the buffer's 256 bytes leave room for the
            // terminating NUL.
            char key[256];
            uint8_t valueLen = 0;
            const void *value = nullptr;
            if (TXTRecordGetItemAtIndex(txtLen, txt, i, sizeof key, key, &valueLen, &value) ==
                kDNSServiceErr_NoError)
                r.txt[key] = std::string(static_cast<const char *>(value), valueLen);
        }
        *static_cast<std::optional<Resolved> *>(context) = r;
    };
    DNSServiceRef ref = nullptr;
    if (DNSServiceResolve(&ref, 0, 0, name.c_str(), HTTPServer::serviceType, "local.", reply,
                          &out) != kDNSServiceErr_NoError)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    // Each poll waits up to 100 ms, and DNSServiceProcessResult is the call that runs reply once
    // the socket is readable.
    while (!out && std::chrono::steady_clock::now() < deadline) {
        pollfd p{DNSServiceRefSockFD(ref), POLLIN, 0};
        if (::poll(&p, 1, 100) > 0)
            DNSServiceProcessResult(ref);
    }
    DNSServiceRefDeallocate(ref);
    return out;
}

} // namespace

// Runs only where an mDNS daemon answers (not in CI).
TEST(Advertisement, CarriesTheCurrentSessionAfterARotation)
{
    if (!test::mdnsDaemonAnswers())
        GTEST_SKIP() << "no mDNS daemon";
    // The process id keeps the service name unique, so no earlier or parallel run can answer in
    // its place.
    const std::string name = "health-adv-" + std::to_string(::getpid());
    HTTPServer server([](const HTTPRequest &) { return HTTPReply{}; }, {}, 0, name,
                      txtRecord("AAA111", "Family Mac"));
    server.startAndWait(8.0);

    auto first = resolve(name);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->port, server.port());
    EXPECT_EQ(first->txt, txtRecord("AAA111", "Family Mac"));

    server.setService(name, txtRecord("BBB222", "Family Mac"));
    std::optional<Resolved> second;
    // The daemon may keep answering with the old record for a while, so the lookup is retried up
    // to 20 times, 100 ms apart, until the new sid shows.
    for (int i = 0; i < 20; ++i) {
        second = resolve(name);
        if (second && second->txt.at("sid") == "BBB222")
            break;
        std::this_thread::sleep_for(100ms);
    }
    ASSERT_TRUE(second);
    EXPECT_EQ(second->txt, txtRecord("BBB222", "Family Mac"));

    server.stop();
}
