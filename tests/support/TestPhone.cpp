/*
 * Plays the phone's side of the receiver protocol in tests. httpTransport turns each PhoneRequest
 * into one raw HTTP/1.1 exchange over a new loopback connection. TestPhone sends through whichever
 * transport it is given, seals pairing requests and uploads, and opens sealed replies with its
 * random device key. A successful pair() stores the token and ingest URL that upload() relies on,
 * so pairing must come first.
 */
#include "TestPhone.h"

#include "ReceiverProcess.h"
#include "platform/Crypto.h"
#include "platform/UniqueFd.h"
#include "wire/Base64Url.h"
#include "wire/WireCrypto.h"

#include <arpa/inet.h>
#include <cstdio>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace cindervale::test
{

PhoneTransport httpTransport(std::uint16_t port, std::string source)
{
    return [port, source](const PhoneRequest &request) {
        UniqueFd fd = connectFrom(port, source);
        if (!fd)
            throw std::runtime_error("connect from " + source);
        // A zero timeout means recv blocks with no limit.
        timeval patient{0, 0}; // a reply may take as long as the receiver needs
        ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &patient, sizeof patient);
        // Every request carries Content-Length, 0 for an empty body as in ping().
        std::string out = request.method + " " + request.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        for (const auto &[name, value] : request.headers)
            out += name + ": " + value + "\r\n";
        out += "Content-Length: " + std::to_string(request.body.size()) + "\r\n\r\n" + request.body;
        for (std::size_t sent = 0; sent < out.size();) {
            // MSG_NOSIGNAL makes a closed connection fail the send instead of raising SIGPIPE; a
            // partial send resumes at the offset reached.
            ssize_t n = ::send(fd.get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                throw std::runtime_error("send");
            sent += static_cast<std::size_t>(n);
        }
        std::string in;
        char buffer[65536];
        // Reads until recv returns 0 or an error, so the reply is complete only when the
        // connection ends.
        for (;;) {
            ssize_t n = ::recv(fd.get(), buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            in.append(buffer, static_cast<std::size_t>(n));
        }
        auto headEnd = in.find("\r\n\r\n");
        if (in.compare(0, 9, "HTTP/1.1 ") != 0 || headEnd == std::string::npos)
            throw std::runtime_error("not an HTTP reply: " + in);
        PhoneReply reply;
        // Takes the three digits after "HTTP/1.1 ": "HTTP/1.1 403 Forbidden" gives 403. The text
        // after the blank line must be JSON, or parse throws.
        reply.status = std::stoi(in.substr(9, 3));
        reply.body = nlohmann::json::parse(in.substr(headEnd + 4));
        return reply;
    };
}

TestPhone::TestPhone(PhoneTransport transport, std::string device, std::string model)
    : deviceKey(crypto::randomBytes(WireCrypto::deviceKeySize)), peer("192.0.2.10"),
      m_transport(std::move(transport)), m_device(std::move(device)), m_model(std::move(model))
{}

PhoneReply TestPhone::send(PhoneRequest request)
{
    // Set on every request, whatever the transport, replacing any header of that name.
    request.headers["x-peer"] = peer;
    return m_transport(request);
}

TestPhone::Pairing TestPhone::pair(const std::string &macPublicKey, nlohmann::json fields)
{
    // Defaults fill only absent fields, so a test can send a chosen version or device key on
    // purpose.
    if (!fields.contains("v"))
        fields["v"] = 3;
    if (!fields.contains("device"))
        fields["device"] = m_device;
    if (!fields.contains("model"))
        fields["model"] = m_model;
    if (!fields.contains("dk"))
        fields["dk"] = base64url::encode(deviceKey);
    auto sealed = WireCrypto::sealPairRequest(fields.dump(), macPublicKey);
    nlohmann::json outer = {{"epk", base64url::encode(sealed.epk)},
                            {"box", base64url::encode(sealed.box)}};
    PhoneReply answer = send({"POST", "/pair", {}, outer.dump()});
    Pairing pairing{answer.status, answer.body, std::nullopt};
    // Only a 200 with "ok" true carries a sealed reply; any other answer comes back with reply
    // empty.
    if (answer.status == 200 && answer.body.value("ok", false)) {
        auto box = base64url::decode(answer.body.value("box", ""));
        // A box that is not valid base64url fails the test without stopping it, and the pairing is
        // returned with no reply and no token stored.
        EXPECT_TRUE(box) << answer.body.dump();
        if (!box)
            return pairing;
        pairing.reply = nlohmann::json::parse(WireCrypto::openPairResponse(*box, deviceKey));
        // A reply that lacks these fields leaves them empty.
        token = pairing.reply->value("token", "");
        ingestURL = pairing.reply->value("ingest", "");
    }
    return pairing;
}

TestPhone::Pairing TestPhone::pairWithKey(const std::string &macPublicKey, const std::string &key)
{
    return pair(macPublicKey, {{"key", key}});
}

TestPhone::Pairing TestPhone::pairWithCode(const std::string &macPublicKey, const std::string &code)
{
    return pair(macPublicKey, {{"code", code}});
}

PhoneReply TestPhone::pairPlain(const nlohmann::json &body)
{
    return send({"POST", "/pair", {}, body.dump()});
}

std::string TestPhone::sealBatch(const nlohmann::json &batch) const
{
    return WireCrypto::sealIngest(batch.dump(), deviceKey, token);
}

TestPhone::Upload TestPhone::upload(const nlohmann::json &batch)
{
    return uploadBody(sealBatch(batch));
}

TestPhone::Upload TestPhone::uploadBody(const std::string &body)
{
    PhoneReply answer = send({"POST", "/ingest", {{"x-health-token", token}}, body});
    // The exact body is kept because opening the reply takes it as input, along with the token and
    // the status.
    Upload upload{answer.status, false, answer.body, body};
    // A reply without "box" is left as received, with sealed false.
    if (answer.body.is_object() && answer.body.contains("box")) {
        auto box = base64url::decode(answer.body["box"].get<std::string>());
        EXPECT_TRUE(box);
        if (!box)
            return upload;
        upload.sealed = true;
        upload.reply = nlohmann::json::parse(
            WireCrypto::openIngestResponse(*box, deviceKey, token, body, answer.status));
    }
    return upload;
}

PhoneReply TestPhone::ping()
{
    return send({"GET", "/ping", {}, ""});
}

nlohmann::json TestPhone::stepBatch(int count, const std::string &day)
{
    nlohmann::json records = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        char stamp[64];
        // Record i falls at hour (i / 60) % 24 and minute i % 60, with value 10 + i; for example,
        // i = 75 gives 01:15:00 and 85.
        std::snprintf(stamp, sizeof stamp, "%s %02d:%02d:00 +0800", day.c_str(), (i / 60) % 24,
                      i % 60);
        std::string start = stamp;
        records.push_back({{"type", "HKQuantityTypeIdentifierStepCount"},
                           {"source", "Test iPhone"},
                           {"unit", "count"},
                           {"start", start},
                           {"end", start},
                           {"value", std::to_string(10 + i)},
                           {"num", 10 + i}});
    }
    return {{"device_id", "test-device"}, {"records", records}};
}

} // namespace cindervale::test
