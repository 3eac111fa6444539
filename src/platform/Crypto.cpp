/*
 * Implements the OpenSSL 3 wrappers declared in the matching header: secure random bytes and
 * unbiased bounded integers, SHA-256 and SHA-1 digests with hex output, HKDF-SHA256,
 * ChaCha20-Poly1305 sealing and in-place opening, constant-time comparison, strict base64, and
 * X25519 key handling. OpenSSL objects are held in unique_ptr aliases whose deleters are defined
 * here, so a throw partway through still frees them. Library failures go through fail, which
 * empties OpenSSL's error queue into a ReceiverError. Failures that depend on input clear the
 * queue themselves and return nullopt or false. Lengths passed to OpenSSL's int-sized calls are
 * checked by intLength first.
 */
#include "platform/Crypto.h"

#include "platform/ReceiverError.h"

#include <climits>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace cindervale::crypto
{

// Each deleter passes its pointer to the matching OpenSSL free function, so the header's
// unique_ptr aliases release their object on every exit path.
void EvpPkeyDeleter::operator()(EVP_PKEY *p) const noexcept
{
    EVP_PKEY_free(p);
}
void EvpPkeyCtxDeleter::operator()(EVP_PKEY_CTX *p) const noexcept
{
    EVP_PKEY_CTX_free(p);
}
void EvpCipherCtxDeleter::operator()(EVP_CIPHER_CTX *p) const noexcept
{
    EVP_CIPHER_CTX_free(p);
}
void EvpKdfDeleter::operator()(EVP_KDF *p) const noexcept
{
    EVP_KDF_free(p);
}
void EvpKdfCtxDeleter::operator()(EVP_KDF_CTX *p) const noexcept
{
    EVP_KDF_CTX_free(p);
}

namespace
{

// Takes OpenSSL's own reason off its error queue so it does not leak into a later call.
[[noreturn]] void fail(const std::string &step)
{
    // Only the oldest queued code goes into the message, but the whole queue is cleared so later
    // calls start empty.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    std::string text = step + " 失败";
    if (code != 0) {
        // ERR_error_string_n truncates to the buffer, so an overlong reason is cut short rather
        // than overflowing.
        char buf[256];
        ERR_error_string_n(code, buf, sizeof buf);
        text += ":";
        text += buf;
    }
    throw ReceiverError(text);
}

const unsigned char *bytes(std::string_view s)
{
    return reinterpret_cast<const unsigned char *>(s.data());
}

unsigned char *bytes(std::string &s)
{
    return reinterpret_cast<unsigned char *>(s.data());
}

// OpenSSL's update and encode calls take int lengths, so anything over INT_MAX throws here instead
// of wrapping to a negative or short length.
int intLength(std::string_view s, const char *step)
{
    if (s.size() > static_cast<std::size_t>(INT_MAX))
        throw ReceiverError(std::string(step) + " 失败:数据过大");
    return static_cast<int>(s.size());
}

EvpCipherCtxPtr chachaContext(std::string_view key, std::string_view nonce, bool encrypt)
{
    // The cipher fixes these sizes, so a wrong size throws ReceiverError before OpenSSL sees the
    // buffers.
    if (key.size() != chachaKeySize || nonce.size() != chachaNonceSize)
        throw ReceiverError("ChaCha20-Poly1305 的密钥或随机数长度不对");
    EvpCipherCtxPtr ctx(EVP_CIPHER_CTX_new());
    if (!ctx)
        fail("EVP_CIPHER_CTX_new");
    // Seal and open share this setup; the last flag picks the direction.
    if (EVP_CipherInit_ex2(ctx.get(), EVP_chacha20_poly1305(), bytes(key), bytes(nonce),
                           encrypt ? 1 : 0, nullptr) != 1)
        fail("ChaCha20-Poly1305 初始化");
    return ctx;
}

std::string rawKey(EVP_PKEY *key, bool privatePart)
{
    // len is passed in as the buffer size and comes back as the bytes written, so anything other
    // than 32 counts as a failure.
    std::string out(x25519KeySize, '\0');
    std::size_t len = out.size();
    int ok = privatePart ? EVP_PKEY_get_raw_private_key(key, bytes(out), &len)
                         : EVP_PKEY_get_raw_public_key(key, bytes(out), &len);
    if (ok != 1 || len != x25519KeySize)
        fail(privatePart ? "读取 X25519 私钥" : "读取 X25519 公钥");
    return out;
}

} // namespace

std::string randomBytes(std::size_t count)
{
    std::string out(count, '\0');
    // A count of 0 skips RAND_bytes and returns an empty string.
    if (count > 0 && RAND_bytes(bytes(out), intLength(out, "RAND_bytes")) != 1)
        fail("RAND_bytes");
    return out;
}

std::uint64_t randomUInt64()
{
    std::uint64_t value = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char *>(&value), sizeof value) != 1)
        fail("RAND_bytes");
    return value;
}

std::uint64_t randomBelow(std::uint64_t bound)
{
    if (bound == 0)
        throw ReceiverError("randomBelow: 上界为 0");
    // Reject the top partial block of 2^64 so every value is equally likely.
    const std::uint64_t limit = UINT64_MAX - (UINT64_MAX % bound + 1) % bound;
    // Example: for bound 3, 2^64 mod 3 is 1, so limit is UINT64_MAX - 1 and the 2^64 - 1 accepted
    // values split evenly into three. For a power of two, limit is UINT64_MAX and no draw is
    // rejected. Fewer than half the draws can be rejected, so the loop usually ends after one
    // pass.
    for (;;) {
        std::uint64_t r = randomUInt64();
        if (r <= limit)
            return r % bound;
    }
}

namespace
{

std::string digest(std::string_view data, const EVP_MD *md, const char *what)
{
    // The output is sized from the digest: 32 bytes for SHA-256, 20 for SHA-1. A short write also
    // fails.
    std::string out(static_cast<std::size_t>(EVP_MD_get_size(md)), '\0');
    unsigned int len = 0;
    if (EVP_Digest(data.data(), data.size(), bytes(out), &len, md, nullptr) != 1 ||
        len != out.size())
        fail(what);
    return out;
}

} // namespace

std::string hex(std::string_view data)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    // High nibble first; a byte 0xA5 becomes "a5".
    for (unsigned char byte : data) {
        out += digits[byte >> 4];
        out += digits[byte & 0x0f];
    }
    return out;
}

std::string sha256(std::string_view data)
{
    return digest(data, EVP_sha256(), "SHA-256");
}

std::string sha1(std::string_view data)
{
    return digest(data, EVP_sha1(), "SHA-1");
}

std::string hkdfSha256(std::string_view secret, std::string_view salt, std::string_view info,
                       std::size_t length)
{
    // The HKDF implementation is fetched from the default library context on each call and freed
    // with ctx on return.
    EvpKdfPtr kdf(EVP_KDF_fetch(nullptr, OSSL_KDF_NAME_HKDF, nullptr));
    if (!kdf)
        fail("EVP_KDF_fetch(HKDF)");
    EvpKdfCtxPtr ctx(EVP_KDF_CTX_new(kdf.get()));
    if (!ctx)
        fail("EVP_KDF_CTX_new");
    char digest[] = "SHA256";
    // OSSL_PARAM wants non-const pointers; OpenSSL only reads these buffers.
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<char *>(secret.data()),
                                          secret.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, const_cast<char *>(salt.data()),
                                          salt.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO, const_cast<char *>(info.data()),
                                          info.size()),
        OSSL_PARAM_construct_end(),
    };
    // The output length is what the caller asks for. No mode parameter is set, so OpenSSL's
    // default of extract then expand applies.
    std::string out(length, '\0');
    if (EVP_KDF_derive(ctx.get(), bytes(out), out.size(), params) != 1)
        fail("HKDF-SHA256");
    return out;
}

std::string chachaPolySeal(std::string_view key, std::string_view nonce, std::string_view aad,
                           std::string_view plaintext)
{
    EvpCipherCtxPtr ctx = chachaContext(key, nonce, true);
    int len = 0;
    // With a null output buffer, the update authenticates the AAD without producing ciphertext. An
    // empty AAD skips the call.
    if (!aad.empty() &&
        EVP_EncryptUpdate(ctx.get(), nullptr, &len, bytes(aad), intLength(aad, "AAD")) != 1)
        fail("ChaCha20-Poly1305 AAD");
    // Example: 10 bytes of plaintext give 26 bytes of output, ciphertext in bytes 0 to 9 and the
    // tag in bytes 10 to 25.
    std::string out(plaintext.size() + chachaTagSize, '\0');
    int written = 0;
    if (!plaintext.empty()) {
        if (EVP_EncryptUpdate(ctx.get(), bytes(out), &len, bytes(plaintext),
                              intLength(plaintext, "ChaCha20-Poly1305")) != 1)
            fail("ChaCha20-Poly1305 加密");
        written = len;
    }
    // This stream cipher writes nothing at final. The length check below confirms that exactly one
    // ciphertext byte was produced for each plaintext byte.
    if (EVP_EncryptFinal_ex(ctx.get(), bytes(out) + written, &len) != 1)
        fail("ChaCha20-Poly1305 加密");
    written += len;
    if (static_cast<std::size_t>(written) != plaintext.size())
        throw ReceiverError("ChaCha20-Poly1305 加密失败:长度不符");
    // The tag goes straight after the ciphertext, filling the last 16 bytes.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, chachaTagSize,
                            bytes(out) + written) != 1)
        fail("ChaCha20-Poly1305 取标签");
    return out;
}

bool chachaPolyOpenInPlace(std::string_view key, std::string_view nonce, std::string_view aad,
                           std::span<char> data, std::string_view tag)
{
    // A tag of the wrong length returns false before anything is decrypted, so data keeps its
    // ciphertext.
    if (tag.size() != chachaTagSize)
        return false;
    EvpCipherCtxPtr ctx = chachaContext(key, nonce, false);
    int len = 0;
    if (!aad.empty() &&
        EVP_DecryptUpdate(ctx.get(), nullptr, &len, bytes(aad), intLength(aad, "AAD")) != 1)
        fail("ChaCha20-Poly1305 AAD");
    auto *text = reinterpret_cast<unsigned char *>(data.data());
    const std::string_view whole(data.data(), data.size());
    int written = 0;
    // a stream cipher: each byte is replaced where it lies
    if (!data.empty()) {
        // The input and output pointers are the same buffer.
        if (EVP_DecryptUpdate(ctx.get(), text, &len, text, intLength(whole, "ChaCha20-Poly1305")) !=
            1)
            fail("ChaCha20-Poly1305 解密");
        written = len;
    }
    // The tag is copied because EVP_CIPHER_CTX_ctrl takes a non-const pointer.
    std::string tagCopy(tag);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, chachaTagSize, tagCopy.data()) != 1)
        fail("ChaCha20-Poly1305 设标签");
    // The tag is checked at final. A mismatch depends on the input, so the queue is cleared and
    // false is returned. The already-decrypted bytes are wiped so no unverified plaintext stays in
    // data.
    if (EVP_DecryptFinal_ex(ctx.get(), text + written, &len) != 1) {
        ERR_clear_error();
        OPENSSL_cleanse(data.data(), data.size());
        return false;
    }
    return true;
}

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    // Two empty views compare equal without calling CRYPTO_memcmp.
    if (a.empty())
        return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64Encode(std::string_view data)
{
    // EVP_EncodeBlock also writes a trailing NUL. Example: 5 bytes need 4 * 7 / 3 = 8 characters
    // plus 1. The resize to n (8) drops the NUL.
    std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
    int n = EVP_EncodeBlock(bytes(out), bytes(data), intLength(data, "base64"));
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> base64Decode(std::string_view text)
{
    // Padded base64 always comes in 4-character groups.
    if (text.size() % 4 != 0)
        return std::nullopt;
    // EVP_DecodeBlock skips blanks and does not report padding, so the form is checked here.
    std::size_t padding = 0;
    // After the first '=' only more '=' may follow. An alphabet character after padding, or any
    // character outside the alphabet, rejects the text.
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool alphabet = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (c == '=') {
            ++padding;
            continue;
        }
        if (!alphabet || padding > 0)
            return std::nullopt;
    }
    // At most two '=' can end a group, so three or four are refused.
    if (padding > 2)
        return std::nullopt;
    if (text.empty())
        return std::string();
    // EVP_DecodeBlock counts padded positions as output bytes. Example: 8 characters ending in one
    // '=' give n = 6, and the resize below leaves 5.
    std::string out(text.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(bytes(out), bytes(text), intLength(text, "base64"));
    if (n < 0 || static_cast<std::size_t>(n) != out.size())
        return std::nullopt;
    out.resize(out.size() - padding);
    return out;
}

std::optional<X25519PublicKey> X25519PublicKey::fromRaw(std::string_view raw)
{
    if (raw.size() != x25519KeySize)
        return std::nullopt;
    // Bytes OpenSSL refuses are an input failure: the queue is cleared and nullopt returned rather
    // than thrown.
    EvpPkeyPtr key(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, bytes(raw), raw.size()));
    if (!key) {
        ERR_clear_error();
        return std::nullopt;
    }
    return X25519PublicKey(std::move(key));
}

std::string X25519PublicKey::raw() const
{
    return rawKey(m_key.get(), false);
}

X25519PrivateKey X25519PrivateKey::generate()
{
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_X25519, nullptr));
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1)
        fail("X25519 生成密钥");
    EVP_PKEY *raw = nullptr;
    if (EVP_PKEY_keygen(ctx.get(), &raw) != 1)
        fail("X25519 生成密钥");
    // Ownership of raw passes to EvpPkeyPtr here, so it is freed with the key.
    return X25519PrivateKey(EvpPkeyPtr(raw));
}

X25519PrivateKey X25519PrivateKey::fromRaw(std::string_view raw)
{
    if (raw.size() != x25519KeySize)
        throw ReceiverError("X25519 私钥长度不对:" + std::to_string(raw.size()) + " 字节,应为 " +
                            std::to_string(x25519KeySize));
    EvpPkeyPtr key(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, bytes(raw), raw.size()));
    if (!key)
        fail("读取 X25519 私钥");
    return X25519PrivateKey(std::move(key));
}

std::string X25519PrivateKey::raw() const
{
    return rawKey(m_key.get(), true);
}

std::string X25519PrivateKey::publicRaw() const
{
    return rawKey(m_key.get(), false);
}

X25519PublicKey X25519PrivateKey::publicKey() const
{
    // The public half is rebuilt from its raw bytes. Copies of either key class share one EVP_PKEY
    // through the shared_ptr.
    auto key = X25519PublicKey::fromRaw(publicRaw());
    if (!key)
        fail("读取 X25519 公钥");
    return *key;
}

std::optional<std::string> X25519PrivateKey::agree(const X25519PublicKey &peer) const
{
    EvpPkeyCtxPtr ctx(EVP_PKEY_CTX_new(m_key.get(), nullptr));
    if (!ctx || EVP_PKEY_derive_init(ctx.get()) != 1)
        fail("X25519 协商");
    // A peer key refused at this step depends on the input, so it returns nullopt instead of
    // throwing.
    if (EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) != 1) {
        ERR_clear_error();
        return std::nullopt;
    }
    std::string secret(x25519KeySize, '\0');
    std::size_t len = secret.size();
    // Derivation failures, and a length other than 32, also count as a failed agreement.
    if (EVP_PKEY_derive(ctx.get(), bytes(secret), &len) != 1 || len != x25519KeySize) {
        ERR_clear_error();
        return std::nullopt;
    }
    return secret;
}

} // namespace cindervale::crypto
