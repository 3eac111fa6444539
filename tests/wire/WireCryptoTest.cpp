/*
 * Tests authenticated sealing under the device key and the helpers around it: base64url, the
 * pairing request and reply, and the upload and its reply. A sealed box is 12 leading bytes, the
 * ciphertext and a 16-byte tag, so it is 28 bytes longer than the plaintext. Opening refuses any
 * change to the box, the key or the additional data. Failures arrive as a thrown WireCrypto::Error
 * carrying badKey, badBox or badResponse, which failureOf turns into a value. The pairing request
 * is sealed with a one-time X25519 key, and everything after it uses the 32-byte device key.
 */
#include "wire/WireCrypto.h"

#include "platform/Crypto.h"
#include "wire/Base64Url.h"

#include <gtest/gtest.h>

using namespace cindervale;
using WireCrypto::Failure;

namespace
{

// A fixed 32-byte key, the only key length the sealing accepts.
const std::string deviceKey(32, '\x42');

// Runs f and returns the failure it throws, or nullopt when it throws nothing.
template <typename F> std::optional<Failure> failureOf(F &&f)
{
    try {
        f();
    } catch (const WireCrypto::Error &e) {
        return e.failure();
    }
    return std::nullopt;
}

// Turns each pair of hex digits into one byte; an odd final digit is ignored.
std::string hex(std::string_view hexText)
{
    std::string out;
    for (std::size_t i = 0; i + 1 < hexText.size(); i += 2)
        out += static_cast<char>(std::stoi(std::string(hexText.substr(i, 2)), nullptr, 16));
    return out;
}

} // namespace

TEST(Base64Url, EncodesUrlSafeWithoutPadding)
{
    const std::string bytes32(32, '\xfb');
    const std::string text = base64url::encode(bytes32);
    // 32 bytes are 256 bits, which take 43 six-bit characters with no padding.
    EXPECT_EQ(text.size(), 43u);
    EXPECT_EQ(text.find_first_of("=+/"), std::string::npos);
    // The bytes 0xfb 0xff encode to -_8, with minus and underscore where standard base64 uses plus
    // and slash.
    EXPECT_EQ(base64url::encode("\xfb\xff"), "-_8");
    EXPECT_EQ(base64url::encode(""), "");
}

TEST(Base64Url, DecodesWithOrWithoutPaddingAndRefusesAnyOtherCharacter)
{
    struct Case
    {
        std::string text;
        std::optional<std::string> bytes;
    };
    // Decoding accepts correct padding and the standard alphabet. It refuses whitespace, a percent
    // sign, padding in the middle, excess padding and a length that leaves one lone character:
    // aGkab and a both have length 1 mod 4.
    const Case cases[] = {
        {"-_8", std::string("\xfb\xff")},
        {"-_8=", std::string("\xfb\xff")},
        {"+/8=", std::string("\xfb\xff")}, // the standard alphabet is accepted too
        {"aGk", std::string("hi")},
        {"aGk=", std::string("hi")},
        {"aA", std::string("h")},
        {"aA==", std::string("h")},
        {"", std::string()},
        {"aG k", std::nullopt},
        {" aGk", std::nullopt},
        {"aGk\n", std::nullopt},
        {"aG%k", std::nullopt},
        {"a=Gk", std::nullopt},  // padding inside
        {"aGk==", std::nullopt}, // more padding than the length allows
        {"aGkab", std::nullopt}, // one character left over
        {"a", std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(base64url::decode(c.text), c.bytes) << '"' << c.text << '"';
    // 100 is not a multiple of 3, so the round trip also covers a short final group.
    const std::string all = crypto::randomBytes(100);
    EXPECT_EQ(base64url::decode(base64url::encode(all)), all);
}

TEST(WireCrypto, SealOpensAndEverySealingDrawsAFreshNonce)
{
    const std::string a = WireCrypto::seal("payload", deviceKey, "aad");
    const std::string b = WireCrypto::seal("payload", deviceKey, "aad");
    // The box is 12 + payload + 16 bytes, here 35 for the 7-byte payload. Two seals of the same
    // input must differ.
    EXPECT_EQ(a.size(), 12 + 7 + 16u);
    EXPECT_NE(a, b);
    EXPECT_EQ(WireCrypto::open(a, deviceKey, "aad"), "payload");
    EXPECT_EQ(WireCrypto::open(b, deviceKey, "aad"), "payload");

    const std::string empty = WireCrypto::seal("", deviceKey, "aad");
    // Even an empty payload gives a 28-byte box, so 27 bytes or none are too short to open.
    EXPECT_EQ(empty.size(), 28u);
    EXPECT_EQ(WireCrypto::open(empty, deviceKey, "aad"), "");
    EXPECT_EQ(failureOf([&] { WireCrypto::open(empty.substr(0, 27), deviceKey, "aad"); }),
              Failure::badBox);
    EXPECT_EQ(failureOf([&] { WireCrypto::open("", deviceKey, "aad"); }), Failure::badBox);
}

TEST(WireCrypto, DeviceKeyOfAnyOtherLengthIsBadKeyEvenBeforeTheBoxIsLookedAt)
{
    const std::string box = WireCrypto::seal("x", deviceKey, "aad");
    // Key length is checked first, so even a 5-byte box that could never open reports badKey
    // rather than badBox.
    for (std::size_t size : {0u, 16u, 31u, 33u, 64u}) {
        const std::string key(size, '\x42');
        EXPECT_EQ(failureOf([&] { WireCrypto::seal("x", key, "aad"); }), Failure::badKey) << size;
        EXPECT_EQ(failureOf([&] { WireCrypto::open(box, key, "aad"); }), Failure::badKey) << size;
        EXPECT_EQ(failureOf([&] { WireCrypto::open("short", key, "aad"); }), Failure::badKey);
    }
}

TEST(WireCrypto, EveryFlippedBitAndAnyOtherAadIsBadBox)
{
    const std::string box = WireCrypto::sealIngest("{\"records\":[]}", deviceKey, "tok-1");
    EXPECT_EQ(WireCrypto::openIngest(box, deviceKey, "tok-1"), "{\"records\":[]}");
    // Every bit of the box is flipped in turn, and no flipped box may open.
    for (std::size_t bit = 0; bit < box.size() * 8; ++bit) {
        std::string bad = box;
        bad[bit / 8] = static_cast<char>(bad[bit / 8] ^ (1 << (bit % 8)));
        ASSERT_EQ(failureOf([&] { WireCrypto::openIngest(bad, deviceKey, "tok-1"); }),
                  Failure::badBox)
            << "bit " << bit;
    }
    // A different token, or a different key of the right length, is reported as badBox, the same
    // as tampering.
    EXPECT_EQ(failureOf([&] { WireCrypto::openIngest(box, deviceKey, "tok-2"); }), Failure::badBox);
    EXPECT_EQ(failureOf([&] { WireCrypto::openIngest(box, std::string(32, '\x43'), "tok-1"); }),
              Failure::badBox);

    // opened where it lies: the box becomes the plaintext, or is wiped when it does not open
    std::string inPlace = box;
    WireCrypto::openIngestInPlace(inPlace, deviceKey, "tok-1");
    EXPECT_EQ(inPlace, "{\"records\":[]}");
    std::string wrong = box;
    EXPECT_EQ(failureOf([&] { WireCrypto::openIngestInPlace(wrong, deviceKey, "tok-2"); }),
              Failure::badBox);
    // The zeroed region runs from byte 12 up to the 16-byte tag, exactly where the plaintext would
    // have been written.
    EXPECT_EQ(wrong.substr(12, wrong.size() - 28), std::string(box.size() - 28, '\0'));
}

TEST(WireCrypto, UploadReplyAadIsPrefixTokenStatusAndRawDigestOfTheRequest)
{
    const std::string request = "\x01\x02request box";
    const std::string aad = WireCrypto::ingestResponseAAD("tok", request, 200);
    // The AAD is the prefix, the token, a slash, the status in decimal, a slash, then the 32 raw
    // bytes of the request box's SHA-256 (not hex).
    EXPECT_EQ(aad, std::string(WireCrypto::labels::ingestResponsePrefix) + "tok/200/" +
                       crypto::sha256(request));
    // The sizes are a 26-byte prefix, 3 bytes for tok, 5 for /200/ and 32 for the digest, 66 in
    // all.
    EXPECT_EQ(aad.size(), 26 + 3 + 5 + 32u);
    EXPECT_EQ(crypto::sha256("abc"),
              hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));

    const std::string reply =
        WireCrypto::sealIngestResponse("{\"ok\":true}", deviceKey, "tok", request, 200);
    EXPECT_EQ(WireCrypto::openIngestResponse(reply, deviceKey, "tok", request, 200),
              "{\"ok\":true}");
    // Plain open with the computed AAD gives the same text, so openIngestResponse adds nothing
    // beyond that AAD.
    EXPECT_EQ(WireCrypto::open(reply, deviceKey, aad), "{\"ok\":true}");
    auto refused = [&](std::string_view token, std::string_view body, int status) {
        return failureOf(
            [&] { WireCrypto::openIngestResponse(reply, deviceKey, token, body, status); });
    };
    // On this path, any mismatch in status, body or token is reported as badResponse rather than
    // badBox.
    EXPECT_EQ(refused("tok", request, 400), Failure::badResponse);
    EXPECT_EQ(refused("tok", request + "x", 200), Failure::badResponse);
    EXPECT_EQ(refused("tok2", request, 200), Failure::badResponse);
}

TEST(WireCrypto, PairRequestOpensWithTheReceiverKeyOnly)
{
    const auto mac = crypto::X25519PrivateKey::generate();
    // sealPairRequest returns the phone's one-time public key epk, 32 bytes long, next to the box.
    const auto sealed = WireCrypto::sealPairRequest("{\"key\":\"k\"}", mac.publicRaw());
    EXPECT_EQ(sealed.epk.size(), 32u);
    EXPECT_EQ(WireCrypto::openPairRequest(sealed.epk, sealed.box, mac), "{\"key\":\"k\"}");

    const auto other = crypto::X25519PrivateKey::generate();
    // Another receiver key derives another secret, so the box does not open.
    EXPECT_EQ(failureOf([&] { WireCrypto::openPairRequest(sealed.epk, sealed.box, other); }),
              Failure::badBox);
    // A 31-byte one-time key is a key fault, while a 27-byte box, one short of the 28-byte
    // minimum, is a box fault.
    EXPECT_EQ(
        failureOf([&] { WireCrypto::openPairRequest(sealed.epk.substr(0, 31), sealed.box, mac); }),
        Failure::badKey);
    EXPECT_EQ(
        failureOf([&] { WireCrypto::openPairRequest(sealed.epk, sealed.box.substr(0, 27), mac); }),
        Failure::badBox);
    std::string flipped = sealed.box;
    flipped[20] = static_cast<char>(flipped[20] ^ 0x10);
    EXPECT_EQ(failureOf([&] { WireCrypto::openPairRequest(sealed.epk, flipped, mac); }),
              Failure::badBox);
    // The salt holds the one-time key as sent: another key of the same pair does not do.
    std::string otherEpk = sealed.epk;
    otherEpk[0] = static_cast<char>(otherEpk[0] ^ 1);
    // Any failure kind passes here; the test requires only that the altered key does not open the
    // box.
    EXPECT_NE(failureOf([&] { WireCrypto::openPairRequest(otherEpk, sealed.box, mac); }),
              std::nullopt);
}

TEST(WireCrypto, LowOrderOneTimeKeyIsBadKey)
{
    const auto mac = crypto::X25519PrivateKey::generate();
    // The box content does not matter here, because each low-order key must be refused as badKey.
    const std::string box = WireCrypto::seal("{}", deviceKey, WireCrypto::labels::pairInfo);
    // Points of small order: every agreement with them gives an all-zero secret.
    const std::string lowOrder[] = {
        std::string(32, '\0'),
        hex("0100000000000000000000000000000000000000000000000000000000000000"),
        hex("e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800"),
        hex("5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157"),
        hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"),
    };
    for (const std::string &epk : lowOrder)
        EXPECT_EQ(failureOf([&] { WireCrypto::openPairRequest(epk, box, mac); }), Failure::badKey);
    // Sealing toward such a key is refused the same way.
    EXPECT_EQ(failureOf([&] { WireCrypto::sealPairRequest("{}", lowOrder[1]); }), Failure::badKey);
}

TEST(WireCrypto, PairReplyIsBoundToThePairReplyLabel)
{
    const std::string reply = WireCrypto::sealPairResponse("{\"ok\":true}", deviceKey);
    EXPECT_EQ(WireCrypto::openPairResponse(reply, deviceKey), "{\"ok\":true}");
    // The reply is sealed under the pair-reply label, so opening it with the pair label fails as
    // badBox.
    EXPECT_EQ(failureOf([&] { WireCrypto::open(reply, deviceKey, WireCrypto::labels::pairInfo); }),
              Failure::badBox);
    // Through openPairResponse, a wrong device key reports badResponse.
    EXPECT_EQ(failureOf([&] { WireCrypto::openPairResponse(reply, std::string(32, 'x')); }),
              Failure::badResponse);
}

TEST(WireCrypto, FailuresReadAsTheirCaseNames)
{
    // Both Error's message and failureName give the enumerator's own spelling.
    EXPECT_EQ(WireCrypto::Error(Failure::badKey).message(), "badKey");
    EXPECT_EQ(WireCrypto::Error(Failure::badBox).message(), "badBox");
    EXPECT_EQ(WireCrypto::failureName(Failure::badResponse), "badResponse");
}
