#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace cindervale
{

// A raw DEFLATE stream decoder (RFC 1951: no zlib header or trailer), fed piece by piece.
class RawInflater
{
public:
    enum class Result
    {
        ok,    // progress made, or none possible with what was given; give more
        end,   // the end-of-stream marker was decoded
        error, // the data is not valid DEFLATE
    };

    // Throws ReceiverError("解压器初始化失败") when the decoder cannot be started.
    RawInflater();
    ~RawInflater();
    RawInflater(const RawInflater &) = delete;
    RawInflater &operator=(const RawInflater &) = delete;

    // Decodes from `in` (advanced past what was consumed) into `out` (advanced past what was
    // written). `finish` says no further input will come.
    Result process(const std::uint8_t *&in, std::size_t &inLength, std::uint8_t *&out,
                   std::size_t &outRoom, bool finish);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The CRC-32 of zip and gzip, continued over `bytes` from `running` (0 to start).
std::uint32_t updateCrc32(std::uint32_t running, const void *bytes, std::size_t length);

} // namespace cindervale
