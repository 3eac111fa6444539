/*
 * Keeps the port last bound in a small text file under the data root. At startup it is read back
 * to pick the first port to try, and once a port is bound the new value is written over it
 * atomically.
 */
#include "receiver/PortFile.h"

#include "platform/Fs.h"
#include "platform/ReceiverError.h"
#include "platform/Utf8Text.h"

namespace cindervale::PortFile
{

std::filesystem::path path(const std::filesystem::path &dataRoot)
{
    return dataRoot / "port";
}

std::uint16_t preferredPort(const Options &options)
{
    if (options.portExplicit)
        return options.port;
    std::string text;
    try {
        // A missing or unreadable file is not an error; the default from the command line is used.
        text = fs::readFile(path(options.dataRoot));
    } catch (const ReceiverError &) {
        return options.port;
    }
    if (!utf8::valid(text))
        return options.port;
    auto recorded = parsePortNumber(utf8::trimWhitespace(text));
    // A recorded "0" or anything unparsable falls back. For example, "0\n" gives options.port,
    // normally 8787.
    return recorded && *recorded != 0 ? *recorded : options.port;
}

bool write(const std::filesystem::path &dataRoot, std::uint16_t port)
{
    try {
        fs::writeFileAtomic(path(dataRoot), std::to_string(port));
        return true;
    } catch (const ReceiverError &) {
        return false;
    }
}

} // namespace cindervale::PortFile
