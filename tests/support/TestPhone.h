#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace cindervale::test
{

// One request as a phone sends it, and the reply it gets back.
struct PhoneRequest
{
    std::string method;
    std::string path;
    std::map<std::string, std::string> headers; // lower-case names
    std::string body;
};

struct PhoneReply
{
    int status = 0;
    nlohmann::json body;
};

// How the phone reaches the receiver: in process, or over HTTP.
using PhoneTransport = std::function<PhoneReply(const PhoneRequest &)>;

// One HTTP/1.1 request per connection to 127.0.0.1:port, as a phone makes it, from the loopback
// address `source`.
PhoneTransport httpTransport(std::uint16_t port, std::string source = "127.0.0.1");

// A phone companion for tests: pairs by the invite's one-time key or by the six-digit code,
// uploads sealed batches and opens the sealed replies, failing the test when a reply does not
// open under the binding it must have.
class TestPhone
{
public:
    explicit TestPhone(PhoneTransport transport, std::string device = "Test iPhone",
                       std::string model = "iPhone15,2");

    struct Pairing
    {
        int status = 0;
        nlohmann::json body;                 // as received
        std::optional<nlohmann::json> reply; // the opened reply of a success
    };

    // Fields of the sealed request besides "v", "device", "model" and "dk" (which the phone adds
    // unless `fields` already holds them).
    Pairing pair(const std::string &macPublicKey, nlohmann::json fields);
    Pairing pairWithKey(const std::string &macPublicKey, const std::string &key);
    Pairing pairWithCode(const std::string &macPublicKey, const std::string &code);
    // A plain JSON body, as a phone from before encrypted pairing sends.
    PhoneReply pairPlain(const nlohmann::json &body);

    struct Upload
    {
        int status = 0;
        bool sealed = false;
        nlohmann::json reply; // opened when sealed
        std::string request;  // the body that went out
    };

    // Seals the batch under the device key and the token and opens the reply.
    Upload upload(const nlohmann::json &batch);
    // Sends these exact bytes as the body.
    Upload uploadBody(const std::string &body);
    std::string sealBatch(const nlohmann::json &batch) const;

    PhoneReply ping();

    // A batch of `count` (at most 1,440) step-count records, one a minute from midnight of `day`.
    static nlohmann::json stepBatch(int count, const std::string &day = "2024-05-01");

    std::string deviceKey;
    std::string token;
    std::string ingestURL;
    std::string peer; // sent as "x-peer" by in-process transports

private:
    PhoneReply send(PhoneRequest request);

    PhoneTransport m_transport;
    std::string m_device;
    std::string m_model;
};

} // namespace cindervale::test
