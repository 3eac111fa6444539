/*
 * Exercises a thin SQLite wrapper (statements, transactions, error messages) and the rules
 * `HealthStore` keeps when opening a file. A missing folder or file fails before anything is
 * created. A read-write open builds the whole schema once, and opening again changes nothing. An
 * older database gains its columns and rebuilds its counters on the first `ensureStats`, and a
 * read-only open writes nothing. Counters add their counts and keep the later stamp, and a writer
 * whose file has left its path refuses writes but still takes its import back. The helpers at the
 * top read one column of a query as strings, render the schema, and open raw connections, so tests
 * can build or inspect databases beside the store.
 */
#include "store/HealthStore.h"

#include "ErrorMessage.h"
#include "TempDir.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"
#include "store/Logger.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <sqlite3.h>

using namespace cindervale;

namespace
{

using test::messageOf;

// Steps the statement to its end and collects column 0 of each row, writing "NULL" for SQL NULL,
// so that a NULL and an empty string stay distinct when compared (a NULL row gives "NULL", a ''
// row gives "").
std::vector<std::string> column(sqlite::Db &db, const std::string &sql)
{
    sqlite::Stmt stmt(db, sql);
    std::vector<std::string> out;
    while (stmt.step())
        out.emplace_back(stmt.isNull(0) ? "NULL" : std::string(stmt.text(0)));
    return out;
}

// Joins the CREATE statement of every schema object, ordered by name, one per line. Two opens
// compare equal only if no table, index or column was added in between.
std::string schemaOf(sqlite::Db &db)
{
    std::string all;
    for (const auto &sql : column(db, "SELECT sql FROM sqlite_master ORDER BY name"))
        all += sql + "\n";
    return all;
}

// Opens with the create flag and a one-second busy timeout, bypassing `HealthStore`, so that a
// test can lay out tables by hand as an older build would have left them.
sqlite::Db rawDb(const std::filesystem::path &path)
{
    return sqlite::Db(path.string(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                      std::chrono::milliseconds(1000));
}

} // namespace

TEST(SqliteWrapper, StatementsBindByCopyAndAreReusableAfterReset)
{
    test::TempDir dir;
    auto db = rawDb(dir / "t.db");
    db.exec("CREATE TABLE t (a TEXT)");
    sqlite::Stmt insert(db, "INSERT INTO t VALUES (?)");
    for (int i = 0; i < 3; ++i) {
        {
            // The string is declared inside the inner block and dies before `run`, yet the rows
            // read v0, v1 and v2, so `bind` must hold its own copy of the text.
            std::string temporary = "v" + std::to_string(i);
            // The statement has already run once, so it is reset before each new value is bound.
            insert.reset();
            insert.bind(1, temporary);
        } // the bound text outlives its source
        insert.run("insert: ");
    }
    insert.reset();
    // A default `string_view` is stored as '', which sorts first in the expected rows, and not as
    // NULL.
    insert.bind(1, std::string_view{}); // empty, not NULL
    insert.run("insert: ");
    EXPECT_EQ(column(db, "SELECT a FROM t ORDER BY a"),
              (std::vector<std::string>{"", "v0", "v1", "v2"}));
    // `rfind` with position 0 only checks that the message starts with the prefix, leaving
    // SQLite's own error text after it unpinned.
    EXPECT_EQ(messageOf([&] { sqlite::Stmt bad(db, "SELEC nothing"); }).rfind("prepare 失败:", 0),
              0u);
    // The exec failure carries SQLite's own error text after the fixed prefix.
    EXPECT_EQ(messageOf([&] { db.exec("INSERT INTO missing VALUES (1)"); }),
              "SQL 失败:no such table: missing");
}

TEST(SqliteWrapper, TransactionRollsBackUnlessCommitted)
{
    test::TempDir dir;
    auto db = rawDb(dir / "t.db");
    db.exec("CREATE TABLE t (a INTEGER)");
    {
        // The transaction is destroyed without `commit`, so the insert is rolled back and the
        // table stays empty.
        sqlite::Transaction tx(db);
        db.exec("INSERT INTO t VALUES (1)");
    }
    EXPECT_TRUE(column(db, "SELECT a FROM t").empty());
    {
        sqlite::Transaction tx(db);
        db.exec("INSERT INTO t VALUES (2)");
        tx.commit();
    }
    EXPECT_EQ(column(db, "SELECT a FROM t"), std::vector<std::string>{"2"});
}

TEST(HealthStoreOpen, MissingFolderOrFileFailsWithoutCreatingAnything)
{
    test::TempDir dir;
    auto folder = dir / "member";
    auto file = folder / "health.db";
    // With the last flag set (as in the read-only test below), a missing folder fails with a
    // message naming the folder, and the folder is not created.
    EXPECT_EQ(messageOf([&] { HealthStore(file, false, nullptr, true); }),
              "数据目录不可用(盘没挂载?):" + folder.string());
    EXPECT_FALSE(std::filesystem::exists(folder));

    std::filesystem::create_directory(folder);
    // Once the folder exists, the second flag false and no file fails with a message naming the
    // file, still without creating it.
    EXPECT_EQ(messageOf([&] { HealthStore(file, false, nullptr, false); }),
              "库文件不存在:" + file.string());
    EXPECT_FALSE(std::filesystem::exists(file));

    // A regular file standing where the folder should be counts as an unusable folder and gets the
    // same message as a missing one.
    fs::writeFileAtomic(folder / "junk", "x");
    EXPECT_EQ(messageOf([&] { HealthStore(folder / "junk" / "health.db", false, nullptr, true); }),
              "数据目录不可用(盘没挂载?):" + (folder / "junk").string());
}

TEST(HealthStoreOpen, FirstReadWriteOpenCreatesTheWholeSchemaAndSecondChangesNothing)
{
    test::TempDir dir;
    auto file = dir / "a" / "b" / "health.db";
    std::string first;
    {
        // With the second flag true, the intermediate folders a/b are made as well, and both
        // counter flags report built at once on the new file.
        HealthStore store(file, true, nullptr, false);
        EXPECT_TRUE(store.statsBuilt());
        EXPECT_TRUE(store.summaryStatsBuilt());
        first = schemaOf(store.db());
        auto names = column(store.db(), "SELECT name FROM sqlite_master WHERE name NOT LIKE "
                                        "'sqlite_%' ORDER BY name");
        EXPECT_EQ(names, (std::vector<std::string>{"activity_summary",
                                                   "ecg",
                                                   "ecg_samples",
                                                   "import_claims",
                                                   "import_kept_activity_summary",
                                                   "import_kept_workout_humidity",
                                                   "import_kept_workouts",
                                                   "import_recount",
                                                   "import_runs",
                                                   "imports",
                                                   "ix_ecg_day",
                                                   "ix_ecg_run",
                                                   "ix_ecg_time",
                                                   "ix_kept_activity_summary_rowid",
                                                   "ix_kept_workout_humidity_rowid",
                                                   "ix_kept_workouts_rowid",
                                                   "ix_rec_type_day",
                                                   "ix_route_run",
                                                   "ix_route_time",
                                                   "ix_source_spelling",
                                                   "ix_wo_day",
                                                   "ix_wo_id",
                                                   "ix_years_first",
                                                   "ix_years_last",
                                                   "records",
                                                   "route_points",
                                                   "routes",
                                                   "stat_daily",
                                                   "stat_meta",
                                                   "stat_sources",
                                                   "stat_totals",
                                                   "stat_types",
                                                   "stat_types_added",
                                                   "stat_types_changed",
                                                   "stat_types_removed",
                                                   "stat_values",
                                                   "stat_year_totals",
                                                   "stat_years",
                                                   "stat_years_added",
                                                   "stat_years_changed",
                                                   "stat_years_removed",
                                                   "workout_humidity",
                                                   "workouts"}));
        // A read-write open switches the journal to WAL, whereas the read-only open below leaves
        // it at "delete".
        EXPECT_EQ(column(store.db(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
        EXPECT_EQ(store.count("records"), 0);
    }
    // Reopened without the create flag; schema equality with the first open shows this open issued
    // no DDL.
    HealthStore again(file, false, nullptr, false);
    EXPECT_EQ(schemaOf(again.db()), first);
    EXPECT_EQ(column(again.db(), "SELECT name FROM pragma_table_info('imports') WHERE name='types'")
                  .size(),
              1u);
    // Each of these three tables must carry the `import_run` column that marks rows stored by an
    // import.
    for (const char *marked : {"records", "ecg", "routes"})
        EXPECT_EQ(column(again.db(), std::string("SELECT name FROM pragma_table_info('") + marked +
                                         "') WHERE name='import_run'")
                      .size(),
                  1u)
            << marked;
}

TEST(HealthStoreOpen, OlderDatabaseGainsColumnsAndRebuildsItsCountersOnce)
{
    test::TempDir dir;
    auto file = dir / "health.db";
    {
        auto db = rawDb(file);
        // Lays out imports and records as they were before the `types` and `import_run` columns,
        // with one NULL source among the records.
        db.exec("CREATE TABLE imports (id INTEGER PRIMARY KEY, imported_at TEXT NOT NULL,"
                "source_file TEXT NOT NULL, source_bytes INTEGER, n_records INTEGER,"
                "n_workouts INTEGER, n_summary INTEGER, n_ecg INTEGER, n_routes INTEGER);"
                "INSERT INTO imports (imported_at, source_file) VALUES ('then', 'old.zip');"
                "CREATE TABLE records (type TEXT NOT NULL, source_name TEXT, device TEXT,"
                "unit TEXT, start_date TEXT NOT NULL, start_day TEXT, end_date TEXT,"
                "creation_date TEXT, value TEXT, value_num REAL,"
                "UNIQUE (type, source_name, start_date, end_date, value));"
                "INSERT INTO records (type, source_name, start_date, value) VALUES "
                "('StepCount', 'Watch', '2024-05-01 07:00:00 +0800', '1'),"
                "('StepCount', NULL, '2024-05-02 07:00:00 +0800', '2'),"
                "('HeartRate', 'Watch', '2024-04-30 07:00:00 +0800', '3');");
    }
    auto logFile = dir / "receiver.log";
    auto log = std::make_shared<Logger>(logFile, Logger::Level::debug, false);
    HealthStore store(file, false, log, false);
    // The added `types` column reads NULL for the old row, and the counter tables start empty, so
    // `statsBuilt` is false until `ensureStats` runs.
    EXPECT_EQ(column(store.db(), "SELECT types FROM imports"), std::vector<std::string>{"NULL"});
    EXPECT_EQ(store.count("stat_types"), 0);
    EXPECT_FALSE(store.statsBuilt());

    store.ensureStats();
    // The second call must find the counters built and do nothing, which the log check below
    // confirms.
    store.ensureStats();
    EXPECT_TRUE(store.statsBuilt());
    // Each type's n counts its records and last is its greatest start: StepCount has two rows, the
    // later dated 2024-05-02.
    EXPECT_EQ(column(store.db(), "SELECT type || ' ' || n || ' ' || last FROM stat_types "
                                 "ORDER BY type"),
              (std::vector<std::string>{"HeartRate 1 2024-04-30 07:00:00 +0800",
                                        "StepCount 2 2024-05-02 07:00:00 +0800"}));
    EXPECT_EQ(column(store.db(), "SELECT source_name || '|' || n FROM stat_sources "
                                 "ORDER BY source_name"),
              (std::vector<std::string>{"|1", "Watch|2"}));
    std::string logged = fs::readFile(logFile);
    // Equal first and last positions mean the rebuild was logged at most once. Both would be npos
    // if it was never logged, hence the separate check below.
    EXPECT_EQ(logged.find("首页计数表:首次重算 " + file.string()),
              logged.rfind("首页计数表:首次重算"));
    EXPECT_NE(logged.find("首页计数表:首次重算 " + file.string()), std::string::npos);
}

TEST(HealthStoreOpen, ReadOnlyOpenWritesNothing)
{
    test::TempDir dir;
    auto file = dir / "health.db";
    {
        auto db = rawDb(file);
        db.exec("CREATE TABLE other (x INTEGER)");
    }
    {
        HealthStore store(file, false, nullptr, true);
        // The file stays in "delete" journal mode, gets none of the store's tables, and leaves no
        // -wal file after closing.
        EXPECT_EQ(column(store.db(), "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
        EXPECT_EQ(column(store.db(), "SELECT name FROM sqlite_master"),
                  std::vector<std::string>{"other"});
        // No counter tables and no way to make them: the readers take the plain queries.
        EXPECT_FALSE(store.statsBuilt());
        EXPECT_FALSE(store.summaryStatsBuilt());
        // Writes through the read-only connection are refused and surface with the SQL failure
        // prefix.
        EXPECT_NE(messageOf([&] { store.exec("CREATE TABLE t (x)"); }).find("SQL 失败:"),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "health.db-wal"));
}

TEST(HealthStoreOpen, CountersAddCountsAndKeepTheGreaterLastStamp)
{
    test::TempDir dir;
    HealthStore store(dir / "health.db", true, nullptr, false);
    // Worked numbers: HeartRate goes 5 + 2 = 7 and keeps '2024-05-02', the later of the two
    // stamps; Steps goes 1 + 3 = 4, and its NULL last takes '2024-01-01'.
    store.exec("INSERT INTO stat_types VALUES ('HeartRate', 5, '2024-05-02'), ('Steps', 1, NULL)");
    HealthStore::CounterDeltas deltas;
    deltas.byType = {{"HeartRate", {2, "2024-05-01"}}, {"Steps", {3, "2024-01-01"}}};
    deltas.bySource = {{"Watch", {5, "2024-05-01"}}};
    store.bumpCounters(deltas);
    HealthStore::CounterDeltas sourcesOnly;
    sourcesOnly.bySource = {{"Ignored", {1, "x"}}};
    store.bumpCounters(sourcesOnly); // nothing when there are no types
    EXPECT_EQ(column(store.db(), "SELECT type || ' ' || n || ' ' || last FROM stat_types "
                                 "ORDER BY type"),
              (std::vector<std::string>{"HeartRate 7 2024-05-02", "Steps 4 2024-01-01"}));
    // The Ignored source never reaches `stat_sources`, leaving only Watch from the first call.
    EXPECT_EQ(column(store.db(), "SELECT source_name || ' ' || n FROM stat_sources"),
              std::vector<std::string>{"Watch 5"});
}

namespace
{

// One step-count record whose start and end are the same. Passing a different start yields a
// record that is not a duplicate of an earlier one.
IngestPayload oneRecord(const std::string &start = "2024-05-01 07:00:00 +0800")
{
    WireRecord r;
    r.type = "HKQuantityTypeIdentifierStepCount";
    r.source = "Phone";
    r.start = r.end = start;
    r.num = 10;
    IngestPayload p;
    p.records = std::vector<WireRecord>{r};
    return p;
}

// Opens its own read-only connection, so the count reflects what is committed in the file at that
// path, including a file moved to the trash.
std::int64_t rowsIn(const std::filesystem::path &file, const std::string &table)
{
    sqlite::Db db(file.string(), SQLITE_OPEN_READONLY, std::chrono::milliseconds(1000));
    return std::stoll(column(db, "SELECT COUNT(*) FROM " + table).at(0));
}

} // namespace

// Another connection is storing the first records (its write lock held, nothing committed yet):
// a database that needs no change opens beside it at once, looking only.
TEST(HealthStoreBeside, OpensBesideAWriterStoringTheFirstRecords)
{
    test::TempDir dir;
    const auto file = dir / "health.db";
    HealthStore first(file, true, nullptr, false);
    // This transaction stays open and uncommitted until the test ends, so the second open below
    // happens while `first` holds the write lock.
    sqlite::Transaction storing(first.db());
    first.exec("INSERT INTO records (type, start_date) VALUES ('StepCount', '2024-05-01')");
    // Constructing a second store on the same file must complete without throwing while that lock
    // is held.
    EXPECT_EQ(messageOf([&] { HealthStore(file, true, nullptr, false); }), "no failure");
}

// A writer whose file left its path (its member deleted into the trash, the file removed, or
// another put in its place) writes nothing more, there or at the path, and says why; an import it
// had begun is still taken back, where its rows went. Closing, it leaves the log and index of the
// database in its place alone.
TEST(HealthStoreBeside, AWriterWhoseDatabaseLeftItsPathWritesNothingButTakesItsImportBack)
{
    enum class Gone
    {
        moved,
        removed,
        replaced,
    };
    // The moved and removed cases share this message, so both expect the same text before the
    // path.
    const std::string movedAway = "库文件被移走或删掉了(删除成员时它移到最近删除),没有往里写:";
    struct Case
    {
        const char *name;
        Gone gone;
        std::string failure;
    };
    const Case cases[] = {
        {"moved with its folder", Gone::moved, movedAway},
        {"removed, its log left", Gone::removed, movedAway},
        {"another in its place", Gone::replaced,
         "库文件被换掉了(原处现在是另一个文件),没有往里写:"},
    };
    for (const Case &c : cases) {
        test::TempDir dir;
        const auto file = dir / "member" / "health.db";
        // Held through a `unique_ptr` so the writer can be closed at a chosen point, before
        // checking what closing left on disk.
        auto writer = std::make_unique<HealthStore>(file, true, nullptr, false);
        // One record is stored outside any run and a second under the run. After the take-back,
        // only the first should remain.
        writer->ingestDetailed(oneRecord());
        const std::int64_t run = writer->beginImport();
        writer->ingestDetailed(oneRecord("2024-05-02 07:00:00 +0800"), std::nullopt, run);
        EXPECT_FALSE(writer->moved()) << c.name;
        std::optional<HealthStore> replacement;
        if (c.gone == Gone::moved) {
            std::filesystem::rename(dir / "member", dir / "trash");
        } else if (c.gone == Gone::removed) {
            std::filesystem::remove(file);
        } else {
            // The database is removed along with its -wal and -shm, so the replacement starts a
            // fresh file rather than picking up the old log.
            for (const char *suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(file.string() + suffix);
            // A separate store at the same path, holding a record of its own, which the old writer
            // must leave untouched.
            replacement.emplace(file, true, nullptr, false);
            replacement->ingestDetailed(oneRecord());
        }

        EXPECT_TRUE(writer->moved()) << c.name;
        // A batch of the run, a plain ingest and ending the import must each throw the case's
        // message followed by the path.
        for (const auto &write : std::vector<std::function<void()>>{
                 [&] {
                     writer->ingestDetailed(oneRecord("2024-05-03 07:00:00 +0800"), std::nullopt,
                                            run);
                 },
                 [&] { writer->ingestDetailed(oneRecord("2024-05-03 07:00:00 +0800")); },
                 [&] { writer->endImport(run, std::nullopt); }})
            EXPECT_EQ(messageOf(write), c.failure + file.string()) << c.name;
        // `undoImportStep` returns true once nothing is left, so this loops until the take-back
        // completes even though the file has gone.
        while (!writer->undoImportStep(run)) {
        }
        if (c.gone == Gone::moved) {
            const auto moved = dir / "trash" / "health.db";
            // In the moved file the run's record and its run row are gone, leaving only the record
            // stored before the run.
            EXPECT_EQ(rowsIn(moved, "records"), 1) << c.name;
            EXPECT_EQ(rowsIn(moved, "import_runs"), 0) << c.name;
        }
        // Destroying the writer closes its connection, after which the files on disk are checked.
        writer.reset();

        // The folder survives except when it was renamed away, and a file exists at the path only
        // where another was put in its place.
        EXPECT_EQ(std::filesystem::exists(file.parent_path()), c.gone != Gone::moved) << c.name;
        EXPECT_EQ(std::filesystem::exists(file), c.gone == Gone::replaced) << c.name;
        if (c.gone == Gone::replaced) {
            for (const char *suffix : {"-wal", "-shm"})
                EXPECT_TRUE(std::filesystem::exists(file.string() + suffix)) << suffix;
            // The replacement holds exactly its own record and no run rows, so the writer's
            // take-back touched nothing there.
            EXPECT_EQ(rowsIn(file, "records"), 1);
            EXPECT_EQ(rowsIn(file, "import_runs"), 0);
        }
    }
}
