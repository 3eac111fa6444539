/*
 * Tests the receiver service as a phone sees it, mostly through an in-process transport. It covers
 * pairing, sealed uploads and their replies, replayed uploads, refusals and which of them can be
 * sealed. It also covers writer and reader database handles, live transfer windows, and header
 * screening before any body is read. Most tests start the fixture's service, pair a TestPhone,
 * drive uploads, then inspect the reply, the log text, the emitted events, the roster and the
 * member's SQLite database. UploadReplays and plainDescription are tested directly without a
 * service, and the fixture clock `now` is moved by hand to trace time windows.
 */
#include "ServiceFixture.h"
#include "platform/Fs.h"
#include "receiver/ControlCommands.h"
#include "store/HealthStore.h"
#include "store/Sqlite.h"
#include "store/StoreText.h"
#include "wire/Base64Url.h"
#include "wire/StrictJson.h"
#include "wire/WireCrypto.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <thread>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// Fixture that adds a substring counter for checking how many times a log line was written.
struct Service : ServiceFixture
{
    std::size_t count(const std::string &text, const std::string &what)
    {
        std::size_t n = 0;
        // Restarts the search one character past each hit, so overlapping occurrences each count.
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }
};

} // namespace

TEST_F(Service, WriterHandleCreatesTheDatabaseAndReaderHandleNeedsIt)
{
    start();
    Member member = roster->create("Alex", dir.path().string());
    ASSERT_FALSE(std::filesystem::exists(member.dbPath));
    {
        // openReader is called under readLock and openStore under dbLock, the locks the service
        // exposes for each kind of handle.
        std::lock_guard lock(service->readLock());
        // A reader handle does not create the file, so with no database yet it throws.
        EXPECT_THROW(service->openReader(member), ReceiverError);
    }
    {
        std::lock_guard lock(service->dbLock());
        HealthStore &writer = service->openStore(member);
        // The writer handle is kept per member, so a second open returns the very same object.
        EXPECT_EQ(&writer, &service->openStore(member));
    }
    EXPECT_TRUE(std::filesystem::exists(member.dbPath));
    {
        std::lock_guard lock(service->readLock());
        EXPECT_NO_THROW(service->openReader(member));
    }

    // Once closed, the next use opens the file anew: a removed file is noticed.
    service->closeStore(member.id);
    service->closeStore("p_never"); // no handles: nothing to do
    std::filesystem::remove(member.dbPath);
    std::filesystem::remove(member.dbPath + "-wal");
    std::filesystem::remove(member.dbPath + "-shm");
    {
        std::lock_guard lock(service->readLock());
        EXPECT_THROW(service->openReader(member), ReceiverError);
    }
    {
        std::lock_guard lock(service->dbLock());
        service->openStore(member);
    }
    EXPECT_TRUE(std::filesystem::exists(member.dbPath));
    service->closeAll();
}

TEST_F(Service, TransportKeyIsKeptAcrossRunsOrReplacedForOneRunWhenItCannotBeWritten)
{
    start();
    std::string first = macKey();
    // A second start reads back the stored transport key instead of generating a new one.
    start();
    EXPECT_EQ(macKey(), first);

    TempDir other;
    // A directory where the key file should be makes reading and writing it fail. The service then
    // falls back to a fresh 32-byte key for this run and logs the failure exactly once.
    std::filesystem::create_directory(other / "transport-key");
    ReceiverService temporary(roster, session, other.path().string(), false, log, environment());
    EXPECT_EQ(temporary.transportKey().publicRaw().size(), 32u);
    EXPECT_EQ(count(logText(), "! 传输密钥读写失败,本次用临时密钥:"), 1u);
}

TEST_F(Service, PingAndUnknownRoutes)
{
    start();
    TestPhone phone(inProcess());
    PhoneReply ping = phone.ping();
    EXPECT_EQ(ping.status, 200);
    // The ping reply reports protocol version 3, the public transport key encoded as base64url,
    // and the current number of roster members.
    EXPECT_EQ(ping.body, (nlohmann::json{{"ok", true},
                                         {"service", "Cindervale receiver"},
                                         {"v", 3},
                                         {"pk", base64url::encode(macKey())},
                                         {"persons", 0}}));
    roster->create("Alex", dir.path().string());
    EXPECT_EQ(phone.ping().body["persons"], 1);

    auto transport = inProcess();
    // A wrong method, a wrong path, and a query string on an otherwise valid path all get the same
    // 404 body.
    for (auto [method, path] : std::vector<std::pair<std::string, std::string>>{
             {"GET", "/ingest"}, {"POST", "/ping"}, {"POST", "/ingest?x=1"}, {"GET", "/"}}) {
        PhoneReply reply = transport({method, path, {}, ""});
        EXPECT_EQ(reply.status, 404) << method << " " << path;
        EXPECT_EQ(reply.body, (nlohmann::json{{"ok", false}, {"error", "not found"}}));
    }
}

TEST_F(Service, ABatchIsStoredOnceAndEveryReplyIsBoundToItsUpload)
{
    start();
    TestPhone phone = pairedPhone();
    Member member = roster->members().front();
    // Events from pairing are cleared so that only the upload events are counted below.
    events.clear();

    nlohmann::json batch = TestPhone::stepBatch(1000);
    auto first = phone.upload(batch);
    ASSERT_EQ(first.status, 200);
    ASSERT_TRUE(first.sealed);
    EXPECT_EQ(first.reply["ok"], true);
    EXPECT_EQ(first.reply["records_seen"], 1000);
    EXPECT_EQ(first.reply["records_new"], 1000);
    EXPECT_EQ(first.reply["records_dup"], 0);
    EXPECT_EQ(first.reply["warnings"], nlohmann::json::array());

    // The reply opens only under the status and upload it answers. (The same body sent again is
    // answered as the first time, without being stored again.)
    PhoneReply raw =
        inProcess()({"POST", "/ingest", {{"x-health-token", phone.token}}, first.request});
    ASSERT_EQ(raw.status, 200);
    std::string box = *base64url::decode(raw.body["box"].get<std::string>());
    EXPECT_THROW(
        WireCrypto::openIngestResponse(box, phone.deviceKey, phone.token, first.request, 400),
        WireCrypto::Error);
    EXPECT_THROW(WireCrypto::openIngestResponse(box, phone.deviceKey, phone.token,
                                                phone.sealBatch(batch), 200),
                 WireCrypto::Error);

    // A freshly sealed upload of the same batch is a new upload, so its records are stored again
    // as duplicates: 0 new and 1000 duplicate.
    auto again = phone.upload(batch);
    ASSERT_EQ(again.status, 200);
    EXPECT_EQ(again.reply["records_new"], 0);
    EXPECT_EQ(again.reply["records_dup"], 1000);

    std::string lines = logText();
    EXPECT_NE(lines.find("i Alex Doe [192.0.2.10]:收到 1000 条,新增 1000,重复 0,训练 +0,圆环 +0,"
                         "心电 +0,轨迹 +0"),
              std::string::npos);

    // Two events, one per stored upload; the raw resend of the first request produced none.
    ASSERT_EQ(eventNames(), (std::vector<std::string>{"ingested", "ingested"}));
    const nlohmann::json &data = events[0].data;
    EXPECT_EQ(data["person_id"], member.id);
    EXPECT_EQ(data["records_new"], 1000);
    // The event carries the new-record count and the transfer state, but not the seen count or any
    // summary counts.
    EXPECT_FALSE(data.contains("records_seen"));
    EXPECT_FALSE(data.contains("summary_new"));
    EXPECT_EQ(data["transfer"]["session_records"], 1000);
    EXPECT_EQ(data["transfer"]["day_from"], "2024-05-01");
    EXPECT_EQ(data["transfer"]["latest_stamp"], "2024-05-01 16:39:00 +0800");
    // The second event's transfer totals both uploads: 1000 + 1000 = 2000 session records.
    EXPECT_EQ(events[1].data["transfer"]["session_records"], 2000);

    auto stored = roster->member(member.id);
    EXPECT_EQ(stored->lastSyncAt, now);
}

// An upload sent again, by anyone who saw it go by or by the phone that never saw its reply, is
// answered as the first time and changes nothing: no ledger row, no back-fill state, no event.
TEST_F(Service, AnUploadSentAgainIsAnsweredAsBeforeAndChangesNothing)
{
    start();
    TestPhone phone = pairedPhone();
    Member member = roster->members().front();
    // Counts rows of the imports ledger through the writer handle under dbLock, giving -1 if the
    // query yields no row.
    auto ledgerRows = [&] {
        std::lock_guard lock(service->dbLock());
        sqlite::Stmt count(service->openStore(member).db(), "SELECT COUNT(*) FROM imports");
        return count.step() ? count.integer(0) : -1;
    };
    // Builds a one-day step batch with an unfinished backfill at the given frontier, so storing it
    // would move the member's backfill state.
    auto batch = [](int count, const std::string &day, const std::string &frontier) {
        nlohmann::json b = TestPhone::stepBatch(count, day);
        b["backfill"] = {{"done", false}, {"frontier", frontier}};
        return b;
    };
    // Sealed once and kept as bytes, so each later send is the very same upload.
    const std::string older = phone.sealBatch(batch(10, "2024-03-01", "2024-03-01"));
    const std::string newer = phone.sealBatch(batch(10, "2024-02-01", "2024-02-01"));
    const std::string end =
        phone.sealBatch({{"session_end", true}, {"backfill", {{"done", true}}}});
    // Keyed by the address of each body string, so a body sent twice maps to one entry.
    std::map<const std::string *, nlohmann::json> firstReplies;
    for (const std::string *body : {&older, &newer, &end}) {
        auto upload = phone.uploadBody(*body);
        ASSERT_EQ(upload.status, 200);
        firstReplies[body] = upload.reply;
    }
    const std::size_t eventsBefore = eventNames().size();
    const std::int64_t rowsBefore = ledgerRows();
    // Two ledger rows, because the end-of-session upload carries no records and adds none.
    ASSERT_EQ(rowsBefore, 2);
    const double syncedAt = roster->member(member.id)->lastSyncAt.value_or(0);

    // An hour later, any replay that still changed state would move lastSyncAt or add a ledger
    // row.
    now += 3600;
    // older is sent twice in this pass, giving four replays in all and matching the four log lines
    // counted below.
    for (const std::string *body : {&older, &newer, &end, &older}) {
        auto again = phone.uploadBody(*body);
        EXPECT_EQ(again.status, 200);
        EXPECT_TRUE(again.sealed); // under the digest of the very body it answers
        EXPECT_EQ(again.reply, firstReplies[body]);
    }
    EXPECT_EQ(ledgerRows(), rowsBefore);
    const Member after = *roster->member(member.id);
    ASSERT_TRUE(after.backfill);
    EXPECT_TRUE(after.backfill->done);
    // The backfill state stays as the end upload left it, done with no frontier, even though the
    // replayed batches carried frontiers.
    EXPECT_FALSE(after.backfill->frontier);
    EXPECT_EQ(after.lastSyncAt.value_or(0), syncedAt);
    EXPECT_EQ(eventNames().size(), eventsBefore);
    EXPECT_EQ(count(logText(), "i 同一个上传又来了一次,回它上次的答复,什么也不改(192.0.2.10)"), 4u);

    // the same batch sealed afresh is a new upload: stored (as duplicates) and noted as before
    auto resealed = phone.upload(batch(10, "2024-03-01", "2024-03-01"));
    EXPECT_EQ(resealed.reply["records_dup"], 10);
    EXPECT_EQ(ledgerRows(), rowsBefore + 1);
}

TEST(UploadReplays, EachDeviceKeepsItsNewestUploads)
{
    // Here each device token keeps at most two uploads.
    UploadReplays replays(2);
    replays.remember("t1", "a", {{"n", 1}});
    replays.remember("t1", "b", {{"n", 2}});
    replays.remember("t2", "a", {{"n", 3}});
    // Remembering a known upload again keeps its first reply and its age, so it is still t1's
    // oldest when c arrives.
    replays.remember("t1", "a", {{"n", 9}}); // known: its reply and place stay
    replays.remember("t1", "c", {{"n", 4}});
    // t1 now holds b and c, while t2's a survives, so the limit applies per token.
    EXPECT_FALSE(replays.reply("t1", "a")); // the oldest of t1 made room
    EXPECT_EQ(replays.reply("t1", "b"), (nlohmann::json{{"n", 2}}));
    EXPECT_EQ(replays.reply("t1", "c"), (nlohmann::json{{"n", 4}}));
    EXPECT_EQ(replays.reply("t2", "a"), (nlohmann::json{{"n", 3}}));
    EXPECT_FALSE(replays.reply("t3", "a"));
}

TEST(UploadReplays, RepliesWithWarningsAreKeptWholeWithinTheBudgetTheNewestFirst)
{
    const auto reply = [](int n, std::size_t warning) {
        nlohmann::json out = {
            {"ok", true}, {"records_new", n}, {"warnings", nlohmann::json::array()}};
        if (warning > 0)
            out["warnings"].push_back(std::string(warning, 'w'));
        return out;
    };
    // Size of one whole reply carrying an 80-character warning; the budget fits two such replies
    // plus ten bytes, but not three.
    const std::size_t size = reply(1, 80).dump().size();
    UploadReplays replays(10, 2 * size + 10);
    replays.remember("t", "a", reply(1, 80));
    replays.remember("t", "b", reply(2, 80));
    EXPECT_EQ(replays.wholeBytes("t"), 2 * size);
    // Adding c would exceed the budget, so the oldest whole reply, a, is cut down to its counts
    // with an empty warnings list, and wholeBytes stays at two replies.
    replays.remember("t", "c", reply(3, 80));
    EXPECT_EQ(replays.wholeBytes("t"), 2 * size);
    // the oldest keeps its counts; the two newest are answered whole
    EXPECT_EQ(replays.reply("t", "a"), reply(1, 0));
    EXPECT_EQ(replays.reply("t", "b"), reply(2, 80));
    EXPECT_EQ(replays.reply("t", "c"), reply(3, 80));
    // one larger than the whole budget keeps only its counts and pushes nothing out
    replays.remember("t", "d", reply(4, 4 * size));
    EXPECT_EQ(replays.reply("t", "d"), reply(4, 0));
    EXPECT_EQ(replays.reply("t", "c"), reply(3, 80));
    // replies without warnings are whole as they are, outside the budget
    replays.remember("t", "e", {{"ok", true}});
    EXPECT_EQ(replays.reply("t", "e"), (nlohmann::json{{"ok", true}}));
    EXPECT_EQ(replays.wholeBytes("t"), 2 * size);
    // forgetting the oldest uploads gives their bytes back
    UploadReplays few(1, 1000);
    few.remember("t", "a", reply(1, 80));
    // With room for one upload, remembering b evicts a and releases a's counted bytes; b has no
    // warnings, so the total drops to zero.
    few.remember("t", "b", reply(2, 0));
    EXPECT_FALSE(few.reply("t", "a"));
    EXPECT_EQ(few.wholeBytes("t"), 0u);
}

TEST_F(Service, RefusedUploadsAndWhichOfThemAreSealed)
{
    start();
    TestPhone phone = pairedPhone();
    events.clear();

    // Flipping one bit in the middle of the sealed body makes decryption fail. The reply is still
    // sealed, since the token belongs to a paired device.
    std::string body = phone.sealBatch(TestPhone::stepBatch(3));
    body[body.size() / 2] ^= 0x01;
    auto flipped = phone.uploadBody(body);
    EXPECT_EQ(flipped.status, 400);
    EXPECT_TRUE(flipped.sealed);
    EXPECT_EQ(flipped.reply,
              (nlohmann::json{{"ok", false}, {"code", "bad_box"}, {"error", "cannot decrypt"}}));

    auto notPayload =
        phone.uploadBody(WireCrypto::sealIngest("[1,2]", phone.deviceKey, phone.token));
    EXPECT_EQ(notPayload.status, 400);
    EXPECT_TRUE(notPayload.sealed);
    EXPECT_EQ(notPayload.reply, (nlohmann::json{{"ok", false}, {"error", "bad payload"}}));

    // Broken after its records, which were being stored meanwhile: nothing of it is kept.
    const std::string steps = TestPhone::stepBatch(2500).dump();
    std::string brokenSteps = steps;
    // Replaces the field whose num is 2000 with an invalid literal, so the JSON breaks partway
    // through the records.
    brokenSteps.replace(brokenSteps.find("\"num\":2000"), 10, "\"num\":tru");
    auto broken =
        phone.uploadBody(WireCrypto::sealIngest(brokenSteps, phone.deviceKey, phone.token));
    EXPECT_EQ(broken.status, 400);
    EXPECT_EQ(broken.reply, (nlohmann::json{{"ok", false}, {"error", "bad payload"}}));
    // Read otherwise by the strict reader (the last of a repeated key) than by the fast one.
    auto repeated = phone.uploadBody(WireCrypto::sealIngest(
        steps.substr(0, steps.size() - 1) + R"(,"records":[]})", phone.deviceKey, phone.token));
    // The later, empty records key wins, so nothing is seen and none of the 2500 are stored; the
    // next full upload then finds all 2500 new.
    EXPECT_EQ(repeated.status, 200);
    EXPECT_EQ(repeated.reply["records_seen"], 0);
    auto whole = phone.upload(TestPhone::stepBatch(2500));
    EXPECT_EQ(whole.reply["records_new"], 2500);
    events.clear();

    // An unknown or empty token matches no device, so its 403 reply goes out unsealed.
    TestPhone stranger(inProcess());
    stranger.token = "not-a-token";
    for (const std::string &token : {std::string("not-a-token"), std::string()}) {
        stranger.token = token;
        auto refused = stranger.upload(TestPhone::stepBatch(1));
        EXPECT_EQ(refused.status, 403);
        EXPECT_FALSE(refused.sealed);
        EXPECT_EQ(refused.reply,
                  (nlohmann::json{{"ok", false}, {"code", "unbound"}, {"error", "bad token"}}));
    }
    std::string lines = logText();
    EXPECT_EQ(count(lines, "i 令牌不符,拒绝 192.0.2.10"), 2u);
    EXPECT_NE(lines.find("! 密文解不开(192.0.2.10):badBox"), std::string::npos);
    EXPECT_NE(lines.find("! payload 解不开(192.0.2.10):"), std::string::npos);
    EXPECT_TRUE(events.empty());
}

// A refusal changes nothing: a member's first upload, broken after its first thousand records, is
// read whole before the database is made, and leaves neither a database nor a folder for it, and
// the roster as it was.
TEST_F(Service, ARefusedFirstUploadLeavesNoDatabaseBehind)
{
    start();
    TestPhone phone = pairedPhone();
    const Member member = roster->members().front();
    // This member has never uploaded, so neither the database nor its folder exists yet.
    const std::filesystem::path db = member.dbPath;
    const std::string rosterText = fs::readFile(dir / "members.json");
    std::string broken = TestPhone::stepBatch(2500).dump();
    broken.replace(broken.find("\"num\":2000"), 10, "\"num\":tru");
    const std::string brokenBody = WireCrypto::sealIngest(broken, phone.deviceKey, phone.token);

    EXPECT_EQ(phone.uploadBody(brokenBody).status, 400);
    service->finishStaleImports(); // which never makes one either
    EXPECT_FALSE(std::filesystem::exists(db));
    EXPECT_FALSE(std::filesystem::exists(db.parent_path()));
    // The roster file is compared byte for byte, so the refusal wrote no sync time or backfill
    // state.
    EXPECT_EQ(fs::readFile(dir / "members.json"), rosterText);
    EXPECT_FALSE(roster->member(member.id)->lastSyncAt);

    // The next upload makes it again, and a later refusal leaves it with what it holds.
    EXPECT_EQ(phone.upload(TestPhone::stepBatch(10)).reply["records_new"], 10);
    // Once the database exists, the broken upload still stores nothing, and the count stays at the
    // earlier 10.
    EXPECT_EQ(phone.uploadBody(brokenBody).status, 400);
    ASSERT_TRUE(std::filesystem::exists(db));
    std::lock_guard lock(service->dbLock());
    sqlite::Stmt records(service->openStore(member).db(), "SELECT COUNT(*) FROM records");
    ASSERT_TRUE(records.step());
    EXPECT_EQ(records.integer(0), 10);
}

// Past 16 MiB an upload's parts are let go as they are stored: every record still counts once,
// and the live transfer still spans its days. When the strict reader reads an upload otherwise
// than the parts handed over, it is stored again from the strict reading, days included.
TEST_F(Service, AnUploadStoredPartByPartCountsAndSpansAsAWholeOneWould)
{
    start();
    TestPhone phone = pairedPhone();
    const Member member = roster->members().front();
    // Records of one day of each month in turn, so that each part spans the year.
    auto records = [](int year, int count, const std::string &device) {
        std::string text = "[";
        for (int i = 0; i < count; ++i) {
            // 1536 bytes hold one record even with the 1100-character device name.
            char record[1536];
            // Record i gets month 1 + i % 12, day 1 + i / 12 % 28 and minute i / 336 % 60. For
            // example, i = 25 gives month 2, day 3, minute 0. So records stay distinct up to
            // 20160, and any count past 335 spans from the first day of month 1 to day 28 of month
            // 12.
            std::snprintf(record, sizeof record,
                          R"(%s{"type":"HKQuantityTypeIdentifierStepCount","source":"Phone",)"
                          R"("device":"%s","unit":"count","start":"%d-%02d-%02d 08:%02d:00 +0800",)"
                          R"("num":%d})",
                          i == 0 ? "" : ",", device.c_str(), year, 1 + i % 12, 1 + i / 12 % 28,
                          i / 336 % 60, i);
            text += record;
        }
        return text + "]";
    };
    struct Case
    {
        const char *name;
        std::string text;
        int year; // of the records stored
        int count;
    };
    const Case cases[] = {
        // fewer records to the megabyte with a long device name
        {"past 16 MiB", R"({"records":)" + records(2024, 15000, std::string(1100, 'd')) + "}", 2024,
         15000},
        // the strict reader keeps the last of a repeated key
        {"read otherwise",
         R"({"records":)" + records(2023, 2500, "d") + R"(,"records":)" + records(2025, 400, "d") +
             "}",
         2025, 400},
    };
    // Running total of the records expected in the database across both cases.
    int stored = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const auto sent =
            phone.uploadBody(WireCrypto::sealIngest(c.text, phone.deviceKey, phone.token));
        ASSERT_EQ(sent.status, 200) << sent.reply;
        EXPECT_EQ(sent.reply["records_seen"], c.count);
        EXPECT_EQ(sent.reply["records_new"], c.count);
        const std::optional<LiveTransfer> transfer = service->currentTransfer(member.id);
        ASSERT_TRUE(transfer);
        // In the repeated-key case the days span only the kept array's year, so no day from the
        // discarded array lingers in the transfer.
        EXPECT_EQ(transfer->day_from, std::to_string(c.year) + "-01-01");
        EXPECT_EQ(transfer->day_to, std::to_string(c.year) + "-12-28");
        stored += c.count;
    }
    // Confirms that the first case really passes the 16 MiB mark at which parts are stored as they
    // come.
    EXPECT_GT(cases[0].text.size(), std::size_t{16} << 20);
    std::lock_guard lock(service->dbLock());
    sqlite::Stmt count(service->openStore(member).db(), "SELECT COUNT(*) FROM records");
    ASSERT_TRUE(count.step());
    // The total is 15000 + 400, so none of the 2500 discarded records stayed in the database.
    EXPECT_EQ(count.integer(0), stored);
}

TEST_F(Service, DevicesWithoutAUsableKey)
{
    start();
    Member member = roster->create("Alex", dir.path().string());
    TestPhone old(inProcess());
    // A token issued with no device key can neither open nor seal boxes, so its upload gets an
    // unsealed 403 asking for a new pairing.
    old.token =
        roster->issueToken(member.id, std::string("iPhone"), std::string("old"), std::nullopt);
    auto repair = old.upload(TestPhone::stepBatch(1));
    EXPECT_EQ(repair.status, 403);
    EXPECT_FALSE(repair.sealed);
    EXPECT_EQ(repair.reply["error"], "re-pair required");
    EXPECT_NE(logText().find("i 旧版配对(没有设备密钥),要求重新扫码:192.0.2.10"),
              std::string::npos);

    // A key of the wrong length never opens a box, and the refusal cannot be sealed for it.
    TestPhone shortKey(inProcess());
    // A 31-byte key is accepted when the token is issued but opens no box.
    shortKey.deviceKey = std::string(31, 'k');
    shortKey.token = roster->issueToken(member.id, std::string("iPhone"), std::string("short"),
                                        shortKey.deviceKey);
    // Sent raw with 40 filler bytes because the test phone cannot seal with this key; the refusal
    // is bad_box with status 400.
    PhoneReply raw = inProcess()({"POST",
                                  "/ingest",
                                  {{"x-health-token", shortKey.token}, {"x-peer", "p"}},
                                  std::string(40, 'x')});
    EXPECT_EQ(raw.status, 400);
    EXPECT_EQ(raw.body["code"], "bad_box");
}

TEST_F(Service, AnEmptyBatchReportsProgressAndTheEmptyEndOfSessionEndsTheTransfer)
{
    start();
    TestPhone phone = pairedPhone();
    Member member = roster->members().front();
    events.clear();

    phone.upload(TestPhone::stepBatch(10));
    now += 20;
    // A batch with only a phase and no records updates the live transfer's phase without adding
    // records.
    auto progress = phone.upload({{"phase", "backfill"}});
    EXPECT_EQ(progress.status, 200);
    EXPECT_EQ(progress.reply["records_seen"], 0);
    auto live = service->currentTransfer(member.id);
    ASSERT_TRUE(live);
    EXPECT_EQ(live->phase, "backfill");
    EXPECT_EQ(live->session_records, 10);
    EXPECT_TRUE(live->items.empty());
    // The session total keeps the earlier 10 records, while items and days report nothing for this
    // empty batch.
    EXPECT_EQ(live->day_from, "");

    // Data with the end flag is stored like any batch and ends nothing.
    nlohmann::json tail = TestPhone::stepBatch(2, "2024-05-02");
    tail["session_end"] = true;
    EXPECT_EQ(phone.upload(tail).reply["records_new"], 2);
    EXPECT_FALSE(service->currentTransfer(member.id)->ended);

    nlohmann::json end = {{"session_end", true},
                          {"backfill", {{"done", true}, {"earliest", "2020-01-01"}}}};
    auto ended = phone.upload(end);
    EXPECT_EQ(ended.status, 200);
    EXPECT_EQ(ended.reply, (nlohmann::json{{"ok", true}}));
    service->waitForBackgroundWork();
    // Four events in all; the last carries the ended transfer with 10 + 2 = 12 session records.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[3].data.size(), 3u);
    EXPECT_EQ(events[3].data["transfer"]["ended"], true);
    EXPECT_EQ(events[3].data["transfer"]["session_records"], 12);
    EXPECT_TRUE(roster->member(member.id)->backfill->done);
    // An ended transfer keeps the receiver busy only for a short window; 1.7 s past the last batch
    // it is idle.
    EXPECT_TRUE(service->isBusy());
    now += 1.7; // the ended window counts from the last batch
    EXPECT_FALSE(service->isBusy());

    // A second end has nothing left to end: no event, still a plain success.
    EXPECT_EQ(phone.upload(end).reply, (nlohmann::json{{"ok", true}}));
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(Service, ABatchForAMemberDeletedMeanwhileIsNotStored)
{
    start();
    TestPhone phone = pairedPhone();
    Member member = roster->members().front();
    events.clear();
    // The member is removed in beforeStore, after the upload has already passed its token check.
    beforeStore = [&] { roster->remove(member.id); };

    auto refused = phone.upload(TestPhone::stepBatch(5));
    // The refusal is a sealed 503, and no transfer was started and no event emitted.
    EXPECT_EQ(refused.status, 503);
    EXPECT_TRUE(refused.sealed);
    // the phone reads the plain description, as the log does
    EXPECT_EQ(refused.reply, (nlohmann::json{{"ok", false}, {"error", "message(\"成员已删除\")"}}));
    EXPECT_TRUE(events.empty());
    EXPECT_FALSE(service->currentTransfer(member.id));
    EXPECT_NE(logText().find("! 入库失败(Alex Doe):message(\"成员已删除\")"), std::string::npos);
}

// A store that fails with SQLite's own words tells the phone those words.
TEST_F(Service, AStoreFailureTellsThePhoneItsPlainDescription)
{
    start();
    TestPhone phone = pairedPhone();
    const Member member = roster->members().front();
    // Right before storing, a file of 4096 'x' bytes is put where the database goes, so SQLite
    // rejects it as not a database.
    beforeStore = [&] {
        std::filesystem::create_directories(std::filesystem::path(member.dbPath).parent_path());
        fs::writeFileAtomic(member.dbPath, std::string(4096, 'x'));
    };
    auto refused = phone.upload(TestPhone::stepBatch(5));
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.reply["error"], "message(\"SQL 失败:file is not a database\")")
        << refused.reply;
}

// The description is quoted as a string literal: a quote inside it does not end it.
TEST(PlainDescription, QuotesWhatItQuotes)
{
    // Quotes and backslashes inside a ReceiverError are escaped when it is wrapped in
    // message(...), while a std::runtime_error's text passes through as it is.
    EXPECT_EQ(ReceiverService::plainDescription(ReceiverError("库 \"a\" 在 C:\\x")),
              "message(\"库 \\\"a\\\" 在 C:\\\\x\")");
    EXPECT_EQ(ReceiverService::plainDescription(std::runtime_error("say \"no\"")), "say \"no\"");
}

TEST_F(Service, TheHistoryHintRidesOnUploadReplies)
{
    start();
    Member member = roster->create("Alex", dir.path().string());
    // With the backfill marked done, even a bare session end gets a history hint in its reply.
    roster->touch(member.id, BackfillState{std::nullopt, std::nullopt, true, std::nullopt});
    TestPhone phone(inProcess());
    phone.token =
        roster->issueToken(member.id, std::string("iPhone"), std::string("mine"), phone.deviceKey);
    auto reply = phone.upload({{"session_end", true}});
    EXPECT_EQ(reply.reply["history"], (nlohmann::json{{"through", "2023-11-14"}}));
    // Nothing was running, so nothing ended.
    EXPECT_TRUE(events.empty());
}

TEST_F(Service, LiveTransferWindows)
{
    start();
    // Per-item counts for this batch: 3 + 7 = 10 records, which becomes the session total.
    std::map<std::string, std::int64_t> seen{{"StepCount", 3}, {"HeartRate", 7}};
    std::vector<WireRecord> records(3);
    records[0].start = "2024-05-03 10:00:00 +0800";
    records[1].start = "2024-05-01";
    records[2].start = "2024-05-0";
    TransferSpan span;
    span.addRecords(records);
    IngestPayload items;
    items.workouts.emplace(2);
    items.workouts->at(0).start = "2024-04-30T10:00";
    items.workouts->at(1).start = "x";
    span.addItems(items);
    // The span takes days from records and workouts alike: the workout's day becomes day_from, and
    // the full stamp gives day_to and the latest stamp.
    auto first = service->noteTransfer("p_1", "live", seen, span);
    EXPECT_EQ(first.session_records, 10);
    EXPECT_EQ(first.items, (std::vector<TransferItem>{{"HeartRate", 7}, {"StepCount", 3}}));
    EXPECT_EQ(first.day_from, "2024-04-30");
    EXPECT_EQ(first.day_to, "2024-05-03");
    EXPECT_EQ(first.latest_stamp, "2024-05-03 10:00:00 +0800");

    // Ten minutes later the same window continues, and the total grows to 20.
    now += 600.0;
    EXPECT_EQ(service->noteTransfer("p_1", "live", seen, {}).session_records, 20);
    // Ending twice: only the first call finds a running transfer.
    EXPECT_TRUE(service->endTransfer("p_1"));
    EXPECT_FALSE(service->endTransfer("p_1"));
    now += 600.0;
    // A batch within ten minutes of an ended transfer resumes it, clearing ended and continuing
    // the count at 30.
    auto resumed = service->noteTransfer("p_1", "zip", seen, {});
    EXPECT_EQ(resumed.session_records, 30);
    EXPECT_FALSE(resumed.ended);
    // 600.1 s exceeds the ten-minute window, so a new transfer starts, counting from 10.
    now += 600.1;
    EXPECT_EQ(service->noteTransfer("p_1", "zip", seen, {}).session_records, 10);

    // The transfer keeps the receiver busy until 15 s after its last batch: busy at 14.9 s, idle
    // and forgotten at 15.0 s.
    now += 14.9;
    EXPECT_TRUE(service->isBusy());
    now += 0.1;
    EXPECT_FALSE(service->isBusy());
    EXPECT_FALSE(service->currentTransfer("p_1"));

    // An import keeps the receiver busy on its own.
    service->setImportHooks({[] { return true; }, nullptr, nullptr});
    EXPECT_TRUE(service->isBusy());
}

TEST_F(Service, UploadsWhoseFiniteNumbersSumPastTheLargestAreStoredAndSummarised)
{
    start();
    TestPhone phone = pairedPhone();
    const Member member = roster->members().front();
    // Close to the largest double, so two of these sum to infinity.
    constexpr double huge = 1.7e308;
    auto record = [](const char *type, const char *source, const char *start, double num) {
        return nlohmann::json{{"type", std::string("HKQuantityTypeIdentifier") + type},
                              {"source", source},
                              {"start", start},
                              {"end", start},
                              {"value", std::to_string(num)},
                              {"num", num}};
    };
    // One day of one source sums upwards past the largest number in the first batch and downwards
    // in the second, which also carries an ordinary record of that day. Resting heart rates are
    // finite each, but their year-on-year difference is not.
    nlohmann::json up = {
        {"device_id", "test-device"},
        {"records",
         {record("StepCount", "Phone", "2023-11-10 08:00:00 +0800", huge),
          record("StepCount", "Phone", "2023-11-10 09:00:00 +0800", huge),
          record("RestingHeartRate", "Watch", "2023-11-10 07:00:00 +0800", huge),
          record("RestingHeartRate", "Watch", "2023-11-11 07:00:00 +0800", huge)}}};
    nlohmann::json down = {
        {"device_id", "test-device"},
        {"records",
         {record("StepCount", "Phone", "2023-11-10 10:00:00 +0800", -huge),
          record("StepCount", "Phone", "2023-11-10 11:00:00 +0800", -huge),
          record("StepCount", "Phone", "2023-11-10 12:00:00 +0800", -huge),
          record("StepCount", "Watch", "2023-11-10 12:00:00 +0800", 4321),
          record("RestingHeartRate", "Watch", "2022-11-01 07:00:00 +0800", -huge),
          record("RestingHeartRate", "Watch", "2022-11-02 07:00:00 +0800", -huge)}}};
    for (const auto &[batch, stored] : {std::pair(up, 4), std::pair(down, 6)}) {
        const auto reply = phone.upload(batch);
        ASSERT_EQ(reply.status, 200) << reply.reply;
        EXPECT_EQ(reply.reply["records_new"], stored);
    }
    {
        std::lock_guard lock(service->dbLock());
        HealthStore &store = service->openStore(member);
        EXPECT_EQ(store.count("records"), 10);
        auto totals = store.prepare("SELECT source_name, total FROM stat_daily ORDER BY 1");
        ASSERT_TRUE(totals.step());
        EXPECT_EQ(totals.text(0), "Phone");
        // Two +huge and three -huge values on one Phone day pass the largest double along the way,
        // yet the stored total must be finite.
        EXPECT_TRUE(std::isfinite(totals.real(1)));
        ASSERT_TRUE(totals.step());
        EXPECT_EQ(totals.text(0), "Watch");
        // The Watch step record is alone in its group, so its total is its own value.
        EXPECT_EQ(totals.real(1), 4321);
        EXPECT_FALSE(totals.step());
    }

    ControlCommands commands(*service);
    // The summary command must also succeed over these values, including resting heart rates whose
    // year-on-year difference is infinite.
    const ControlResponse summary =
        commands.control({1, "member.summary", {{"id", member.id}, {"lang", "en"}}});
    ASSERT_TRUE(summary.ok) << summary.error.value_or("");
    EXPECT_FALSE(summary.result["text"].get<std::string>().empty());
}

// Whatever reader an upload takes, each number is stored as the strict reader reads it: long
// mantissas, zeros after the point, exponents long and short, around the 19 digits of a 64-bit
// integer, negative, subnormal and too small to be anything but zero.
TEST_F(Service, EveryValidNumberIsStoredAsTheStrictReaderReadsIt)
{
    start();
    TestPhone phone = pairedPhone();
    const Member member = roster->members().front();
    const char *numbers[] = {"0.97000000000000003109",
                             "0.50000000000000000000",
                             "0.000088403075736926252482",
                             "-0.97000000000000003109",
                             "0.60008546900548180208101565496",
                             "0.1000000000000000000000000000000000001",
                             "0.0000000000000000090128916500855651125586",
                             "0.00000000000000000000000000000000000001",
                             "1000000000.000000001",
                             "3.14159265358979323846264338327950288",
                             "0.1234567890123456789",
                             "0.12345678901234567890",
                             "0.123456789012345678901",
                             "1234567890123456789",
                             "12345678901234567890",
                             "123456789012345678901",
                             "18446744073709551615",
                             "18446744073709551616",
                             "-9223372036854775808",
                             "-9223372036854775809",
                             "0.07621545682469858603811676E14",
                             "-0.287083703548263022233503682011E160",
                             "0.316932938787336144841928071E-85",
                             "0.5892088284838407334286315E-310",
                             "0.1000000000000000000000E-400",
                             "1e00000000000000000001",
                             "7369182106912011e+000000000000000000000175",
                             "-8122e-000000000000000000197",
                             "1.7976931348623157e308",
                             "4.9e-324",
                             "62.5",
                             "-0",
                             "-0.0",
                             "0"};
    std::vector<std::string> starts;
    for (const char *number : numbers) {
        // One upload each: a number that sends the whole upload to the strict reader hides
        // nothing of the others.
        const std::string start =
            "2024-05-01 07:00:" + std::to_string(10 + starts.size()) + " +0800";
        const std::string batch = R"({"device_id":"d","records":[{"type":"HKQuantityTypeIdentifier)"
                                  R"(HeartRate","start":")" +
                                  start + R"(","num":)" + number + "}]}";
        const auto reply =
            phone.uploadBody(WireCrypto::sealIngest(batch, phone.deviceKey, phone.token));
        ASSERT_EQ(reply.status, 200) << number;
        EXPECT_EQ(reply.reply["records_new"], 1) << number;
        starts.push_back(start);
    }
    std::lock_guard lock(service->dbLock());
    HealthStore &store = service->openStore(member);
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // The expected value comes from the strict reader's parse of the same number text, passed
        // through text::truncatedNumber, and must equal the stored value exactly.
        IngestPayload strict;
        from_json(StrictJson::parse(std::string(R"({"records":[{"num":)") + numbers[i] + "}]}"),
                  strict);
        std::string text;
        const double expected = text::truncatedNumber(*strict.records->front().num, text);
        auto stored = store.prepare("SELECT value_num FROM records WHERE start_date = ?");
        stored.bind(1, starts[i]);
        ASSERT_TRUE(stored.step()) << numbers[i];
        EXPECT_EQ(stored.real(0), expected) << numbers[i];
    }
}

TEST_F(Service, ConcurrentUploadsAndReadsOfOneMember)
{
    start();
    TestPhone first = pairedPhone();
    // A phone of the same name and model would replace the first one.
    TestPhone second = pairedPhone("Second iPhone");
    Member member = roster->members().front();
    constexpr int batches = 6;
    auto uploader = [&](TestPhone &phone, const std::string &day) {
        for (int i = 0; i < batches; ++i) {
            nlohmann::json batch = TestPhone::stepBatch(100, day);
            // Prefixing each value with the batch index makes one phone's six batches differ from
            // each other.
            for (auto &record : batch["records"])
                record["value"] = std::to_string(i) + record["value"].get<std::string>();
            EXPECT_EQ(phone.upload(batch).status, 200);
        }
    };
    std::thread a(uploader, std::ref(first), "2024-06-01");
    std::thread b(uploader, std::ref(second), "2024-06-02");
    // Reads the overview and cards and queues background card warm-ups while both phones upload.
    std::thread reader([&] {
        for (int i = 0; i < 10; ++i) {
            service->overview(member);
            service->cards(member);
            service->warmCards(member.id);
        }
    });
    a.join();
    b.join();
    reader.join();
    service->waitForBackgroundWork();

    auto live = service->currentTransfer(member.id);
    ASSERT_TRUE(live);
    // Both phones feed one live transfer: 2 * 6 * 100 = 1200 records.
    EXPECT_EQ(live->session_records, 2 * batches * 100);
    EXPECT_EQ(eventNames().size(), static_cast<std::size_t>(2 * batches + 4));
}

TEST_F(Service, HeadsAreScreenedBeforeAnyBodyIsRead)
{
    start();
    TestPhone phone = pairedPhone();
    Member member = roster->members().front();
    const std::string keyless =
        roster->issueToken(member.id, std::string("iPhone"), std::string("old"), std::nullopt);
    // Builds a head with no body from a fixed peer address and screens it, as the listener does
    // before reading any body.
    auto screen = [this](std::string method, std::string path,
                         std::map<std::string, std::string> headers) {
        headers["x-peer"] = "192.0.2.7";
        return service->screen({std::move(method), std::move(path), std::move(headers), ""});
    };
    auto unbound = [](const char *error) {
        return nlohmann::json{{"ok", false}, {"code", "unbound"}, {"error", error}};
    };
    // What each route takes: a body only on the two routes that read one, and only so much; the
    // listener refuses a longer one from the head. Only an upload's valid token proves anything.
    struct Case
    {
        std::string what;
        HTTPAdmission admission;
        std::optional<int> status;
        nlohmann::json body;
        HTTPLane lane;
        std::size_t maxBody = 0;
        bool proven = false;
    };
    // The largest body the listener accepts is the limit a proven upload is admitted with.
    const std::size_t largest = HTTPHead::maxBodyBytes;
    const std::vector<Case> cases = {
        {"ping",
         screen("GET", "/ping", {{"content-length", "67108864"}}),
         std::nullopt,
         {},
         HTTPLane::quick},
        {"pairing request",
         screen("POST", "/pair", {{"content-length", "65537"}}),
         std::nullopt,
         {},
         HTTPLane::pairing,
         ReceiverService::maxPairBody},
        {"upload without token", screen("POST", "/ingest", {{"content-length", "268435456"}}), 403,
         unbound("bad token"), HTTPLane::quick},
        {"upload with an unknown token",
         screen("POST", "/ingest", {{"content-length", "10"}, {"x-health-token", "nope"}}), 403,
         unbound("bad token"), HTTPLane::quick},
        {"upload of a device without key",
         screen("POST", "/ingest", {{"content-length", "10"}, {"x-health-token", keyless}}), 403,
         unbound("re-pair required"), HTTPLane::quick},
        {"upload of a paired phone",
         screen("POST", "/ingest", {{"content-length", "10"}, {"x-health-token", phone.token}}),
         std::nullopt,
         {},
         HTTPLane::upload,
         largest,
         true},
        {"unknown route",
         screen("POST", "/ping", {{"content-length", "268435456"}}),
         404,
         {{"ok", false}, {"error", "not found"}},
         HTTPLane::quick},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.admission.lane, c.lane);
        // A refusal carries a reply and is checked for its status and body only; an admission is
        // checked for its body limit and proof.
        ASSERT_EQ(c.admission.reply.has_value(), c.status.has_value());
        if (c.status) {
            EXPECT_EQ(c.admission.reply->status, *c.status);
            EXPECT_EQ(c.admission.reply->body, c.body);
            continue;
        }
        EXPECT_EQ(c.admission.maxBody, c.maxBody);
        EXPECT_EQ(c.admission.proven, c.proven);
    }
    const std::string lines = logText();
    // Two screens carried a token that matched nothing, the missing one and the unknown one, hence
    // two log lines.
    EXPECT_EQ(count(lines, "i 令牌不符,拒绝 192.0.2.7"), 2u);
}
