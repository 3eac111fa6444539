// The receiver's side against a phone written apart from it, in Python with the `cryptography`
// package, which knows the protocol only from docs/protocol.md.

#include "Subprocess.h"
#include "platform/Crypto.h"
#include "wire/Base64Url.h"
#include "wire/WireCrypto.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cindervale;
using nlohmann::json;

namespace
{

json phone(const json &ops)
{
    auto result = test::runProcess({CV_PYTHON3, CV_PHONE_SCRIPT, CV_PROTOCOL_DOC}, ops.dump());
    EXPECT_EQ(result.exitCode, 0) << result.err;
    if (result.exitCode != 0)
        return json::array();
    return json::parse(result.out);
}

std::string decoded(const json &value)
{
    auto bytes = base64url::decode(value.get<std::string>());
    EXPECT_TRUE(bytes) << value;
    return bytes.value_or("");
}

std::optional<WireCrypto::Failure> failureOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const WireCrypto::Error &e) {
        return e.failure();
    }
    return std::nullopt;
}

} // namespace

TEST(PhoneInterop, ProtocolDocumentCarriesTheLabelsOfTheCode)
{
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
    const std::string plaintext =
        WireCrypto::openPairRequest(decoded(sealed[0]["epk"]), decoded(sealed[0]["box"]), mac);
    EXPECT_EQ(json::parse(plaintext), request);
    const std::string phoneKey = decoded(json::parse(plaintext)["dk"]);
    EXPECT_EQ(phoneKey, dk);

    const json replyBody = {{"ok", true}, {"token", "tok-abc"}, {"person", "林"}};
    const std::string reply = WireCrypto::sealPairResponse(replyBody.dump(), phoneKey);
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
    EXPECT_EQ(failureOf([&] { WireCrypto::openIngest(body, dk, token + "x"); }),
              WireCrypto::Failure::badBox);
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
