/*
 * Exercises the pairing session that holds a six-character sid, a 32-byte key sent as 43 base64url
 * characters and a six-digit code, along with the invite that carries them in a link. check takes
 * an optional key and an optional code. A nonempty key alone decides the result. Each wrong code
 * counts a try, and the third wrong one redraws all values, resets the count and answers expired.
 * rotate also sets the intent and target, which the tests read back alongside snapshot, code, sid
 * and tries. The invite tests pin its id, the order of the link fragment, the round trip and the
 * text forms of intents and failures.
 */
#include "wire/PairSession.h"

#include "wire/Base64Url.h"
#include "wire/PairFailure.h"
#include "wire/PairInvite.h"

#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

using namespace cindervale;
using Intent = PairInvite::Intent;

namespace
{

// A six-digit code that is not the session's.
std::string wrongCode(const PairSession &session)
{
    // Picks whichever of two fixed codes differs from the current one, so the result is wrong even
    // when the draw is 000000.
    return session.code() == "000000" ? "000001" : "000000";
}

} // namespace

TEST(PairSession, FreshValuesHaveTheirForms)
{
    PairSession session;
    // Two hundred rotations sample many draws, so a value of the wrong form is unlikely to slip
    // through by chance.
    for (int i = 0; i < 200; ++i) {
        const auto s = session.snapshot();
        ASSERT_EQ(s.sid.size(), 6u);
        EXPECT_EQ(s.sid.find_first_not_of(PairSession::sidAlphabet), std::string::npos) << s.sid;
        // The sid never holds I, O, 0 or 1, because the alphabet leaves them out.
        EXPECT_EQ(s.sid.find_first_of("IO01"), std::string::npos) << s.sid;
        ASSERT_EQ(s.key.size(), 43u);
        EXPECT_EQ(s.key.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789-_"),
                  std::string::npos);
        // 43 unpadded characters carry 258 bits, and decoding them must give exactly 32 bytes, the
        // key length.
        EXPECT_EQ(base64url::decode(s.key).value_or("").size(), 32u);
        ASSERT_EQ(s.code.size(), 6u);
        EXPECT_EQ(s.code.find_first_not_of("0123456789"), std::string::npos);
        session.rotate();
    }
    // formatCode pads with leading zeros to six digits; for example, 4217 becomes 004217.
    EXPECT_EQ(PairSession::formatCode(0), "000000");
    EXPECT_EQ(PairSession::formatCode(4217), "004217");
    EXPECT_EQ(PairSession::formatCode(999999), "999999");
    // The top five bits pick the character.
    EXPECT_EQ(PairSession::sidCharacter(0), 'A');
    // 1<<59 sets only the lowest of the top five bits, giving index 1. One less leaves them all
    // clear, giving index 0. UINT64_MAX gives index 31, the last of the 32 characters.
    EXPECT_EQ(PairSession::sidCharacter(1ull << 59), 'B');
    EXPECT_EQ(PairSession::sidCharacter((1ull << 59) - 1), 'A');
    EXPECT_EQ(PairSession::sidCharacter(UINT64_MAX), '9');
}

TEST(PairSession, KeyDecidesWhenGivenAndNeverCostsATry)
{
    PairSession session;
    const auto s = session.snapshot();
    // A correct key wins even when a wrong code sits beside it, and success comes back as nullopt.
    EXPECT_EQ(session.check(s.key, wrongCode(session)), std::nullopt);
    // A wrong key fails even with the right code beside it.
    EXPECT_EQ(session.check("wrong-key", s.code), PairFailure::bad_key);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(session.check("wrong-key", std::nullopt), PairFailure::bad_key);
    // None of the key failures counted a try or rotated the sid.
    EXPECT_EQ(session.tries(), 0);
    EXPECT_EQ(session.sid(), s.sid);
    EXPECT_EQ(session.check(std::string(), s.code), std::nullopt); // an empty key counts as none
    // With neither a key nor a code there is nothing to accept, so the answer is bad_key. An empty
    // code is treated the same way as an absent one.
    EXPECT_EQ(session.check(std::nullopt, std::nullopt), PairFailure::bad_key);
    EXPECT_EQ(session.check(std::string(), std::string()), PairFailure::bad_key);
    EXPECT_EQ(session.tries(), 0);
}

TEST(PairSession, TwoWrongCodesThenExpiredAndTheOldValuesAreUseless)
{
    PairSession session;
    const auto before = session.snapshot();
    const std::string wrong = wrongCode(session);
    // Wrong codes report bad_key, the same answer a wrong key gets, for tries one and two.
    EXPECT_EQ(session.check(std::nullopt, wrong), PairFailure::bad_key);
    EXPECT_EQ(session.check(std::nullopt, wrong), PairFailure::bad_key);
    // The third wrong try redraws sid, key and code, resets the count to zero and reports expired.
    EXPECT_EQ(session.check(std::nullopt, wrong), PairFailure::expired);
    const auto after = session.snapshot();
    EXPECT_NE(after.sid, before.sid);
    EXPECT_NE(after.key, before.key);
    EXPECT_EQ(session.tries(), 0);
    if (after.code != before.code) { // one chance in a million that the draw repeats
        EXPECT_EQ(session.check(std::nullopt, before.code), PairFailure::bad_key);
    }
    // The key from before the rotation no longer opens the session; only the fresh one does.
    EXPECT_EQ(session.check(before.key, std::nullopt), PairFailure::bad_key);
    EXPECT_EQ(session.check(after.key, std::nullopt), std::nullopt);
}

TEST(PairSession, TwoWrongCodesLeaveTheRightCodeValid)
{
    PairSession session;
    const std::string wrong = wrongCode(session);
    EXPECT_EQ(session.check(std::nullopt, wrong), PairFailure::bad_key);
    EXPECT_EQ(session.check(std::nullopt, wrong), PairFailure::bad_key);
    // The right code still succeeds after two misses, since only a third miss rotates.
    EXPECT_EQ(session.check(std::nullopt, session.code()), std::nullopt);
    // A success does not rotate and does not reset the count.
    EXPECT_EQ(session.tries(), 2);
    // The count stayed at 2, so the next miss is the third and expires the session.
    EXPECT_EQ(session.check(std::nullopt, wrong), PairFailure::expired);
}

TEST(PairSession, ConcurrentWrongCodesExpireExactlyEveryThirdTry)
{
    PairSession session;
    std::atomic<int> expired{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 30; ++i)
                // "x" is never a six-digit code, so every try is wrong.
                if (session.check(std::nullopt, std::string("x")) == PairFailure::expired)
                    ++expired;
        });
    for (auto &t : threads)
        t.join();
    // 8 threads of 30 wrong tries make 240 tries, which must give exactly 80 expiries, so no third
    // try may be lost or doubled under contention. 240 is a multiple of three, so the count ends
    // at zero.
    EXPECT_EQ(expired.load(), 8 * 30 / 3);
    EXPECT_EQ(session.tries(), 0);
}

TEST(PairSession, RotationSetsIntentAndTarget)
{
    PairSession session(Intent::member);
    EXPECT_EQ(session.intent(), Intent::member);
    EXPECT_EQ(session.target(), std::nullopt);

    const std::string sid = session.sid();
    // Rotating with a target string switches the intent to first, records the target and draws a
    // new sid.
    session.rotate(std::string("member-7"));
    EXPECT_EQ(session.intent(), Intent::first);
    EXPECT_EQ(session.target(), "member-7");
    EXPECT_NE(session.sid(), sid);

    // Rotating with an intent sets that intent and clears any target.
    session.rotate(Intent::member);
    EXPECT_EQ(session.intent(), Intent::member);
    EXPECT_EQ(session.target(), std::nullopt);

    session.rotate(std::string("member-8"));
    // A bare rotate resets to intent first with no target, dropping the target set just before.
    session.rotate();
    EXPECT_EQ(session.intent(), Intent::first);
    EXPECT_EQ(session.target(), std::nullopt);
}

TEST(PairSession, ConstantTimeEqualsComparesBytes)
{
    EXPECT_TRUE(constantTimeEquals("", ""));
    EXPECT_TRUE(constantTimeEquals("123456", "123456"));
    EXPECT_FALSE(constantTimeEquals("123456", "123457"));
    // Lengths must match as well as bytes. An embedded NUL and multibyte UTF-8 are compared byte
    // by byte.
    EXPECT_FALSE(constantTimeEquals("123456", "1234567"));
    EXPECT_FALSE(constantTimeEquals("", "a"));
    EXPECT_FALSE(constantTimeEquals(std::string("a\0b", 3), std::string("a\0c", 3)));
    EXPECT_TRUE(constantTimeEquals("配对", "配对"));
}

TEST(PairInvite, IdIsSidWithKeyCodeOrReverse)
{
    PairInvite invite;
    invite.sid = "K7QM2D";
    // With neither a key nor a code, the id falls back to the sid plus the word reverse.
    EXPECT_EQ(invite.id(), "K7QM2D/reverse");
    invite.code = "004217";
    EXPECT_EQ(invite.id(), "K7QM2D/004217");
    invite.key = "kkk";
    // A key takes precedence over the code in the id.
    EXPECT_EQ(invite.id(), "K7QM2D/kkk");

    PairInvite other = invite;
    // Equality covers pk too, so a copy that differs only in pk is unequal.
    EXPECT_EQ(invite, other);
    other.pk = "pk";
    EXPECT_NE(invite, other);
}

TEST(PairInvite, LinkCarriesTheFragmentInOrderAndReadsBack)
{
    PairInvite invite;
    invite.sid = "K7QM2D";
    invite.key = "3q2-7wABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhs";
    invite.code = "004217";
    invite.host = "192.168.1.20";
    invite.port = 8788;
    invite.macName = "林的 MacBook";
    invite.intent = Intent::member;
    invite.pk = "h7nQ0Mvx3YbR5dS1oX9m2pL8kJ4cV6tW0zE3aB5nQ2s";
    EXPECT_EQ(PairInvite::linkHost(), "cindervale.app");
    EXPECT_EQ(PairInvite::linkPath(), "/p");
    EXPECT_EQ(invite.link(), "https://cindervale.app/p#v=3&m=1&sid=K7QM2D"
                             "&k=3q2-7wABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhs"
                             "&h=192.168.1.20&p=8788&n=" +
                                 base64url::encode("林的 MacBook") +
                                 "&i=member&pk=h7nQ0Mvx3YbR5dS1oX9m2pL8kJ4cV6tW0zE3aB5nQ2s");

    auto back = PairInvite::fromLink(invite.link());
    ASSERT_TRUE(back);
    invite.code.reset(); // the code never travels in the link
    EXPECT_EQ(*back, invite);
    EXPECT_EQ(PairInvite::fromLink("https://cindervale.app/p#v=3&sid=A&h=1.2.3.4&p=x&n=&i=first"),
              std::nullopt);
    EXPECT_EQ(PairInvite::fromLink("https://cindervale.app/p#v=3&sid=A&h=1.2.3.4&p=1&n=&i=x"),
              std::nullopt);
}

TEST(PairInvite, IntentAndFailureTexts)
{
    EXPECT_EQ(PairInvite::intentText(Intent::first), "first");
    EXPECT_EQ(PairInvite::intentText(Intent::member), "member");
    EXPECT_EQ(PairInvite::intentFromText("member"), Intent::member);
    EXPECT_EQ(PairInvite::intentFromText("First"), std::nullopt);
    const char *codes[] = {"denied", "timeout", "expired",   "busy",
                           "rate",   "bad_key", "no_person", "upgrade"};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(pairFailureCode(static_cast<PairFailure>(i)), codes[i]);
        EXPECT_EQ(pairFailureFromCode(codes[i]), static_cast<PairFailure>(i));
    }
    EXPECT_EQ(pairFailureFromCode("badKey"), std::nullopt);
}
