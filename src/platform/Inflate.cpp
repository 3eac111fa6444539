/*
 * Wraps zlib's inflate in raw mode behind the State type, so zlib.h stays out of the header.
 * process copies the caller's pointer and length pairs into the z_stream for each call and
 * advances them by what zlib consumed and produced; updateCrc32 feeds zlib's crc32 in pieces that
 * fit its length type.
 */
#include "platform/Inflate.h"

#include "platform/ReceiverError.h"

#include <algorithm>
#include <limits>
#include <zlib.h>

namespace cindervale
{

struct RawInflater::State
{
    // Value-initialised, so the allocator fields are null and zlib uses its default allocator.
    z_stream z{};
};

RawInflater::RawInflater() : m_state(std::make_unique<State>())
{
    // Negative window bits: raw DEFLATE without header or checksum.
    if (inflateInit2(&m_state->z, -15) != Z_OK)
        throw ReceiverError("解压器初始化失败");
}

RawInflater::~RawInflater()
{
    inflateEnd(&m_state->z);
}

RawInflater::Result RawInflater::process(const std::uint8_t *&in, std::size_t &inLength,
                                         std::uint8_t *&out, std::size_t &outRoom, bool finish)
{
    constexpr std::size_t most = std::numeric_limits<uInt>::max();
    z_stream &z = m_state->z;
    // zlib counts in uInt; a longer buffer is clamped and its remainder stays in inLength or
    // outRoom for the next call.
    const uInt inGiven = static_cast<uInt>(std::min(inLength, most));
    const uInt outGiven = static_cast<uInt>(std::min(outRoom, most));
    z.next_in = const_cast<Bytef *>(in); // zlib never writes through next_in
    z.avail_in = inGiven;
    z.next_out = out;
    z.avail_out = outGiven;
    const int rc = inflate(&z, finish ? Z_FINISH : Z_NO_FLUSH);
    in += inGiven - z.avail_in;
    inLength -= inGiven - z.avail_in;
    out += outGiven - z.avail_out;
    outRoom -= outGiven - z.avail_out;
    switch (rc) {
    case Z_STREAM_END:
        return Result::end;
    case Z_OK:
    case Z_BUF_ERROR: // no progress possible: more input (or room) is needed
        return Result::ok;
    // Any other code, a memory error included, is reported as error.
    default:
        return Result::error;
    }
}

std::uint32_t updateCrc32(std::uint32_t running, const void *bytes, std::size_t length)
{
    uLong crc = running;
    const auto *at = static_cast<const Bytef *>(bytes);
    while (length > 0) {
        // Pieces of 2^30 bytes fit in uInt: 3 GiB takes three calls.
        const uInt n = static_cast<uInt>(std::min<std::size_t>(length, 1u << 30));
        crc = crc32(crc, at, n);
        at += n;
        length -= n;
    }
    return static_cast<std::uint32_t>(crc);
}

} // namespace cindervale
