#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace cindervale::test
{

// Builds zip archives in memory for tests, with the knobs the reader must cope with.
class ZipWriter
{
public:
    struct Options
    {
        std::uint16_t method = 8;   // 8 deflates; any other value stores the bytes as they are
        bool zip64 = false;         // sizes and offset through the zip64 extra block
        std::string localExtra;     // extra field of the local header only
        bool namelessLocal = false; // the local header names nothing
    };

    static Options method(std::uint16_t m)
    {
        Options o;
        o.method = m;
        return o;
    }
    static Options zip64Entry()
    {
        Options o;
        o.zip64 = true;
        return o;
    }
    static Options localExtra(std::uint16_t m, std::string extra)
    {
        Options o = method(m);
        o.localExtra = std::move(extra);
        return o;
    }

    // An empty file that costs the archive 30 bytes besides its directory record, however long
    // its name: the way an archive made to cost memory names millions of entries.
    static Options namelessEmpty()
    {
        Options o = method(0);
        o.namelessLocal = true;
        return o;
    }

    void add(const std::string &name, const std::string &data, Options options);
    void add(const std::string &name, const std::string &data) { add(name, data, Options{}); }
    // Lists `name` in the directory for the data of the earlier entry `of`, without a copy: the
    // way an archive made to cost time has the same data read again and again.
    void addAlias(const std::string &name, const std::string &of);
    // The same through a local header of its own, hidden at the end of the local name (or extra
    // field) of `of`, after as many bytes of filler as `of` has data: both entries read the same
    // bytes, while each one's data, if it began right after a 30-byte header, would lie apart.
    void addHiddenAlias(const std::string &name, const std::string &of, bool inExtra);
    // The whole archive; `zip64End` writes the zip64 end records as well.
    std::string bytes(const std::string &comment = {}, bool zip64End = false) const;
    void write(const std::filesystem::path &path, const std::string &comment = {},
               bool zip64End = false) const;

    // Raw DEFLATE of the bytes.
    static std::string deflate(const std::string &data);

    // Where the central directory lists `name` in an archive's bytes; npos when it does not.
    static std::size_t centralHeaderOf(const std::string &bytes, const std::string &name);
    // Makes the checksum the central directory gives for `name` wrong, so that the entry is read
    // to its end before it fails. Throws when the archive does not list it.
    static void breakChecksum(std::string &bytes, const std::string &name);

private:
    struct Item
    {
        std::string name;
        std::string stored; // as it lies in the archive
        std::uint64_t size = 0;
        std::uint32_t crc = 0;
        Options options;
        std::optional<std::size_t> aliasOf; // the item whose data this one names
        enum class Hidden
        {
            no,
            inLocalName,
            inLocalExtra
        } hidden = Hidden::no; // where an alias's own local header lies
    };
    std::vector<Item> m_items;
};

} // namespace cindervale::test
