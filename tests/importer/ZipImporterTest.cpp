// The importer through a real store: the real export material against an independent count,
// batching, progress, cancellation and failures part-way.
#include "importer/ZipImporter.h"

#include "ErrorMessage.h"
#include "ExportXML.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "ZipWriter.h"
#include "importer/ZipImportRunner.h"
#include "platform/Fs.h"
#include "store/Sqlite.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

// Path of the helper script run through Python. Its subcommands give the independent counts and
// build the piped and many-entry archives.
const std::string tool = CV_IMPORTER_TOOL;

// Runs the helper's "count" subcommand on the archive and parses what it prints as JSON. The tests
// compare its keys (main, records_seen, records, workouts, summary, ecg, routes, route_points)
// with the importer's results. A non-zero exit is reported, but parsing still runs on whatever was
// printed.
json independentCount(const std::filesystem::path &zip)
{
    const ProcessResult r = runProcess({CV_PYTHON3, tool, "count", zip.string()});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return json::parse(r.out);
}

// Everything one import run leaves behind, gathered through the callbacks that importInto
// installs.
struct Imported
{
    ImportStatus status;
    // Every progress snapshot, in the order the importer sent them.
    std::vector<ImportStatus> reports;
    // A payload without records counts as 0 here, so the vector shows every write, not only record
    // batches.
    std::vector<std::size_t> batches; // records per written batch
    std::vector<std::string> notes;   // lines for the log
    // Per-type counts from the run's outcome. The caps test expects no more than maxSeenTypes
    // keys.
    std::map<std::string, std::int64_t> types;
};

// Imports into the store with an importer as the receiver and the command line build it.
Imported importInto(HealthStore &store, const std::filesystem::path &zip, bool routes = true,
                    std::function<bool()> isCancelled = {})
{
    // The same routes flag goes to both the archive and the importer, so a run without routes
    // neither lists nor reads GPX entries.
    const ZipArchive archive = ZipImporter::openArchive(zip.string(), routes);
    Imported out;
    ZipImporter::Callbacks callbacks;
    // The batch size is noted before the store is called, so a write that then throws is still
    // counted. The store's detailed result is handed back to the importer.
    callbacks.write = [&](const IngestPayload &payload) {
        out.batches.push_back(payload.records ? payload.records->size() : 0);
        return store.ingestDetailed(payload);
    };
    // Collects every status the importer reports, so the order of stages can be checked
    // afterwards.
    callbacks.progress = [&](const ImportStatus &s) { out.reports.push_back(s); };
    callbacks.isCancelled = std::move(isCancelled);
    callbacks.note = [&](const std::string &line) { out.notes.push_back(line); };
    // The starting status carries the archive path and the current wall-clock time.
    ZipImporter importer(archive, callbacks, routes,
                         ZipImporter::startingStatus(zip.string(), systemNow()));
    try {
        // The outcome carries both the final status and the per-type counts.
        const ZipImporter::Outcome outcome = importer.run();
        out.status = outcome.status;
        out.types = outcome.types;
    } catch (...) {
        out.status = importer.status();
        throw;
    }
    return out;
}

// Each test gets its own temporary directory with a fresh health database in it, so counts never
// carry over between tests.
class ZipImporterTest : public ::testing::Test
{
protected:
    TempDir dir;
    HealthStore store{dir / "health.db", true, nullptr, false};

    // Builds a runner with an empty first argument and no second one, and a member whose database
    // path is the fixture's store. It then asks the runner to inspect the archive. Tests use both
    // the ImportPreview it returns and the messages it throws.
    ImportPreview preview(const std::filesystem::path &zip)
    {
        ZipImportRunner runner({}, nullptr);
        Member alice;
        alice.id = "p1";
        alice.dbPath = (dir / "health.db").string();
        return runner.inspect(alice, zip.string());
    }
};

// A GPX route of `points` track points at one place; the first has the time.
std::string gpxOf(std::size_t points)
{
    std::string out = "<?xml version=\"1.0\"?>\n<gpx><trk><trkseg>\n";
    // Only the first point gets a time element; the rest are self-closing. For example, gpxOf(3)
    // yields three trkpt elements, and parseGPX finds three points.
    for (std::size_t i = 0; i < points; ++i)
        out += i == 0 ? "<trkpt lat=\"31.2\" lon=\"121.4\"><time>2024-04-01T07:00:00Z</time>"
                        "</trkpt>\n"
                      : "<trkpt lat=\"31.2\" lon=\"121.4\"/>\n";
    return out + "</trkseg></trk></gpx>\n";
}

} // namespace

TEST_F(ZipImporterTest, RealExportsImportWithTheIndependentCounts)
{
    // An empty name gives the root folder of the real fixtures.
    const auto real = realFixture("");
    // The bare files go into archives laid out as the Health app lays them out.
    ZipWriter chinese;
    // The main XML has a non-ASCII name, and export_cda.xml next to it is filler bytes, not XML.
    // Which entry counts as main is checked against the independent count below.
    chinese.add("apple_health_export/导出.xml",
                fs::readFile(real / "export-xml/watsonbox_v3_export.xml"));
    chinese.add("apple_health_export/export_cda.xml", std::string(20000, 'x'));
    // Two real ECG recordings, copied under the electrocardiograms folder as the Health app names
    // it.
    for (const char *ecg : {"dynamic_ecg_ecg_2024-01-24.csv", "dynamic_ecg_ecg_2021-12-17.csv"})
        chinese.add(std::string("apple_health_export/electrocardiograms/") + ecg,
                    fs::readFile(real / "ecg" / ecg));
    // Two real routes, copied under workout-routes.
    for (const char *gpx :
         {"dogsheep_route_2019-06-11_3.00pm.gpx", "jshrake_route_2020-02-24_10.18am.gpx"})
        chinese.add(std::string("apple_health_export/workout-routes/") + gpx,
                    fs::readFile(real / "gpx" / gpx));
    chinese.write(dir / "导出.zip");
    // The list starts with a real export zip as downloaded and the archive just built; more are
    // added below.
    std::vector<std::filesystem::path> archives = {real / "export-zip/jshrake_example_export.zip",
                                                   dir / "导出.zip"};
    // Two XML-only archives built from other real exports, each named after its XML file.
    for (const char *xml : {"dogsheep_inline_location_export.xml", "dogsheep_fileref_export.xml"}) {
        ZipWriter w;
        w.add("apple_health_export/export.xml", fs::readFile(real / "export-xml" / xml));
        archives.push_back(dir / (std::string(xml) + ".zip"));
        w.write(archives.back());
    }
    // A zip written through a pipe carries data descriptors and zero sizes in its local headers.
    const ProcessResult piped = runProcess(
        {CV_PYTHON3, tool, "pipe-zip", (dir / "piped.zip").string(),
         "apple_health_export/export.xml=" + (real / "export-xml/watsonbox_v3_export.xml").string(),
         "apple_health_export/electrocardiograms/e.csv=" +
             (real / "ecg/dynamic_ecg_ecg_2021-12-17.csv").string()});
    // The piped archive must exist before it is added to the list.
    ASSERT_EQ(piped.exitCode, 0) << piped.err;
    archives.push_back(dir / "piped.zip");
    // Finding the data descriptor signature proves the archive really has the piped layout, so the
    // loop exercises it rather than an ordinary zip.
    ASSERT_NE(fs::readFile(dir / "piped.zip").find("PK\x07\x08"), std::string::npos);

    // Each archive gets its own temporary store, so the table counts belong to that archive alone.
    for (const auto &zip : archives) {
        SCOPED_TRACE(zip.filename().string());
        TempDir own;
        HealthStore db(own / "health.db", true, nullptr, false);
        const json expected = independentCount(zip);
        // The archive is opened directly here, so the main-XML choice is checked apart from a full
        // import.
        EXPECT_EQ(ZipImporter::mainXML(ZipArchive(zip.string()))->name, expected["main"]);
        const Imported first = importInto(db, zip);
        EXPECT_EQ(first.status.stage, ImportStatus::Stage::done);
        EXPECT_EQ(first.status.records_seen, expected["records_seen"]);
        EXPECT_EQ(db.count("records"), expected["records"]);
        // On a first import into an empty store, every record that is kept is new, so records_new
        // equals the stored count.
        EXPECT_EQ(first.status.records_new, expected["records"]);
        EXPECT_EQ(db.count("workouts"), expected["workouts"]);
        EXPECT_EQ(db.count("activity_summary"), expected["summary"]);
        EXPECT_EQ(db.count("ecg"), expected["ecg"]);
        EXPECT_EQ(db.count("routes"), expected["routes"]);
        EXPECT_EQ(db.count("route_points"), expected["route_points"]);
        EXPECT_EQ(first.status.ecg_new, expected["ecg"]);
        EXPECT_EQ(first.status.routes_new, expected["routes"]);

        // Importing the same archive again into the same store reads everything again but adds
        // nothing. records_seen stays the same while every "new" counter sums to zero.
        const Imported again = importInto(db, zip);
        EXPECT_EQ(again.status.records_seen, expected["records_seen"]);
        EXPECT_EQ(again.status.records_new + again.status.workouts_new + again.status.ecg_new +
                      again.status.routes_new,
                  0);
    }
}

// More than 65535 entries cannot be counted in the classic end-of-directory record, so the archive
// needs ZIP64 structures to be read in full.
TEST_F(ZipImporterTest, Zip64ArchiveOfMoreThan65535Entries)
{
    // 300 records and 2 workouts; the store is expected to hold those 2 workouts.
    fs::writeFileAtomic(dir / "export.xml", exportXML(300, 2));
    // The helper writes the export plus 65600 other entries, which gives the 65601 entries checked
    // next.
    const ProcessResult made =
        runProcess({CV_PYTHON3, tool, "many-zip", (dir / "many.zip").string(),
                    (dir / "export.xml").string(), "65600"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    ZipArchive archive((dir / "many.zip").string());
    EXPECT_EQ(archive.entries().size(), 65601u);
    const json expected = independentCount(dir / "many.zip");
    const Imported imported = importInto(store, dir / "many.zip");
    EXPECT_EQ(imported.status.records_seen, expected["records_seen"]);
    EXPECT_EQ(store.count("records"), expected["records"]);
    EXPECT_EQ(store.count("workouts"), 2);
}

TEST_F(ZipImporterTest, BatchesOfTwentyThousandAndProgressInStageOrder)
{
    ZipWriter w;
    w.add("export.xml", exportXML(40001, 3));
    w.write(dir / "e.zip");
    // Routes are off, so no route stage appears in the progress below.
    const Imported imported = importInto(store, dir / "e.zip", false);
    // 40001 records are written as two full batches of 20000 and a final batch of 1, flushed at
    // the end.
    EXPECT_EQ(imported.batches, (std::vector<std::size_t>{20000, 20000, 1}));
    EXPECT_EQ(imported.status.records_seen, 40001);
    EXPECT_EQ(imported.status.workouts_new, 3);
    EXPECT_EQ(imported.status.summary_new, 1); // the day before 2000 is dropped
    // The status keeps the type of the last record read, so it names StepCount once the run is
    // over.
    EXPECT_EQ(imported.status.current_type, "StepCount");
    // At the end, bytes_done equals bytes_total exactly, which is what a progress bar needs to
    // reach 100%.
    EXPECT_EQ(imported.status.bytes_done, imported.status.bytes_total);
    // Consecutive reports of one stage collapse into a single entry. The expected list then says
    // that stages come in order records, ecg, done and never go back.
    std::vector<ImportStatus::Stage> stages;
    for (const ImportStatus &s : imported.reports)
        if (stages.empty() || stages.back() != s.stage)
            stages.push_back(s.stage);
    EXPECT_EQ(stages, (std::vector<ImportStatus::Stage>{ImportStatus::Stage::records,
                                                        ImportStatus::Stage::ecg,
                                                        ImportStatus::Stage::done}));
    // Only the final report is required to carry the finish time.
    ASSERT_TRUE(imported.reports.back().finished_at);
    // Infinity is no number: the ring day keeps its stand hours, not its energy.
    sqlite::Stmt ring = store.prepare("SELECT active_energy, stand_hours FROM activity_summary");
    ASSERT_TRUE(ring.step());
    EXPECT_TRUE(ring.isNull(0));
    EXPECT_EQ(ring.real(1), 12);
    // Humidity is kept as JSON text; its raw_value is checked after parsing.
    sqlite::Stmt humidity = store.prepare("SELECT data FROM workout_humidity");
    ASSERT_TRUE(humidity.step());
    EXPECT_EQ(json::parse(humidity.text(0))["raw_value"], 63);
}

TEST_F(ZipImporterTest, CancelAndFailurePartWayKeepOnlyWholeBatches)
{
    ZipWriter w;
    // Method 0 stores the XML uncompressed. Raising the directory sizes below then leaves the
    // reader to run out of bytes, instead of failing in a deflate stream.
    w.add("export.xml", exportXML(45000), ZipWriter::method(0));
    w.write(dir / "e.zip");

    // Shared by the write callback and the cancel check, so cancellation is tied to the number of
    // batches written.
    int writes = 0;
    // Cancelled after the first batch: the second is never written.
    {
        ZipArchive archive((dir / "e.zip").string());
        ZipImporter::Callbacks callbacks;
        callbacks.write = [&](const IngestPayload &payload) {
            ++writes;
            return store.ingestDetailed(payload);
        };
        writes = 0;
        // The importer asks whether to cancel as it goes. Once the first write has happened the
        // answer is yes, so it throws Cancelled before writing a second batch.
        callbacks.isCancelled = [&] { return writes >= 1; };
        ZipImporter importer(archive, callbacks, true, ZipImporter::startingStatus("e.zip", 0));
        EXPECT_THROW(importer.run(), ZipImporter::Cancelled);
        EXPECT_EQ(writes, 1);
        // The 20000 records of the first batch stay both in the status and in the store;
        // cancelling does not take back what was written.
        EXPECT_EQ(importer.status().records_new, 20000);
        EXPECT_EQ(store.count("records"), 20000);
    }

    // The stored XML claims more bytes than the file holds: the reader runs out after the last
    // record, so the two whole batches stay and the pending 5000 records are not written.
    std::string bytes = fs::readFile(dir / "e.zip");
    // The archive has one entry, so the first central directory header is export.xml's.
    const std::size_t central = bytes.find(std::string("PK\x01\x02", 4));
    // In a central header the compressed size is 4 little-endian bytes from offset 20 and the
    // uncompressed size 4 from offset 24. Writing 0x7F into the top byte of each puts both claimed
    // sizes far past the file's real length.
    bytes[central + 23] = 0x7F;
    bytes[central + 27] = 0x7F;
    fs::writeFileAtomic(dir / "cut.zip", bytes);
    // A separate store, so the 20000 records from the cancelled run do not count toward the 40000
    // expected here.
    TempDir other;
    HealthStore fresh(other / "health.db", true, nullptr, false);
    // The message says the zip data ended early and names the entry.
    EXPECT_EQ(messageOf([&] { importInto(fresh, dir / "cut.zip"); }),
              "zip 数据提前结束:export.xml");
    // 45000 records: two whole batches of 20000 are written, and the remaining 5000 were still
    // pending when the read failed.
    EXPECT_EQ(fresh.count("records"), 40000);
}

TEST_F(ZipImporterTest, ArchivesWithoutAnExportXML)
{
    ZipWriter w;
    // The only XML is a CDA file, which does not count as the main export. The refusal asks the
    // user to check that the file came from the Health app's export.
    w.add("apple_health_export/export_cda.xml", "<x/>");
    w.write(dir / "cda.zip");
    EXPECT_EQ(messageOf([&] { importInto(store, dir / "cda.zip"); }),
              "zip 里没找到健康数据(没有主 XML 文件)。请确认是「健康」App "
              "→「导出所有健康数据」生成的文件");
    ZipWriter m;
    // Compression method 12 is refused with a message that gives the method number and the entry
    // name.
    m.add("apple_health_export/导出.xml", exportXML(1), ZipWriter::method(12));
    m.write(dir / "m.zip");
    EXPECT_EQ(messageOf([&] { importInto(store, dir / "m.zip"); }),
              "不支持的压缩方式 12:apple_health_export/导出.xml");
    // Neither refused archive left a record behind.
    EXPECT_EQ(store.count("records"), 0);
}

TEST_F(ZipImporterTest, AppleDoubleEntriesAreNeitherCountedNorImported)
{
    // The real archive carries "__MACOSX/…/._*" beside each file.
    const ZipArchive real(realFixture("export-zip/jshrake_example_export.zip").string());
    // The real archive's AppleDouble copy of export.xml is passed over when the main XML is
    // chosen.
    EXPECT_EQ(ZipImporter::mainXML(real)->name, "apple_health_export/export.xml");
    ASSERT_EQ(ZipImporter::gpxEntries(real).size(), 1u);
    EXPECT_EQ(ZipImporter::gpxEntries(real)[0].name,
              "apple_health_export/workout-routes/route_2020-02-24_10.18am.gpx");

    // Re-zipped on a Mac: every recording has its fork, which sorts before it.
    const std::string ecg = fs::readFile(realFixture("ecg/dynamic_ecg_ecg_2024-01-24.csv"));
    // Fork entries are 4096 NUL bytes, standing in for resource forks.
    const std::string fork(4096, '\0');
    ZipWriter w;
    w.add("apple_health_export/export.xml", exportXML(10));
    // A 64 KiB fork beside the main XML. The preview's xml_bytes below shows that the real export,
    // not this fork, was taken as the main XML.
    w.add("__MACOSX/apple_health_export/._export.xml", std::string(1 << 16, 'x'));
    // Each day gets the same recording, plus two forks: one under __MACOSX and one beside it with
    // a "._" prefix.
    for (const char *day : {"2024-01-24", "2024-01-25", "2024-01-26"}) {
        const std::string name = std::string("ecg_") + day + ".csv";
        w.add("apple_health_export/electrocardiograms/" + name, ecg);
        w.add("__MACOSX/apple_health_export/electrocardiograms/._" + name, fork);
        w.add("apple_health_export/electrocardiograms/._" + name, fork);
    }
    // A route fork with no real route beside it, so the preview should count no GPX files.
    w.add("__MACOSX/apple_health_export/workout-routes/._route.gpx", fork);
    w.write(dir / "mac.zip");

    const ImportPreview previewed = preview(dir / "mac.zip");
    // Only the three real ECG files are counted; none of the six forks is.
    EXPECT_EQ(previewed.ecg_files, 3);
    EXPECT_EQ(previewed.gpx_files, 0);
    EXPECT_EQ(previewed.xml_bytes, static_cast<std::int64_t>(exportXML(10).size()));
    // The profile name comes from the ECG files, which are read even though the forks are passed
    // over.
    EXPECT_FALSE(previewed.profile_name.empty());
    const Imported imported = importInto(store, dir / "mac.zip");
    EXPECT_EQ(imported.status.records_seen, 10);
    EXPECT_EQ(store.count("ecg"), 1); // the three files hold one recording
    // Any path with a __MACOSX folder, or whose file name starts with "._", counts as AppleDouble.
    for (const char *name : {"__MACOSX/a/._b.csv", "x/__MACOSX/y.gpx", "._export.xml",
                             "apple_health_export/._export.xml"})
        EXPECT_TRUE(ZipImporter::isAppleDouble(name)) << name;
    // "MACOSX" without the underscores, and "._" that does not begin the file name, do not count.
    for (const char *file : {"apple_health_export/export.xml", "MACOSX/a.csv", "a/b._c.gpx"})
        EXPECT_FALSE(ZipImporter::isAppleDouble(file)) << file;
}

TEST_F(ZipImporterTest, ItemsBeyondTheirCapsArePassedOverWithALineForTheLog)
{
    std::string xml = "<HealthData>\n";
    // The value starts with the index and is padded with '7' up to valueBytes. The seconds of
    // startDate vary with i, so records differ in more than their value.
    auto recordOf = [](int i, const std::string &type, std::size_t valueBytes) {
        std::string value = std::to_string(i);
        value.resize(std::max(value.size(), valueBytes), '7');
        return " <Record type=\"HKQuantityTypeIdentifier" + type +
               "\" sourceName=\"Phone\" startDate=\"2024-01-01 00:00:" +
               std::to_string(10 + i % 50) + " +0800\" value=\"" + value + "\"/>\n";
    };
    // Records just under and just over the cap; one of 8 MiB.
    xml += recordOf(1, "StepCount", ZipImporter::maxItemBytes - 400);
    xml += recordOf(2, "StepCount", ZipImporter::maxItemBytes + 1);
    xml += recordOf(3, "StepCount", 8u << 20);
    // A workout whose metadata grows past its cap, and a plain one.
    for (int w = 0; w < 2; ++w) {
        xml +=
            " <Workout workoutActivityType=\"HKWorkoutActivityTypeRunning\" sourceName=\"Watch\" "
            "startDate=\"2024-02-0" +
            std::to_string(1 + w) + " 07:00:00 +0800\">\n";
        for (int m = 0; w == 0 && m < 300; ++m)
            xml += "  <MetadataEntry key=\"k" + std::to_string(m) + "\" value=\"" +
                   std::string(1000, 'v') + "\"/>\n";
        xml += " </Workout>\n";
    }
    // A single attribute of maxItemBytes bytes already puts this ring day past the 65536-byte cap.
    xml += " <ActivitySummary dateComponents=\"2024-02-01\" activeEnergyBurnedUnit=\"" +
           std::string(ZipImporter::maxItemBytes, 'k') + "\"/>\n";
    // Attributes count by number too: a flood of empty ones, and fewer, short ones that cost
    // more to hold than their bytes say.
    std::string flood, costly;
    // 3000 attributes with empty names and values: some 15 KB, well under the byte cap, but far
    // past the 1024-attribute cap.
    for (int i = 0; i < 3000; ++i)
        flood += " =\"\"";
    // Each attribute is 1+1+6+32+3 = 43 bytes, so 1000 of them are 43000 bytes. That is below both
    // caps as written, yet the record is expected among the oversized ones, because holding the
    // attributes costs more than their bytes.
    for (int i = 0; i < 1000; ++i)
        costly += " a" + std::to_string(100000 + i) + std::string(32, 'n') + "=\"\"";
    xml += " <Record type=\"HKQuantityTypeIdentifierStepCount\"" + flood + "/>\n";
    xml += " <Record type=\"HKQuantityTypeIdentifierStepCount\"" + costly + "/>\n";
    // A record at the attribute cap is kept; one past it is passed over, however short.
    std::string atCap = " <Record type=\"HKQuantityTypeIdentifierStepCount\"";
    // The type attribute plus maxAttributes-1 copies of a gives exactly maxAttributes attributes.
    // The second record adds one more, past the cap. The repeated name a does not stop either
    // record from being counted.
    for (std::size_t i = 1; i < ExportXMLScanner::maxAttributes; ++i)
        atCap += " a=\"1\"";
    xml += atCap + "/>\n" + atCap + " a=\"1\"/>\n";
    xml +=
        " <Workout workoutActivityType=\"HKWorkoutActivityTypeRunning\"" + flood + "></Workout>\n";
    xml += " <ActivitySummary dateComponents=\"2024-02-02\"" + flood + "/>\n";
    // More distinct types than the ledger keeps counts for.
    for (std::size_t i = 0; i < ZipImporter::maxSeenTypes + 5; ++i)
        xml += recordOf(static_cast<int>(i), "Made" + std::to_string(i), 1);
    xml += "</HealthData>\n";

    ZipWriter w;
    w.add("apple_health_export/export.xml", xml);
    // A recording just over its cap, a sound one, and a route whose recorded size is over its cap.
    const std::string ecg = fs::readFile(realFixture("ecg/dynamic_ecg_ecg_2024-01-24.csv"));
    // Real samples are appended until the file is just past maxECGBytes; the loop stops on the
    // first size over the cap.
    std::string bigECG = ecg;
    while (bigECG.size() <= ZipImporter::maxECGBytes)
        bigECG += "12.5\n";
    w.add("apple_health_export/electrocardiograms/ecg_a.csv", bigECG);
    w.add("apple_health_export/electrocardiograms/ecg_b.csv", ecg);
    // Stored uncompressed, so only the directory's recorded size is changed below.
    w.add("apple_health_export/workout-routes/big.gpx",
          fs::readFile(realFixture("gpx/dogsheep_route_2019-06-11_3.00pm.gpx")),
          ZipWriter::method(0));
    std::string bytes = w.bytes();
    // big.gpx was added last, so the last central header is its own. Offset 24 holds its
    // uncompressed size, written little-endian as maxGPXBytes+1. The entry is passed over by that
    // recorded size without being read, so the size mismatch never surfaces.
    const std::size_t header = bytes.rfind("PK\x01\x02");
    for (int i = 0; i < 4; ++i)
        bytes[header + 24 + static_cast<std::size_t>(i)] =
            static_cast<char>((ZipImporter::maxGPXBytes + 1) >> (8 * i) & 0xFF);
    fs::writeFileAtomic(dir / "capped.zip", bytes);

    const Imported imported = importInto(store, dir / "capped.zip");
    // Only records kept count as seen: the one under the cap, the one at the attribute cap, and
    // all maxSeenTypes+5 made-up ones.
    EXPECT_EQ(imported.status.records_seen,
              static_cast<std::int64_t>(2 + ZipImporter::maxSeenTypes + 5));
    EXPECT_EQ(imported.status.workouts_new, 1);
    EXPECT_EQ(imported.status.summary_new, 0);
    EXPECT_EQ(imported.status.ecg_new, 1);
    EXPECT_EQ(imported.status.routes_new, 0);
    EXPECT_EQ(imported.types.size(), ZipImporter::maxSeenTypes);
    // One line per kind of item passed over, in this order: records, workouts, ring days, ECG
    // files, route files, then the type ledger.
    EXPECT_EQ(
        imported.notes,
        (std::vector<std::string>{
            "跳过 3 条过大的记录(属性超过 65536 字节)", "跳过 2 条属性过多的记录(超过 1024 个属性)",
            "跳过 1 个过大的训练(连同统计和元数据超过 262144 字节)",
            "跳过 1 个属性过多的训练(它或它的统计、元数据超过 1024 个属性)",
            "跳过 1 个过大的圆环日(属性超过 65536 字节)",
            "跳过 1 个属性过多的圆环日(超过 1024 个属性)",
            "跳过过大的心电文件:apple_health_export/electrocardiograms/ecg_a.csv(" +
                std::to_string(bigECG.size()) + " 字节,上限 4194304)",
            "跳过过大的轨迹文件:apple_health_export/workout-routes/big.gpx(33554433 字节,"
            "上限 33554432)",
            // the last records' keys, then the batches' kinds "workouts" and "ecg"
            "类型超过 1024 种:另有 8 项的类型没有记进导入记录"}));
}

TEST_F(ZipImporterTest, LongEntityValuesCountByTheirDecodedSize)
{
    // Values of 1 MiB in every shape an "&" can take are past the cap once decoded; "&amp;" runs
    // that decode to less than it are stored.
    const std::size_t mib = 1 << 20;
    // All five oversized values share minute 1. Only size passes them over, not their time.
    auto recordOf = [](int minute, const std::string &value) {
        return " <Record type=\"HKCategoryTypeIdentifierMindfulSession\" sourceName=\"Phone\" "
               "startDate=\"2024-01-01 00:" +
               std::to_string(10 + minute) + ":00 +0800\" value=\"" + value + "\"/>\n";
    };
    std::string xml = "<HealthData>\n" + recordOf(0, "sound");
    // Five values: bare ampersands, ampersands ending in an empty reference, numeric references,
    // &amp; runs, and one long named reference. Each is past the cap once decoded.
    for (const std::string &value :
         {std::string(mib, '&'), std::string(mib, '&') + "&;", repeated("&#x41;", mib),
          repeated("&amp;", mib), "&" + std::string(mib, 'x') + ";"})
        xml += recordOf(1, value);
    // The stored value below is 10000 ampersands, so this run is 10000 &amp; references. Decoded,
    // that is 10000 bytes, well under the 65536-byte cap.
    xml += recordOf(2, repeated("&amp;", 50000)) + "</HealthData>\n";
    ZipWriter w;
    w.add("export.xml", xml);
    w.write(dir / "entities.zip");

    const Imported imported = importInto(store, dir / "entities.zip");
    // Two records remain: "sound" at minute 0 and the &amp; run at minute 2.
    EXPECT_EQ(imported.status.records_new, 2);
    EXPECT_EQ(imported.notes, std::vector<std::string>{"跳过 5 条过大的记录(属性超过 65536 字节)"});
    // Ordering by start date puts minute 0 before minute 2, matching the two expectations below.
    sqlite::Stmt values = store.prepare("SELECT value FROM records ORDER BY start_date");
    ASSERT_TRUE(values.step());
    EXPECT_EQ(values.text(0), "sound");
    ASSERT_TRUE(values.step());
    EXPECT_EQ(values.text(0), std::string(10000, '&'));
}

TEST_F(ZipImporterTest, BatchesAlsoGoByTheBytesTheyHold)
{
    // Records of some 60 KiB each: 16 MiB is about 270 of them.
    std::string xml = "<HealthData>\n";
    // 320 records of about 60000 bytes each, some 19.2 MB in all. Batching by records alone would
    // put them in one batch of 320.
    for (int i = 0; i < 320; ++i)
        xml += " <Record type=\"HKCategoryTypeIdentifierMindfulSession\" sourceName=\"Phone\" "
               "startDate=\"2024-01-01 00:" +
               std::to_string(10 + i / 60) + ":" + std::to_string(10 + i % 50) +
               " +0800\" value=\"" + std::to_string(i) + std::string(60000, 'x') + "\"/>\n";
    xml += "</HealthData>\n";
    ZipWriter w;
    w.add("export.xml", xml);
    w.write(dir / "wide.zip");
    // Two batches, the first under 300 records. At 16 MiB, a little over 16.7 million bytes, the
    // byte limit closes the first batch after about 279 records of 60000 bytes.
    const Imported imported = importInto(store, dir / "wide.zip", false);
    ASSERT_EQ(imported.batches.size(), 2u);
    EXPECT_LT(imported.batches[0], 300u);
    EXPECT_EQ(imported.status.records_new, 320);
    // Each record stays under the 65536-byte item cap, so nothing is passed over and no line is
    // logged.
    EXPECT_TRUE(imported.notes.empty());
}

TEST_F(ZipImporterTest, ProgressNeverPassesTheWholeWhenTheDirectoryUnderstatesTheXML)
{
    // Some 3 MiB of export XML that the directory says is a little over 1 MiB.
    const std::string xml = exportXML(16000);
    ASSERT_GT(xml.size(), 3u << 20);
    ZipWriter w;
    w.add("export.xml", xml);
    std::string bytes = w.bytes();
    // The archive's single central header holds the uncompressed size at offset 24. It is
    // rewritten as 1 MiB plus 10, about a third of the real XML.
    const std::size_t size = bytes.find(std::string("PK\x01\x02", 4)) + 24;
    const std::uint32_t stated = (1u << 20) + 10;
    for (std::size_t i = 0; i < 4; ++i)
        bytes[size + i] = static_cast<char>(stated >> (8 * i) & 0xFF);
    fs::writeFileAtomic(dir / "low.zip", bytes);

    // A clock a second further at every look: every chunk is reported.
    double now = 0;
    std::vector<ImportStatus> reports;
    ZipImporter::Callbacks callbacks;
    callbacks.write = [&](const IngestPayload &payload) { return store.ingestDetailed(payload); };
    callbacks.progress = [&](const ImportStatus &s) { reports.push_back(s); };
    const ZipArchive archive = ZipImporter::openArchive((dir / "low.zip").string());
    // This constructor form takes the clock as an extra argument.
    ZipImporter importer(archive, callbacks, false, ZipImporter::startingStatus("low.zip", 0),
                         [&] { return now += 1; });
    // Reading on past the stated size ends in a size-mismatch failure that names the entry.
    EXPECT_EQ(messageOf([&] { importer.run(); }), "zip 条目大小不符(文件损坏?):export.xml");
    ASSERT_GT(reports.size(), 1u);
    EXPECT_GT(reports.back().bytes_done, 0);
    // Every report keeps the stated total, and bytes_done never goes above it, even though more
    // bytes than stated were inflated.
    for (const ImportStatus &s : reports) {
        EXPECT_EQ(s.bytes_total, stated);
        EXPECT_LE(s.bytes_done, s.bytes_total);
    }
    // The preview reads the head of the same bytes and refuses them alike.
    EXPECT_EQ(messageOf([&] { preview(dir / "low.zip"); }),
              "zip 条目大小不符(文件损坏?):export.xml");
}

TEST_F(ZipImporterTest, AZipInsideATarballIsNotAZip)
{
    ZipWriter w;
    w.add("apple_health_export/export.xml", exportXML(10));
    w.write(dir / "export.zip");
    // One plain tar and one gzip-compressed tar. A plain tar keeps the zip's bytes unchanged
    // inside, yet both are refused.
    for (const char *mode : {"w", "w:gz"}) {
        const auto tar = dir / "export.tar";
        // The script takes the archive path, the file to add and the tarfile mode, in that order
        // of arguments.
        const ProcessResult made = runProcess({CV_PYTHON3, "-c",
                                               "import sys, tarfile\n"
                                               "with tarfile.open(sys.argv[1], sys.argv[3]) as t:\n"
                                               "    t.add(sys.argv[2], arcname='export.zip')\n",
                                               tar.string(), (dir / "export.zip").string(), mode});
        ASSERT_EQ(made.exitCode, 0) << made.err;
        // Preview and import give the same message: no end-of-central-directory record was found.
        EXPECT_EQ(messageOf([&] { preview(tar); }), "不是 zip 文件(找不到目录结尾)") << mode;
        EXPECT_EQ(messageOf([&] { importInto(store, tar); }), "不是 zip 文件(找不到目录结尾)")
            << mode;
    }
    EXPECT_EQ(store.count("records"), 0);
}

TEST_F(ZipImporterTest, RoutesOfMorePointsThanTheCapArePassedOverWithALineForTheLog)
{
    ZipWriter w;
    w.add("apple_health_export/export.xml", exportXML(10));
    // Route a has exactly maxRoutePoints points and is kept. Route b has one more and is passed
    // over with a log line.
    w.add("apple_health_export/workout-routes/a.gpx", gpxOf(ZipImporter::maxRoutePoints));
    w.add("apple_health_export/workout-routes/b.gpx", gpxOf(ZipImporter::maxRoutePoints + 1));
    w.write(dir / "routes.zip");
    const Imported imported = importInto(store, dir / "routes.zip");
    EXPECT_EQ(imported.status.routes_new, 1);
    // Only route a's points are stored.
    EXPECT_EQ(store.count("route_points"), static_cast<std::int64_t>(ZipImporter::maxRoutePoints));
    EXPECT_EQ(imported.notes,
              std::vector<std::string>{"跳过点数过多的轨迹文件:apple_health_export/workout-routes/"
                                       "b.gpx(超过 200000 个点)"});
    // The limit is an out-parameter. An over-cap route returns no value and sets it to points.
    auto limit = ZipImporter::GPXLimit::none;
    EXPECT_FALSE(ZipImporter::parseGPX(gpxOf(ZipImporter::maxRoutePoints + 1), "b.gpx", &limit));
    EXPECT_EQ(limit, ZipImporter::GPXLimit::points);
    // A successful parse writes none back, resetting the points value left by the previous call.
    EXPECT_EQ(ZipImporter::parseGPX(gpxOf(3), "c.gpx", &limit)->points->size(), 3u);
    EXPECT_EQ(limit, ZipImporter::GPXLimit::none);
}

TEST_F(ZipImporterTest, RoutesNestedTooDeepWithTextsTooLongOrCostlyToParseArePassedOver)
{
    using Limit = ZipImporter::GPXLimit;
    // A route of one point on its own day, with what it is given around and beside that point.
    auto route = [](int day, const std::string &around, const std::string &beside = "") {
        const std::string point = "<trkpt lat=\"31.2\" lon=\"121.4\"><time>2024-04-0" +
                                  std::to_string(day) + "T07:00:00Z</time></trkpt>";
        const std::size_t at = around.find("{}");
        return "<gpx><trk>" + beside + "<trkseg>" + around.substr(0, at) + point +
               around.substr(at + 2) + "</trkseg></trk></gpx>";
    };
    // Takes a count and a text. It is local to this test and hides the helper of the same name
    // used elsewhere.
    auto repeated = [](std::size_t times, const std::string &text) {
        std::string out;
        for (std::size_t i = 0; i < times; ++i)
            out += text;
        return out;
    };
    // The time text is padded with '0' to the given length, so the text alone sets the size
    // checked against maxGPXTextBytes.
    auto timed = [](std::size_t bytes) {
        std::string time = "2024-04-05T07:00:00Z";
        time.resize(bytes, '0');
        return "<gpx><trk><trkseg><trkpt lat=\"1\" lon=\"2\"><time>" + time +
               "</time></trkpt></trkseg></trk></gpx>";
    };
    // Some 4 MiB of distinct element names cost the parser several times that.
    std::string names;
    for (int i = 0; names.size() < (4u << 20); ++i)
        names += "<n" + std::to_string(i) + "/>";
    struct Case
    {
        std::string file, gpx;
        Limit limit;
        std::string note; // the log's line, around the entry's name
    };
    // gpx, trk and trkseg are three levels. 251 x elements bring it to 254, trkpt to 255 and time
    // to 256.
    const std::vector<Case> cases = {
        // The point's time is the 256th element open; one more anywhere passes the file over.
        {"1-at-depth.gpx", route(1, repeated(251, "<x>") + "{}" + repeated(251, "</x>")),
         Limit::none, ""},
        {"2-too-deep.gpx", route(2, "{}" + repeated(254, "<x>") + repeated(254, "</x>")),
         Limit::depth, "跳过嵌套过深的轨迹文件:{}(超过 256 层)"},
        {"3-unclosed.gpx", route(3, "{}" + repeated(1000000, "<a>")), Limit::depth,
         "跳过嵌套过深的轨迹文件:{}(超过 256 层)"},
        {"4-time-at-cap.gpx", timed(ZipImporter::maxGPXTextBytes), Limit::none, ""},
        {"5-long-time.gpx", timed(ZipImporter::maxGPXTextBytes + 1), Limit::text,
         "跳过文字过长的轨迹文件:{}(一段文字超过 4096 字节)"},
        {"6-long-name.gpx", route(6, "{}", "<name>" + std::string(5000, 'n') + "</name>"),
         Limit::text, "跳过文字过长的轨迹文件:{}(一段文字超过 4096 字节)"},
        // A long text the route does not keep is no matter.
        {"7-long-description.gpx",
         route(7, "{}", "<desc>" + std::string(1u << 20, 'd') + "</desc>"), Limit::none, ""},
        {"8-names.gpx", route(8, "{}" + names), Limit::memory,
         "跳过解析太耗内存的轨迹文件:{}(解析超过 16777216 字节)"},
        // The parser's count of what it holds is back at nothing: the next file parses as any.
        {"9-after.gpx", route(9, "{}"), Limit::none, ""},
    };
    ZipWriter w;
    w.add("apple_health_export/export.xml", exportXML(10));
    std::vector<std::string> notes;
    std::int64_t sound = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // Starting from points, which no case expects, proves that every call writes the limit,
        // none included.
        Limit limit = Limit::points;
        const auto parsed = ZipImporter::parseGPX(c.gpx, c.file, &limit);
        EXPECT_EQ(limit, c.limit);
        // A route comes back exactly when no limit was hit.
        EXPECT_EQ(parsed.has_value(), c.limit == Limit::none);
        const std::string entry = "apple_health_export/workout-routes/" + c.file;
        w.add(entry, c.gpx);
        if (c.limit == Limit::none)
            ++sound;
        else
            notes.push_back(c.note.substr(0, c.note.find("{}")) + entry +
                            c.note.substr(c.note.find("{}") + 2));
    }
    w.write(dir / "routes.zip");
    const Imported imported = importInto(store, dir / "routes.zip");
    EXPECT_EQ(imported.status.routes_new, sound);
    // Every route that is kept has one point, so the stored points equal the number of routes
    // kept.
    EXPECT_EQ(store.count("route_points"), sound);
    EXPECT_EQ(imported.notes, notes);

    // What follows a cap is still read and checked: a damaged file fails the import.
    ZipWriter damaged;
    damaged.add("apple_health_export/export.xml", exportXML(10));
    // The unclosed-elements case from above, whose content is passed over for depth, given a
    // broken checksum.
    damaged.add("apple_health_export/workout-routes/deep.gpx", cases[2].gpx);
    std::string bytes = damaged.bytes();
    ZipWriter::breakChecksum(bytes, "apple_health_export/workout-routes/deep.gpx");
    fs::writeFileAtomic(dir / "damaged.zip", bytes);
    // Passing a route over for depth still reads the entry to its end, so the checksum failure
    // ends the import and names the entry.
    EXPECT_EQ(messageOf([&] { importInto(store, dir / "damaged.zip"); }),
              "zip 条目校验和不符(文件损坏?):apple_health_export/workout-routes/deep.gpx");
}

TEST_F(ZipImporterTest, AnExportXMLNestedPastTheCapFailsAndWhatItStoredIsTakenBack)
{
    // A batch's worth of records, then elements opened inside the root: 256 open at most. End
    // tags that close nothing make no room for more.
    auto nestedExport = [](int depth, int stray) {
        // Ten more records than a batch holds: one full batch is written before the nesting near
        // the end is reached.
        std::string xml = exportXML(ZipImporter::recordBatch + 10);
        const std::size_t end = xml.rfind("</HealthData>");
        std::string inside;
        // Stray end tags come first. The HealthData root plus depth-1 Nested elements makes depth
        // levels in all.
        for (int i = 0; i < stray; ++i)
            inside += "</x>";
        for (int i = 1; i < depth; ++i)
            inside += "<Nested>";
        for (int i = 1; i < depth; ++i)
            inside += "</Nested>";
        return xml.insert(end, inside);
    };
    struct Case
    {
        int depth, stray;
        bool fails;
    };
    // 256 levels pass and 257 fail. 300 levels after 1000 stray end tags also fail, because
    // unmatched end tags do not lower the count.
    for (const Case c : {Case{256, 0, false}, Case{257, 0, true}, Case{300, 1000, true}}) {
        SCOPED_TRACE(c.depth);
        TempDir own;
        HealthStore db(own / "health.db", true, nullptr, false);
        ZipWriter w;
        w.add("apple_health_export/export.xml", nestedExport(c.depth, c.stray));
        w.write(own / "nested.zip");
        // As both callers do: a failed import's batches are taken back.
        const std::int64_t run = db.beginImport();
        const ZipArchive archive = ZipImporter::openArchive((own / "nested.zip").string());
        ZipImporter::Callbacks callbacks;
        std::int64_t written = 0;
        callbacks.write = [&](const IngestPayload &payload) {
            written += payload.records ? static_cast<std::int64_t>(payload.records->size()) : 0;
            return db.ingestDetailed(payload, std::nullopt, run);
        };
        ZipImporter importer(archive, callbacks, true,
                             ZipImporter::startingStatus("nested.zip", systemNow()));
        // When nothing is thrown, messageOf gives "no failure", which the passing case checks.
        const std::string failure = messageOf([&] { importer.run(); });
        if (!c.fails) {
            EXPECT_EQ(failure, "no failure");
            EXPECT_EQ(db.count("records"), ZipImporter::recordBatch + 10);
            continue;
        }
        EXPECT_EQ(failure, "XML 的元素嵌套超过 256 层(文件损坏?):apple_health_export/export.xml");
        // Exactly one batch reached the store before the failure; the ten pending records never
        // did.
        EXPECT_EQ(written, static_cast<std::int64_t>(ZipImporter::recordBatch));
        // Undo runs step by step until undoImportStep reports it is finished, after which no
        // records remain.
        while (!db.undoImportStep(run)) {
        }
        EXPECT_EQ(db.count("records"), 0);
    }
}

TEST_F(ZipImporterTest, ADamagedExportXMLIsToldByItsChecksumAndNamed)
{
    const std::string name = "apple_health_export/export.xml";
    // Content the scan refuses, in an entry whose checksum is wrong: the checksum is the cause.
    {
        std::string xml = exportXML(100), open;
        for (int i = 0; i < 300; ++i)
            open += "<Nested>";
        xml.insert(xml.rfind("</HealthData>"), open);
        ZipWriter w;
        w.add(name, xml);
        std::string bytes = w.bytes();
        ZipWriter::breakChecksum(bytes, name);
        fs::writeFileAtomic(dir / "deep.zip", bytes);
        EXPECT_EQ(messageOf([&] { importInto(store, dir / "deep.zip"); }),
                  "zip 条目校验和不符(文件损坏?):" + name);
    }
    // 64 bytes flipped part-way through the deflate data, at a few places: whatever goes wrong,
    // the message names the entry, and where the data still inflates the checksum tells.
    ZipWriter w;
    // 20000 records and 20 workouts, compressed by default, so the flipped bytes below land in
    // deflate data.
    w.add(name, exportXML(20000, 20));
    const std::string sound = w.bytes();
    // The data starts after the 30-byte fixed local header and the name, so no extra field is
    // expected before it. The compressed length runs from there to the entry's central header.
    const std::size_t data = 30 + name.size();
    const std::size_t length = ZipWriter::centralHeaderOf(sound, name) - data;
    int inflated = 0;
    // Nine placements, at tenths of the data length. At each, 64 bytes are inverted by XOR with
    // 0xFF.
    for (int k = 1; k <= 9; ++k) {
        std::string bytes = sound;
        for (std::size_t i = 0; i < 64; ++i)
            bytes[data + length * static_cast<std::size_t>(k) / 10 + i] ^= '\xFF';
        fs::writeFileAtomic(dir / "flipped.zip", bytes);
        const std::string message = messageOf([&] { importInto(store, dir / "flipped.zip"); });
        SCOPED_TRACE(k);
        EXPECT_TRUE(message.ends_with(":" + name)) << message;
        // A failure to inflate or truncated data is allowed to occur. Where the data still
        // inflates, the damage must show as a checksum or size mismatch.
        if (!message.starts_with("解压失败") && !message.starts_with("zip 数据不完整")) {
            ++inflated;
            EXPECT_TRUE(message.starts_with("zip 条目校验和不符(文件损坏?)") ||
                        message.starts_with("zip 条目大小不符(文件损坏?)"))
                << message;
        }
    }
    // At least one of the nine placements must inflate through, so the checksum path is actually
    // exercised.
    EXPECT_GT(inflated, 0);
}

TEST_F(ZipImporterTest, AnExportXMLIsRefusedOnlyWhenNothingOfAnExportShows)
{
    // Neither the root nor an item: text in another encoding, or a document of another kind. The
    // preview refuses what the import would, as far as its sample tells: an export whose first
    // item stands past the sample is not refused.
    auto utf16 = [](const std::string &ascii) {
        std::string out = "\xFF\xFE";
        for (char c : ascii)
            out += std::string{c, '\0'};
        return out;
    };
    const std::string records =
        " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"Phone\" "
        "startDate=\"2024-01-01 00:10:00 +0800\" value=\"1\"/>\n"
        " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"Phone\" "
        "startDate=\"2024-01-01 00:20:00 +0800\" value=\"2\"/>\n";
    std::string otherElements;
    // Profile elements fill more than the preview's sample plus 1 MiB, so anything after them lies
    // outside the sample.
    while (otherElements.size() <= ZipImportRunner::previewBytes + (1u << 20))
        otherElements += " <Profile name=\"x\"/>\n";
    struct Case
    {
        std::string xml;
        std::int64_t records; // -1: refused
        // What decides stands within the preview's sample; past it, the preview refuses nothing.
        bool sampled = true;
    };
    // Refused: UTF-16 text and an empty non-export root. Accepted: a foreign root with records,
    // records with no root, and an empty HealthData root (0 records). The last two cases put their
    // records, or nothing, past the sample.
    const std::vector<Case> cases = {
        {utf16(exportXML(10)), -1},
        {"<Export/>\n", -1},
        {"<Export>\n" + records + "</Export>\n", 2},
        {records, 2},
        {"<HealthData locale=\"en\"/>\n", 0},
        {"<Export>\n" + otherElements + records + "</Export>\n", 2, false},
        {"<Export>\n" + otherElements + "</Export>\n", -1, false},
    };
    const std::string cause = "XML 里找不到 HealthData(不是 UTF-8 编码的健康导出?):export.xml";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.xml.substr(0, 20));
        ZipWriter w;
        w.add("export.xml", c.xml);
        w.write(dir / "export.zip");
        if (c.records < 0) {
            // The preview refuses only when the deciding content lies in its sample.
            EXPECT_EQ(messageOf([&] { preview(dir / "export.zip"); }),
                      c.sampled ? cause : "no failure");
            EXPECT_EQ(messageOf([&] { importInto(store, dir / "export.zip"); }), cause);
            continue;
        }
        // The preview lists the source "Phone" only when sampled records exist.
        EXPECT_EQ(preview(dir / "export.zip").sample_sources,
                  c.records > 0 && c.sampled ? std::vector<std::string>{"Phone"}
                                             : std::vector<std::string>{});
        EXPECT_EQ(importInto(store, dir / "export.zip").status.records_seen, c.records);
    }
    // Each accepted case with records imports the same two, and repeats add nothing, so the shared
    // store ends with 2.
    EXPECT_EQ(store.count("records"), 2);
}

TEST_F(ZipImporterTest, CharactersXMLForbidsAreNeverStored)
{
    // As references they stay as written; as they are, they become U+FFFD.
    ZipWriter w;
    // The explicit length of 158 keeps the embedded NUL and what follows; constructing from the
    // bare literal would stop at the NUL.
    w.add("export.xml",
          std::string("<HealthData><Record type=\"HKQuantityTypeIdentifierStepCount\" "
                      "sourceName=\"A&#0;B&#x1;&#xFFFF;\0C\" startDate=\"2024-01-01 "
                      "00:00:00 +0800\" value=\"1\"/></HealthData>",
                      158));
    w.write(dir / "nul.zip");
    importInto(store, dir / "nul.zip");
    // A separate read-only connection with a one-second timeout reads what the store wrote.
    sqlite::Db db((dir / "health.db").string(), 1 /* SQLITE_OPEN_READONLY */,
                  std::chrono::milliseconds(1000));
    sqlite::Stmt source(db, "SELECT source_name, length(source_name) FROM records");
    ASSERT_TRUE(source.step());
    // "A&#0;B&#x1;&#xFFFF;" is 19 characters, kept as written. The raw NUL becomes U+FFFD, and C
    // follows, giving the length of 21 checked next.
    EXPECT_EQ(source.text(0), "A&#0;B&#x1;&#xFFFF;\uFFFDC");
    // length() in SQLite counts characters of text, so U+FFFD counts once.
    EXPECT_EQ(source.integer(1), 21);
}

TEST_F(ZipImporterTest, CharactersXMLForbidsBecomeReplacementCharactersInECGAndRouteTexts)
{
    // An ECG file's texts, read after its lines are split (a vertical tab ends one), and the
    // names of route entries, which the route's file name and its default name come from. A
    // GPX text never holds such a character: the parser stops there.
    ZipWriter w;
    w.add("export.xml", exportXML(1));
    const std::string nul(1, '\0');
    // The Name holds a NUL and a control byte. A vertical tab splits the Classification line, so
    // Symptoms becomes a line of its own. U+FFFE, an ESC in Lead and a lone 0xB5 byte in Unit each
    // become U+FFFD.
    w.add("electrocardiograms/ecg.csv",
          "Name,A" + nul + "B\x01" +
              "C\nRecorded Date,2024-03-01 09:00:00 +0800\n"
              "Classification,Sinus\vSymptoms,\uFFFEnone\nLead,Lead\x1BI\nUnit,\xB5V\n1\n2\n");
    // The entry's own name holds a NUL and an ESC sequence.
    w.add("workout-routes/nul" + nul + "x\x1B[31m.gpx", gpxOf(2));
    // The &#1; reference in the track name stops the parser, so this route is not imported; one
    // route in all is expected.
    w.add("workout-routes/named.gpx",
          "<gpx><trk><name>a&#1;b</name><trkseg><trkpt lat=\"1\" lon=\"2\"/></trkseg></trk>"
          "</gpx>");
    w.write(dir / "texts.zip");
    EXPECT_EQ(preview(dir / "texts.zip").profile_name, "A\uFFFDB\uFFFDC");
    const Imported imported = importInto(store, dir / "texts.zip");
    EXPECT_EQ(imported.status.ecg_new, 1);
    EXPECT_EQ(imported.status.routes_new, 1);

    sqlite::Stmt ecg =
        store.prepare("SELECT person, classification, symptoms, lead, unit FROM ecg");
    ASSERT_TRUE(ecg.step());
    EXPECT_EQ(ecg.text(0), "A\uFFFDB\uFFFDC");
    // The vertical tab ended the line, so the classification keeps only "Sinus".
    EXPECT_EQ(ecg.text(1), "Sinus");
    EXPECT_EQ(ecg.text(2), "\uFFFDnone");
    EXPECT_EQ(ecg.text(3), "Lead\uFFFDI");
    EXPECT_EQ(ecg.text(4), "\uFFFDV"); // not UTF-8
    sqlite::Stmt route = store.prepare("SELECT file, name FROM routes");
    ASSERT_TRUE(route.step());
    EXPECT_EQ(route.text(0), "nul\uFFFDx\uFFFD[31m.gpx");
    // The route has no name element, so its name falls back to the file name.
    EXPECT_EQ(route.text(1), route.text(0));
}

TEST_F(ZipImporterTest, ADirectoryOfCountlessEntriesKeepsOnlyWhatTheImportReadsWithinItsBound)
{
    // Hundreds of empty routes named in 60,000 bytes each, and thousands of entries the import
    // never reads, all beside a sound export.
    ZipWriter w;
    const std::string empty = "apple_health_export/workout-routes/empty.gpx";
    // An empty route file, added before the export; it yields no route.
    w.add(empty, "");
    w.add("apple_health_export/export.xml", exportXML(100, 1));
    w.add("apple_health_export/workout-routes/one.gpx", gpxOf(5));
    // 5000 clinical entries the import never reads, written with the namelessEmpty option.
    for (int i = 0; i < 5000; ++i)
        w.add("apple_health_export/clinical-records/" + std::to_string(i) + ".json", "",
              ZipWriter::namelessEmpty());
    // 300 route entries with names over 60000 bytes, about 18 MB of names in all, past the
    // 16777216-byte bound. That bound fits only about 279 such names, so some are passed over.
    const std::string longName(60000, 'r');
    for (int i = 0; i < 300; ++i)
        w.add("apple_health_export/workout-routes/" + longName + std::to_string(i) + ".gpx", "",
              ZipWriter::namelessEmpty());
    w.write(dir / "many.zip");

    const std::uint64_t passedOver =
        ZipImporter::openArchive((dir / "many.zip").string()).entriesPassedOver();
    // Some, but not all, of the long-named entries are dropped.
    EXPECT_GT(passedOver, 0u);
    EXPECT_LT(passedOver, 300u);
    const Imported imported = importInto(store, dir / "many.zip");
    EXPECT_EQ(imported.status.records_seen, 100);
    EXPECT_EQ(imported.status.workouts_new, 1);
    // Of the routes, only one.gpx has points; the empty ones add nothing.
    EXPECT_EQ(imported.status.routes_new, 1);
    EXPECT_EQ(imported.notes, std::vector<std::string>{"跳过 " + std::to_string(passedOver) +
                                                       " 个 zip 条目(目录里要读的条目超过 "
                                                       "16777216 字节)"});
    // empty.gpx, one.gpx and the 300 long-named entries are 302 route files; the preview counts
    // those left after the directory bound.
    EXPECT_EQ(preview(dir / "many.zip").gpx_files, static_cast<std::int64_t>(302 - passedOver));
}

TEST_F(ZipImporterTest, OnlyTheEntriesAnImportReadsMayNotShareBytes)
{
    const std::string folder = "apple_health_export/";
    const std::string ecg = fs::readFile(realFixture("ecg/dynamic_ecg_ecg_2024-01-24.csv"));
    auto sound = [&] {
        ZipWriter w;
        w.add(folder + "export.xml", exportXML(300, 1));
        return w;
    };
    // Two recordings read from the same bytes, the second through a local header hidden in the
    // first one's local name.
    ZipWriter shiftedECG = sound();
    shiftedECG.add(folder + "electrocardiograms/ecg_2024-01-24.csv", ecg);
    // The second recording reaches the first one's bytes through a local header hidden in the
    // first one's local name.
    shiftedECG.addHiddenAlias(folder + "electrocardiograms/ecg_2024-01-25.csv",
                              folder + "electrocardiograms/ecg_2024-01-24.csv", false);
    shiftedECG.write(dir / "shifted-ecg.zip");
    ZipWriter sharedGPX = sound();
    sharedGPX.add(folder + "workout-routes/a.gpx", gpxOf(3));
    // b.gpx points at the same data as a.gpx.
    sharedGPX.addAlias(folder + "workout-routes/b.gpx", folder + "workout-routes/a.gpx");
    sharedGPX.write(dir / "shared-gpx.zip");
    // Only the largest XML is read.
    ZipWriter sharedXML = sound();
    sharedXML.add(folder + "notes.xml", "<notes/>");
    // Two minor XML files share bytes. Only the largest XML is read, so this overlap does not
    // matter.
    sharedXML.addAlias(folder + "more-notes.xml", folder + "notes.xml");
    sharedXML.write(dir / "shared-xml.zip");

    const std::string ecgRefusal = "zip 条目的数据重叠(文件损坏?):" + folder +
                                   "electrocardiograms/ecg_2024-01-24.csv 与 " + folder +
                                   "electrocardiograms/ecg_2024-01-25.csv";
    const std::string gpxRefusal = "zip 条目的数据重叠(文件损坏?):" + folder +
                                   "workout-routes/a.gpx 与 " + folder + "workout-routes/b.gpx";
    struct Case
    {
        const char *archive;
        bool routes;
        std::string refusal; // empty: imported
    };
    // ECG files are always read, so the shifted pair is refused even without routes. The shared
    // GPX data is refused only when routes are imported.
    for (const Case &c :
         {Case{"shifted-ecg.zip", false, ecgRefusal}, Case{"shared-gpx.zip", false, ""},
          Case{"shared-gpx.zip", true, gpxRefusal}, Case{"shared-xml.zip", true, ""}}) {
        SCOPED_TRACE(std::string(c.archive) + (c.routes ? " with routes" : ""));
        TempDir own;
        HealthStore db(own / "health.db", true, nullptr, false);
        if (!c.refusal.empty()) {
            EXPECT_EQ(messageOf([&] { importInto(db, dir / c.archive, c.routes); }), c.refusal);
            // A refusal stores nothing; the overlap is caught before any records are written.
            EXPECT_EQ(db.count("records"), 0);
            continue;
        }
        const Imported imported = importInto(db, dir / c.archive, c.routes);
        EXPECT_EQ(imported.status.stage, ImportStatus::Stage::done);
        EXPECT_EQ(imported.status.records_new, 300);
        // No case here imports a route: the routes are off, or the archive has none.
        EXPECT_EQ(imported.status.routes_new, 0);
    }
    // The preview refuses what any import of the archive would, and no more: whether routes come
    // is told only by the start.
    EXPECT_EQ(messageOf([&] { preview(dir / "shifted-ecg.zip"); }), ecgRefusal);
    EXPECT_EQ(preview(dir / "shared-gpx.zip").gpx_files, 2);
}

TEST(ZipImporterMapping, RecordsNumbersAndDevices)
{
    struct Case
    {
        std::string text;
        std::optional<double> number;
    };
    // The whole text must be a finite number: hex is accepted, infinities, NaN, overflow, blanks,
    // surrounding spaces and trailing units are not.
    for (const Case &c : std::vector<Case>{{"72", 72},
                                           {"-1.5e3", -1500},
                                           {"+2", 2},
                                           {"0x10", 16},
                                           {"inf", std::nullopt},
                                           {"nan", std::nullopt},
                                           {"1e999", std::nullopt},
                                           {" 1", std::nullopt},
                                           {"1 ", std::nullopt},
                                           {"", std::nullopt},
                                           {"5 km", std::nullopt}})
        EXPECT_EQ(ZipImporter::number(c.text), c.number) << c.text;

    EXPECT_EQ(ZipImporter::deviceModel(std::nullopt), "");
    EXPECT_EQ(ZipImporter::deviceModel("Phone"), "Phone");
    // The model is the text after "model:", up to the next comma and trimmed. Text without a model
    // field is returned as it is.
    EXPECT_EQ(ZipImporter::deviceModel("<<HKDevice: 0x1>, name:Apple Watch, model:Watch , hw:1>"),
              "Watch");
    EXPECT_EQ(ZipImporter::deviceModel("x model:"), "");
    // Leading spaces are skipped and a unit after the number is ignored. A lone sign, or a second
    // decimal point, gives no value.
    EXPECT_EQ(ZipImporter::numPrefix(" 217 cm"), 217);
    EXPECT_EQ(ZipImporter::numPrefix("4.30455 kcal/hr·kg"), 4.30455);
    EXPECT_EQ(ZipImporter::numPrefix("-"), std::nullopt);
    EXPECT_EQ(ZipImporter::numPrefix("1.2.3"), std::nullopt);
}

TEST(ZipImporterMapping, WorkoutFields)
{
    using A = ZipImporter::Attributes;
    const A attrs{{"workoutActivityType", "HKWorkoutActivityTypeCycling"},
                  {"duration", "45.5"},
                  {"sourceName", "Watch"},
                  {"startDate", "2024-01-01 07:00:00 +0800"}};
    // The walking distance "n/a" is unusable, so cycling's 10 mi gives 16.09344 km. 418.4 kJ of
    // active energy over 4.184 kJ per kcal gives 100 kcal. A NaN maximum heart rate leaves hr_max
    // empty.
    const std::map<std::string, A> stats{
        {"DistanceWalkingRunning", {{"sum", "n/a"}, {"unit", "km"}}},
        {"DistanceCycling", {{"sum", "10"}, {"unit", "mi"}}},
        {"ActiveEnergyBurned", {{"sum", "418.4"}, {"unit", "kJ"}}},
        {"BasalEnergyBurned", {{"sum", "418.4"}, {"unit", "kJ"}}},
        {"HeartRate", {{"average", "140"}, {"minimum", "90"}, {"maximum", "nan"}}}};
    // 217 cm is 2.17 m, and 68 °F is (68−32)×5/9 = 20 °C. "1" means indoor. 5600 % has no
    // percentage, but the raw value and text are kept.
    const A meta{{"HKElevationAscended", "217 cm"},
                 {"HKWeatherTemperature", "68 degF"},
                 {"HKIndoorWorkout", "1"},
                 {"HKWeatherHumidity", "5600 %"}};
    const WireWorkout w = ZipImporter::workout(attrs, stats, meta);
    EXPECT_EQ(w.activity_type, "Cycling");
    EXPECT_EQ(w.duration_min, 45.5);
    EXPECT_DOUBLE_EQ(*w.distance_km, 16.09344);
    EXPECT_DOUBLE_EQ(*w.active_energy_kcal, 100);
    EXPECT_DOUBLE_EQ(*w.basal_energy_kcal, 418.4);
    EXPECT_EQ(w.hr_avg, 140);
    EXPECT_EQ(w.hr_max, std::nullopt);
    EXPECT_DOUBLE_EQ(*w.elevation_m, 2.17);
    EXPECT_DOUBLE_EQ(*w.temp_c, 20);
    EXPECT_EQ(w.indoor, true);
    EXPECT_EQ(w.humidity_pct, std::nullopt);
    ASSERT_TRUE(w.humidity);
    EXPECT_EQ(w.humidity->raw_value, 5600);
    EXPECT_EQ(w.humidity->raw_text, "5600 %");
    // There is no endDate, so the end stays empty.
    EXPECT_EQ(w.end, "");
    EXPECT_EQ(ZipImporter::workout({}, {}, {}).activity_type, "");

    // The prefix goes wherever it stands, also where taking one out forms another.
    for (const auto &[type, kept] : std::vector<std::pair<std::string, std::string>>{
             {"HKWorkoutActivityTypeHKWorkoutActivityTypeRunning", "Running"},
             {"HKWorkoutHKWorkoutActivityTypeActivityTypeRunning", "Running"},
             {"RunningHKWorkoutActivityType", "Running"},
             {"HKWorkoutActivityTyp", "HKWorkoutActivityTyp"}}) {
        A renamed = attrs;
        renamed["workoutActivityType"] = type;
        EXPECT_EQ(ZipImporter::workout(renamed, stats, meta).activity_type, kept) << type;
    }
}

TEST(ZipImporterMapping, GPXPointsNamesAndBrokenFiles)
{
    // A metadata time, a second track name, a name inside a point, a namespaced speed, a bad
    // latitude, a CDATA time and a final point cut off mid-tag.
    const std::string gpx =
        R"(<?xml version="1.0"?><gpx><metadata><time>2019-01-01T00:00:00Z</time></metadata>
<trk><name>Morning</name><name>Second</name><trkseg>
<trkpt lat="1.5" lon="2.5"><ele> 10 </ele><time>2020-02-24T10:18:00Z</time><extensions><speed>3</speed><course>90</course><hAcc>5</hAcc><vAcc>6</vAcc><gpxtpx:speed>9</gpxtpx:speed></extensions><name>inner</name></trkpt>
<trkpt lat="x" lon="2.6"><time><![CDATA[ignored]]></time></trkpt>
<trkpt lat="1.7" lon="2.7"><time>2020-02-24T10:19:00Z</time></trkpt><trkpt lat="1.8")";
    const auto route = ZipImporter::parseGPX(gpx, "r.gpx");
    ASSERT_TRUE(route);
    // The first track name wins; neither the second name nor the one inside a point replaces it.
    EXPECT_EQ(route->name, "Morning");
    EXPECT_EQ(route->file, "r.gpx");
    // The cut-off final point is not counted, yet the parse still succeeds with three points.
    ASSERT_EQ(route->points->size(), 3u);
    const WireRoutePoint &p = route->points->front();
    EXPECT_EQ(p.lat, 1.5);
    EXPECT_EQ(p.ele, 10);
    // The plain speed element gives 3; the namespaced speed of 9 is not used.
    EXPECT_EQ(p.speed, 3);
    EXPECT_EQ(p.course, 90);
    EXPECT_EQ(p.hacc, 5);
    EXPECT_EQ(p.vacc, 6);
    EXPECT_EQ(p.time, "2020-02-24T10:18:00Z");
    // A bad latitude leaves that field empty rather than dropping the point. A CDATA time leaves
    // the time empty.
    EXPECT_EQ((*route->points)[1].lat, std::nullopt);
    EXPECT_EQ((*route->points)[1].time, "");
    // A route without a track name takes its file name.
    EXPECT_EQ(ZipImporter::parseGPX("<gpx><trkpt lat=\"1\" lon=\"2\"/></gpx>", "f.gpx")->name,
              "f.gpx");
    // Text that is not XML gives no route at all.
    EXPECT_FALSE(ZipImporter::parseGPX("not xml at all", "n.gpx"));
}
