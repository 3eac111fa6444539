#include "store/HealthStore.h"

#include "ErrorMessage.h"
#include "TempDir.h"
#include "platform/Fs.h"
#include "platform/ReceiverError.h"
#include "store/Logger.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

using namespace cindervale;

namespace
{

using test::messageOf;

std::vector<std::string> column(sqlite::Db &db, const std::string &sql)
{
    sqlite::Stmt stmt(db, sql);
    std::vector<std::string> out;
    while (stmt.step())
        out.emplace_back(stmt.isNull(0) ? "NULL" : std::string(stmt.text(0)));
    return out;
}

std::string schemaOf(sqlite::Db &db)
{
    std::string all;
    for (const auto &sql : column(db, "SELECT sql FROM sqlite_master ORDER BY name"))
        all += sql + "\n";
    return all;
}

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
            std::string temporary = "v" + std::to_string(i);
            insert.reset();
            insert.bind(1, temporary);
        } // the bound text outlives its source
        insert.run("insert: ");
    }
    insert.reset();
    insert.bind(1, std::string_view{}); // empty, not NULL
    insert.run("insert: ");
    EXPECT_EQ(column(db, "SELECT a FROM t ORDER BY a"),
              (std::vector<std::string>{"", "v0", "v1", "v2"}));
    EXPECT_EQ(messageOf([&] { sqlite::Stmt bad(db, "SELEC nothing"); }).rfind("prepare 失败:", 0),
              0u);
    EXPECT_EQ(messageOf([&] { db.exec("INSERT INTO missing VALUES (1)"); }),
              "SQL 失败:no such table: missing");
}

TEST(SqliteWrapper, TransactionRollsBackUnlessCommitted)
{
    test::TempDir dir;
    auto db = rawDb(dir / "t.db");
    db.exec("CREATE TABLE t (a INTEGER)");
    {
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
    EXPECT_EQ(messageOf([&] { HealthStore(file, false, nullptr, true); }),
              "数据目录不可用(盘没挂载?):" + folder.string());
    EXPECT_FALSE(std::filesystem::exists(folder));

    std::filesystem::create_directory(folder);
    EXPECT_EQ(messageOf([&] { HealthStore(file, false, nullptr, false); }),
              "库文件不存在:" + file.string());
    EXPECT_FALSE(std::filesystem::exists(file));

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
        EXPECT_EQ(column(store.db(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
        EXPECT_EQ(store.count("records"), 0);
    }
    HealthStore again(file, false, nullptr, false);
    EXPECT_EQ(schemaOf(again.db()), first);
    EXPECT_EQ(column(again.db(), "SELECT name FROM pragma_table_info('imports') WHERE name='types'")
                  .size(),
              1u);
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
    EXPECT_EQ(column(store.db(), "SELECT types FROM imports"), std::vector<std::string>{"NULL"});
    EXPECT_EQ(store.count("stat_types"), 0);
    EXPECT_FALSE(store.statsBuilt());

    store.ensureStats();
    store.ensureStats();
    EXPECT_TRUE(store.statsBuilt());
    EXPECT_EQ(column(store.db(), "SELECT type || ' ' || n || ' ' || last FROM stat_types "
                                 "ORDER BY type"),
              (std::vector<std::string>{"HeartRate 1 2024-04-30 07:00:00 +0800",
                                        "StepCount 2 2024-05-02 07:00:00 +0800"}));
    EXPECT_EQ(column(store.db(), "SELECT source_name || '|' || n FROM stat_sources "
                                 "ORDER BY source_name"),
              (std::vector<std::string>{"|1", "Watch|2"}));
    std::string logged = fs::readFile(logFile);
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
        EXPECT_EQ(column(store.db(), "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
        EXPECT_EQ(column(store.db(), "SELECT name FROM sqlite_master"),
                  std::vector<std::string>{"other"});
        // No counter tables and no way to make them: the readers take the plain queries.
        EXPECT_FALSE(store.statsBuilt());
        EXPECT_FALSE(store.summaryStatsBuilt());
        EXPECT_NE(messageOf([&] { store.exec("CREATE TABLE t (x)"); }).find("SQL 失败:"),
                  std::string::npos);
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "health.db-wal"));
}

TEST(HealthStoreOpen, CountersAddCountsAndKeepTheGreaterLastStamp)
{
    test::TempDir dir;
    HealthStore store(dir / "health.db", true, nullptr, false);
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
    EXPECT_EQ(column(store.db(), "SELECT source_name || ' ' || n FROM stat_sources"),
              std::vector<std::string>{"Watch 5"});
}

namespace
{

IngestPayload oneRecord()
{
    WireRecord r;
    r.type = "HKQuantityTypeIdentifierStepCount";
    r.source = "Phone";
    r.start = r.end = "2024-05-01 07:00:00 +0800";
    r.num = 10;
    IngestPayload p;
    p.records = std::vector<WireRecord>{r};
    return p;
}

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
    sqlite::Transaction storing(first.db());
    first.exec("INSERT INTO records (type, start_date) VALUES ('StepCount', '2024-05-01')");
    EXPECT_EQ(messageOf([&] { HealthStore(file, true, nullptr, false); }), "no failure");
}

// A refused first upload takes the database it made away only while nobody else has it open and
// nothing is stored there.
TEST(HealthStoreBeside, AnEmptyDatabaseGoesOnlyWhileNobodyElseHasItOpen)
{
    using Beside = std::function<std::unique_ptr<HealthStore>(const std::filesystem::path &)>;
    struct Case
    {
        const char *name;
        Beside beside;
        bool goes;
    };
    const Case cases[] = {
        {"alone", [](const auto &) { return nullptr; }, true},
        {"another writer has it open",
         [](const auto &file) {
             return std::make_unique<HealthStore>(file, false, nullptr, false);
         },
         false},
        {"a reader has read it",
         [](const auto &file) {
             auto reader = std::make_unique<HealthStore>(file, false, nullptr, true);
             reader->count("records");
             return reader;
         },
         false},
        {"a writer now gone stored a record",
         [](const auto &file) {
             HealthStore(file, false, nullptr, false).ingestDetailed(oneRecord());
             return nullptr;
         },
         false},
    };
    for (const Case &c : cases) {
        test::TempDir dir;
        const auto file = dir / "member" / "health.db";
        HealthStore made(file, true, nullptr, false);
        const auto beside = c.beside(file);
        bool held = false;
        EXPECT_EQ(made.discardIfEmpty(true, [&] { held = true; }), c.goes) << c.name;
        EXPECT_EQ(held, c.goes) << c.name;
        for (const char *suffix : {"", "-wal", "-shm"})
            EXPECT_EQ(std::filesystem::exists(file.string() + suffix), !c.goes) << c.name << suffix;
        EXPECT_EQ(std::filesystem::exists(file.parent_path()), !c.goes) << c.name;
    }
}

// A writer whose database was taken from its path while it waited goes where one starting now
// would: an empty database is left for the file the path holds (made anew where the writer may
// make its file), one that holds something is written on wherever it went.
TEST(HealthStoreBeside, AWriterWhoseEmptyDatabaseWasTakenAwayGoesWhereThePathLeads)
{
    struct Case
    {
        const char *name;
        bool mayMake;
        bool stored;      // before it was taken away
        bool wholeFolder; // moved with its folder (to the trash, say), else removed
        std::string failure;
    };
    const Case cases[] = {
        {"empty, removed", true, false, false, ""},
        {"empty, removed, the writer may not make it", false, false, false,
         "这个空库在等待写入时被删掉了(成员的第一次上传被拒,它新建的库随之删除):"},
        {"holding a record, moved with its folder", false, true, true, ""},
    };
    for (const Case &c : cases) {
        test::TempDir dir;
        const auto file = dir / "member" / "health.db";
        HealthStore(file, true, nullptr, false);
        HealthStore writer(file, c.mayMake, nullptr, false);
        if (c.stored)
            writer.ingestDetailed(oneRecord());
        if (c.wholeFolder) {
            std::filesystem::rename(dir / "member", dir / "moved");
        } else {
            for (const char *suffix : {"", "-wal", "-shm"})
                std::filesystem::remove(file.string() + suffix);
        }
        const std::string failure = messageOf([&] { writer.beginImport(); });
        if (!c.failure.empty()) {
            EXPECT_EQ(failure, c.failure + file.string()) << c.name;
            EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
            continue;
        }
        EXPECT_EQ(failure, "no failure") << c.name;
        const auto runIn = c.wholeFolder ? dir / "moved" / "health.db" : file;
        EXPECT_EQ(rowsIn(runIn, "import_runs"), 1) << c.name;
        EXPECT_EQ(rowsIn(runIn, "records"), c.stored ? 1 : 0) << c.name;
        EXPECT_EQ(std::filesystem::exists(file), !c.wholeFolder) << c.name;
    }
}
