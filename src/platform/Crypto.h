#pragma once

// Thin layer over OpenSSL 3. Byte strings are std::string (any byte value allowed).
// Primitive failures (out of memory, a broken provider) throw ReceiverError; results that
// depend on outside input (a box that does not verify, a key that does not agree) come back as
// std::nullopt so callers can map them onto their own failure cases.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct evp_pkey_ctx_st EVP_PKEY_CTX;
typedef struct evp_cipher_ctx_st EVP_CIPHER_CTX;
typedef struct evp_kdf_st EVP_KDF;
typedef struct evp_kdf_ctx_st EVP_KDF_CTX;

namespace cindervale::crypto
{

struct EvpPkeyDeleter
{
    void operator()(EVP_PKEY *p) const noexcept;
};
struct EvpPkeyCtxDeleter
{
    void operator()(EVP_PKEY_CTX *p) const noexcept;
};
struct EvpCipherCtxDeleter
{
    void operator()(EVP_CIPHER_CTX *p) const noexcept;
};
struct EvpKdfDeleter
{
    void operator()(EVP_KDF *p) const noexcept;
};
struct EvpKdfCtxDeleter
{
    void operator()(EVP_KDF_CTX *p) const noexcept;
};

using EvpPkeyPtr = std::unique_ptr<EVP_PKEY, EvpPkeyDeleter>;
using EvpPkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, EvpPkeyCtxDeleter>;
using EvpCipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, EvpCipherCtxDeleter>;
using EvpKdfPtr = std::unique_ptr<EVP_KDF, EvpKdfDeleter>;
using EvpKdfCtxPtr = std::unique_ptr<EVP_KDF_CTX, EvpKdfCtxDeleter>;

inline constexpr std::size_t x25519KeySize = 32;
inline constexpr std::size_t chachaKeySize = 32;
inline constexpr std::size_t chachaNonceSize = 12;
inline constexpr std::size_t chachaTagSize = 16;
inline constexpr std::size_t sha256Size = 32;

// The system's secure random source.
std::string randomBytes(std::size_t count);
std::uint64_t randomUInt64();
// Uniform in [0, bound), without modulo bias; bound must be > 0.
std::uint64_t randomBelow(std::uint64_t bound);

std::string sha256(std::string_view data);
// Lower-case hexadecimal of bytes.
std::string hex(std::string_view bytes);

// Only for naming things an older release named by it; never for security.
std::string sha1(std::string_view data);

std::string hkdfSha256(std::string_view secret, std::string_view salt, std::string_view info,
                       std::size_t length);

// Returns ciphertext followed by the 16-byte tag. Key 32 bytes, nonce 12 bytes.
std::string chachaPolySeal(std::string_view key, std::string_view nonce, std::string_view aad,
                           std::string_view plaintext);
// Opens where the ciphertext lies (boxes may be as large as an upload gets): `data` becomes the
// plaintext; false, with `data` wiped, when the tag does not verify. Key 32 bytes, nonce 12.
bool chachaPolyOpenInPlace(std::string_view key, std::string_view nonce, std::string_view aad,
                           std::span<char> data, std::string_view tag);

// Equal lengths are compared without an early exit; different lengths are unequal at once.
bool constantTimeEquals(std::string_view a, std::string_view b);

// Strict standard base64 (RFC 4648 section 4, with padding).
std::string base64Encode(std::string_view bytes);
// Refuses any character outside the alphabet, a length that is not a multiple of 4 and
// misplaced padding.
std::optional<std::string> base64Decode(std::string_view text);

class X25519PublicKey
{
public:
    // nullopt unless exactly 32 bytes that OpenSSL accepts as a raw X25519 public key.
    static std::optional<X25519PublicKey> fromRaw(std::string_view raw);

    std::string raw() const;
    EVP_PKEY *get() const { return m_key.get(); }

private:
    explicit X25519PublicKey(EvpPkeyPtr key) : m_key(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> m_key;
};

class X25519PrivateKey
{
public:
    static X25519PrivateKey generate();
    // Throws ReceiverError (the key-size error) unless exactly 32 bytes.
    static X25519PrivateKey fromRaw(std::string_view raw);

    std::string raw() const;
    std::string publicRaw() const;
    X25519PublicKey publicKey() const;

    // The shared secret, or nullopt when the agreement fails (a low-order peer key gives an
    // all-zero secret, which OpenSSL refuses).
    std::optional<std::string> agree(const X25519PublicKey &peer) const;

private:
    explicit X25519PrivateKey(EvpPkeyPtr key) : m_key(std::move(key)) {}
    std::shared_ptr<EVP_PKEY> m_key;
};

} // namespace cindervale::crypto
