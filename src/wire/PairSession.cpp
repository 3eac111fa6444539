/*
 * Holds the receiver's single pairing session. Each rotation draws a fresh six-character id, a
 * 32-byte key and a six-digit code from the crypto source and resets the wrong-code count. check()
 * compares what a phone sent without timing leaks, and a third wrong code forces a fresh session.
 * Every public method holds the one mutex, which rotateLocked expects its caller to hold already.
 */
#include "wire/PairSession.h"

#include "platform/Crypto.h"
#include "wire/Base64Url.h"

#include <cstdio>

namespace cindervale
{

static_assert(PairSession::sidAlphabet.size() == 32, "the sid draw takes five bits a character");

bool constantTimeEquals(std::string_view a, std::string_view b)
{
    return crypto::constantTimeEquals(a, b);
}

PairSession::PairSession(Intent intent) : m_intent(intent)
{
    std::lock_guard lock(m_lock);
    rotateLocked();
}

void PairSession::rotate(const std::string &targetMemberId)
{
    std::lock_guard lock(m_lock);
    m_intent = Intent::first;
    m_target = targetMemberId;
    rotateLocked();
}

void PairSession::rotate(std::optional<Intent> intent)
{
    std::lock_guard lock(m_lock);
    // No intent means first, and any earlier target member is dropped.
    m_intent = intent.value_or(Intent::first);
    m_target.reset();
    rotateLocked();
}

std::optional<PairFailure> PairSession::check(const std::optional<std::string> &key,
                                              const std::optional<std::string> &code)
{
    std::lock_guard lock(m_lock);
    // A non-empty key decides on its own; a code sent with it is ignored, and a wrong key never
    // counts toward maxTries.
    if (key && !key->empty()) {
        if (constantTimeEquals(*key, m_key))
            return std::nullopt;
        return PairFailure::bad_key;
    }
    if (code && !code->empty()) {
        if (constantTimeEquals(*code, m_code))
            return std::nullopt;
        // Only wrong codes count: with maxTries 3 the first two answer bad_key, and the third
        // rotates, so the old id, key and code stop working, and answers expired. Intent and
        // target are kept.
        if (++m_tries >= maxTries) {
            rotateLocked();
            return PairFailure::expired;
        }
        return PairFailure::bad_key;
    }
    // Neither a key nor a code, or only empty ones, is refused without costing a try.
    return PairFailure::bad_key;
}

std::string PairSession::sid() const
{
    std::lock_guard lock(m_lock);
    return m_sid;
}

std::string PairSession::key() const
{
    std::lock_guard lock(m_lock);
    return m_key;
}

std::string PairSession::code() const
{
    std::lock_guard lock(m_lock);
    return m_code;
}

PairSession::Intent PairSession::intent() const
{
    std::lock_guard lock(m_lock);
    return m_intent;
}

std::optional<std::string> PairSession::target() const
{
    std::lock_guard lock(m_lock);
    return m_target;
}

int PairSession::tries() const
{
    std::lock_guard lock(m_lock);
    return m_tries;
}

PairSession::Snapshot PairSession::snapshot() const
{
    std::lock_guard lock(m_lock);
    return Snapshot{m_sid, m_key, m_code, m_intent, m_target};
}

std::string PairSession::formatCode(std::uint32_t number)
{
    char buf[16];
    // Pads to six digits: 42 gives "000042"; the buffer fits any 32-bit number.
    std::snprintf(buf, sizeof buf, "%06u", number);
    return buf;
}

char PairSession::sidCharacter(std::uint64_t r)
{
    // Shifting by 59 keeps the top five bits, 0 to 31, exactly the alphabet's indices: all five
    // set picks '9'.
    return sidAlphabet[static_cast<std::size_t>(r >> 59)];
}

void PairSession::rotateLocked()
{
    std::string sid;
    for (int i = 0; i < sidLength; ++i)
        sid += sidCharacter(crypto::randomUInt64());
    m_sid = std::move(sid);
    m_key = base64url::encode(crypto::randomBytes(32));
    // A number below 1000000 fills exactly six padded digits.
    m_code = formatCode(static_cast<std::uint32_t>(crypto::randomBelow(1000000)));
    m_tries = 0;
}

} // namespace cindervale
