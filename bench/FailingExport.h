#pragma once

// A synthetic export whose XML fails its checksum at the end: every record is stored before the
// import fails, and the whole import is taken back. Needs the tests' support library.
#include "ExportArchive.h"
#include "ZipWriter.h"
#include "platform/Fs.h"

#include <cstddef>
#include <string>

namespace cindervale::bench
{

inline void writeFailingExport(const std::string &path, std::size_t records)
{
    writeExport(path, records);
    std::string bytes = fs::readFile(path);
    test::ZipWriter::breakChecksum(bytes, "apple_health_export/export.xml");
    fs::writeFileAtomic(path, bytes);
}

} // namespace cindervale::bench
