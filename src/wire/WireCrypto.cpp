/*
 * Seals and opens ChaCha20-Poly1305 boxes laid out as nonce, ciphertext, tag, under a 32-byte
 * device key and an AAD that names what the box is for. Pairing derives that key from an X25519
 * agreement between the phone's one-time key and the receiver's key, through HKDF-SHA256. Uploads
 * bind each box to its token, and upload replies also bind to the status and the request's digest.
 * A box therefore opens only in the exchange it was sealed for. The phone-side openers report a
 * box that will not open as badResponse rather than badBox.
 */
#include "wire/WireCrypto.h"

namespace cindervale::WireCrypto
{

namespace
{

std::string pairKey(std::string_view sharedSecret, std::string_view ephemeralPublicKey,
                    std::string_view macPublicKey)
{
    std::string salt;
    salt.reserve(ephemeralPublicKey.size() + macPublicKey.size());
    salt.append(ephemeralPublicKey);
    salt.append(macPublicKey);
    // The salt holds the one-time key first and then the receiver's key; sealPairRequest and
    // openPairRequest pass them in that same order, so both sides reach the same 32-byte key.
    return crypto::hkdfSha256(sharedSecret, salt, labels::pairInfo, deviceKeySize);
}

// Turns the receiver's badBox into the phone's badResponse.
std::string openReply(std::string_view box, std::string_view deviceKey, std::string_view aad)
{
    try {
        return open(box, deviceKey, aad);
    } catch (const Error &e) {
        // Only the authentication failure is renamed; a bad key length still leaves as badKey.
        if (e.failure() == Failure::badBox)
            throw Error(Failure::badResponse);
        throw;
    }
}

} // namespace

std::string_view failureName(Failure failure)
{
    switch (failure) {
    case Failure::badKey:
        return "badKey";
    case Failure::badBox:
        return "badBox";
    case Failure::badResponse:
        return "badResponse";
    }
    return "unknown";
}

Error::Error(Failure failure) : ReceiverError(std::string(failureName(failure))), m_failure(failure)
{}

std::string seal(std::string_view plaintext, std::string_view deviceKey, std::string_view aad)
{
    if (deviceKey.size() != deviceKeySize)
        throw Error(Failure::badKey);
    // A fresh random nonce starts every box, so two seals of one plaintext under one key differ.
    // The ciphertext and tag follow it, so a 100-byte plaintext gives a 128-byte box.
    std::string box = crypto::randomBytes(crypto::chachaNonceSize);
    box += crypto::chachaPolySeal(deviceKey, box, aad, plaintext);
    return box;
}

std::string open(std::string_view box, std::string_view deviceKey, std::string_view aad)
{
    std::string text(box);
    openInPlace(text, deviceKey, aad);
    return text;
}

void openInPlace(std::string &box, std::string_view deviceKey, std::string_view aad)
{
    if (deviceKey.size() != deviceKeySize)
        throw Error(Failure::badKey);
    // Fewer than 28 bytes cannot hold a nonce and a tag; a box of exactly 28 bytes holds an empty
    // plaintext.
    if (box.size() < boxOverhead)
        throw Error(Failure::badBox);
    // Only the middle span between nonce and tag is decrypted in place; the nonce and tag are
    // passed alongside it as copies.
    const std::string nonce = box.substr(0, crypto::chachaNonceSize);
    const std::string tag = box.substr(box.size() - crypto::chachaTagSize);
    if (!crypto::chachaPolyOpenInPlace(
            deviceKey, nonce, aad,
            std::span<char>(box.data() + crypto::chachaNonceSize, box.size() - boxOverhead), tag))
        throw Error(Failure::badBox);
    // Dropping the tag before erasing the nonce means the erase shifts 16 fewer bytes: 128 bytes
    // become 112, then the 100-byte plaintext.
    box.resize(box.size() - crypto::chachaTagSize);
    box.erase(0, crypto::chachaNonceSize);
}

std::string openPairRequest(std::string_view ephemeralPublicKey, std::string_view box,
                            const crypto::X25519PrivateKey &macKey)
{
    // A key that is not a raw X25519 public key, or one whose agreement yields no usable secret,
    // is badKey; a box that then fails to open stays badBox on this side.
    auto peer = crypto::X25519PublicKey::fromRaw(ephemeralPublicKey);
    if (!peer)
        throw Error(Failure::badKey);
    auto shared = macKey.agree(*peer);
    if (!shared)
        throw Error(Failure::badKey);
    std::string key = pairKey(*shared, ephemeralPublicKey, macKey.publicRaw());
    // The HKDF info label is also the AAD of the request box.
    return open(box, key, labels::pairInfo);
}

std::string sealPairResponse(std::string_view plaintext, std::string_view deviceKey)
{
    return seal(plaintext, deviceKey, labels::pairRespAAD);
}

std::string ingestAAD(std::string_view token)
{
    std::string aad(labels::ingestPrefix);
    aad.append(token);
    return aad;
}

std::string openIngest(std::string_view box, std::string_view deviceKey, std::string_view token)
{
    return open(box, deviceKey, ingestAAD(token));
}

void openIngestInPlace(std::string &box, std::string_view deviceKey, std::string_view token)
{
    openInPlace(box, deviceKey, ingestAAD(token));
}

std::string ingestResponseAAD(std::string_view token, std::string_view requestBox, int status)
{
    return ingestResponseAADOfDigest(token, crypto::sha256(requestBox), status);
}

std::string ingestResponseAADOfDigest(std::string_view token, std::string_view requestDigest,
                                      int status)
{
    std::string aad(labels::ingestResponsePrefix);
    aad.append(token);
    aad += '/';
    aad += std::to_string(status);
    aad += '/';
    // For token "abc" and status 200, the AAD is the prefix, then "abc/200/", then the 32 raw
    // digest bytes. A reply therefore opens only for the same token, status and request box.
    aad += requestDigest;
    return aad;
}

std::string sealIngestResponse(std::string_view plaintext, std::string_view deviceKey,
                               std::string_view token, std::string_view requestBox, int status)
{
    return seal(plaintext, deviceKey, ingestResponseAAD(token, requestBox, status));
}

SealedPairRequest sealPairRequest(std::string_view plaintext, std::string_view macPublicKey)
{
    auto mac = crypto::X25519PublicKey::fromRaw(macPublicKey);
    if (!mac)
        throw Error(Failure::badKey);
    // Each request gets a new one-time key pair; its public half travels in epk so the receiver
    // can reach the same shared secret.
    crypto::X25519PrivateKey ephemeral = crypto::X25519PrivateKey::generate();
    auto shared = ephemeral.agree(*mac);
    if (!shared)
        throw Error(Failure::badKey);
    SealedPairRequest out;
    out.epk = ephemeral.publicRaw();
    out.box = seal(plaintext, pairKey(*shared, out.epk, macPublicKey), labels::pairInfo);
    return out;
}

std::string openPairResponse(std::string_view box, std::string_view deviceKey)
{
    return openReply(box, deviceKey, labels::pairRespAAD);
}

std::string sealIngest(std::string_view plaintext, std::string_view deviceKey,
                       std::string_view token)
{
    return seal(plaintext, deviceKey, ingestAAD(token));
}

std::string openIngestResponse(std::string_view box, std::string_view deviceKey,
                               std::string_view token, std::string_view requestBox, int status)
{
    // The phone must pass the exact request box it sent and the status it received, or the reply
    // will not open.
    return openReply(box, deviceKey, ingestResponseAAD(token, requestBox, status));
}

} // namespace cindervale::WireCrypto
