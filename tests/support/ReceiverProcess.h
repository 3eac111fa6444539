#pragma once

#include "platform/UniqueFd.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace cindervale::test
{

// A port on loopback that nothing listens on at the moment (and, with `pair`, neither does the
// port after it).
std::uint16_t freeLoopbackPort(bool pair = false);

// Raw bytes to 127.0.0.1:port, then the whole answer until the receiver closes. With `halfClose`
// the sending side is shut down after the bytes.
std::string rawExchange(std::uint16_t port, const std::string &bytes, bool halfClose = false);

// A connection to 127.0.0.1:port from the loopback address `source` (any of 127.0.0.0/8), so that
// one test can be several peers; invalid when it could not connect.
UniqueFd connectFrom(std::uint16_t port, const std::string &source);

// A real `cindervale-receiver serve --no-ui` running as a child process on a data root. The
// constructor returns once the receiver serves: its port file is written and its signal handling
// is in place (before that a SIGTERM would simply kill it).
class ReceiverProcess
{
public:
    // `extra` follows "serve --data-root <root> --no-ui". Throws std::runtime_error when the
    // receiver exits or does not get ready within 30 s. With `errorsTo`, standard error goes there
    // instead (a named pipe that the test reads, say: opened for reading first, as the receiver's
    // start waits for the open), and err() gives nothing.
    ReceiverProcess(const std::string &binary, const std::filesystem::path &dataRoot,
                    const std::vector<std::string> &extra = {},
                    const std::filesystem::path &errorsTo = {});
    // Kills a receiver that is still running.
    ~ReceiverProcess();
    ReceiverProcess(const ReceiverProcess &) = delete;
    ReceiverProcess &operator=(const ReceiverProcess &) = delete;

    std::uint16_t port() const { return m_port; }
    pid_t pid() const { return m_pid; }

    // Sends the signal and waits; the exit status, or -1 when the signal ended the process.
    int stop(int signal = 15);

    // The peak resident memory so far in KiB (VmHWM); 0 when it cannot be read.
    long peakMemoryKiB() const;
    // The resident memory now in KiB (VmRSS); 0 when it cannot be read.
    long residentMemoryKiB() const;

    // Processor time the receiver used so far (user and system), in seconds.
    double cpuSeconds() const;

    std::string out() const;
    std::string err() const;

private:
    std::filesystem::path m_outPath;
    std::filesystem::path m_errPath;
    bool m_errorsElsewhere = false;
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

} // namespace cindervale::test
