/*
 * Tests Roster, the members file that ties each person to a database path, paired devices with
 * tokens, sync times and back-fill state. The fixture gives each test a temp folder for the file,
 * a logger and a clock lambda reading the mutable now. open() builds a Roster and loads it, so
 * reopening checks what reached the file. The tests pin the file's JSON form and mode, name
 * trimming and uniqueness, and token replacement. They also pin broken and unreadable files,
 * adoption of older per-person folders, that a failed save leaves memory as the file is, and how
 * often sync times are written.
 */
#include "store/Roster.h"

#include "TempDir.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"
#include "store/Logger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>

using namespace cindervale;
namespace stdfs = std::filesystem;
using nlohmann::json;

namespace
{

// Fresh folders per test. logDir is kept apart so the roster folder holds only what Roster writes,
// which the unreadable-file test counts.
struct RosterFixture : ::testing::Test
{
    test::TempDir dir;
    test::TempDir logDir;
    stdfs::path file = dir / "members.json";
    std::shared_ptr<Logger> log =
        std::make_shared<Logger>(logDir / "receiver.log", Logger::Level::info, false);
    // A fractional clock value. Tests change now between calls to move time, and createdAt,
    // pairedAt and lastSyncAt take it as it is.
    double now = 1'700'000'000.25;

    std::unique_ptr<Roster> open()
    {
        // The clock captures this, so later changes to now are seen by every roster the fixture
        // opens.
        auto r = std::make_unique<Roster>(file, log, [this] { return now; });
        r->load();
        return r;
    }
    std::string text() const { return fs::readFile(file); }
    json doc() const { return json::parse(text()); }
};

// A fixed 32-byte binary key, the same on every call, so its stored form can be compared exactly.
std::string key32()
{
    std::string k(32, '\0');
    for (size_t i = 0; i < k.size(); ++i)
        k[i] = static_cast<char>(i * 7 + 250);
    return k;
}

// Gives the offset of the quoted key's first occurrence, or npos if absent; comparing offsets
// checks key order in the file.
size_t keyPos(const std::string &text, const std::string &key)
{
    return text.find("\"" + key + "\"");
}

} // namespace

TEST_F(RosterFixture, RoundTripThroughTheFileWithTwoDevicesPerMember)
{
    std::string tokenA1, tokenA2, tokenB;
    Member anna, ben;
    {
        auto r = open();
        EXPECT_TRUE(r->members().empty());
        // Loading an absent file gives an empty roster and writes nothing until a change.
        EXPECT_FALSE(stdfs::exists(file)) << "loading an absent roster creates nothing";
        anna = r->create("Anna", dir.path().string());
        ben = r->create("Ben", dir.path().string());
        // Model, device name and key are each optional, and absent ones come back unset.
        tokenA1 = r->issueToken(anna.id, "iPhone15,2", "Anna's iPhone", key32());
        tokenA2 = r->issueToken(anna.id, "iPad13,1", std::nullopt, std::nullopt);
        tokenB = r->issueToken(ben.id, std::nullopt, "Ben", std::nullopt);
        // touch records the clock's time as the sync time, together with the given back-fill
        // state.
        BackfillState progress;
        progress.done = false;
        progress.frontier = "2020-01-01";
        r->touch(ben.id, progress);
    }
    // The database path is <root>/members/<id>/health.db, built from the root passed to create.
    EXPECT_EQ(anna.dbPath, (dir / "members" / anna.id / "health.db").string());
    // Tokens are 32 characters drawn from letters, digits, - and _.
    EXPECT_EQ(tokenA1.size(), 32u);
    EXPECT_EQ(tokenA1.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                        "0123456789-_"),
              std::string::npos);

    // A new Roster reads everything back from the file, with members and devices in the order they
    // were added.
    auto r = open();
    auto all = r->members();
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].id, anna.id);
    EXPECT_EQ(all[0].name, "Anna");
    EXPECT_EQ(all[0].dbPath, anna.dbPath);
    EXPECT_EQ(all[0].createdAt, now);
    ASSERT_EQ(all[0].devices.size(), 2u);
    EXPECT_EQ(all[0].devices[0].model, "iPhone15,2");
    EXPECT_EQ(all[0].devices[0].deviceName, "Anna's iPhone");
    // The binary key given at pairing is returned in this text form.
    EXPECT_EQ(all[0].devices[0].key, "-gEIDxYdJCsyOUBHTlVcY2pxeH-GjZSboqmwt77FzNM");
    EXPECT_EQ(all[0].devices[0].pairedAt, now);
    EXPECT_EQ(all[0].devices[1].deviceName, std::nullopt);
    EXPECT_EQ(all[0].devices[1].key, std::nullopt);
    EXPECT_EQ(all[1].lastSyncAt, now);
    ASSERT_TRUE(all[1].backfill);
    EXPECT_EQ(all[1].backfill->frontier, "2020-01-01");

    EXPECT_EQ(r->memberByToken(tokenA2)->id, anna.id);
    EXPECT_EQ(r->memberByToken(tokenB)->id, ben.id);
    EXPECT_EQ(r->device(tokenA1)->model, "iPhone15,2");
    EXPECT_EQ(r->member(ben.id)->name, "Ben");
    EXPECT_EQ(r->memberNamed("Anna")->id, anna.id);
    EXPECT_EQ(r->member("p_00000000"), std::nullopt);

    // Changing the last character, dropping it, or passing the empty text each match nothing:
    // lookups need the whole token.
    std::string wrongLast = tokenA1;
    wrongLast.back() = wrongLast.back() == 'A' ? 'B' : 'A';
    for (const auto &t : {wrongLast, tokenA1.substr(0, 31), std::string()}) {
        EXPECT_EQ(r->memberByToken(t), std::nullopt) << t;
        EXPECT_EQ(r->device(t), std::nullopt) << t;
    }
}

TEST_F(RosterFixture, FileFormIsSortedPrettyEscapedAndWithoutNulls)
{
    auto r = open();
    auto m = r->create("Anna", dir.path().string());
    r->issueToken(m.id, "iPhone", "phone", key32());
    BackfillState done;
    done.done = true;
    done.earliest = "2019-03-04";
    r->touch(m.id, done);
    r->issueToken(m.id, "iPad", "pad", key32());

    // The file is indented and leaves unset fields out instead of writing null. It escapes / as \/
    // and sorts keys, so members precedes version.
    std::string t = text();
    EXPECT_NE(t.find('\n'), std::string::npos) << "indented";
    EXPECT_EQ(t.find("null"), std::string::npos);
    EXPECT_NE(t.find("members\\/" + m.id + "\\/health.db"), std::string::npos) << t;
    EXPECT_EQ(t.find("members/"), std::string::npos);
    EXPECT_LT(keyPos(t, "members"), keyPos(t, "version"));
    std::vector<std::string> memberKeys{"backfill", "createdAt",  "dbPath", "devices",
                                        "id",       "lastSyncAt", "name"};
    for (size_t i = 1; i < memberKeys.size(); ++i)
        EXPECT_LT(keyPos(t, memberKeys[i - 1]), keyPos(t, memberKeys[i])) << memberKeys[i];
    std::vector<std::string> deviceKeys{"deviceName", "history",  "key",
                                        "model",      "pairedAt", "token"};
    // The second device was paired after the back-fill finished, so it carries history. Its keys
    // are checked in order from its own position.
    size_t secondDevice = t.find("\"deviceName\": \"pad\"");
    ASSERT_NE(secondDevice, std::string::npos) << t;
    for (size_t i = 1; i < deviceKeys.size(); ++i)
        EXPECT_LT(t.find("\"" + deviceKeys[i - 1] + "\"", secondDevice),
                  t.find("\"" + deviceKeys[i] + "\"", secondDevice))
            << deviceKeys[i];
    EXPECT_EQ(doc()["version"], 1);
}

TEST_F(RosterFixture, FileIsOwnerOnlyWhateverTheUmask)
{
    // Even with umask 0 the file ends up readable and writable by its owner only.
    mode_t old = ::umask(0);
    {
        auto r = open();
        r->create("Anna", dir.path().string());
    }
    ::umask(old);
    struct stat st
    {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(RosterFixture, RepairingAPhoneReplacesItsEntryAndHistoryFollowsFinishedBackfill)
{
    auto r = open();
    auto m = r->create("Anna", dir.path().string());
    // A fresh pairing has no history hint before any sync.
    std::string first = r->issueToken(m.id, "iPhone", "phone", std::nullopt);
    EXPECT_EQ(r->device(first)->history, std::nullopt) << "never synced";

    BackfillState running;
    running.done = false;
    running.earliest = "2018-01-01";
    now = 1'700'000'000; // 2023-11-14 22:13:20 UTC (tests run with TZ=UTC)
    r->touch(m.id, running);
    // Pairing again with the same model and device name replaces the entry, so the first token no
    // longer resolves.
    std::string second = r->issueToken(m.id, "iPhone", "phone", std::nullopt);
    EXPECT_EQ(r->memberByToken(first), std::nullopt) << "the old token stops working";
    EXPECT_EQ(r->memberByToken(second)->id, m.id);
    EXPECT_EQ(r->device(second)->history, std::nullopt) << "back-fill not done";

    BackfillState done = running;
    done.done = true;
    // Only a finished back-fill gives a new pairing a history hint.
    r->touch(m.id, done);
    // One day on, the sync time is 1'700'086'400. through is the UTC day of the last sync,
    // 2023-11-15, and earliest is copied from the back-fill state.
    now += 86'400;
    r->touch(m.id, std::nullopt); // keeps the stored back-fill state
    std::string third = r->issueToken(m.id, "iPhone", "other name", std::nullopt);
    EXPECT_EQ(r->member(m.id)->devices.size(), 2u) << "a different name is another phone";
    auto hint = r->device(third)->history;
    ASSERT_TRUE(hint);
    EXPECT_EQ(hint->through, "2023-11-15");
    EXPECT_EQ(hint->earliest, "2018-01-01");

    // Pairing for an unknown id throws with that id in the message. The inner catch checks the
    // text and rethrows for EXPECT_THROW.
    EXPECT_THROW(
        {
            try {
                r->issueToken("p_nobody00", std::nullopt, std::nullopt, std::nullopt);
            } catch (const ReceiverError &e) {
                EXPECT_EQ(e.message(), "没有这个成员:p_nobody00");
                throw;
            }
        },
        ReceiverError);
}

TEST_F(RosterFixture, NamesAreTrimmedAndMadeUnique)
{
    auto r = open();
    std::string root = dir.path().string();
    // Returns the name create settles on for the given text.
    auto created = [&](const std::string &given) { return r->create(given, root).name; };
    // Text that is blank after trimming spaces, tabs, ideographic and no-break spaces gives the
    // default name. Repeats take the lowest free suffix: " 2", then " 3".
    EXPECT_EQ(created("   "), "我");
    EXPECT_EQ(created("\t"), "我 2");
    EXPECT_EQ(created("\u3000\u00a0"), "我 3"); // ideographic and no-break spaces
    EXPECT_EQ(created("Anna"), "Anna");
    EXPECT_EQ(created("Anna 3"), "Anna 3");
    // "Anna" and "Anna 3" are taken, so the trimmed "Anna" gets 2. The next "Anna" skips 2 and 3
    // and gets 4.
    EXPECT_EQ(created("  Anna "), "Anna 2");
    EXPECT_EQ(created("Anna"), "Anna 4");
    EXPECT_EQ(created("\nAnna"), "\nAnna"); // line breaks are not trimmed
    auto ids = r->members();
    // Ids are ten characters starting with p_ and differ per member.
    EXPECT_EQ(ids[0].id.size(), 10u);
    EXPECT_EQ(ids[0].id.rfind("p_", 0), 0u);
    EXPECT_NE(ids[0].id, ids[1].id);

    // rename trims the same way but adds no suffix.
    r->rename(ids[0].id, " Anna\t");
    EXPECT_EQ(r->member(ids[0].id)->name, "Anna") << "renaming onto a taken name is accepted";
    auto message = [&](auto f) {
        try {
            f();
        } catch (const ReceiverError &e) {
            return e.message();
        }
        return std::string("no error");
    };
    // message returns the ReceiverError text, or "no error" if the call went through.
    EXPECT_EQ(message([&] { r->rename(ids[0].id, " \t "); }), "名字不能为空");
    EXPECT_EQ(message([&] { r->rename("p_x", "a"); }), "没有这个成员:p_x");
    EXPECT_EQ(message([&] { r->remove("p_x"); }), "没有这个成员:p_x");
    // canonically equivalent names are the same name: "é" composed and decomposed
    r->create("Ren\u00e9", root);
    EXPECT_EQ(r->create("Rene\u0301", root).name, "Rene\u0301 2");
}

TEST_F(RosterFixture, TouchOfAnUnknownMemberWritesNothing)
{
    auto r = open();
    // An unknown member is ignored, and no file is created.
    r->touch("p_nobody00", std::nullopt);
    EXPECT_FALSE(stdfs::exists(file));
}

TEST_F(RosterFixture, RemoveAndRestore)
{
    auto r = open();
    auto anna = r->create("Anna", dir.path().string());
    r->issueToken(anna.id, "iPhone", "phone", key32());
    // remove returns the whole member, devices included, for a later restore or reinstate.
    Member removed = r->remove(anna.id);
    EXPECT_EQ(removed.devices.size(), 1u);
    EXPECT_EQ(r->member(anna.id), std::nullopt);

    r->create("Anna", dir.path().string());
    // restore brings the member back under its id but without devices, and with " 2" because
    // "Anna" is taken again. Reopening shows the change reached the file.
    Member back = r->restore(removed);
    EXPECT_EQ(back.name, "Anna 2");
    EXPECT_TRUE(back.devices.empty());
    EXPECT_EQ(open()->member(anna.id)->name, "Anna 2");
    try {
        // A second restore of the same id is refused with the id in the message.
        r->restore(removed);
        FAIL();
    } catch (const ReceiverError &e) {
        EXPECT_EQ(e.message(), "名册里已经有 " + anna.id + " 了");
    }
}

TEST_F(RosterFixture, ReinstateKeepsPhonesAndAFailedSaveLeavesTheListAsTheFileIs)
{
    auto r = open();
    auto anna = r->create("Anna", dir.path().string());
    auto ben = r->create("Ben", dir.path().string());
    r->issueToken(anna.id, "iPhone", "phone", key32());
    Member removed = r->remove(anna.id);
    // reinstate, unlike restore, keeps the paired devices, and the file has them too.
    EXPECT_EQ(r->reinstate(removed).devices.size(), 1u);
    EXPECT_EQ(open()->member(anna.id)->devices.size(), 1u);

    // a folder in the file's place makes every save fail
    stdfs::remove(file);
    stdfs::create_directory(file);
    // The failed remove puts Anna back at index 1, where reinstate had appended her after Ben.
    EXPECT_THROW(r->remove(anna.id), ReceiverError);
    ASSERT_EQ(r->members().size(), 2u);
    EXPECT_EQ(r->members()[1].id, anna.id); // back in its place
    Member gone = removed;
    gone.id = "p_00000000";
    // A restore that cannot be saved leaves no trace in memory.
    EXPECT_THROW(r->restore(gone), ReceiverError);
    EXPECT_EQ(r->member(gone.id), std::nullopt);
    EXPECT_EQ(r->members().size(), 2u);
    EXPECT_EQ(r->members()[0].id, ben.id);

    // nor does any other change stay in memory when it never reached the file
    EXPECT_THROW(r->create("Cleo", dir.path().string()), ReceiverError);
    EXPECT_THROW(r->rename(ben.id, "Benjamin"), ReceiverError);
    EXPECT_THROW(r->issueToken(ben.id, "iPhone", "phone", key32()), ReceiverError);
    ASSERT_EQ(r->members().size(), 2u);
    EXPECT_EQ(r->member(ben.id)->name, "Ben");
    EXPECT_TRUE(r->member(ben.id)->devices.empty());
}

TEST_F(RosterFixture, AnyVersionLoadsAndIsWrittenBackAsOne)
{
    // Version 7 and unknown keys still load. A null lastSyncAt or model reads as unset, and
    // lastSeenAt is read from the device.
    fs::writeFileAtomic(file, R"({"version": 7, "extra": true, "members": [{"id": "p_1",
        "name": "A", "dbPath": "/x/health.db", "createdAt": 5, "lastSyncAt": null,
        "devices": [{"token": "t", "pairedAt": 1.5, "lastSeenAt": 9, "model": null}]}]})");
    auto r = open();
    ASSERT_EQ(r->members().size(), 1u);
    EXPECT_EQ(r->device("t")->lastSeenAt, 9);
    EXPECT_EQ(r->members()[0].lastSyncAt, std::nullopt);
    r->rename("p_1", "B");
    // Any change rewrites the file as version 1, with the device's lastSeenAt kept.
    EXPECT_EQ(doc()["version"], 1);
    EXPECT_EQ(doc()["members"][0]["devices"][0]["lastSeenAt"], 9) << "carried unchanged";
}

TEST_F(RosterFixture, UndecodableFileIsKeptAsideAndLoadingRefusesUntilSomeoneActs)
{
    // Each text is broken differently: empty, cut short, no devices, non-integer or missing
    // version, a createdAt of the wrong type, a history hint without through.
    const std::vector<std::string> broken{
        "",
        "{",
        R"({"version": 1, "members": [{"id": "p_1", "name": "A", "dbPath": "/x",
            "createdAt": 5}]})", // no "devices"
        R"({"version": 1.5, "members": []})",
        R"({"members": []})",
        R"({"version": 1, "members": [{"id": "p_1", "name": "A", "dbPath": "/x",
            "createdAt": "5", "devices": []}]})",
        R"({"version": 1, "members": [{"id": "p_1", "name": "A", "dbPath": "/x",
            "createdAt": true, "devices": []}]})",
        R"({"version": 1, "members": [{"id": "p_1", "name": "A", "dbPath": "/x",
            "createdAt": 5, "devices": [{"token": "t", "pairedAt": 1,
            "history": {"earliest": "2020-01-01"}}]}]})", // hint without "through"
    };
    for (size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(broken[i]);
        test::TempDir root;
        stdfs::path path = root / "members.json";
        fs::writeFileAtomic(path, broken[i]);
        // The backup name takes the clock's whole seconds: 1'700'000'000.25 gives 1700000000.
        stdfs::path backup = path.string() + ".broken-1700000000";
        Roster r(path, log, [this] { return now; });
        try {
            r.load();
            ADD_FAILURE() << "loaded";
        } catch (const ReceiverError &e) {
            std::string m = e.message();
            // The error begins with the backup path and asks for manual action. The same text goes
            // to the log after the "] ! " marker.
            EXPECT_EQ(m.rfind("名册解析失败(已备份到 " + backup.string() + "):", 0), 0u) << m;
            EXPECT_NE(m.find("需要人工处理"), std::string::npos) << m;
        }
        EXPECT_NE(fs::readFile(logDir / "receiver.log")
                      .find("] ! 名册解析失败(已备份到 " + backup.string() + "):"),
                  std::string::npos);
        // The broken file is moved aside unchanged, neither deleted nor rewritten.
        EXPECT_FALSE(stdfs::exists(path));
        EXPECT_EQ(fs::readFile(backup), broken[i]);

        // The next start must not quietly begin with an empty roster either.
        Roster again(path, log, [this] { return now; });
        // With the backup still there, a new roster refuses to load rather than start empty.
        EXPECT_THROW(again.load(), ReceiverError);
        EXPECT_FALSE(stdfs::exists(path));

        if (i == 0) {
            // A person moves the backup away: an empty roster is then their decision.
            stdfs::rename(backup, root / "old-roster.txt");
            Roster fresh(path, log, [this] { return now; });
            fresh.load();
            EXPECT_TRUE(fresh.members().empty());
        }
    }
}

TEST_F(RosterFixture, UnreadableFileIsNeverTreatedAsEmpty)
{
    // Root reads any file whatever its mode; a folder in the roster's place gives a real read
    // error.
    fs::ensureDirectory(file);
    fs::writeFileAtomic(file / "inside", "x");
    Roster r(file, log, [this] { return now; });
    try {
        r.load();
        FAIL() << "loaded";
    } catch (const ReceiverError &e) {
        EXPECT_NE(e.message().find("名册读不了"), std::string::npos) << e.message();
    }
    // A read error moves nothing aside: the folder and its contents stay, and dir holds only that
    // one entry.
    EXPECT_TRUE(stdfs::is_directory(file));
    EXPECT_EQ(fs::readFile(file / "inside"), "x");
    EXPECT_EQ(std::distance(stdfs::directory_iterator(dir.path()), {}), 1) << "nothing kept aside";
}

TEST_F(RosterFixture, AdoptsOlderPerPersonFolders)
{
    // legacyID depends only on the folder name, pinned here by one known value.
    EXPECT_EQ(Roster::legacyID("abc"), "p_a9993e36");
    stdfs::path old = dir / "old";
    // Folders b, a and .hidden each hold a health.db; no-db has none.
    for (const char *name : {"b", "a", ".hidden"}) {
        fs::ensureDirectory(old / name);
        fs::writeFileAtomic(old / name / "health.db", "");
    }
    fs::ensureDirectory(old / "no-db");

    auto r = open();
    r->adoptLegacy(old);
    auto all = r->members();
    // The hidden folder and the one without a database are skipped. "a" comes first, named after
    // its folder, with its id from legacyID and no devices.
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].name, "a");
    EXPECT_EQ(all[0].id, Roster::legacyID("a"));
    EXPECT_EQ(all[0].dbPath, (old / "a" / "health.db").string());
    EXPECT_TRUE(all[0].devices.empty());
    // Members are matched by legacyID, so a second pass adds nothing.
    r->adoptLegacy(old);
    EXPECT_EQ(r->members().size(), 2u) << "adopting twice adds nothing";

    stdfs::path moved = dir / "moved";
    stdfs::rename(old, moved);
    // Once the folders move, adopting from the new place updates the existing members' paths, and
    // the file has them.
    r->adoptLegacy(moved);
    EXPECT_EQ(open()->member(Roster::legacyID("b"))->dbPath, (moved / "b" / "health.db").string());

    try {
        // A missing folder is an error naming that folder.
        r->adoptLegacy(dir / "none");
        FAIL();
    } catch (const ReceiverError &e) {
        EXPECT_EQ(e.message(), "认领失败,目录读不到:" + (dir / "none").string());
    }
}

TEST_F(RosterFixture, AdoptionThatCannotBeSavedLeavesTheMembersAsTheFileHasThem)
{
    stdfs::path old = dir / "old";
    fs::ensureDirectory(old / "a");
    fs::writeFileAtomic(old / "a" / "health.db", "");
    auto r = open();
    r->adoptLegacy(old);
    const Member adopted = r->members().at(0);

    // a folder in the file's place makes every save fail
    stdfs::remove(file);
    stdfs::create_directory(file);
    fs::ensureDirectory(old / "b");
    fs::writeFileAtomic(old / "b" / "health.db", "");
    // When the save fails, the new member b stays out of memory, and so, below, does the moved
    // database path.
    EXPECT_THROW(r->adoptLegacy(old), ReceiverError);
    ASSERT_EQ(r->members().size(), 1u) << "a new member stays out";

    stdfs::path moved = dir / "moved";
    stdfs::rename(old, moved);
    EXPECT_THROW(r->adoptLegacy(moved), ReceiverError);
    ASSERT_EQ(r->members().size(), 1u);
    EXPECT_EQ(r->members()[0].dbPath, adopted.dbPath) << "so does a new path";
}

TEST_F(RosterFixture, ConcurrentChangesAllReachTheFile)
{
    auto r = open();
    std::vector<std::thread> threads;
    // Four threads each create ten members and pair a device with each. All 40 must reach memory
    // and the file, so no save may lose another thread's change.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10; ++i) {
                auto m = r->create("x", dir.path().string());
                r->issueToken(m.id, "m", "d", std::nullopt);
            }
        });
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(open()->members().size(), 40u);
    EXPECT_EQ(doc()["members"].size(), 40u);
}

// Every upload touches its member: a new back-fill state reaches the file at once, a sync time
// alone at most every few seconds, and what is left over on a clean stop or when the roster closes.
TEST_F(RosterFixture, SyncTimesAloneAreSavedAtMostEveryFewSeconds)
{
    auto r = open();
    const Member m = r->create("Anna", dir.path().string());
    // Reads lastSyncAt as saved in the file, unlike member(), which shows memory.
    auto savedSync = [&] { return doc()["members"][0]["lastSyncAt"].get<double>(); };
    BackfillState state;
    state.frontier = "2024-03-01";

    // The first touch is written at once.
    r->touch(m.id, std::nullopt);
    EXPECT_EQ(savedSync(), now);
    now += 1;
    r->touch(m.id, state);
    EXPECT_EQ(savedSync(), now) << "a new back-fill state";
    const double second = now;
    now += 1;
    r->touch(m.id, state);
    now += 1;
    // Within the interval after the last save, the same state or no state changes only memory.
    r->touch(m.id, std::nullopt);
    EXPECT_EQ(savedSync(), second) << "the same state, a sync time alone";
    EXPECT_EQ(r->member(m.id)->lastSyncAt, now);
    // touchSaveInterval seconds after the last save, the next touch writes again, and the wait
    // starts over.
    now = second + Roster::touchSaveInterval;
    r->touch(m.id, std::nullopt);
    EXPECT_EQ(savedSync(), now) << "the interval is over";
    now += 1;
    r->touch(m.id, std::nullopt);
    EXPECT_EQ(savedSync(), second + Roster::touchSaveInterval);
    r->flush();
    EXPECT_EQ(savedSync(), now) << "a clean stop saves it";
    now += 1;
    r->touch(m.id, std::nullopt);
    EXPECT_EQ(savedSync(), now - 1);
    r.reset();
    EXPECT_EQ(savedSync(), now) << "closing saves it";
}
