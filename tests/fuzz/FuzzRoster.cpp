// The roster loader, on whatever "members.json" holds: it loads or refuses, never more.
#include "FuzzFolder.h"
#include "platform/ReceiverError.h"
#include "store/Logger.h"
#include "store/Roster.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>

using namespace cindervale;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    static const fuzz::FuzzFolder folder("roster");
    const std::filesystem::path &dir = folder.path;
    static const auto log = std::make_shared<Logger>(std::nullopt, Logger::Level::error, false);
    // Clears whatever an earlier input left, so this load sees only the file written from this
    // input's bytes.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const auto file = dir / "members.json";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the roster reads it.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    Roster roster(file, log, [] { return 1.7e9; });
    try {
        roster.load();
    } catch (const ReceiverError &) {
        // Refusing the file is an allowed outcome; any other exception or a crash is a failure.
        return 0;
    }
    // what loaded is written back and loads again to the same members
    const auto members = roster.members();
    if (!members.empty()) {
        try {
            roster.rename(members.front().id, members.front().name + "x");
        } catch (const ReceiverError &) {
            // A refused rename ends the input as a refused load does.
            return 0;
        }
        Roster again(file, log, [] { return 1.7e9; });
        // No try here: a file the roster wrote itself must load, so a throw fails the run.
        again.load();
        // Only the member count is compared, not the members' contents.
        if (again.members().size() != members.size())
            std::abort();
    }
    return 0;
}
