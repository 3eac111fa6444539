#pragma once

#include <stdexcept>
#include <string>

namespace cindervale
{

// The one error type: a human-readable message, shown to users and sent as a response's "error"
// unchanged. Thrown inside, caught at the edges (CLI, HTTP reply, control response, JSON-RPC).
class ReceiverError : public std::runtime_error
{
public:
    explicit ReceiverError(const std::string &message) : std::runtime_error(message) {}

    std::string message() const { return what(); }
};

} // namespace cindervale
