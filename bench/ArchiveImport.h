#pragma once

// An export archive imported in this process straight into a store's open run: the import alone,
// without the receiver or the command line around it.
#include "importer/ZipImporter.h"
#include "store/HealthStore.h"

#include <cstdint>
#include <string>

namespace cindervale::bench
{

// Throws what the import throws; the run stays open either way.
inline ZipImporter::Outcome importIntoRun(HealthStore &store, std::int64_t run,
                                          const ZipArchive &archive, const std::string &zipPath)
{
    ZipImporter::Callbacks callbacks;
    callbacks.write = [&](const IngestPayload &payload) {
        return store.ingestDetailed(payload, std::nullopt, run);
    };
    ZipImporter importer(archive, callbacks, true, ZipImporter::startingStatus(zipPath, 0));
    return importer.run();
}

} // namespace cindervale::bench
