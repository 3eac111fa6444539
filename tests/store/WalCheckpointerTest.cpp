/*
 * Checks that a WalCheckpointer attached to a write-ahead-logged database keeps the log short
 * through 300 large commits, and that every committed row can still be read afterwards. logFrames
 * asks for a passive checkpoint and reads the log size from its result row, which lets the test
 * measure the log while the checkpointer is still alive.
 */
#include "store/WalCheckpointer.h"

#include "TempDir.h"
#include "store/Sqlite.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <string>

using namespace cindervale;

namespace
{

// Frames in the write-ahead log, as a passive checkpoint reports them.
std::int64_t logFrames(sqlite::Db &db)
{
    sqlite::Stmt stmt(db, "PRAGMA wal_checkpoint(PASSIVE)");
    return stmt.step() ? stmt.integer(1) : -1;
}

} // namespace

TEST(WalCheckpointer, KeepsTheLogShortAndEveryCommitReadable)
{
    test::TempDir dir;
    const auto path = dir / "t.db";
    sqlite::Db db(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                  std::chrono::milliseconds(1000));
    db.exec("PRAGMA journal_mode=WAL");
    db.exec("CREATE TABLE t (i INTEGER, v TEXT)");
    constexpr int commits = 300; // about three pages each: 900 frames if nothing copied them back
    {
        // The checkpointer lives only inside this block, and the table is counted after it is
        // gone.
        sqlite::WalCheckpointer checkpointer(db.handle(), path.string(), 10, 50);
        sqlite::Stmt insert(db, "INSERT INTO t VALUES (?, ?)");
        for (int i = 0; i < commits; ++i) {
            sqlite::StmtUse use(insert);
            use->bind(1, i);
            use->bind(2, std::string(9000, static_cast<char>('a' + i % 26)));
            use->run("insert: ");
        }
        // Fewer than 200 frames, against about 900, shows that pages were copied back during the
        // run.
        EXPECT_LT(logFrames(db), 200);
    }
    sqlite::Stmt count(db, "SELECT COUNT(*), SUM(i), SUM(LENGTH(v)) FROM t");
    ASSERT_TRUE(count.step());
    EXPECT_EQ(count.integer(0), commits);
    // 0 + 1 + … + 299 = 44,850 proves every i arrived, and 300 × 9,000 = 2,700,000 characters
    // proves every text did.
    EXPECT_EQ(count.integer(1), commits * (commits - 1) / 2);
    EXPECT_EQ(count.integer(2), commits * 9000);
}
