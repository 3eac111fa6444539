#pragma once

#include "platform/UniqueFd.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// Reads the zip archive that the Health app exports: single disk, entries stored or deflated,
// zip64 included. The central directory is read once, a window at a time, keeping only the entries
// the caller asks for; entries are then streamed in chunks. An entry is checked against the
// directory's CRC-32 and uncompressed size, so a damaged archive fails rather than handing on
// altered bytes; the caller refuses entries it reads whose bytes overlap. No data descriptor is
// read (the central directory rules), flags and comments are ignored. Reads are positioned (pread),
// so one archive may be read from several threads. Only regular files open: a pipe or a device
// never ends or never starts.
class ZipArchive
{
public:
    struct Entry
    {
        std::string name; // "/" between folders; UTF-8, else each byte as ISO Latin-1
        std::uint16_t method = 0;
        std::uint64_t compressedSize = 0;
        std::uint64_t size = 0; // after inflating; checked once the entry is read to its end
        std::uint32_t crc32 = 0;
        std::uint64_t localHeaderOffset = 0;
    };

    // Every caller streams in pieces of this size.
    static constexpr std::size_t chunkSize = 1 << 20;
    // A central directory larger than this is refused: no export comes near it.
    static constexpr std::uint64_t maxDirectoryBytes = 256ull << 20;
    // What the kept entries may hold, names included. A real export keeps a few thousand entries
    // of some 150 bytes each; a directory of millions costs no more than this.
    static constexpr std::size_t maxKeptBytes = 16u << 20;

    // Whether an entry, by its name, is one the caller reads; the others are only walked over.
    using Keep = std::function<bool(std::string_view name)>;

    // Opens the file and reads the central directory, keeping the entries `keep` takes (every
    // entry without it) as long as they fit in maxKeptBytes; throws ReceiverError.
    explicit ZipArchive(std::string path, const Keep &keep = {});

    const std::string &path() const { return m_path; }
    const std::vector<Entry> &entries() const { return m_entries; }
    std::uint64_t fileSize() const { return m_fileSize; }
    // Entries `keep` took that did not fit in maxKeptBytes, and so are missing from entries().
    std::uint64_t entriesPassedOver() const { return m_passedOver; }

    // Gets each piece of the entry's bytes (at most `chunk` long, valid during the call only);
    // returning false stops early without an error. Errors of `body` pass through unchanged. An
    // entry fails as soon as its bytes run past the directory's size, before they are handed on,
    // and one streamed to its end whose bytes differ from the directory's CRC-32 or size fails
    // after its last piece: a caller keeps nothing of it until stream returns.
    using Body = std::function<bool(std::string_view piece)>;
    void stream(const Entry &entry, std::size_t chunk, const Body &body) const;

    // The whole entry; throws "zip 条目过大:" + name when it would pass `maxBytes`.
    std::string data(const Entry &entry, std::uint64_t maxBytes) const;

    // Throws, naming them, when two of the entries share bytes of the file, each spanning its
    // local header and its data as stream() reads them. Entries that are never read may overlap:
    // they cost nothing.
    void refuseOverlaps(const std::vector<Entry> &read) const;

private:
    void readDirectory(const Keep &keep);
    // Where the entry's data begins, after its local header's own name and extra field; none
    // when the local header is damaged.
    std::optional<std::uint64_t> dataStart(const Entry &entry) const;
    // Up to `length` bytes at `offset`; fewer only at the end of the file.
    std::size_t readAt(std::uint64_t offset, void *into, std::size_t length) const;

    std::string m_path;
    std::vector<Entry> m_entries;
    std::uint64_t m_fileSize = 0;
    std::uint64_t m_passedOver = 0;
    UniqueFd m_fd;
};

} // namespace cindervale
