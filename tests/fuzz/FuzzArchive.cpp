// An export import, on whatever bytes the archive holds: the zip reader, the export XML scan and
// the ECG and GPX readers, into a real database. It imports or fails with a message; the records
// it counts are the ones it wrote, and taking it back leaves nothing behind.
//
// The first byte chooses the input's form. Even: the rest is the archive itself. Odd: the rest is
// the contents of an export XML, an ECG file and a GPX file, split at "|||", packed here into an
// archive whose checksums hold (stored when bit 1 is set, else deflated), so that what the readers
// make of the contents reaches the database instead of failing on a checksum. The export XML's
// contents are then also scanned in pieces of 1 to 64 bytes (the first byte's other bits), which
// must give what one whole feed gives.
#include "FuzzFolder.h"
#include "ZipWriter.h"
#include "importer/ExportXMLScanner.h"
#include "importer/ZipImporter.h"
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

using namespace cindervale;

namespace
{

std::string packed(std::string_view contents, bool stored)
{
    const char *names[] = {"apple_health_export/export.xml",
                           "apple_health_export/electrocardiograms/ecg_2024-05-03.csv",
                           "apple_health_export/workout-routes/route_2024-05-02.gpx"};
    test::ZipWriter zip;
    for (const char *name : names) {
        const std::size_t cut = contents.find("|||");
        zip.add(name, std::string(contents.substr(0, cut)),
                test::ZipWriter::method(stored ? 0 : 8));
        if (cut == std::string_view::npos)
            break;
        contents.remove_prefix(cut + 3);
    }
    return zip.bytes();
}

// Every tag the scanner reports, with all it tells, and the bytes it consumed.
std::string scanned(std::string_view xml, std::size_t piece)
{
    ExportXMLScanner scanner{"Record", "Workout", "WorkoutStatistics", "MetadataEntry",
                             "ActivitySummary"};
    std::string out;
    scanner.onStart = [&](const ExportXMLScanner::Tag &tag) {
        out.append("+").append(tag.name).append(tag.selfClosing ? "/" : "");
        for (const auto &a : *tag.attrs)
            out.append(" ").append(a.name).append("=").append(a.value);
        out += (tag.attrsCut ? " cut " : " ") + std::to_string(tag.attrBytes) + "\n";
    };
    scanner.onEnd = [&](std::string_view name) { out.append("-").append(name).append("\n"); };
    for (std::size_t at = 0; at < xml.size(); at += piece)
        scanner.feed(xml.substr(at, piece));
    return out + std::to_string(scanner.consumed());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    static const fuzz::FuzzFolder folder("archive");
    static HealthStore store(folder.path / "health.db", true, nullptr, false);
    const std::string_view rest(reinterpret_cast<const char *>(data) + 1, size - 1);
    const std::string bytes = data[0] & 1 ? packed(rest, data[0] & 2) : std::string(rest);
    if (data[0] & 1) {
        const std::string_view xml = rest.substr(0, rest.find("|||"));
        if (scanned(xml, 1 + (data[0] >> 2)) != scanned(xml, xml.size()))
            std::abort();
    }
    const auto path = folder.path / "export.zip";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    std::optional<ZipArchive> archive;
    try {
        archive.emplace(ZipImporter::openArchive(path.string()));
    } catch (const ReceiverError &) {
        return 0;
    }
    // The preview's read of the first ECG file up to its first sample, on the same bytes.
    const auto ecg = ZipImporter::ecgEntries(*archive);
    if (!ecg.empty() && ecg.front().size <= ZipImporter::maxECGBytes) {
        try {
            ZipImporter::ecgPerson(*archive, ecg.front());
        } catch (const ReceiverError &) {
        }
    }
    const std::int64_t run = store.beginImport();
    std::int64_t written = 0;
    ZipImporter::Callbacks callbacks;
    callbacks.write = [&](const IngestPayload &payload) {
        written += payload.records ? static_cast<std::int64_t>(payload.records->size()) : 0;
        return store.ingestDetailed(payload, std::nullopt, run);
    };
    const auto clock = [] { return 1.7e9; };
    ZipImporter importer(*archive, callbacks, true,
                         ZipImporter::startingStatus(path.string(), clock()), clock);
    try {
        if (importer.run().status.records_seen != written)
            std::abort();
    } catch (const ReceiverError &) {
    }
    while (!store.undoImportStep(run)) {
    }
    for (const char *table : {"records", "workouts", "activity_summary", "ecg", "routes"})
        if (store.count(table) != 0)
            std::abort();
    return 0;
}
