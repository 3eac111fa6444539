/*
 * Drives MemberTrash through a fixture that builds members on disk under a temporary data root,
 * with a clock the test sets by assigning now. moveIn puts a member's database under
 * deleted/<trash_id>/data, writes a trash.json description there, and returns the TrashEntry. list
 * reads those descriptions back. restore puts the files and the member back and removes the trash
 * folder. purge and purgeExpired delete entries for good. The cases compare a member's own folder
 * with an adopted database, and check that nothing is overwritten or left half-moved, how ids are
 * validated and ordered, and moves between file systems.
 */
#include "store/MemberTrash.h"

#include "TempDir.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"
#include "store/Logger.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>

using namespace cindervale;
namespace stdfs = std::filesystem;
using nlohmann::json;

namespace
{

// Whole seconds plus a half: trash ids use only the whole seconds (…-1700000000), while deleted_at
// keeps the fraction.
const double kT0 = 1'700'000'000.5;

struct TrashFixture : ::testing::Test
{
    test::TempDir dir;
    stdfs::path root = dir.path();
    // Logs go to a file in the same temporary folder, with no echo.
    Logger log{dir / "receiver.log", Logger::Level::info, false};
    double now = kT0;
    // Captures this, so every call returns the current value of now.
    Clock clock = [this] { return now; };

    Member member(const std::string &id, const stdfs::path &dbPath)
    {
        Member m;
        m.id = id;
        m.name = "Name " + id;
        m.dbPath = dbPath.string();
        m.createdAt = 1;
        // A device with a token and a key lets the tests check that neither reaches the trash nor
        // comes back on restore.
        PairedDevice d;
        d.token = "secret-token";
        d.key = "secret-key";
        m.devices.push_back(d);
        return m;
    }
    // A member whose database lives in its own folder, as the receiver creates them.
    Member ownMember(const std::string &id, bool withData = true)
    {
        stdfs::path folder = root / "members" / id;
        if (withData) {
            fs::ensureDirectory(folder);
            // 1000 bytes of database plus 24 of WAL make up the 1024 bytes an entry reports.
            fs::writeFileAtomic(folder / "health.db", std::string(1000, 'd'));
            fs::writeFileAtomic(folder / "health.db-wal", std::string(24, 'w'));
        }
        return member(id, folder / "health.db");
    }
    std::string errorOf(const std::function<void()> &f)
    {
        try {
            f();
        } catch (const ReceiverError &e) {
            return e.message();
        }
        return "no error";
    }
};

} // namespace

TEST_F(TrashFixture, WholeFolderDeleteListRestore)
{
    Member m = ownMember("p_aaaa0001");
    TrashEntry e = MemberTrash::moveIn(m, 12, root, log, clock);
    EXPECT_EQ(e.trash_id, "p_aaaa0001-1700000000");
    EXPECT_EQ(e.id, m.id);
    EXPECT_EQ(e.name, m.name);
    EXPECT_EQ(e.deleted_at, kT0);
    // 2,592,000 seconds is 30 days until the entry is due for purging.
    EXPECT_EQ(e.purge_at - e.deleted_at, 2'592'000);
    EXPECT_EQ(e.records, 12);
    EXPECT_EQ(e.bytes, 1024);
    EXPECT_EQ(e.db_path, m.dbPath);
    EXPECT_TRUE(e.whole_dir);

    stdfs::path trash = root / "deleted" / e.trash_id;
    EXPECT_FALSE(stdfs::exists(root / "members" / m.id));
    // For a member's own folder, the whole folder becomes data, WAL file included.
    EXPECT_EQ(fs::readFile(trash / "data" / "health.db").size(), 1000u);
    EXPECT_TRUE(stdfs::exists(trash / "data" / "health.db-wal"));
    std::string stored = fs::readFile(trash / "trash.json");
    EXPECT_EQ(stored.find('\n'), std::string::npos) << "compact";
    // The path is stored with each slash written as \/, so the search uses that form.
    EXPECT_NE(stored.find("\\/members\\/p_aaaa0001\\/health.db"), std::string::npos) << stored;
    EXPECT_EQ(stored.find("secret"), std::string::npos) << "no tokens or keys in the trash";
    EXPECT_EQ(json::parse(stored)["entry"]["whole_dir"], true);

    auto listed = MemberTrash::list(root);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0], e);

    // restore returns the member and its entry. Devices come back empty because the description
    // never held them.
    auto [back, entry] = MemberTrash::restore(e.trash_id, root, log);
    EXPECT_EQ(entry, e);
    EXPECT_EQ(back.name, m.name);
    EXPECT_TRUE(back.devices.empty());
    EXPECT_EQ(fs::readFile(m.dbPath).size(), 1000u);
    EXPECT_TRUE(stdfs::exists(m.dbPath + "-wal"));
    EXPECT_FALSE(stdfs::exists(trash));
    EXPECT_TRUE(MemberTrash::list(root).empty());
}

TEST_F(TrashFixture, AdoptedDatabaseMovesOnlyItsFiles)
{
    stdfs::path elsewhere = dir / "old" / "Anna";
    fs::ensureDirectory(elsewhere);
    fs::writeFileAtomic(elsewhere / "health.db", "db");
    fs::writeFileAtomic(elsewhere / "health.db-shm", "shm");
    fs::writeFileAtomic(elsewhere / "notes.txt", "stays");
    Member m = member("p_bbbb0002", elsewhere / "health.db");

    // The database lies outside members/<id>, so only it and its sidecar files move, not its
    // folder.
    TrashEntry e = MemberTrash::moveIn(m, 0, root, log, clock);
    EXPECT_FALSE(e.whole_dir);
    // 2 bytes of database plus 3 of -shm; notes.txt is not counted.
    EXPECT_EQ(e.bytes, 5);
    stdfs::path data = root / "deleted" / e.trash_id / "data";
    EXPECT_EQ(fs::readFile(data / "health.db"), "db");
    EXPECT_EQ(fs::readFile(data / "health.db-shm"), "shm");
    // A sidecar that does not exist is skipped rather than failing the move.
    EXPECT_FALSE(stdfs::exists(data / "health.db-wal"));
    EXPECT_EQ(fs::readFile(elsewhere / "notes.txt"), "stays");
    EXPECT_FALSE(stdfs::exists(elsewhere / "health.db"));

    MemberTrash::restore(e.trash_id, root, log);
    EXPECT_EQ(fs::readFile(elsewhere / "health.db"), "db");
    EXPECT_EQ(fs::readFile(elsewhere / "health.db-shm"), "shm");
}

TEST_F(TrashFixture, MemberWithoutDataCanBeDeletedAndRestored)
{
    Member m = ownMember("p_cccc0003", /*withData=*/false);
    TrashEntry e = MemberTrash::moveIn(m, 0, root, log, clock);
    // whole_dir follows from where dbPath points, even though that folder was never created, and
    // no data folder is made.
    EXPECT_TRUE(e.whole_dir);
    EXPECT_EQ(e.bytes, 0);
    EXPECT_FALSE(stdfs::exists(root / "deleted" / e.trash_id / "data"));

    auto [back, entry] = MemberTrash::restore(e.trash_id, root, log);
    EXPECT_EQ(back.id, m.id);
    EXPECT_FALSE(stdfs::exists(root / "deleted" / e.trash_id));
}

TEST_F(TrashFixture, RestoreNeverOverwrites)
{
    Member m = ownMember("p_dddd0004");
    TrashEntry e = MemberTrash::moveIn(m, 0, root, log, clock);
    fs::ensureDirectory(root / "members" / m.id);
    fs::writeFileAtomic(m.dbPath, "new");
    // The database file is back in its place, so restore refuses and leaves both that file and the
    // trash entry alone.
    EXPECT_EQ(errorOf([&] { MemberTrash::restore(e.trash_id, root, log); }),
              "原位置已经有一个库了,没有覆盖:" + m.dbPath);
    EXPECT_EQ(fs::readFile(m.dbPath), "new");
    EXPECT_EQ(fs::readFile(root / "deleted" / e.trash_id / "data" / "health.db").size(), 1000u);

    stdfs::remove(m.dbPath);
    // With the file gone, the recreated member folder still blocks a whole-folder restore.
    EXPECT_EQ(errorOf([&] { MemberTrash::restore(e.trash_id, root, log); }),
              "原目录已经存在,没有覆盖:" + (root / "members" / m.id).string());
    // Both refusals leave the entry listed.
    EXPECT_EQ(MemberTrash::list(root).size(), 1u);
}

TEST_F(TrashFixture, ListingOrderAndUnknownIds)
{
    Member a = ownMember("p_a"), b = ownMember("p_b"), c = ownMember("p_c");
    MemberTrash::moveIn(a, 0, root, log, clock);
    // b and c get ids ending in -1700000100, while a keeps -1700000000.
    now += 100;
    MemberTrash::moveIn(b, 0, root, log, clock);
    MemberTrash::moveIn(c, 0, root, log, clock);
    // A description without usable fields, and a folder with no description at all, are both left
    // out of list().
    fs::ensureDirectory(root / "deleted" / "p_broken-1");
    fs::writeFileAtomic(root / "deleted" / "p_broken-1" / "trash.json", R"({"entry":{}})");
    fs::ensureDirectory(root / "deleted" / "p_empty-1");

    auto listed = MemberTrash::list(root);
    ASSERT_EQ(listed.size(), 3u) << "entries without a readable description are invisible";
    // Newest deleted_at comes first, so a, deleted 100 seconds earlier, comes last.
    EXPECT_EQ(listed[2].id, "p_a");
    // b and c share deleted_at: they keep the folder listing's order
    std::vector<std::string> folderOrder;
    // Collects the folder names of b and c in iteration order, skipping a.
    for (const auto &item : stdfs::directory_iterator(root / "deleted"))
        if (item.path().filename().string().rfind("p_a", 0) != 0 &&
            item.path().filename().string().find("-1700000100") != std::string::npos)
            folderOrder.push_back(item.path().filename().string());
    ASSERT_EQ(folderOrder.size(), 2u);
    EXPECT_EQ(listed[0].trash_id, folderOrder[0]);
    EXPECT_EQ(listed[1].trash_id, folderOrder[1]);

    // Empty, dot names, a path climbing out, a hidden name, and an entry with no readable
    // description are all refused with the same message.
    for (const std::string id : {"", "..", ".", "p_a-1700000000/..", ".hidden", "p_broken-1"}) {
        EXPECT_EQ(errorOf([&] { MemberTrash::restore(id, root, log); }),
                  "最近删除里没有这一项:" + id);
        EXPECT_EQ(errorOf([&] { MemberTrash::purge(id, root, log); }),
                  "最近删除里没有这一项:" + id);
    }
    // purge must not delete a folder it refused to recognize.
    EXPECT_TRUE(stdfs::exists(root / "deleted" / "p_broken-1"));
}

TEST_F(TrashFixture, PurgeAndExpiryByTheClock)
{
    Member a = ownMember("p_a"), b = ownMember("p_b");
    TrashEntry ea = MemberTrash::moveIn(a, 0, root, log, clock);
    now += 10 * 86'400;
    TrashEntry eb = MemberTrash::moveIn(b, 0, root, log, clock);

    // a falls due 30 days after its deletion; b falls due ten days later.
    now = ea.purge_at - 1;
    EXPECT_EQ(MemberTrash::purgeExpired(root, log, clock), 0);
    now = ea.purge_at; // due exactly at purge_at
    // Returns how many entries were removed; at exactly purge_at, a counts as due.
    EXPECT_EQ(MemberTrash::purgeExpired(root, log, clock), 1);
    EXPECT_FALSE(stdfs::exists(root / "deleted" / ea.trash_id));
    ASSERT_EQ(MemberTrash::list(root).size(), 1u);

    MemberTrash::purge(eb.trash_id, root, log);
    EXPECT_FALSE(stdfs::exists(root / "deleted" / eb.trash_id));
    EXPECT_TRUE(MemberTrash::list(root).empty());
}

TEST_F(TrashFixture, DataIsNeverLeftInTheTrashWithoutItsDescription)
{
    // A name that cannot be encoded makes the description fail before anything moves.
    Member m = ownMember("p_eeee0005");
    m.name = "\xff";
    // The failure is a ReceiverError, and both the database and the deleted folder stay as they
    // were.
    EXPECT_THROW(MemberTrash::moveIn(m, 0, root, log, clock), ReceiverError);
    EXPECT_EQ(fs::readFile(m.dbPath).size(), 1000u);
    EXPECT_TRUE(!stdfs::exists(root / "deleted") || stdfs::is_empty(root / "deleted"));

    // The same member twice within one second must not overwrite the first entry.
    m.name = "Eve";
    // trash_id depends only on the id and the whole second, so a second move at the same now
    // produces the same id.
    TrashEntry first = MemberTrash::moveIn(m, 0, root, log, clock);
    Member again = ownMember("p_eeee0005");
    // The clash throws before anything moves: the second database stays where it is, and the first
    // entry keeps its 1024 bytes.
    EXPECT_THROW(MemberTrash::moveIn(again, 0, root, log, clock), ReceiverError);
    EXPECT_TRUE(stdfs::exists(again.dbPath));
    EXPECT_EQ(MemberTrash::list(root), std::vector<TrashEntry>{first});
    EXPECT_EQ(MemberTrash::size(root / "deleted" / first.trash_id / "data"), 1024);
}

TEST_F(TrashFixture, MovesAcrossFileSystems)
{
    struct stat shm
    {};
    struct stat tmp
    {};
    // Both paths must exist and lie on different devices; otherwise a move between file systems
    // cannot be tried.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root.c_str(), &tmp) != 0 ||
        shm.st_dev == tmp.st_dev)
        GTEST_SKIP() << "no second file system at hand";
    std::string tmpl = "/dev/shm/cv-trash-XXXXXX";
    // mkdtemp fills in the XXXXXX in place, so tmpl then names the created folder.
    ASSERT_TRUE(::mkdtemp(tmpl.data()));
    stdfs::path otherRoot = tmpl;

    // The database lies on one file system, the data root with the trash on another.
    stdfs::path elsewhere = dir / "adopted";
    fs::ensureDirectory(elsewhere);
    fs::writeFileAtomic(elsewhere / "health.db", "db");
    Member m = member("p_ffff0006", elsewhere / "health.db");
    TrashEntry e = MemberTrash::moveIn(m, 0, otherRoot, log, clock);
    EXPECT_FALSE(stdfs::exists(elsewhere / "health.db"));
    EXPECT_EQ(fs::readFile(otherRoot / "deleted" / e.trash_id / "data" / "health.db"), "db");
    MemberTrash::restore(e.trash_id, otherRoot, log);
    EXPECT_EQ(fs::readFile(elsewhere / "health.db"), "db");
    // The second root lies outside the TempDir, so it is removed by hand.
    stdfs::remove_all(otherRoot);
}
