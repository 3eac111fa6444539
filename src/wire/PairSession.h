#pragma once

#include "wire/PairFailure.h"
#include "wire/PairInvite.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace cindervale
{

// Compares the bytes of two texts without stopping at the first difference, so the time taken
// tells nothing about where a guess went wrong. Different lengths are unequal at once.
bool constantTimeEquals(std::string_view a, std::string_view b);

// The receiver's one pairing session: session id, one-time key, six-digit code, wrong-code count,
// intent and target member. Every field is read and changed under one lock; nothing is stored.
class PairSession
{
public:
    using Intent = PairInvite::Intent;

    // Upper-case letters without I and O, digits without 0 and 1.
    static constexpr std::string_view sidAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    static constexpr int sidLength = 6;
    static constexpr int maxTries = 3;

    struct Snapshot
    {
        std::string sid;
        std::string key;
        std::string code;
        Intent intent = Intent::first;
        std::optional<std::string> target;
    };

    explicit PairSession(Intent intent = Intent::first);
    PairSession(const PairSession &) = delete;
    PairSession &operator=(const PairSession &) = delete;

    // Intent first, the given member as target, fresh values.
    void rotate(const std::string &targetMemberId);
    // The given intent (first when none), no target, fresh values.
    void rotate(std::optional<Intent> intent = std::nullopt);

    // nullopt when the key (or, without a key, the code) matches. A wrong key is bad_key and
    // costs no try; the third wrong code rotates the session and answers expired.
    std::optional<PairFailure> check(const std::optional<std::string> &key,
                                     const std::optional<std::string> &code);

    std::string sid() const;
    std::string key() const;
    std::string code() const;
    Intent intent() const;
    std::optional<std::string> target() const;
    int tries() const;
    Snapshot snapshot() const;

    // %06d of a number from 0 to 999999.
    static std::string formatCode(std::uint32_t number);
    // The alphabet character that the top five bits of r select.
    static char sidCharacter(std::uint64_t r);

private:
    void rotateLocked();

    mutable std::mutex m_lock;
    std::string m_sid;
    std::string m_key;
    std::string m_code;
    int m_tries = 0;
    Intent m_intent;
    std::optional<std::string> m_target;
};

} // namespace cindervale
