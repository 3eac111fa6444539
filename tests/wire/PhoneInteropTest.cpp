// The receiver's side against a phone written apart from it, in Python with the `cryptography`
// package, which knows the protocol only from docs/protocol.md.

#include "Subprocess.h"
#include "platform/Crypto.h"
#include "wire/Base64Url.h"
#include "wire/WireCrypto.h"

#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>

using namespace cindervale;
using nlohmann::json;

namespace
{

// Sends the ops, dumped as one JSON array, to the phone script run under Python with the protocol
// document as its argument. Its output is parsed as a JSON array of results, one per op. A nonzero
// exit fails the test and yields an empty array, so the callers' size assertions stop before any
// indexing.
json phone(const json &ops)
{
    auto result = test::runProcess({CV_PYTHON3, CV_PHONE_SCRIPT, CV_PROTOCOL_DOC}, ops.dump());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    if (result.exitCode != 0)
        return json::array();
    return json::parse(result.out);
}

// Decodes a base64url string from the phone. Undecodable text fails the test and yields an empty
// string instead of throwing.
std::string decoded(const json &value)
{
    auto bytes = base64url::decode(value.get<std::string>());
    EXPECT_TRUE(bytes) << value;
    return bytes.value_or("");
}

// Returns the failure kind from a thrown WireCrypto::Error, or nullopt when f returns normally.
// Any other exception passes through.
std::optional<WireCrypto::Failure> failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const WireCrypto::Error &e) {
        return e.failure();
    }
    return std::nullopt;
}

// The "name = value" lines in the block of the document's test vectors; hex values are decoded.
std::map<std::string, std::string> protocolVectors()
{
    std::ifstream doc(CV_PROTOCOL_DOC);
    std::map<std::string, std::string> out;
    std::string line;
    bool inSection = false, inBlock = false;
    while (std::getline(doc, line)) {
        // Each level-two heading switches the section flag, so only lines under the test-vector
        // heading are read.
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## Test vectors";
        // A line that opens with three backquotes toggles the fenced-block flag, and both flags
        // must hold for a line to count.
        if (line.rfind("```", 0) == 0)
            inBlock = !inBlock;
        auto eq = line.find(" = ");
        if (!inSection || !inBlock || eq == std::string::npos)
            continue;
        std::string name = line.substr(0, eq), value = line.substr(eq + 3);
        // The token and any name ending in plaintext stay as text, and every other value is read
        // as hex. For example, ab01 becomes the bytes 0xab 0x01, and an odd trailing digit is
        // dropped.
        const bool text = name == "token" || name.ends_with("plaintext");
        if (!text) {
            std::string bytes;
            for (std::size_t i = 0; i + 1 < value.size(); i += 2)
                bytes += static_cast<char>(std::stoi(value.substr(i, 2), nullptr, 16));
            value = bytes;
        }
        // If a name repeats, its last value wins.
        out[name] = value;
    }
    return out;
}

} // namespace

TEST(PhoneInterop, ProtocolDocumentVectorsHoldForTheReceiver)
{
    auto v = protocolVectors();
    // The document must supply exactly 17 distinct names. A renamed or missing vector then fails
    // here, instead of reading as an empty string through operator[] below.
    ASSERT_EQ(v.size(), 17u);
    const auto mac = crypto::X25519PrivateKey::fromRaw(v["receiver_private"]);
    EXPECT_EQ(mac.publicRaw(), v["receiver_public"]);
    const auto phoneKey = crypto::X25519PrivateKey::fromRaw(v["phone_one_time_private"]);
    EXPECT_EQ(phoneKey.publicRaw(), v["phone_one_time_public"]);
    // Both public keys and the shared secret are recomputed from the private keys before any box
    // is opened, so a mismatch points at key agreement rather than at sealing.
    EXPECT_EQ(mac.agree(phoneKey.publicKey()), v["shared_secret"]);
    // The pair-request key is HKDF-SHA256 over the shared secret. The salt is the phone's one-time
    // public key followed by the receiver's, the info is the pair label, and the output is 32
    // bytes.
    EXPECT_EQ(crypto::hkdfSha256(v["shared_secret"],
                                 v["phone_one_time_public"] + v["receiver_public"],
                                 WireCrypto::labels::pairInfo, 32),
              v["pair_request_key"]);

    const std::string request =
        WireCrypto::openPairRequest(v["phone_one_time_public"], v["pair_request_box"], mac);
    EXPECT_EQ(request, v["pair_request_plaintext"]);
    // The device key that the phone places base64url-encoded in field dk must equal the vector
    // that keys every later box.
    EXPECT_EQ(base64url::decode(json::parse(request)["dk"].get<std::string>()), v["device_key"]);
    EXPECT_EQ(WireCrypto::openPairResponse(v["pair_reply_box"], v["device_key"]),
              v["pair_reply_plaintext"]);
    EXPECT_EQ(WireCrypto::openIngest(v["upload_box"], v["device_key"], v["token"]),
              v["upload_plaintext"]);
    // The upload reply's additional data is built from the token, the request box and status 200,
    // and must match the document byte for byte.
    EXPECT_EQ(WireCrypto::ingestResponseAAD(v["token"], v["upload_box"], 200),
              v["upload_reply_aad"]);
    EXPECT_EQ(WireCrypto::openIngestResponse(v["upload_reply_box"], v["device_key"], v["token"],
                                             v["upload_box"], 200),
              v["upload_reply_plaintext"]);
}

TEST(PhoneInterop, ProtocolDocumentCarriesTheLabelsOfTheCode)
{
    // Asks the phone script for the labels it read from the protocol document, so the code's
    // constants and the document cannot drift apart unnoticed.
    json labels = phone(json::array({{{"op", "labels"}}}));
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]["pair label"], WireCrypto::labels::pairInfo);
    EXPECT_EQ(labels[0]["pair-reply label"], WireCrypto::labels::pairRespAAD);
    EXPECT_EQ(labels[0]["upload prefix"], WireCrypto::labels::ingestPrefix);
    EXPECT_EQ(labels[0]["upload-reply prefix"], WireCrypto::labels::ingestResponsePrefix);
}

TEST(PhoneInterop, PairingRoundTrip)
{
    const auto mac = crypto::X25519PrivateKey::generate();
    // dk is the 32-byte device key the phone would hold. It rides inside the request and later
    // keys the reply.
    const std::string dk = crypto::randomBytes(32);
    const json request = {{"v", 3},
                          {"sid", "K7QM2D"},
                          {"key", "one-time"},
                          {"device", "小林的 iPhone"},
                          {"model", "iPhone15,2"},
                          {"dk", base64url::encode(dk)}};

    json sealed = phone(json::array({{{"op", "seal_pair_request"},
                                      {"mac_pk", base64url::encode(mac.publicRaw())},
                                      {"plaintext", request.dump()}}}));
    ASSERT_EQ(sealed.size(), 1u);
    // The phone sealed the request to the receiver's public key using its own one-time key epk, so
    // opening needs the receiver's private key.
    const std::string plaintext =
        WireCrypto::openPairRequest(decoded(sealed[0]["epk"]), decoded(sealed[0]["box"]), mac);
    EXPECT_EQ(json::parse(plaintext), request);
    const std::string phoneKey = decoded(json::parse(plaintext)["dk"]);
    EXPECT_EQ(phoneKey, dk);

    const json replyBody = {{"ok", true}, {"token", "tok-abc"}, {"person", "林"}};
    const std::string reply = WireCrypto::sealPairResponse(replyBody.dump(), phoneKey);
    // Two ops run in one call: the reply opened with the right device key, then with a random one,
    // which must fail.
    json opened = phone(json::array({
        {{"op", "open_pair_reply"},
         {"dk", base64url::encode(dk)},
         {"box", base64url::encode(reply)}},
        {{"op", "open_pair_reply"},
         {"dk", base64url::encode(crypto::randomBytes(32))},
         {"box", base64url::encode(reply)}},
    }));
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0]["ok"], true);
    EXPECT_EQ(json::parse(opened[0]["plaintext"].get<std::string>()), replyBody);
    EXPECT_EQ(opened[1]["ok"], false);
}

TEST(PhoneInterop, UploadAndItsReply)
{
    const std::string dk = crypto::randomBytes(32);
    const std::string token = "Zm9vYmFyLXRva2Vu";
    const std::string upload =
        R"({"records":[{"type":"HKQuantityTypeIdentifierStepCount","num":12}]})";

    json sealed = phone(json::array({{{"op", "seal_ingest"},
                                      {"dk", base64url::encode(dk)},
                                      {"token", token},
                                      {"plaintext", upload}}}));
    ASSERT_EQ(sealed.size(), 1u);
    const std::string body = decoded(sealed[0]["box"]);
    EXPECT_EQ(WireCrypto::openIngest(body, dk, token), upload);
    // A different token changes the additional data, so the box does not open.
    EXPECT_EQ(failureOf([&] { WireCrypto::openIngest(body, dk, token + "x"); }),
              WireCrypto::Failure::badBox);
    // Flips the first bit, bit 3 of byte 12 (the first byte after the 12 leading bytes), and the
    // last bit. Each flip must make opening fail.
    for (std::size_t bit : {std::size_t{0}, std::size_t{12 * 8 + 3}, body.size() * 8 - 1}) {
        std::string flipped = body;
        flipped[bit / 8] = static_cast<char>(flipped[bit / 8] ^ (1 << (bit % 8)));
        EXPECT_EQ(failureOf([&] { WireCrypto::openIngest(flipped, dk, token); }),
                  WireCrypto::Failure::badBox)
            << "bit " << bit;
    }

    const std::string replyText = R"({"ok":true,"records_new":1})";
    const std::string reply = WireCrypto::sealIngestResponse(replyText, dk, token, body, 200);
    auto openReply = [&](const std::string &tok, int status, const std::string &request) {
        return json{{"op", "open_ingest_reply"},
                    {"dk", base64url::encode(dk)},
                    {"token", tok},
                    {"status", status},
                    {"request", base64url::encode(request)},
                    {"box", base64url::encode(reply)}};
    };
    // The reply is bound to the token, the status and the exact request body, so changing any one
    // of the three must make the phone refuse it.
    json opened =
        phone(json::array({openReply(token, 200, body), openReply("other", 200, body),
                           openReply(token, 400, body), openReply(token, 200, body + "x")}));
    ASSERT_EQ(opened.size(), 4u);
    EXPECT_EQ(opened[0]["ok"], true);
    EXPECT_EQ(opened[0]["plaintext"], replyText);
    EXPECT_EQ(opened[1]["ok"], false) << "another token";
    EXPECT_EQ(opened[2]["ok"], false) << "another status";
    EXPECT_EQ(opened[3]["ok"], false) << "another request body";
}
