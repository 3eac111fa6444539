// `cindervale-receiver import-zip` on real export archives, without a running receiver.
#include "DatabaseRows.h"
#include "ExportXML.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "ZipWriter.h"
#include "platform/Fs.h"
#include "store/Sqlite.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>

using namespace cindervale;
using namespace cindervale::test;
namespace stdfs = std::filesystem;

namespace
{

// The receiver binary's path is fixed at build time, so these tests run the built program as a
// child process and need no running receiver.
const std::string receiverBinary = CV_RECEIVER_BIN;

ProcessResult importZip(const std::vector<std::string> &args)
{
    // The subcommand comes right after the program name, and the caller's arguments follow it in
    // order: the archive first, then options such as "--db".
    std::vector<std::string> argv = {receiverBinary, "import-zip"};
    argv.insert(argv.end(), args.begin(), args.end());
    return runProcess(argv);
}

// The counts of the closing line: seen, new, workouts, ring days, ECG, routes.
std::vector<long> counts(const std::string &out)
{
    // The whole of standard output must be this one closing line, with a newline before and after
    // it. Its six capture groups are read in the order listed above.
    static const std::regex line("^\n完成 \\d+s:读 (\\d+) 条,新增 (\\d+),训练 \\+(\\d+),圆环 "
                                 "\\+(\\d+),心电 \\+(\\d+),轨迹 \\+(\\d+)\n$");
    std::smatch m;
    // Any other output gives an empty vector, which is why the callers check for a size of 6
    // before they index into the result.
    if (!std::regex_match(out, m, line))
        return {};
    std::vector<long> numbers;
    for (size_t i = 1; i < m.size(); ++i)
        numbers.push_back(std::stol(m[i]));
    return numbers;
}

// Every row of the database, rowids included.
std::map<std::string, std::vector<std::string>> rowsOf(const stdfs::path &db)
{
    // The flag value 1 is SQLITE_OPEN_READONLY, so taking a snapshot can never change the database
    // it compares.
    sqlite::Db handle(db.string(), 1 /* SQLITE_OPEN_READONLY */, std::chrono::milliseconds(1000));
    return everyRow(handle, true);
}

// Writes v little-endian, as zip header fields are stored, into bytes[at] to bytes[at+3];
// 0x11223344 becomes 44 33 22 11. The four bytes must already exist.
void patch32(std::string &bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

} // namespace

TEST(ImportZip, TheRealExportGoesIntoANewDatabaseOnceAndOnlyOnce)
{
    TempDir dir;
    const std::string zip = realFixture("export-zip/jshrake_example_export.zip").string();
    // The parent folder does not exist yet and its name has a space, so the import has to create
    // the folder itself.
    const stdfs::path db = dir / "new folder" / "health.db";

    const ProcessResult first = importZip({zip, "--db", db.string(), "--with-routes"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    const std::vector<long> got = counts(first.out);
    ASSERT_EQ(got.size(), 6u) << first.out;
    EXPECT_GT(got[0], 0);
    EXPECT_EQ(got[1], got[0]);
    EXPECT_EQ(got[2], 1);  // one workout
    EXPECT_EQ(got[3], 10); // ten ring days
    EXPECT_EQ(got[5], 1);  // its route, asked for
    EXPECT_TRUE(stdfs::exists(db));
    // The progress line updates in place on standard error.
    EXPECT_NE(first.err.find("\r[records] "), std::string::npos) << first.err;
    // The progress line starts with a carriage return, so each update overwrites the last one on a
    // terminal and leaves standard output holding only the closing line.
    EXPECT_NE(first.err.find("%  读 "), std::string::npos);

    const ProcessResult again = importZip({zip, "--db", db.string(), "--with-routes"});
    ASSERT_EQ(again.exitCode, 0) << again.err;
    const std::vector<long> twice = counts(again.out);
    ASSERT_EQ(twice.size(), 6u) << again.out;
    EXPECT_EQ(twice[0], got[0]);
    // A second import sees the same records but adds none of them, nor any workout, ring day, ECG
    // or route.
    EXPECT_EQ(twice, (std::vector<long>{got[0], 0, 0, 0, 0, 0}));
}

TEST(ImportZip, AnArchiveThatIsNotAZipLeavesTheDatabaseAsItWas)
{
    TempDir dir;
    const stdfs::path db = dir / "health.db";
    ASSERT_EQ(importZip({realFixture("export-zip/jshrake_example_export.zip").string(), "--db",
                         db.string()})
                  .exitCode,
              0);
    // The contents and the modification time are saved so the test can show that a failed import
    // never writes to an existing database.
    const std::string before = fs::readFile(db);
    const auto written = stdfs::last_write_time(db);
    fs::writeFileAtomic(dir / "export.zip", "this is no zip archive");

    const ProcessResult failed = importZip({(dir / "export.zip").string(), "--db", db.string()});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "");
    EXPECT_EQ(failed.err.rfind("导入失败:", 0), 0u) << failed.err;
    EXPECT_EQ(fs::readFile(db), before);
    EXPECT_EQ(stdfs::last_write_time(db), written);
    // No WAL file is left behind either, so the database was not opened for writing.
    EXPECT_FALSE(stdfs::exists(dir / "health.db-wal"));

    // Nor is a database created for it.
    EXPECT_EQ(
        importZip({(dir / "export.zip").string(), "--db", (dir / "other.db").string()}).exitCode,
        1);
    EXPECT_FALSE(stdfs::exists(dir / "other.db"));

    // An archive without an export XML fails in the importer; the database made for it stays.
    ZipWriter noXml;
    noXml.add("apple_health_export/notes.txt", "x");
    noXml.write(dir / "empty.zip");
    const ProcessResult empty =
        importZip({(dir / "empty.zip").string(), "--db", (dir / "third.db").string()});
    EXPECT_EQ(empty.exitCode, 1);
    EXPECT_EQ(empty.err.rfind("导入失败:", 0), 0u) << empty.err;
    // This failure happens after the database was created, so the new file stays, unlike other.db
    // above.
    EXPECT_TRUE(stdfs::exists(dir / "third.db"));
}

TEST(ImportZip, RealExportXmlAndEcgFilesPackedByTheTest)
{
    TempDir dir;
    ZipWriter zip;
    zip.add("apple_health_export/export.xml",
            fs::readFile(realFixture("export-xml/watsonbox_v3_export.xml")));
    for (const char *ecg : {"dynamic_ecg_ecg_2021-12-17.csv", "dynamic_ecg_ecg_2024-01-24.csv"})
        zip.add(std::string("apple_health_export/electrocardiograms/") + ecg,
                fs::readFile(realFixture(std::string("ecg/") + ecg)));
    zip.write(dir / "export.zip");

    const ProcessResult result =
        importZip({(dir / "export.zip").string(), "--db", (dir / "health.db").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const std::vector<long> got = counts(result.out);
    ASSERT_EQ(got.size(), 6u) << result.out;
    EXPECT_GT(got[1], 0);
    EXPECT_EQ(got[4], 2); // both recordings
    // This import has no "--with-routes" flag, so no routes are added.
    EXPECT_EQ(got[5], 0); // routes only with --with-routes
}

TEST(ImportZip, ADamagedArchiveFailsNamingItsEntryAndLeavesEveryRowAsItWas)
{
    TempDir dir;
    const stdfs::path db = dir / "health.db";
    const std::string xmlName = "apple_health_export/export.xml";
    const std::string ecgName = "apple_health_export/electrocardiograms/ecg_2024-01-24.csv";
    const std::string ecg = fs::readFile(realFixture("ecg/dynamic_ecg_ecg_2024-01-24.csv"));
    {
        ZipWriter earlier;
        earlier.add(xmlName, exportXML(500, 1));
        earlier.write(dir / "earlier.zip");
        // The earlier import puts rows in place, and every failed import below must leave them
        // exactly as they were.
        ASSERT_EQ(importZip({(dir / "earlier.zip").string(), "--db", db.string()}).exitCode, 0);
    }
    const auto before = rowsOf(db);

    // More than one batch of records, some of them stored already, workouts and a recording.
    ZipWriter sound;
    sound.add(xmlName, exportXML(25000, 3));
    sound.add(ecgName, ecg);
    const std::string bytes = sound.bytes();
    // A local file header has 30 fixed bytes followed by the entry name, so the XML entry's data
    // begins here. This assumes the XML is the first entry and has no extra field.
    const std::size_t xmlData = 30 + xmlName.size();
    // The XML's compressed length is measured up to the next local header signature, which is the
    // ECG entry.
    const std::size_t xmlLength = bytes.find("PK\x03\x04", xmlData) - xmlData;

    std::string wrongXmlCrc = bytes;
    // Offset 16 in a central directory header is the entry's CRC-32. Only the central copy is
    // patched, and the entry data is left as it was.
    patch32(wrongXmlCrc, ZipWriter::centralHeaderOf(bytes, xmlName) + 16, 0x8122b1a9);
    std::string wrongEcgCrc = bytes;
    patch32(wrongEcgCrc, ZipWriter::centralHeaderOf(bytes, ecgName) + 16, 0xd139cee4);
    // Flipped bytes late in the XML's deflate data: the reader notices them either as DEFLATE
    // that does not decode or, at the end, by the checksum or the size.
    std::string flipped = bytes;
    for (std::size_t i = 0; i < 64; ++i)
        flipped[xmlData + xmlLength * 9 / 10 + i] ^= 0x5A;
    const char *damage[] = {"解压失败(文件损坏?):", "zip 条目校验和不符(文件损坏?):",
                            "zip 条目大小不符(文件损坏?):", "zip 数据不完整:"};
    struct Case
    {
        const char *what;
        // This holds references to the three archive strings, which outlive the loop.
        const std::string &archive;
        std::string message;
    };
    for (const Case &c : {Case{"wrong CRC over the sound XML", wrongXmlCrc,
                               "zip 条目校验和不符(文件损坏?):" + xmlName},
                          Case{"wrong CRC over the sound ECG file, after all the records",
                               wrongEcgCrc, "zip 条目校验和不符(文件损坏?):" + ecgName},
                          Case{"flipped bytes in the XML's deflate data", flipped, ""}}) {
        SCOPED_TRACE(c.what);
        fs::writeFileAtomic(dir / "export.zip", c.archive);
        const ProcessResult failed =
            importZip({(dir / "export.zip").string(), "--db", db.string()});
        EXPECT_EQ(failed.exitCode, 1);
        EXPECT_EQ(failed.out, "");
        // rfind finds the last occurrence, so progress output written earlier on standard error is
        // skipped.
        const std::size_t at = failed.err.rfind("导入失败:");
        ASSERT_NE(at, std::string::npos) << failed.err;
        const std::string message = failed.err.substr(at + std::string("导入失败:").size());
        // An empty expected message accepts any of the four damage messages, as long as it names
        // the XML entry.
        if (c.message.empty())
            EXPECT_TRUE(std::any_of(std::begin(damage), std::end(damage), [&](const char *m) {
                return message == m + xmlName + "\n";
            })) << message;
        else
            EXPECT_EQ(message, c.message + "\n");
        // The rows and rowids are unchanged even when the damage is found after all the records
        // were read, so the import as a whole is undone.
        EXPECT_EQ(rowsOf(db), before);
    }

    // The sound archive imports.
    fs::writeFileAtomic(dir / "export.zip", bytes);
    ASSERT_EQ(importZip({(dir / "export.zip").string(), "--db", db.string()}).exitCode, 0);
    // The undamaged archive does change the rows, which shows that the failed cases had data they
    // would have stored.
    EXPECT_NE(rowsOf(db), before);
}

TEST(ImportZip, ANamedPipeIsRefusedWithoutWaitingForAWriter)
{
    TempDir dir;
    const stdfs::path fifo = dir / "export.zip";
    // Opening a FIFO for reading blocks until a writer appears, so the test would hang if the
    // receiver opened this path.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const ProcessResult refused = importZip({fifo.string(), "--db", (dir / "health.db").string()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.err, "导入失败:不是普通文件:" + fifo.string() + "\n");
    // The refusal happens before any database is created.
    EXPECT_FALSE(stdfs::exists(dir / "health.db"));
}
