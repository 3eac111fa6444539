#pragma once

#include "platform/ReceiverError.h"

#include <string>

namespace cindervale
{

// The JSON-RPC error codes the server answers with.
namespace MCPCode
{
inline constexpr int methodNotFound = -32601; // a method or tool it does not offer
inline constexpr int invalidParams = -32602;  // a bad argument, member, URI or prompt name
inline constexpr int internalError = -32603;  // a database that cannot be opened, anything else
} // namespace MCPCode

// The error that methods and tools throw to choose the JSON-RPC error object; every other error
// reaches the client as an internal error with its message.
class MCPError : public ReceiverError
{
public:
    MCPError(int code, const std::string &message) : ReceiverError(message), m_code(code) {}

    int code() const { return m_code; }

private:
    int m_code;
};

} // namespace cindervale
