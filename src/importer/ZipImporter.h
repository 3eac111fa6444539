#pragma once

#include "control/ImportResults.h"
#include "importer/ExportXMLScanner.h"
#include "importer/ZipArchive.h"
#include "platform/Clock.h"
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"
#include "wire/IngestPayload.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

class RoutesAhead;

// Turns one Health export archive into upload batches: the main export XML (records, activity
// days, workouts), then the ECG files, then, when asked, the GPX routes. It never opens a database:
// each batch goes to the `write` callback. Runs synchronously on the caller's thread, which is
// the only thread its callbacks are called on (helper threads inflate and scan the XML and read the
// routes ahead).
class ZipImporter
{
public:
    // Thrown as soon as the cancellation test answers yes; batches written before stay.
    struct Cancelled : std::exception
    {
        const char *what() const noexcept override { return "导入已取消"; }
    };

    struct Callbacks
    {
        // Stores one batch; gives the store's counts and the items per metric key.
        std::function<IngestOutcome(const IngestPayload &)> write;
        // Gets a copy of the status: at every change of stage, at most every 0.5 s in between.
        std::function<void(const ImportStatus &)> progress;
        // Asked after every XML chunk, after the XML pass and before every write.
        std::function<bool()> isCancelled;
        // A line for the log about what the import passed over (items beyond the caps below).
        std::function<void(const std::string &)> note;
    };

    struct Outcome
    {
        ImportStatus status;
        std::map<std::string, std::int64_t> types; // items seen per metric key, over all batches

        // The ledger row of the completed import of the named archive.
        ImportLedger ledger(std::string source, std::int64_t bytes) const;
    };

    static constexpr std::size_t recordBatch = 20000;
    // A batch also goes once its items hold this many bytes, so that memory follows bytes and
    // not counts; 20000 real records hold about 10 MB.
    static constexpr std::size_t batchBytes = 16u << 20;
    static constexpr std::size_t routeBatchPoints = 50000;
    static constexpr double reportInterval = 0.5;
    // Single items beyond these sizes are passed over with a line in the log. A real record or
    // ring day is under 500 bytes of attributes, a workout with its statistics and metadata under
    // 3 KB, an ECG file about 120 KB (30 s at 512 Hz), a GPX file about 230 bytes a point (a
    // 146 KB file holds 644 points): the caps leave a margin of thirty times (ECG) to two hundred
    // times (records), and 32 MiB of GPX is some 140,000 points, 39 hours at one a second.
    static constexpr std::size_t maxItemBytes = 64u << 10;
    static constexpr std::size_t maxWorkoutBytes = 256u << 10;
    static constexpr std::uint64_t maxECGBytes = 4ull << 20;
    static constexpr std::uint64_t maxGPXBytes = 32ull << 20;
    // A parsed point costs some 150 bytes whatever its text, and a track point can be written in
    // eight: routes are capped by points too. A real GPX file under maxGPXBytes holds fewer (at
    // 170 bytes or more a point); this is 55 hours at one a second.
    static constexpr std::size_t maxRoutePoints = 200000;
    // Elements open at once. Real exports and GPX files nest five to seven deep; the GPX parser
    // keeps every open element (30 MiB of them cost it 1.5 GB), so a GPX file nested deeper is
    // passed over with a line in the log, and an export XML nested deeper is damaged and fails.
    static constexpr long maxXMLDepth = 256;
    // What the GPX parser may allocate for one file: its buffer holds a chunk and the construct
    // that crosses it, its tables the names met. It sets no bound of its own, and a file of
    // distinct names costs it some ten times its size; a file that needs more is passed over.
    static constexpr std::size_t maxGPXParserBytes = 16u << 20;
    // A text a route keeps (a point's time or number, the route's name): some 20 bytes in real
    // files. One longer passes over its file, or the store would copy it at every use.
    static constexpr std::size_t maxGPXTextBytes = 4096;
    // Distinct metric keys whose counts the ledger keeps; real exports have some 150.
    static constexpr std::size_t maxSeenTypes = 1024;

    ZipImporter(const ZipArchive &archive, Callbacks callbacks, bool withRoutes, ImportStatus start,
                Clock clock = systemNow);

    // The status an import starts from: the archive's file name, stage reading, started now.
    static ImportStatus startingStatus(const std::string &archivePath, double now);

    // The whole import. Throws the first error of any stage unchanged (Cancelled included);
    // status() then holds what was counted up to there.
    Outcome run();
    const ImportStatus &status() const { return m_status; }
    const std::map<std::string, std::int64_t> &seenTypes() const { return m_seenTypes; }

    // Hands the status to `progress`, at most once per reportInterval unless forced.
    void report(bool force);
    // Writes one batch and adds up its counts.
    void flush(const IngestPayload &payload);

    // The export XML: the largest ".xml" entry whose name does not contain "cda" (any case).
    // None of the three lists takes an AppleDouble entry.
    static const ZipArchive::Entry *mainXML(const ZipArchive &archive);
    static std::vector<ZipArchive::Entry> ecgEntries(const ZipArchive &archive);
    static std::vector<ZipArchive::Entry> gpxEntries(const ZipArchive &archive);
    static bool isXMLCandidate(std::string_view entryName);
    static bool isECGFile(std::string_view entryName);
    static bool isGPXFile(std::string_view entryName);
    // Whether an import or its preview reads the entry: what an archive opened for them keeps.
    static bool readsEntry(std::string_view entryName);
    // The entries an import reads: the export XML, the ECG files and, with routes, the GPX files,
    // each within its cap.
    static std::vector<ZipArchive::Entry> entriesRead(const ZipArchive &archive, bool withRoutes);
    // The archive at `path` with only the entries an import or its preview reads; refused as
    // damaged when entries that an import with (or without) routes reads share bytes.
    static ZipArchive openArchive(const std::string &path, bool withRoutes = true);
    // The resource forks a Mac's file manager adds when it zips a folder: anything under
    // "__MACOSX/", and files whose name begins with "._". They only look like the files they
    // shadow.
    static bool isAppleDouble(std::string_view entryName);

    // Whether an element shows its document to be an export: the HealthData root, or an item the
    // import stores (a Record, Workout or ActivitySummary, under whatever root). Text in another
    // encoding, or a document of another kind, shows none.
    static bool showsAnExport(std::string_view elementName);
    // The failure of an export XML that showed no sign of being one.
    static ReceiverError notAnExport(const std::string &entryName);

    // A number as the export writes one: what strtod in the C locale consumes whole, without
    // leading white space; infinities and not-a-number are not numbers.
    static std::optional<double> number(std::string_view text);

    using Tag = ExportXMLScanner::Tag;
    static WireRecord record(const Tag &tag);
    // The same into a record used before, so that its texts keep their storage.
    static void record(const Tag &tag, WireRecord &into);
    static WireActivitySummary summary(const Tag &tag);
    static std::string deviceModel(std::optional<std::string_view> text);
    static std::string_view deviceModelView(std::optional<std::string_view> text);

    // Workouts: the element's attributes, its statistics by metric key, its metadata by key.
    using Attributes = std::map<std::string, std::string, std::less<>>;
    static WireWorkout workout(const Attributes &attrs,
                               const std::map<std::string, Attributes> &stats,
                               const Attributes &meta);
    // The leading number of a metadata text such as "217 cm".
    static std::optional<double> numPrefix(std::optional<std::string_view> text);

    // ECG files, in the Health app's Chinese or English wording. Each line gives a key and a
    // value, its first two fields; the rest of a line is never read.
    static std::optional<WireECG> parseECG(std::string_view text);
    // The person an ECG file names, as parseECG gives it from the file's lines up to its first
    // sample: only so much of the file is read. Empty when it names none or holds no sample.
    static std::string ecgPerson(const ZipArchive &archive, const ZipArchive::Entry &entry);

    // The cap a GPX file went past, which stopped its parse there.
    enum class GPXLimit
    {
        none,
        points, // maxRoutePoints
        depth,  // maxXMLDepth
        memory, // maxGPXParserBytes
        text,   // maxGPXTextBytes
    };
    // One GPX file; nothing when it holds no track point, or when it goes past a cap (then
    // `limit`, when given, names it).
    static std::optional<WireRoute> parseGPX(std::string_view bytes, const std::string &fileName,
                                             GPXLimit *limit = nullptr);

private:
    void importXML(const ZipArchive::Entry &entry);
    void importECG();
    // The archive's routes, read and parsed ahead while the rest is imported.
    std::unique_ptr<RoutesAhead> readRoutesAhead() const;
    void importRoutes(RoutesAhead &routes);
    // The file's bytes; nothing, with a line for the log, when it is larger than `cap`.
    std::optional<std::string> wholeFile(const ZipArchive::Entry &entry, std::uint64_t cap,
                                         std::string_view what);
    // The most a GPX file of `bytes` holds once parsed: its points at their shortest, and its
    // texts.
    static std::size_t parsedGPXBytes(std::uint64_t bytes);
    // The log line of a GPX file left out for the cap it went past.
    static std::string passedOver(const ZipArchive::Entry &entry, GPXLimit limit);
    // The log line of a file larger than `cap`, which is left out.
    static std::optional<std::string> tooLarge(const ZipArchive::Entry &entry, std::uint64_t cap,
                                               std::string_view what);
    void note(const std::string &line);
    void enterStage(ImportStatus::Stage stage);
    bool cancelled();

    const ZipArchive &m_archive;
    Callbacks m_callbacks;
    bool m_withRoutes;
    ImportStatus m_status;
    std::map<std::string, std::int64_t> m_seenTypes;
    std::int64_t m_unlistedTypes = 0; // items of keys beyond maxSeenTypes
    Clock m_clock;
    double m_lastReport = -1e300;
};

} // namespace cindervale
