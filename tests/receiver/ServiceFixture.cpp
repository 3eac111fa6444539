/*
 * Reads back the log file written by the fixture's logger.
 */
#include "ServiceFixture.h"

#include "platform/Fs.h"

namespace cindervale::test
{

std::string ServiceFixture::logText() const
{
    return fs::readFile(dir / "receiver.log");
}

} // namespace cindervale::test
