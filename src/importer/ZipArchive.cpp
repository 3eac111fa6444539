#include "importer/ZipArchive.h"

#include "platform/Inflate.h"
#include "platform/ReceiverError.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace cindervale
{

namespace
{

constexpr std::uint32_t endSignature = 0x06054b50;
constexpr std::uint32_t zip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t zip64EndSignature = 0x06064b50;
constexpr std::uint32_t centralSignature = 0x02014b50;
constexpr std::uint32_t localSignature = 0x04034b50;
constexpr std::size_t endRecordSize = 22;
constexpr std::size_t maxCommentSize = 65535;
constexpr std::size_t zip64LocatorSize = 20;
constexpr std::size_t zip64EndSize = 56;
constexpr std::size_t centralHeaderSize = 46;
constexpr std::size_t localHeaderSize = 30;
constexpr std::uint32_t asks64 = 0xFFFFFFFF;

std::uint16_t le16(const unsigned char *p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

std::uint32_t le32(const unsigned char *p)
{
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t le64(const unsigned char *p)
{
    return static_cast<std::uint64_t>(le32(p)) | static_cast<std::uint64_t>(le32(p + 4)) << 32;
}

// UTF-8 when the bytes are; otherwise ISO Latin-1, one character per byte.
std::string entryName(std::string_view bytes)
{
    if (utf8::valid(bytes))
        return std::string(bytes);
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// a + b when it stays within `limit`.
bool fits(std::uint64_t a, std::uint64_t b, std::uint64_t limit)
{
    return a <= limit && b <= limit - a;
}

} // namespace

ZipArchive::ZipArchive(std::string path, const Keep &keep) : m_path(std::move(path))
{
    // The system would read the path only up to a NUL: another file than the one named.
    if (m_path.find('\0') != std::string::npos)
        throw ReceiverError("文件路径里不能有 NUL 字符:" + utf8::escaped(m_path));
    // Without O_NONBLOCK, opening a named pipe would wait for a writer that never comes.
    m_fd = UniqueFd(::open(m_path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat st
    {};
    if (!m_fd || ::fstat(m_fd.get(), &st) != 0 || S_ISDIR(st.st_mode))
        throw ReceiverError("打不开文件:" + m_path);
    if (!S_ISREG(st.st_mode))
        throw ReceiverError("不是普通文件:" + m_path);
    m_fileSize = static_cast<std::uint64_t>(st.st_size);
    readDirectory(keep);
}

std::size_t ZipArchive::readAt(std::uint64_t offset, void *into, std::size_t length) const
{
    auto *at = static_cast<char *>(into);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t n =
            ::pread(m_fd.get(), at + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ReceiverError("读文件失败:" + m_path + ":" + std::strerror(errno));
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

void ZipArchive::readDirectory(const Keep &keep)
{
    const std::size_t tailLength = static_cast<std::size_t>(
        std::min<std::uint64_t>(m_fileSize, endRecordSize + maxCommentSize));
    std::vector<unsigned char> tail(tailLength);
    const std::uint64_t tailStart = m_fileSize - tailLength;
    if (readAt(tailStart, tail.data(), tailLength) != tailLength)
        throw ReceiverError("不是 zip 文件(找不到目录结尾)");

    std::size_t at = tailLength; // the record's position in the tail
    for (std::size_t p = tailLength >= 4 ? tailLength - 4 + 1 : 0; p-- > 0;)
        if (le32(&tail[p]) == endSignature) {
            at = p;
            break;
        }
    if (at == tailLength)
        throw ReceiverError("不是 zip 文件(找不到目录结尾)");
    if (at + endRecordSize > tailLength)
        throw ReceiverError("zip 目录结尾损坏(文件不完整?)");

    std::uint64_t total = le16(&tail[at + 10]);
    std::uint64_t size = le32(&tail[at + 12]);
    std::uint64_t offset = le32(&tail[at + 16]);
    if ((total == 0xFFFF || size == asks64 || offset == asks64) && at >= zip64LocatorSize &&
        le32(&tail[at - zip64LocatorSize]) == zip64LocatorSignature) {
        const std::uint64_t recordAt = le64(&tail[at - zip64LocatorSize + 8]);
        unsigned char record[zip64EndSize];
        if (recordAt >= m_fileSize || readAt(recordAt, record, zip64EndSize) != zip64EndSize ||
            le32(record) != zip64EndSignature)
            throw ReceiverError("zip64 目录损坏");
        total = le64(record + 32);
        size = le64(record + 40);
        offset = le64(record + 48);
    }
    if (!fits(offset, size, m_fileSize))
        throw ReceiverError("zip 目录越界(文件不完整?隔空投送可能没传完)");
    if (size > maxDirectoryBytes)
        throw ReceiverError("zip 目录过大(" + std::to_string(size) + " 字节),不像健康导出文件");

    // The directory a window at a time: one header with its name and extra field is at most
    // 46 + 2 × 65,535 bytes, well within a window.
    constexpr std::size_t windowSize = 1 << 20;
    std::vector<unsigned char> window(
        static_cast<std::size_t>(std::min<std::uint64_t>(size, windowSize)));
    std::uint64_t windowAt = 0; // the directory position of window[0]
    std::size_t windowLength = 0;
    // The `length` directory bytes at `p`, valid until the next call; nothing when the directory
    // ends before them.
    auto bytesAt = [&](std::uint64_t p, std::size_t length) -> const unsigned char * {
        if (!fits(p, length, size))
            return nullptr;
        if (p < windowAt || p + length > windowAt + windowLength) {
            windowAt = p;
            windowLength =
                static_cast<std::size_t>(std::min<std::uint64_t>(window.size(), size - p));
            if (readAt(offset + p, window.data(), windowLength) != windowLength)
                throw ReceiverError("zip 目录越界(文件不完整?隔空投送可能没传完)");
        }
        return &window[static_cast<std::size_t>(p - windowAt)];
    };

    std::size_t keptBytes = 0;
    for (std::uint64_t p = 0;;) {
        const unsigned char *h = bytesAt(p, centralHeaderSize);
        if (!h || le32(h) != centralSignature) {
            // A directory that is not where the end record puts it: the record belongs to
            // something inside this file (a zip in a tarball), not to the file itself.
            if (p == 0 && size > 0)
                throw ReceiverError("不是 zip 文件(找不到目录结尾)");
            break;
        }
        const std::size_t nameLength = le16(h + 28);
        const std::size_t extraLength = le16(h + 30);
        const std::size_t commentLength = le16(h + 32);
        h = bytesAt(p, centralHeaderSize + nameLength + extraLength);
        if (!h)
            break;
        Entry entry;
        entry.method = le16(h + 10);
        entry.crc32 = le32(h + 16);
        entry.compressedSize = le32(h + 20);
        entry.size = le32(h + 24);
        entry.localHeaderOffset = le32(h + 42);
        entry.name = entryName(
            std::string_view(reinterpret_cast<const char *>(h) + centralHeaderSize, nameLength));

        const bool wantSize = entry.size == asks64;
        const bool wantCompressed = entry.compressedSize == asks64;
        const bool wantOffset = entry.localHeaderOffset == asks64;
        const unsigned char *extraEnd = h + centralHeaderSize + nameLength + extraLength;
        for (const unsigned char *q = h + centralHeaderSize + nameLength; q + 4 <= extraEnd;) {
            const std::uint16_t id = le16(q);
            const std::size_t dataSize = le16(q + 2);
            if (id == 0x0001) {
                const unsigned char *v = q + 4;
                const unsigned char *blockEnd =
                    static_cast<std::size_t>(extraEnd - v) < dataSize ? extraEnd : v + dataSize;
                auto next = [&](std::uint64_t &field) {
                    if (blockEnd - v < 8)
                        throw ReceiverError("zip64 扩展字段损坏:" + entry.name);
                    field = le64(v);
                    v += 8;
                };
                if (wantSize)
                    next(entry.size);
                if (wantCompressed)
                    next(entry.compressedSize);
                if (wantOffset)
                    next(entry.localHeaderOffset);
            }
            if (static_cast<std::size_t>(extraEnd - q) < 4 + dataSize)
                break;
            q += 4 + dataSize;
        }
        p += centralHeaderSize + nameLength + extraLength + commentLength;

        if (keep && !keep(entry.name))
            continue;
        const std::size_t cost = sizeof(Entry) + entry.name.size();
        if (cost > maxKeptBytes - keptBytes) {
            ++m_passedOver;
            continue;
        }
        keptBytes += cost;
        m_entries.push_back(std::move(entry));
    }
}

std::optional<std::uint64_t> ZipArchive::dataStart(const Entry &entry) const
{
    unsigned char header[localHeaderSize];
    if (entry.localHeaderOffset >= m_fileSize ||
        readAt(entry.localHeaderOffset, header, localHeaderSize) != localHeaderSize ||
        le32(header) != localSignature)
        return std::nullopt;
    // The local name and extra field, which may differ from the directory's, come first.
    return entry.localHeaderOffset + localHeaderSize + le16(header + 26) + le16(header + 28);
}

void ZipArchive::refuseOverlaps(const std::vector<Entry> &read) const
{
    // Each entry takes its bytes from its local header to the end of its data as the reader
    // finds them. Entries that share bytes would have the same data read again under each name:
    // a directory of a few kilobytes could cost hours of inflating.
    struct Span
    {
        std::uint64_t from, to;
        const Entry *entry;
    };
    auto plus = [](std::uint64_t a, std::uint64_t b) {
        return fits(a, b, UINT64_MAX) ? a + b : UINT64_MAX;
    };
    std::vector<Span> spans;
    spans.reserve(read.size());
    for (const Entry &e : read) {
        // One whose header is damaged fails when it is read; it takes at least a header's room.
        const std::uint64_t start =
            dataStart(e).value_or(plus(e.localHeaderOffset, localHeaderSize));
        spans.push_back({e.localHeaderOffset, plus(start, e.compressedSize), &e});
    }
    std::stable_sort(spans.begin(), spans.end(),
                     [](const Span &a, const Span &b) { return a.from < b.from; });
    for (std::size_t i = 1; i < spans.size(); ++i)
        if (spans[i].from < spans[i - 1].to)
            throw ReceiverError("zip 条目的数据重叠(文件损坏?):" + spans[i - 1].entry->name +
                                (spans[i].entry->name == spans[i - 1].entry->name
                                     ? std::string()
                                     : " 与 " + spans[i].entry->name));
}

void ZipArchive::stream(const Entry &entry, std::size_t chunk, const Body &body) const
{
    chunk = std::max<std::size_t>(chunk, 1);
    const std::optional<std::uint64_t> start = dataStart(entry);
    if (!start)
        throw ReceiverError("zip 条目头损坏:" + entry.name);
    std::uint64_t at = *start;
    std::uint64_t remaining = entry.compressedSize;
    // What was handed on so far, to compare with the directory once the entry is complete.
    std::uint32_t crc = 0;
    std::uint64_t produced = 0;
    auto wrongSize = [&] { return ReceiverError("zip 条目大小不符(文件损坏?):" + entry.name); };
    auto give = [&](const unsigned char *bytes, std::size_t length) {
        // Bytes past the recorded size are never handed on: callers measure and bound by it.
        if (length > entry.size - produced)
            throw wrongSize();
        crc = updateCrc32(crc, bytes, length);
        produced += length;
        return body(std::string_view(reinterpret_cast<const char *>(bytes), length));
    };
    auto checkWhole = [&] {
        if (produced != entry.size)
            throw wrongSize();
        if (crc != entry.crc32)
            throw ReceiverError("zip 条目校验和不符(文件损坏?):" + entry.name);
    };
    auto readSome = [&](unsigned char *into) {
        const std::size_t want =
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk));
        const std::size_t got = at >= m_fileSize ? 0 : readAt(at, into, want);
        if (got == 0)
            throw ReceiverError("zip 数据提前结束:" + entry.name);
        at += got;
        remaining -= got;
        return got;
    };

    if (entry.method == 0) {
        std::vector<unsigned char> buffer(
            static_cast<std::size_t>(std::min<std::uint64_t>(remaining, chunk)));
        while (remaining > 0) {
            const std::size_t got = readSome(buffer.data());
            if (!give(buffer.data(), got))
                return;
        }
        checkWhole();
        return;
    }
    if (entry.method != 8)
        throw ReceiverError("不支持的压缩方式 " + std::to_string(entry.method) + ":" + entry.name);

    RawInflater inflater;
    std::vector<unsigned char> input(static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(remaining, 1), chunk)));
    // No piece is larger than the recorded size: a small file needs no whole chunk.
    std::vector<unsigned char> output(static_cast<std::size_t>(
        std::min<std::uint64_t>(std::max<std::uint64_t>(entry.size, 1), chunk)));
    const unsigned char *pending = input.data();
    std::size_t pendingLength = 0;
    for (;;) {
        if (pendingLength == 0 && remaining > 0) {
            pendingLength = readSome(input.data());
            pending = input.data();
        }
        unsigned char *out = output.data();
        std::size_t room = output.size();
        const RawInflater::Result result =
            inflater.process(pending, pendingLength, out, room, remaining == 0);
        if (result == RawInflater::Result::error)
            throw ReceiverError("解压失败(文件损坏?):" + entry.name);
        const std::size_t made = output.size() - room;
        if (made > 0 && !give(output.data(), made))
            return;
        if (result == RawInflater::Result::end) {
            checkWhole();
            return;
        }
        if (remaining == 0 && pendingLength == 0 && made == 0)
            throw ReceiverError("zip 数据不完整:" + entry.name);
    }
}

std::string ZipArchive::data(const Entry &entry, std::uint64_t maxBytes) const
{
    if (entry.size > maxBytes)
        throw ReceiverError("zip 条目过大:" + entry.name + "(超过 " + std::to_string(maxBytes) +
                            " 字节)");
    // The stream hands on no more than the recorded size, checked against the cap above.
    std::string out;
    out.reserve(static_cast<std::size_t>(entry.size));
    stream(entry, chunkSize, [&](std::string_view piece) {
        out.append(piece);
        return true;
    });
    return out;
}

} // namespace cindervale
