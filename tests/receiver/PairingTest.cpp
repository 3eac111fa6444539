/*
 * Tests the receiver's /pair endpoint through ServiceFixture's in-process transport. A TestPhone
 * sends a request sealed to the receiver's public key, and the test checks the reply code and
 * reason, the roster, the pairing session, the events and the log. The fixture's clock now is
 * advanced by hand to step over the five-second wait each peer address has between pair requests.
 * Sessions are rotated with an intent, first or member, or bound to a member id, which decides how
 * the phone is matched to a member. Fake dialogs of the fixture stand in for the name and choice
 * dialogs.
 */
#include "ServiceFixture.h"
#include "wire/Base64Url.h"
#include "wire/PairInvite.h"

#include <future>
#include <thread>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

struct Pairing : ServiceFixture
{
    // Both return an empty string when the reply has no such field, so a missing field never
    // equals an expected code.
    std::string code(const nlohmann::json &body) { return body.value("code", ""); }
    std::string reason(const nlohmann::json &body) { return body.value("reason", ""); }
};

} // namespace

TEST_F(Pairing, KeyOnAnEmptyRosterCreatesTheOwnerAndSealsTheReplyForTheDevice)
{
    start();
    std::string oldSid = session->sid();
    TestPhone phone(inProcess());
    // Pairs with the one-time key of the current session, sealed to the receiver's key.
    auto pairing = phone.pairWithKey(macKey(), session->key());

    ASSERT_EQ(pairing.status, 200);
    // reply holds the opened answer; when it is missing, body is printed to show the refusal.
    ASSERT_TRUE(pairing.reply) << pairing.body.dump();
    auto members = roster->members();
    // On an empty roster the key creates the first member.
    ASSERT_EQ(members.size(), 1u);
    const nlohmann::json &reply = *pairing.reply;
    EXPECT_EQ(reply["ok"], true);
    EXPECT_EQ(reply["person"], "Alex Doe");
    EXPECT_EQ(reply["person_id"], members[0].id);
    EXPECT_EQ(reply["mac_name"], "Family Mac");
    EXPECT_EQ(reply["ingest"], "http://10.0.0.5:8787/ingest");
    EXPECT_EQ(reply["service"], "health-test");
    EXPECT_FALSE(reply.contains("history"));

    auto device = roster->device(phone.token);
    ASSERT_TRUE(device);
    // The roster keeps the phone's device key in base64url.
    EXPECT_EQ(base64url::decode(*device->key), phone.deviceKey);
    EXPECT_EQ(device->deviceName, "Test iPhone");

    // Success rotates the session: the new sid is announced first with intent first, then the
    // paired event.
    EXPECT_NE(session->sid(), oldSid);
    EXPECT_EQ(eventNames(), (std::vector<std::string>{"session.rotated", "paired"}));
    EXPECT_EQ(events[0].data, (nlohmann::json{{"sid", session->sid()}, {"intent", "first"}}));
    EXPECT_EQ(events[1].data, (nlohmann::json{{"person_id", members[0].id},
                                              {"person", "Alex Doe"},
                                              {"device", "Test iPhone"},
                                              {"model", "iPhone15,2"}}));
    EXPECT_EQ(rotationsAnnounced, 1);
    std::string lines = logText();
    EXPECT_NE(lines.find("i 配对请求:Test iPhone / iPhone15,2(192.0.2.10) v2"), std::string::npos);
    EXPECT_NE(lines.find("i 配对成功:Test iPhone -> Alex Doe(" + members[0].id + ")"),
              std::string::npos);

    // The key was used up with the session.
    now += 5;
    TestPhone second(inProcess());
    second.peer = "192.0.2.11";
    // Offering the announced sid in place of the key is refused with bad_key.
    auto again = second.pairWithKey(macKey(), events[0].data["sid"].get<std::string>());
    EXPECT_EQ(code(again.body), "bad_key");
}

TEST_F(Pairing, ThreeWrongCodesExpireTheSessionAndAnnounceTheNewOne)
{
    start();
    std::string oldKey = session->key();
    std::string oldCode = session->code();
    // Picks a six-digit code sure to differ from the current one.
    std::string wrong = oldCode == "000000" ? "111111" : "000000";
    TestPhone phone(inProcess());

    // A wrong key costs no try.
    EXPECT_EQ(code(phone.pairWithKey(macKey(), "not-the-key").body), "bad_key");
    std::vector<std::string> codes;
    for (int i = 0; i < 3; ++i) {
        // Five seconds between tries keep the per-peer wait from answering rate instead.
        now += 5;
        auto pairing = phone.pairWithCode(macKey(), wrong);
        codes.push_back(code(pairing.body));
        EXPECT_EQ(reason(pairing.body), "配对码不对或已失效");
    }
    // The third wrong code expires the session, which is rotated and announced once.
    EXPECT_EQ(codes, (std::vector<std::string>{"bad_key", "bad_key", "expired"}));
    EXPECT_EQ(eventNames(), std::vector<std::string>{"session.rotated"});
    EXPECT_EQ(events[0].data["sid"], session->sid());
    EXPECT_EQ(rotationsAnnounced, 1);
    EXPECT_NE(logText().find("i 配对未通过:Test iPhone(expired)"), std::string::npos);

    now += 5;
    // Neither the old code nor the old key opens the new session, while its fresh code does.
    EXPECT_EQ(code(phone.pairWithCode(macKey(), oldCode).body), "bad_key");
    now += 5;
    EXPECT_EQ(code(phone.pairWithKey(macKey(), oldKey).body), "bad_key");
    now += 5;
    EXPECT_TRUE(phone.pairWithCode(macKey(), session->code()).reply);
}

TEST_F(Pairing, OnePeerEveryFiveSecondsWhateverItSends)
{
    start();
    TestPhone phone(inProcess());
    EXPECT_EQ(code(phone.pairPlain({{"hello", 1}}).body), "upgrade");
    // 4.9 seconds after the first request, even one answered with upgrade, the same peer gets
    // rate.
    now += 4.9;
    auto early = phone.pairWithKey(macKey(), session->key());
    EXPECT_EQ(code(early.body), "rate");
    EXPECT_EQ(reason(early.body), "请求太频繁,稍后再试");
    // The refused request did not restart the wait.
    now += 0.1;
    // 0.1 s more makes five seconds since the first request, and the key pairs.
    EXPECT_TRUE(phone.pairWithKey(macKey(), session->key()).reply);

    // Another address is not held up.
    TestPhone other(inProcess());
    other.peer = "192.0.2.99";
    // The wait is per address, so a new peer is answered at once.
    EXPECT_EQ(code(other.pairPlain({}).body), "upgrade");
}

// Every phone of a home network shares its /64, link-local ones all of fe80::/64: each address
// waits only for itself.
TEST_F(Pairing, PhonesOfOneIPv6NetworkEachPairWithinFiveSeconds)
{
    start();
    for (const std::string network : {"2001:db8:1:2::", "fe80::"}) {
        for (const std::string host : {"10", "11"}) {
            TestPhone phone(inProcess(), "iPhone at " + network + host);
            // Two hosts of one /64, then two link-local ones, each half a second apart: any
            // grouping by network would refuse the second of each pair.
            phone.peer = network + host;
            now += 0.5;
            EXPECT_TRUE(phone.pairWithKey(macKey(), session->key()).reply) << phone.peer;
        }
    }
    // All four phones join the one member created by the first pairing.
    EXPECT_EQ(roster->members().front().devices.size(), 4u);
}

TEST_F(Pairing, RequestsThatDoNotOpenAreRefusedBeforeAnyDecision)
{
    start();
    struct Case
    {
        std::string name;
        std::function<PhoneReply(TestPhone &)> send;
        std::string code;
        std::string reason;
    };
    std::string upgrade = "请把 iPhone 上的 Cindervale 更新到最新版";
    std::string wrong = "配对码不对或已失效";
    // Each case uses its own address so the five-second wait never interferes; the first four get
    // upgrade, the last three bad_key with the same reason as a wrong code.
    std::vector<Case> cases = {
        {"plain JSON",
         [](TestPhone &p) {
             return p.pairPlain({{"key", "k"}, {"device", "x"}});
         },
         "upgrade", upgrade},
        {"empty body",
         [this](TestPhone &p) {
             auto transport = inProcess();
             return transport({"POST", "/pair", {{"x-peer", p.peer}}, ""});
         },
         "upgrade", upgrade},
        {"no epk",
         [](TestPhone &p) {
             return p.pairPlain({{"box", "AAAA"}});
         },
         "upgrade", upgrade},
        {"epk not base64url",
         [](TestPhone &p) {
             return p.pairPlain({{"epk", "a b"}, {"box", "AA"}});
         },
         "upgrade", upgrade},
        {"31-byte device key",
         [this](TestPhone &p) {
             auto pairing = p.pair(macKey(), {{"key", session->key()},
                                              {"dk", base64url::encode(std::string(31, 'k'))}});
             return PhoneReply{pairing.status, pairing.body};
         },
         "bad_key", wrong},
        {"no device key",
         [this](TestPhone &p) {
             auto pairing = p.pair(macKey(), {{"key", session->key()}, {"dk", nullptr}});
             return PhoneReply{pairing.status, pairing.body};
         },
         "bad_key", wrong},
        {"sealed to another receiver",
         [this](TestPhone &p) {
             auto other = crypto::X25519PrivateKey::generate();
             // Sealed to a freshly generated key instead of the receiver's.
             auto pairing = p.pairWithKey(other.publicRaw(), session->key());
             return PhoneReply{pairing.status, pairing.body};
         },
         "bad_key", wrong},
    };
    int i = 0;
    for (const Case &c : cases) {
        TestPhone phone(inProcess());
        phone.peer = "192.0.2." + std::to_string(100 + i++);
        PhoneReply reply = c.send(phone);
        // Refusals still answer HTTP 200; the outcome is in code and reason.
        EXPECT_EQ(reply.status, 200) << c.name;
        EXPECT_EQ(code(reply.body), c.code) << c.name;
        EXPECT_EQ(reason(reply.body), c.reason) << c.name;
    }
    // No member and no event: each refusal comes before any roster or session change.
    EXPECT_TRUE(roster->members().empty());
    EXPECT_TRUE(events.empty());
    // Case 0 is logged as unencrypted and case 4, the short device key, as a request that could
    // not be opened.
    EXPECT_NE(logText().find("i 配对请求没加密,拒绝(192.0.2.100)"), std::string::npos);
    EXPECT_NE(logText().find("i 配对请求解不开(192.0.2.104):"), std::string::npos);
}

TEST_F(Pairing, ASecondRequestWhileADialogIsOpenIsBusyAtOnce)
{
    start();
    session->rotate(PairInvite::Intent::member);
    // The fake name dialog stays open until release, so the first request is still deciding when
    // the second arrives.
    dialogs->holdNameDialog = true;
    std::string key = session->key();
    TestPhone first(inProcess());
    // Runs on another thread because it blocks inside the held dialog.
    auto pending = std::async(std::launch::async, [&] { return first.pairWithKey(macKey(), key); });
    dialogs->waitUntilNameDialogOpen();

    TestPhone second(inProcess());
    second.peer = "192.0.2.20";
    // A different peer, so the answer is busy rather than rate.
    auto busy = second.pairWithKey(macKey(), key);
    EXPECT_EQ(code(busy.body), "busy");
    EXPECT_EQ(reason(busy.body), "已有配对请求正在确认中");

    dialogs->release();
    auto done = pending.get();
    ASSERT_TRUE(done.reply) << done.body.dump();
    // The member takes the name the fake name dialog answers.
    EXPECT_EQ((*done.reply)["person"], "Grandma");
}

TEST_F(Pairing, MemberResolutionRefusals)
{
    start();
    // A member already exists, so every case meets a non-empty roster.
    auto owner = roster->create("Alex", dir.path().string());
    struct Case
    {
        std::string name;
        std::function<void()> setUp;
        std::string code;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"second member in this version", [&] { session->rotate(PairInvite::Intent::member); },
         "denied", "这个版本一台电脑只支持一位成员"},
        {"target member deleted",
         [&] {
             auto gone = roster->create("Gone", dir.path().string());
             // Binds the session to a member that is removed before the phone arrives.
             session->rotate(gone.id);
             roster->remove(gone.id);
         },
         "no_person", "这个码对应的成员已经不在了"},
        {"choice among several cancelled",
         [&] {
             roster->create("Sam", dir.path().string());
             session->rotate(PairInvite::Intent::first);
             // With two members the choice dialog is shown, and it answers cancelled.
             dialogs->choice = {Interaction::Outcome::cancelled, 0};
         },
         "denied", "电脑上取消了"},
    };
    for (const Case &c : cases) {
        c.setUp();
        // The same default peer is used in every case, so five seconds pass before each.
        now += 5;
        TestPhone phone(inProcess());
        auto pairing = phone.pairWithKey(macKey(), session->key());
        EXPECT_EQ(code(pairing.body), c.code) << c.name;
        EXPECT_EQ(reason(pairing.body), c.reason) << c.name;
    }
    // A refused decision keeps the session.
    EXPECT_TRUE(eventNames().empty());
}

TEST_F(Pairing, TargetedSessionPairsThatMemberAndNameDialogNamesANewOne)
{
    start();
    session->rotate(PairInvite::Intent::member);
    TestPhone grandma(inProcess());
    auto named = grandma.pairWithKey(macKey(), session->key());
    ASSERT_TRUE(named.reply);
    EXPECT_EQ((*named.reply)["person"], "Grandma");
    // A member session on an empty roster opens the name dialog once to name the new member.
    EXPECT_EQ(dialogs->nameDialogs, 1);
    // After pairing, the rotated session is back to intent first.
    EXPECT_EQ(session->intent(), PairInvite::Intent::first);

    auto sam = roster->create("Sam", dir.path().string());
    session->rotate(sam.id);
    now += 5;
    TestPhone phone(inProcess());
    auto pairing = phone.pairWithKey(macKey(), session->key());
    ASSERT_TRUE(pairing.reply);
    EXPECT_EQ((*pairing.reply)["person_id"], sam.id);
    // A session bound to one member id pairs to that member without a choice dialog.
    EXPECT_TRUE(dialogs->choicesShown.empty());
}

TEST_F(Pairing, ClientsWithoutKeyOrCodeNeedTheMacUsersConfirmation)
{
    // Started with false, a request with neither key nor code is refused outright, and the log
    // marks it v1.
    start(false);
    auto owner = roster->create("Alex", dir.path().string());
    TestPhone phone(inProcess());
    auto refused = phone.pair(macKey(), nlohmann::json::object());
    EXPECT_EQ(code(refused.body), "bad_key");
    EXPECT_EQ(reason(refused.body), "这台电脑只接受扫码配对");
    EXPECT_NE(logText().find("(192.0.2.10) v1"), std::string::npos);

    start(true);
    now += 5;
    dialogs->choice = {Interaction::Outcome::cancelled, 0};
    auto cancelled = phone.pair(macKey(), nlohmann::json::object());
    EXPECT_EQ(code(cancelled.body), "denied");
    // With dialogs, the choice lists the roster's member names, here the single member.
    ASSERT_EQ(dialogs->choicesShown.size(), 1u);
    EXPECT_EQ(dialogs->choicesShown[0], std::vector<std::string>{"Alex"});

    now += 5;
    // Answering index 0 pairs to that member; each attempt shows the choice again.
    dialogs->choice = {Interaction::Outcome::answered, 0};
    auto paired = phone.pair(macKey(), nlohmann::json::object());
    ASSERT_TRUE(paired.reply) << paired.body.dump();
    EXPECT_EQ((*paired.reply)["person_id"], owner.id);
    EXPECT_EQ(dialogs->choicesShown.size(), 2u);

    // Without any way to show a dialog it is refused as on a receiver without dialogs.
    now += 5;
    // noDialog gives the same refusal as the receiver started without dialogs.
    dialogs->choice = {Interaction::Outcome::noDialog, 0};
    EXPECT_EQ(reason(phone.pair(macKey(), nlohmann::json::object()).body),
              "这台电脑只接受扫码配对");
}

TEST_F(Pairing, InviteLinkCarriesTheSessionAndTheReceiver)
{
    start();
    session->rotate(PairInvite::Intent::member);
    // The invite URL parses back to the session's sid, key and intent, the receiver's address,
    // port, name and public key, and no code.
    auto invite = PairInvite::fromLink(service->inviteURL());
    ASSERT_TRUE(invite);
    EXPECT_EQ(invite->sid, session->sid());
    EXPECT_EQ(invite->key, session->key());
    EXPECT_EQ(invite->host, "10.0.0.5");
    EXPECT_EQ(invite->port, 8787);
    EXPECT_EQ(invite->macName, "Family Mac");
    EXPECT_EQ(invite->intent, PairInvite::Intent::member);
    EXPECT_EQ(base64url::decode(*invite->pk), macKey());
    EXPECT_FALSE(invite->code);
    EXPECT_NE(service->inviteURL().find("&i=member&"), std::string::npos);
}

TEST_F(Pairing, WrongCodesFromManyPeersCloseTheCodeRoadForAMinute)
{
    start();
    TestPhone owner(inProcess());
    owner.peer = "192.0.2.200";
    // Recomputed per guess: every third wrong code expires and rotates the session, which is why a
    // result may be expired.
    auto wrongCode = [this] { return session->code() == "000000" ? "111111" : "000000"; };
    for (int i = 0; i < 10; ++i) {
        TestPhone guesser(inProcess());
        guesser.peer = "192.0.2." + std::to_string(i + 1);
        const std::string result = code(guesser.pairWithCode(macKey(), wrongCode()).body);
        EXPECT_TRUE(result == "bad_key" || result == "expired") << result;
    }
    // the right code is refused too now, from any address; the one-time key still pairs
    auto refused = owner.pairWithCode(macKey(), session->code());
    // Ten wrong codes within a minute, each from a different peer, shut code pairing for every
    // address, while a one-time key still pairs five seconds later.
    EXPECT_EQ(code(refused.body), "rate");
    EXPECT_EQ(reason(refused.body), "请求太频繁,稍后再试");
    now += 5;
    EXPECT_TRUE(owner.pairWithKey(macKey(), session->key()).reply);

    const std::string lines = logText();
    const std::string note = "i 配对码一分钟内错了 10 次,接下来一分钟不收配对码(扫码照常)";
    ASSERT_NE(lines.find(note), std::string::npos);
    // The lock is logged a single time.
    EXPECT_EQ(lines.find(note, lines.find(note) + 1), std::string::npos) << "logged once";

    // After codeLockTime a new peer pairs with the current code.
    now += ReceiverService::codeLockTime;
    TestPhone later(inProcess(), "Second iPhone");
    later.peer = "192.0.2.201";
    EXPECT_TRUE(later.pairWithCode(macKey(), session->code()).reply);
}

TEST_F(Pairing, AFloodOfAddressesKeepsTheRateTableBounded)
{
    start();
    // 3000 addresses 1 ms apart, each in a different /64.
    for (int i = 0; i < 3000; ++i) {
        TestPhone phone(inProcess());
        phone.peer = "2001:db8:" + std::to_string(i) + "::1";
        now += 0.001;
        phone.pairPlain({});
    }
    // The table of remembered peers never grows past pairPeersKept.
    EXPECT_LE(service->rememberedPairPeers(), ReceiverService::pairPeersKept);
    // the latest addresses are still held to their five seconds
    TestPhone last(inProcess());
    last.peer = "2001:db8:2999::1";
    // The most recent address, 1 ms old, is still remembered and refused with rate.
    EXPECT_EQ(code(last.pairPlain({}).body), "rate");
}

TEST_F(Pairing, ThePhonesOwnTextsAreShownInTheLogNeverObeyed)
{
    start();
    // The device name carries a newline followed by a forged log line and terminal escape
    // sequences.
    TestPhone phone(inProcess(), "Evil\n[2024-01-01 00:00:00] i 配对成功:x\x1b]0;owned\x07");
    ASSERT_TRUE(phone.pairWithKey(macKey(), session->key()).reply);
    const std::string lines = logText();
    EXPECT_EQ(lines.find("\n[2024-01-01 00:00:00]"), std::string::npos) << lines;
    EXPECT_EQ(lines.find('\x1b'), std::string::npos);
    EXPECT_NE(
        lines.find("i 配对成功:Evil\\n[2024-01-01 00:00:00] i 配对成功:x\\u{1b}]0;owned\\u{7} -> "),
        std::string::npos)
        << lines;
}
