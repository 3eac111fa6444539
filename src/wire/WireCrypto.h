#pragma once

// Sealing and opening of the messages between a phone and the receiver. Every sealed message
// is a combined box: 12-byte nonce, ciphertext, 16-byte Poly1305 tag. Byte strings are
// std::string. docs/protocol.md describes the same constructions for phone developers.

#include "platform/Crypto.h"
#include "platform/ReceiverError.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace cindervale::WireCrypto
{

enum class Failure
{
    badKey,      // a one-time public key that is not X25519, or a device key that is not 32 bytes
    badBox,      // shorter than 28 bytes, or does not authenticate
    badResponse, // the phone's side: a reply that does not open
};

// The case name, as log lines write it ("badKey").
std::string_view failureName(Failure failure);

class Error : public ReceiverError
{
public:
    explicit Error(Failure failure);
    Failure failure() const { return m_failure; }

private:
    Failure m_failure;
};

// The four labels, shared byte for byte with the phone. Changing one breaks every paired phone.
namespace labels
{
inline constexpr std::string_view pairInfo = "cindervale-pair-v3";
inline constexpr std::string_view pairRespAAD = "cindervale-pair-resp-v3";
inline constexpr std::string_view ingestPrefix = "cindervale-ingest-v3:";
inline constexpr std::string_view ingestResponsePrefix = "cindervale-ingest-resp-v3:";
static_assert(pairInfo.size() == 18);
static_assert(pairRespAAD.size() == 23);
static_assert(ingestPrefix.size() == 21);
static_assert(ingestResponsePrefix.size() == 26);
} // namespace labels

inline constexpr std::size_t boxOverhead = crypto::chachaNonceSize + crypto::chachaTagSize;
inline constexpr std::size_t deviceKeySize = crypto::chachaKeySize;

// The receiver's side.

// Opens a pairing request that the phone sealed to the receiver's public key with its one-time
// key pair. A low-order one-time key (no usable shared secret) is refused as badKey.
std::string openPairRequest(std::string_view ephemeralPublicKey, std::string_view box,
                            const crypto::X25519PrivateKey &macKey);
std::string sealPairResponse(std::string_view plaintext, std::string_view deviceKey);
std::string openIngest(std::string_view box, std::string_view deviceKey, std::string_view token);
// The same without a copy of the box, which may be as large as an upload gets: `box` becomes the
// plaintext. A box that does not open is left wiped.
void openIngestInPlace(std::string &box, std::string_view deviceKey, std::string_view token);
std::string sealIngestResponse(std::string_view plaintext, std::string_view deviceKey,
                               std::string_view token, std::string_view requestBox, int status);

std::string seal(std::string_view plaintext, std::string_view deviceKey, std::string_view aad);
std::string open(std::string_view box, std::string_view deviceKey, std::string_view aad);
void openInPlace(std::string &box, std::string_view deviceKey, std::string_view aad);
std::string ingestAAD(std::string_view token);
// Upload-reply prefix, token, "/", status in decimal, "/", then the raw SHA-256 of the request.
std::string ingestResponseAAD(std::string_view token, std::string_view requestBox, int status);
// The same from the request's SHA-256 (32 raw bytes), for a caller that has it already.
std::string ingestResponseAADOfDigest(std::string_view token, std::string_view requestDigest,
                                      int status);

// The phone's side, for test phones and tools.

struct SealedPairRequest
{
    std::string epk; // the one-time public key, 32 raw bytes
    std::string box;
};

SealedPairRequest sealPairRequest(std::string_view plaintext, std::string_view macPublicKey);
// A reply that does not open is badResponse.
std::string openPairResponse(std::string_view box, std::string_view deviceKey);
std::string sealIngest(std::string_view plaintext, std::string_view deviceKey,
                       std::string_view token);
std::string openIngestResponse(std::string_view box, std::string_view deviceKey,
                               std::string_view token, std::string_view requestBox, int status);

} // namespace cindervale::WireCrypto
