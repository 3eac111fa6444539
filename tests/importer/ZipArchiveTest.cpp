// The zip reader against archives built here, byte for byte, including damaged ones.
#include "importer/ZipArchive.h"

#include "ErrorMessage.h"
#include "TempDir.h"
#include "ZipWriter.h"
#include "platform/Fs.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// Streams an entry in pieces of at most `chunk` bytes and joins them. Returning true from the body
// asks for more, and `calls`, when given, counts the pieces.
std::string readAll(const ZipArchive &zip, const ZipArchive::Entry &entry, std::size_t chunk,
                    int *calls = nullptr)
{
    std::string out;
    zip.stream(entry, chunk, [&](std::string_view piece) {
        EXPECT_LE(piece.size(), chunk);
        if (calls)
            ++*calls;
        out.append(piece);
        return true;
    });
    return out;
}

// Builds n bytes of repeated XML-like lines whose values cycle through i * 7919 % 1000. The text
// is the same on every run and not constant, and the last line is cut to make exactly n bytes.
std::string sample(std::size_t n)
{
    std::string s;
    for (std::size_t i = 0; s.size() < n; ++i)
        s += "<Record value=\"" + std::to_string(i * 7919 % 1000) + "\"/>\n";
    s.resize(n);
    return s;
}

// Overwrites 4 little-endian bytes.
void patch32(std::string &bytes, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
}

// The offset of the first central directory header, found by its zip signature. The patches below
// add standard field offsets to it: 10 method, 16 CRC, 20 compressed size, 24 uncompressed size
// and 42 local header offset.
std::size_t centralHeader(const std::string &bytes)
{
    return bytes.find(std::string("PK\x01\x02", 4));
}

} // namespace

TEST(ZipArchive, StoredDeflatedAndZip64EntriesReadBackInChunks)
{
    TempDir dir;
    const std::string big = sample(300000);
    ZipWriter w;
    // method(0) stores the text as is. With no option an entry is deflated, which
    // entries()[1].method confirms as 8.
    w.add("stored.txt", big, ZipWriter::method(0));
    w.add("deflated.xml", big);
    w.add("wide/64.csv", big, ZipWriter::zip64Entry());
    w.add("local-extra.gpx", "points", ZipWriter::localExtra(0, std::string(40, 'x')));
    w.add("empty-stored", "", ZipWriter::method(0));
    w.add("empty-deflated", "");
    w.write(dir / "a.zip", "note", true);

    ZipArchive zip((dir / "a.zip").string());
    ASSERT_EQ(zip.entries().size(), 6u);
    EXPECT_EQ(zip.fileSize(), std::filesystem::file_size(dir / "a.zip"));
    EXPECT_EQ(zip.entries()[1].name, "deflated.xml");
    EXPECT_EQ(zip.entries()[1].method, 8);
    EXPECT_EQ(zip.entries()[2].size, big.size());
    // Each 300000-byte entry takes five 65536-byte pieces, so the joins between pieces are
    // exercised.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readAll(zip, zip.entries()[i], 65536), big) << zip.entries()[i].name;
    EXPECT_EQ(zip.data(zip.entries()[3], 100), "points");
    // Empty entries, stored or deflated, read back empty without calling the body at all.
    for (int i = 4; i < 6; ++i) {
        int calls = 0;
        EXPECT_EQ(readAll(zip, zip.entries()[i], 1024, &calls), "");
        EXPECT_EQ(calls, 0);
    }

    // The longest comment still leaves the end record within reach.
    w.write(dir / "c.zip", std::string(65535, 'c'));
    // 65535 is the largest comment a 16-bit length field allows, so the search for the end record
    // must reach back that far.
    EXPECT_EQ(ZipArchive((dir / "c.zip").string()).entries().size(), 6u);

    // A body that says stop ends the stream quietly after its first piece.
    int calls = 0;
    // The body returns false on its first call, since 1 > 5 is false, and that false is what stops
    // the stream.
    zip.stream(zip.entries()[1], 1000, [&](std::string_view) { return ++calls > 5; });
    EXPECT_EQ(calls, 1);
}

TEST(ZipArchive, NamesThatAreNotUtf8ReadAsLatin1)
{
    TempDir dir;
    ZipWriter w;
    // A lone 0xE9 byte is not valid UTF-8, so the name is read as Latin-1 and comes back in its
    // UTF-8 form C3 A9. The valid UTF-8 name below passes unchanged.
    w.add("caf\xE9.xml", "x", ZipWriter::method(0));
    w.add("导出.xml", "y", ZipWriter::method(0));
    w.write(dir / "n.zip");
    ZipArchive zip((dir / "n.zip").string());
    EXPECT_EQ(zip.entries()[0].name, "caf\xC3\xA9.xml");
    EXPECT_EQ(zip.entries()[1].name, "导出.xml");
}

TEST(ZipArchive, DamagedArchivesFailWithTheirMessages)
{
    TempDir dir;
    ZipWriter good;
    good.add("export.xml", sample(5000), ZipWriter::method(0));
    const std::string bytes = good.bytes();

    struct Case
    {
        const char *what;
        std::function<std::string()> make;
        std::string message; // when opening succeeds, the message of streaming the first entry
    };
    const std::vector<Case> cases = {
        {"empty file", [] { return std::string(); }, "不是 zip 文件(找不到目录结尾)"},
        {"comment too long",
         [&] {
             ZipWriter w;
             w.add("a", "b");
             // A 65536-byte comment puts the end record beyond the reach of the search.
             return w.bytes(std::string(65536, 'c'));
         },
         "不是 zip 文件(找不到目录结尾)"},
        {"cut before the end record", [&] { return bytes.substr(0, bytes.size() * 2 / 3); },
         "不是 zip 文件(找不到目录结尾)"},
        {"directory past the end",
         [&] {
             std::string b = bytes;
             // With no comment the end record is 22 bytes, so size - 6 is its central directory
             // offset field, now set far past the file.
             patch32(b, b.size() - 6, 0xFFFFFF00);
             return b;
         },
         "zip 目录越界(文件不完整?隔空投送可能没传完)"},
        {"data past the end",
         [&] {
             std::string b = bytes;
             // Both sizes now claim far more data than the file holds.
             patch32(b, centralHeader(b) + 20, 0x7FFFFFFF);
             patch32(b, centralHeader(b) + 24, 0x7FFFFFFF);
             return b;
         },
         "zip 数据提前结束:export.xml"},
        {"not deflate",
         [&] {
             ZipWriter w;
             w.add("export.xml", std::string(200, '\xFF'), ZipWriter::method(7));
             std::string b = w.bytes();
             // Method 7 makes the writer keep the 0xFF bytes as given. Patching the local method
             // field (offset 8) and the central one to 8 makes the reader try to inflate them.
             b[8] = 8;
             b[centralHeader(b) + 10] = 8;
             return b;
         },
         "解压失败(文件损坏?):export.xml"},
        {"unsupported method",
         [] {
             ZipWriter w;
             w.add("导出.xml", "data", ZipWriter::method(12));
             return w.bytes();
         },
         "不支持的压缩方式 12:导出.xml"},
        {"deflate without its end",
         [] {
             ZipWriter w;
             // Half of a real deflate stream, marked as deflate with an uncompressed size of
             // 100000, so the inflater runs out of input before the stream ends.
             const std::string full = ZipWriter::deflate(sample(100000));
             w.add("export.xml", full.substr(0, full.size() / 2), ZipWriter::method(7));
             std::string b = w.bytes();
             b[8] = 8;
             b[centralHeader(b) + 10] = 8;
             patch32(b, centralHeader(b) + 24, 100000);
             return b;
         },
         "zip 数据不完整:export.xml"},
        {"bad local header",
         [&] {
             std::string b = bytes;
             // Opening still succeeds from the directory; the failure comes when the local
             // header's signature is checked while streaming.
             b[0] = 'X';
             return b;
         },
         "zip 条目头损坏:export.xml"},
        {"wrong CRC over sound data",
         [&] {
             std::string b = bytes;
             // Only the directory's CRC changes. The stored data is intact, so only the checksum
             // comparison can fail.
             patch32(b, centralHeader(b) + 16, 0x12345678);
             return b;
         },
         "zip 条目校验和不符(文件损坏?):export.xml"},
        {"stored byte flipped",
         [&] {
             std::string b = bytes;
             // Skips the 30-byte local header and the 10-byte name, then goes 2500 bytes into the
             // stored data. Flipping one bit there leaves the sizes right, so only the CRC catches
             // it.
             b[30 + 10 + 2500] ^= 0x01;
             return b;
         },
         "zip 条目校验和不符(文件损坏?):export.xml"},
        {"size that lies high",
         [&] {
             ZipWriter w;
             w.add("export.xml", sample(5000));
             std::string b = w.bytes();
             // The entry claims 5001 bytes where 5000 inflate, so the stream ends one byte short
             // of the stated size.
             patch32(b, centralHeader(b) + 24, 5001);
             return b;
         },
         "zip 条目大小不符(文件损坏?):export.xml"},
        {"zip64 record missing",
         [&] {
             ZipWriter w;
             w.add("a", "b");
             // The true flag adds zip64 end records. Counting back 22 bytes of end record and 12
             // more reaches the locator's pointer to the zip64 record.
             std::string b = w.bytes({}, true);
             patch32(b, b.size() - 22 - 12, 0); // the locator points at offset 0
             return b;
         },
         "zip64 目录损坏"},
    };
    // Opening and streaming happen inside one messageOf call, so a failure at either step yields
    // the message that is compared.
    for (const Case &c : cases) {
        const auto path = dir / "bad.zip";
        fs::writeFileAtomic(path, c.make());
        const std::string message = messageOf([&] {
            ZipArchive zip(path.string());
            ASSERT_FALSE(zip.entries().empty());
            readAll(zip, zip.entries().front(), ZipArchive::chunkSize);
        });
        EXPECT_EQ(message, c.message) << c.what;
    }
    // A missing file fails at opening, and the message names its path.
    EXPECT_EQ(messageOf([&] { ZipArchive zip((dir / "missing.zip").string()); }),
              "打不开文件:" + (dir / "missing.zip").string());
    // A named pipe would block the open until some writer came.
    const auto fifo = dir / "pipe.zip";
    // Makes a named pipe at the path, which the reader must refuse as not a regular file instead
    // of opening it.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(messageOf([&] { ZipArchive zip(fifo.string()); }), "不是普通文件:" + fifo.string());
}

TEST(ZipArchive, FlippedDeflateBytesNeverPassUnnoticed)
{
    TempDir dir;
    const std::string xml = sample(400000);
    ZipWriter w;
    w.add("export.xml", xml);
    const std::string bytes = w.bytes();
    // The deflated data starts after the 30-byte local header and the 10-byte name, and runs up to
    // the first central header.
    const std::size_t data = 30 + std::string("export.xml").size();
    const std::size_t length = centralHeader(bytes) - data;
    int unnoticedByInflate = 0;
    for (std::size_t k = 1; k <= 40; ++k) {
        std::string b = bytes;
        // Forty flips spread evenly at k/41 of the data, each toggling one bit. Each must fail
        // with a message naming the entry.
        b[data + length * k / 41] ^= 0x10;
        fs::writeFileAtomic(dir / "flipped.zip", b);
        std::string read;
        const std::string message = messageOf([&] {
            ZipArchive zip((dir / "flipped.zip").string());
            read = readAll(zip, zip.entries().front(), ZipArchive::chunkSize);
        });
        SCOPED_TRACE(k);
        EXPECT_NE(message, "no failure");
        EXPECT_TRUE(message.ends_with(":export.xml")) << message;
        // Counts the flips the inflater accepted, which only the CRC or size check caught.
        if (message.starts_with("zip 条目校验和不符") || message.starts_with("zip 条目大小不符"))
            ++unnoticedByInflate;
    }
    // Some flips inflate without complaint: only the checksum or the size tells.
    EXPECT_GT(unnoticedByInflate, 0);
}

TEST(ZipArchive, CraftedSizesAreBoundedBeforeAnyAllocation)
{
    TempDir dir;
    ZipWriter w;
    w.add("electrocardiograms/ecg.csv", sample(3000), ZipWriter::zip64Entry());
    std::string b = w.bytes();
    // The zip64 block claims an uncompressed size of 2^63.
    const std::size_t block = b.find(std::string("\x01\x00\x18\x00", 4), centralHeader(b));
    ASSERT_NE(block, std::string::npos);
    b[block + 4 + 7] = '\x7F';
    fs::writeFileAtomic(dir / "big.zip", b);
    ZipArchive zip((dir / "big.zip").string());
    EXPECT_EQ(zip.entries()[0].size, 0x7F00000000000BB8ull);
    // A cap of 1 << 20 is refused from the stated size alone, and the message names the cap.
    EXPECT_EQ(messageOf([&] { zip.data(zip.entries()[0], 1 << 20); }),
              "zip 条目过大:electrocardiograms/ecg.csv(超过 1048576 字节)");

    // A size that lies low: the bytes fail as soon as they pass it, before any is handed on.
    ZipWriter small;
    small.add("x.gpx", sample(5000));
    std::string s = small.bytes();
    // The uncompressed size now says 10 while 5000 bytes inflate. Both caps, one below the true
    // size and one equal to it, fail in the same way.
    patch32(s, centralHeader(s) + 24, 10);
    fs::writeFileAtomic(dir / "low.zip", s);
    ZipArchive low((dir / "low.zip").string());
    for (std::uint64_t cap : {1000, 5000})
        EXPECT_EQ(messageOf([&] { low.data(low.entries()[0], cap); }),
                  "zip 条目大小不符(文件损坏?):x.gpx");
    std::size_t handedOn = 0;
    EXPECT_EQ(messageOf([&] {
                  // With 4-byte pieces, at most the stated 10 bytes are handed on before the
                  // failure.
                  low.stream(low.entries()[0], 4, [&](std::string_view piece) {
                      handedOn += piece.size();
                      return true;
                  });
              }),
              "zip 条目大小不符(文件损坏?):x.gpx");
    EXPECT_LE(handedOn, 10u);

    // An entry count far beyond what the directory holds only bounds nothing.
    std::string counted = small.bytes();
    // Sets the end record's total entry count (offset 10 of the 22-byte record) to 0xFEFF. The
    // directory still holds one entry, and only that one is listed.
    counted[counted.size() - 12] = '\xFF';
    counted[counted.size() - 11] = '\xFE';
    fs::writeFileAtomic(dir / "count.zip", counted);
    EXPECT_EQ(ZipArchive((dir / "count.zip").string()).entries().size(), 1u);
}

TEST(ZipArchive, OnlyTheEntriesAskedForAreKeptAndNoMoreThanTheirBound)
{
    // Hundreds of empty files named in 60,000 bytes each: a directory of some 36 MB,
    // far more than one window, and past what the kept entries may hold.
    TempDir dir;
    ZipWriter w;
    w.add("routes/first.gpx", "");
    w.add("export.xml", sample(1000));
    const std::string longName(60000, 'r');
    const int listed = 300;
    // Each pair adds a .gpx name and a .json name. Only .gpx names pass the filter below, so
    // entriesPassedOver counts the .gpx entries dropped by the bound.
    for (int i = 0; i < listed; ++i) {
        w.add(longName + std::to_string(i) + ".gpx", "", ZipWriter::namelessEmpty());
        w.add(longName + std::to_string(i) + ".json", "", ZipWriter::namelessEmpty());
    }
    w.write(dir / "many.zip");

    const ZipArchive routes((dir / "many.zip").string(),
                            [](std::string_view name) { return name.ends_with(".gpx"); });
    const auto &kept = routes.entries();
    ASSERT_GT(kept.size(), 2u);
    EXPECT_GT(routes.entriesPassedOver(), 0u);
    EXPECT_EQ(kept.size() + routes.entriesPassedOver(), 1u + listed);
    std::size_t held = 0;
    // The kept entries are a prefix in directory order, so entry i past the first is the (i - 1)th
    // long .gpx name. Their summed size is what the bound limits.
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].name,
                  i == 0 ? "routes/first.gpx" : longName + std::to_string(i - 1) + ".gpx");
        held += sizeof(ZipArchive::Entry) + kept[i].name.size();
    }
    EXPECT_LE(held, ZipArchive::maxKeptBytes);
    // The last kept entry still reads, and an empty file reads as empty.
    EXPECT_EQ(routes.data(kept.back(), 10), "");

    // Without a choice every entry counts against the bound, in directory order.
    const ZipArchive all((dir / "many.zip").string());
    ASSERT_GT(all.entries().size(), 3u);
    EXPECT_EQ(all.entries()[1].name, "export.xml");
    EXPECT_EQ(all.data(all.entries()[1], 1000), sample(1000));
    // With no filter, all 2 + 2 * listed entries are either kept or passed over.
    EXPECT_EQ(all.entries().size() + all.entriesPassedOver(), 2u + 2 * listed);
}

TEST(ZipArchive, EntriesReadThatShareBytesAreRefusedNamingThem)
{
    // Read again under each name, a few kilobytes of directory could cost hours of inflating.
    TempDir dir;
    const std::string ecg = sample(2000);
    const std::string refused = "zip 条目的数据重叠(文件损坏?):ecg/a.csv 与 ecg/b.csv";

    ZipWriter copies;
    copies.add("ecg/a.csv", ecg);
    for (const char *name : {"ecg/b.csv", "ecg/c.csv", "notes/a.json"})
        copies.addAlias(name, "ecg/a.csv");
    ZipWriter twice;
    twice.add("ecg/a.csv", ecg);
    twice.addAlias("ecg/a.csv", "ecg/a.csv");
    ZipWriter inside; // a header inside the data of the entry before it
    inside.add("ecg/a.csv", ecg, ZipWriter::method(0));
    inside.add("ecg/b.csv", ecg, ZipWriter::method(0));
    std::string insideBytes = inside.bytes();
    // Offset 42 of b's central header is its local header offset. It now points 30 header bytes,
    // plus the 9-byte name, plus 500 bytes into a's stored data.
    patch32(insideBytes, ZipWriter::centralHeaderOf(insideBytes, "ecg/b.csv") + 42, 30 + 9 + 500);
    // The data read from where the local header's own name and extra field end: a header hidden
    // in those of another entry shares its data, though 30 bytes of header and the data after
    // them would lie apart.
    ZipWriter shiftedByName, shiftedByExtra;
    for (ZipWriter *w : {&shiftedByName, &shiftedByExtra}) {
        w->add("ecg/a.csv", ecg);
        w->add("ecg/c.csv", sample(3000));
        w->addHiddenAlias("ecg/b.csv", "ecg/a.csv", w == &shiftedByExtra);
    }
    ZipWriter apart;
    apart.add("ecg/a.csv", ecg);
    // The longer local extra field moves where b's data starts. The reader must measure from there
    // and report no overlap.
    apart.add("ecg/b.csv", ecg, ZipWriter::localExtra(8, std::string(300, 'x')));

    struct Case
    {
        const char *what;
        std::string bytes;
        std::vector<std::string> read; // the names of the entries the caller reads
        std::string refusal;           // empty: each reads back whole
    };
    for (const Case &c : {
             Case{"one entry's data under three more names",
                  copies.bytes(),
                  {"ecg/a.csv", "ecg/b.csv", "ecg/c.csv"},
                  refused},
             Case{"one name listed twice",
                  twice.bytes(),
                  {"ecg/a.csv"},
                  "zip 条目的数据重叠(文件损坏?):ecg/a.csv"},
             Case{"a header inside the data before it",
                  insideBytes,
                  {"ecg/a.csv", "ecg/b.csv"},
                  refused},
             Case{"a header hidden in the local name",
                  shiftedByName.bytes(),
                  {"ecg/a.csv", "ecg/b.csv", "ecg/c.csv"},
                  refused},
             Case{"a header hidden in the local extra field",
                  shiftedByExtra.bytes(),
                  {"ecg/a.csv", "ecg/b.csv", "ecg/c.csv"},
                  refused},
             Case{"entries apart, one with a longer local extra field",
                  apart.bytes(),
                  {"ecg/a.csv", "ecg/b.csv"},
                  ""},
             // The others are never read, and cost nothing.
             Case{"copies of which one is read", copies.bytes(), {"notes/a.json"}, ""},
             Case{"a hidden header that is not read",
                  shiftedByName.bytes(),
                  {"ecg/a.csv", "ecg/c.csv"},
                  ""},
         }) {
        SCOPED_TRACE(c.what);
        fs::writeFileAtomic(dir / "a.zip", c.bytes);
        const ZipArchive zip((dir / "a.zip").string());
        std::vector<ZipArchive::Entry> read;
        // Picks the entries named in the case, in directory order, the way a caller choosing what
        // to read would.
        for (const ZipArchive::Entry &e : zip.entries())
            if (std::find(c.read.begin(), c.read.end(), e.name) != c.read.end())
                read.push_back(e);
        // Only the entries passed in are compared, so copies that are never read are not refused.
        EXPECT_EQ(messageOf([&] { zip.refuseOverlaps(read); }),
                  c.refusal.empty() ? "no failure" : c.refusal);
        if (c.refusal.empty()) {
            // When nothing is refused, each entry must read back its own bytes: c.csv holds the
            // 3000-byte sample and the others hold the ECG text.
            for (const ZipArchive::Entry &e : read)
                EXPECT_EQ(zip.data(e, 1 << 20), e.name == "ecg/c.csv" ? sample(3000) : ecg);
        }
    }
    // What the hidden headers make of the archive: two names for the same bytes.
    fs::writeFileAtomic(dir / "shifted.zip", shiftedByName.bytes());
    const ZipArchive shifted((dir / "shifted.zip").string());
    ASSERT_EQ(shifted.entries().size(), 3u);
    EXPECT_EQ(shifted.entries()[2].name, "ecg/b.csv");
    // The hidden header's entry reads back a's bytes, which is why reading both entries is
    // refused.
    EXPECT_EQ(shifted.data(shifted.entries()[2], 1 << 20), ecg);
}
