// An export import, on whatever bytes the archive holds: the zip reader, the export XML scan and
// the ECG and GPX readers, into a real database. It imports or fails with a message; the records
// it counts are the ones it wrote, and taking it back leaves nothing behind.
#include "FuzzFolder.h"
#include "importer/ZipImporter.h"
#include "platform/ReceiverError.h"
#include "store/HealthStore.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <optional>

using namespace cindervale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const fuzz::FuzzFolder folder("archive");
    static HealthStore store(folder.path / "health.db", true, nullptr, false);
    const auto path = folder.path / "export.zip";
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));

    std::optional<ZipArchive> archive;
    try {
        archive.emplace(ZipImporter::openArchive(path.string()));
    } catch (const ReceiverError &) {
        return 0;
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
