/*
 * Builds zip archives in memory for tests, laying the bytes out by hand so that each header field
 * can be shaped as a test needs. add and its alias variants only record items: each item keeps its
 * data as it will be stored (deflated or raw), its uncompressed size and its CRC-32. bytes then
 * writes every local header with its data, then a central record per item, then the end records,
 * and write saves the result to disk. Aliases reuse an earlier item's data: their directory record
 * points at that item's header, or at a second header planted inside that item's name or extra
 * field. centralHeaderOf and breakChecksum work on finished bytes, to damage an archive after it
 * is built.
 */
#include "ZipWriter.h"

#include <fstream>
#include <map>
#include <stdexcept>
#include <zlib.h>

namespace cindervale::test
{

namespace
{

// Writes the low 16 bits of v, lowest byte first, which is how zip lays out every field; any
// higher bits are dropped.
void put16(std::string &out, std::uint64_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8 & 0xFF));
}

// Low half first, so 0x12345678 comes out as the bytes 78 56 34 12.
void put32(std::string &out, std::uint64_t v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16 & 0xFFFF);
}

void put64(std::string &out, std::uint64_t v)
{
    put32(out, v & 0xFFFFFFFF);
    put32(out, v >> 32);
}

} // namespace

// Tries each central-header signature in turn and compares the name that follows the 46-byte fixed
// part. The first match wins, so when two entries share a name, only the earlier listing is found.
std::size_t ZipWriter::centralHeaderOf(const std::string &bytes, const std::string &name)
{
    const std::string signature("PK\x01\x02", 4);
    for (std::size_t at = bytes.find(signature); at != std::string::npos;
         at = bytes.find(signature, at + 4))
        if (bytes.compare(at + 46, name.size(), name) == 0)
            return at;
    return std::string::npos;
}

void ZipWriter::breakChecksum(std::string &bytes, const std::string &name)
{
    // Only the directory's copy of the CRC changes; the local header keeps the true value.
    const std::size_t header = centralHeaderOf(bytes, name);
    if (header == std::string::npos)
        throw std::runtime_error("the archive does not list " + name);
    bytes[header + 16] = static_cast<char>(bytes[header + 16] ^ 0x01); // the CRC-32's low byte
}

std::string ZipWriter::deflate(const std::string &data)
{
    z_stream z{};
    // Window bits of -15 give bare DEFLATE with no zlib header or trailer, which is the form a zip
    // entry holds.
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // deflateBound is the most that this input can grow to, so a single Z_FINISH call has room to
    // finish; the 16 extra bytes add margin.
    std::string out(deflateBound(&z, data.size()) + 16, '\0');
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef *>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = ::deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END)
        throw std::runtime_error("deflate");
    // total_out trims the buffer down to the bytes actually written.
    out.resize(z.total_out);
    return out;
}

void ZipWriter::add(const std::string &name, const std::string &data, Options options)
{
    // The CRC and size are taken from the uncompressed data. Only method 8 changes the stored
    // bytes; any other method is written into the headers as given, while the data stays as it is.
    const auto crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
    m_items.push_back({name, options.method == 8 ? deflate(data) : data, data.size(), crc,
                       std::move(options), std::nullopt});
}

// Only an entry that is not itself an alias can be the source, so an alias never points at another
// alias. The copy keeps the source's stored data, CRC and options, and it is appended after the
// source, which bytes relies on.
void ZipWriter::addAlias(const std::string &name, const std::string &of)
{
    for (std::size_t i = 0; i < m_items.size(); ++i)
        if (m_items[i].name == of && !m_items[i].aliasOf) {
            Item alias = m_items[i];
            alias.name = name;
            alias.aliasOf = i;
            m_items.push_back(std::move(alias));
            return;
        }
    throw std::runtime_error("no entry " + of);
}

void ZipWriter::addHiddenAlias(const std::string &name, const std::string &of, bool inExtra)
{
    addAlias(name, of);
    // addAlias appended the new alias last, so back() is the item to mark.
    m_items.back().hidden = inExtra ? Item::Hidden::inLocalExtra : Item::Hidden::inLocalName;
}

std::string ZipWriter::bytes(const std::string &comment, bool zip64End) const
{
    std::string out, dir;
    std::vector<std::uint64_t> offsets;
    std::map<std::size_t, std::uint64_t> hiddenAt; // where the hidden aliases' headers lie
    // A local header with its name, for the data of `item`.
    auto localHeader = [](const Item &item, const std::string &name, std::size_t extraLength) {
        std::string header;
        put32(header, 0x04034b50);
        put16(header, 20);
        put16(header, 0x0800); // names in UTF-8
        put16(header, item.options.method);
        put32(header, 0); // time and date
        put32(header, item.crc);
        put32(header, item.stored.size());
        put32(header, item.size);
        put16(header, name.size());
        put16(header, extraLength);
        return header + name;
    };
    // Items are written in the order they were added. An alias writes no local data and only
    // chooses an offset: its source's offset (already recorded, because the source comes earlier)
    // or, if hidden, the spot found while its source was written. A second hidden alias of one
    // source gets no spot, so hiddenAt.at throws for it.
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const Item &item = m_items[i];
        std::uint64_t offset = out.size();
        if (item.aliasOf)
            offset = item.hidden != Item::Hidden::no ? hiddenAt.at(i) : offsets[*item.aliasOf];
        offsets.push_back(offset);
        if (!item.aliasOf) {
            std::string localName = item.options.namelessLocal ? "" : item.name;
            std::string localExtra = item.options.localExtra;
            for (std::size_t j = i + 1; j < m_items.size(); ++j) {
                const Item &alias = m_items[j];
                if (alias.aliasOf != i || alias.hidden == Item::Hidden::no)
                    continue;
                std::string &into =
                    alias.hidden == Item::Hidden::inLocalName ? localName : localExtra;
                // The filler is as long as the source's stored data. Example: a source at offset 0
                // named "a", with 5 stored bytes and no extra field, gets the local name "a" plus
                // five x's, so hiddenAt is 0 + 30 + 6 = 36, inside the name field.
                into += std::string(item.stored.size(), 'x');
                hiddenAt[j] =
                    offset + 30 + localName.size() + (&into == &localExtra ? localExtra.size() : 0);
                into += localHeader(item, alias.name, 0);
                break; // one per entry
            }
            // The source's own header is built only after any planted header has lengthened its
            // name or extra field, so its length fields cover them.
            out += localHeader(item, localName, localExtra.size()) + localExtra + item.stored;
        }

        std::string extra;
        // Zip64 extra block with tag 1 and 24 bytes of data: the uncompressed size, the stored
        // size and the offset, each in 64 bits. The directory fields below hold 0xFFFFFFFF so that
        // readers look here instead.
        if (item.options.zip64) {
            put16(extra, 1);
            put16(extra, 24);
            put64(extra, item.size);
            put64(extra, item.stored.size());
            put64(extra, offset);
        }
        const std::uint64_t big = 0xFFFFFFFF;
        put32(dir, 0x02014b50);
        put16(dir, 45);
        put16(dir, 45);
        put16(dir, 0x0800);
        put16(dir, item.options.method);
        put32(dir, 0);
        put32(dir, item.crc);
        put32(dir, item.options.zip64 ? big : item.stored.size());
        put32(dir, item.options.zip64 ? big : item.size);
        // The directory always gives item.name, even when the local header is left nameless or an
        // alias shares its data.
        put16(dir, item.name.size());
        put16(dir, extra.size());
        put16(dir, 0);
        put16(dir, 0);
        put16(dir, 0);
        put32(dir, 0);
        put32(dir, item.options.zip64 ? big : offset);
        dir += item.name + extra;
    }
    const std::uint64_t dirOffset = out.size();
    out += dir;
    // The record length of 44 counts the bytes after the length field itself. A locator follows
    // the record and points back at recordAt, and the classic end record then carries all-ones
    // counts, size and offset.
    if (zip64End) {
        const std::uint64_t recordAt = out.size();
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, 0);
        put32(out, 0);
        put64(out, m_items.size());
        put64(out, m_items.size());
        put64(out, dir.size());
        put64(out, dirOffset);
        put32(out, 0x07064b50);
        put32(out, 0);
        put64(out, recordAt);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Without zip64End the counts are 16-bit fields, so put16 keeps only the low bits of any count
    // above 65535.
    put16(out, zip64End ? 0xFFFF : m_items.size());
    put16(out, zip64End ? 0xFFFF : m_items.size());
    put32(out, zip64End ? 0xFFFFFFFF : dir.size());
    put32(out, zip64End ? 0xFFFFFFFF : dirOffset);
    put16(out, comment.size());
    out += comment;
    return out;
}

void ZipWriter::write(const std::filesystem::path &path, const std::string &comment,
                      bool zip64End) const
{
    // Any existing file is truncated. The stream is checked once, after the write, so a failed
    // open is reported there as well.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    const std::string data = bytes(comment, zip64End);
    file.write(data.data(), static_cast<std::streamsize>(data.size()));
    if (!file)
        throw std::runtime_error("cannot write " + path.string());
}

} // namespace cindervale::test
