/*
 * Checks the QR encoder from three sides: a PNG that an external reader must decode back to the
 * exact invite link, a text picture of full-block characters, and the module grid under both.
 * modules gives the grid with a one-module light border. ascii draws each module two characters
 * wide inside a chosen margin, and pngData scales each module to a square of pixels. Input too
 * long for a QR code makes each of them return nullopt.
 */
#include "wire/QRCode.h"

#include "Subprocess.h"
#include "TempDir.h"
#include "platform/Fs.h"
#include "wire/PairInvite.h"

#include <gtest/gtest.h>

using namespace cindervale;

namespace
{

PairInvite sampleInvite()
{
    PairInvite invite;
    invite.sid = "K7QM2D";
    invite.key = "3q2-7wABAgMEBQYHCAkKCwwNDg8QERITFBUWFxgZGhs";
    invite.host = "192.168.1.20";
    invite.port = 8787;
    invite.macName = "Lin 的 MacBook Pro";
    invite.intent = PairInvite::Intent::member;
    invite.pk = "h7nQ0Mvx3YbR5dS1oX9m2pL8kJ4cV6tW0zE3aB5nQ2s";
    return invite;
}

} // namespace

TEST(QRCode, PngDecodesBackToTheExactInviteLink)
{
    test::TempDir dir;
    const std::string link = sampleInvite().link();
    auto png = QRCode::pngData(link, 10);
    ASSERT_TRUE(png);
    fs::writeFileAtomic(dir / "pair.png", *png);
    // The reader prints the decoded text raw, followed by a newline, hence the expected link plus
    // newline.
    auto result = test::runProcess({CV_ZBARIMG, "--raw", "-q", (dir / "pair.png").string()});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.out, link + "\n");
}

namespace
{

// Splits on newlines and keeps an empty final piece after a trailing newline, so a stray newline
// shows up as an extra row.
std::vector<std::string> lines(const std::string &text)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        auto nl = text.find('\n', start);
        out.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos)
            return out;
        start = nl + 1;
    }
}

// Characters of a text made of spaces and U+2588 only; -1 for anything else.
int blockCells(const std::string &line)
{
    int count = 0;
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == ' ') {
            ++i;
        } else if (line.compare(i, 3, "\u2588") == 0) {
            i += 3;
        } else {
            return -1;
        }
        ++count;
    }
    return count;
}

// Reads four bytes at the given offset as an unsigned big-endian number, the byte order of PNG
// chunk fields.
std::uint32_t bigEndian(const std::string &bytes, std::size_t at)
{
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < 4; ++i)
        v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
    return v;
}

} // namespace

TEST(QRCode, AsciiPictureHasOneLinePerRowAndTheQuietZone)
{
    const std::string link = sampleInvite().link();
    auto grid = QRCode::modules(link);
    ASSERT_TRUE(grid);
    ASSERT_EQ(grid->width, grid->height);

    auto bare = QRCode::ascii(link, 0);
    ASSERT_TRUE(bare);
    auto rows = lines(*bare);
    ASSERT_EQ(rows.size(), static_cast<std::size_t>(grid->height));
    for (int y = 0; y < grid->height; ++y) {
        // Each module becomes two cells: two blocks for dark, two spaces for light.
        ASSERT_EQ(blockCells(rows[y]), 2 * grid->width);
        std::string expected;
        for (int x = 0; x < grid->width; ++x)
            expected += grid->at(x, y) ? "\u2588\u2588" : "  ";
        EXPECT_EQ(rows[y], expected);
    }

    auto framed = QRCode::ascii(link, 2);
    ASSERT_TRUE(framed);
    // The picture ends without a newline after its last row.
    EXPECT_NE(framed->back(), '\n');
    auto framedRows = lines(*framed);
    // A margin of 2 adds two blank rows above and below. Since modules are two characters wide, it
    // also adds four spaces on each side.
    ASSERT_EQ(framedRows.size(), static_cast<std::size_t>(grid->height + 4));
    const std::string blank(2 * (grid->width + 4), ' ');
    for (const auto &row : framedRows)
        EXPECT_EQ(blockCells(row), 2 * (grid->width + 4));
    EXPECT_EQ(framedRows[0], blank);
    EXPECT_EQ(framedRows[1], blank);
    EXPECT_EQ(framedRows[framedRows.size() - 2], blank);
    EXPECT_EQ(framedRows.back(), blank);
    // The rows in between are the bare rows with four spaces either side.
    EXPECT_EQ(framedRows[2], "    " + rows[0] + "    ");
}

TEST(QRCode, ModulesAreDeterministicWithALightBorder)
{
    auto a = QRCode::modules("hello");
    auto b = QRCode::modules("hello");
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->dark, b->dark);
    // Version 1 is 21 modules a side, and the light border adds one on each side, giving 23.
    EXPECT_EQ(a->width, 21 + 2); // version 1 and one light module either side
    for (int i = 0; i < a->width; ++i) {
        EXPECT_FALSE(a->at(i, 0));
        EXPECT_FALSE(a->at(0, i));
        EXPECT_FALSE(a->at(i, a->height - 1));
        EXPECT_FALSE(a->at(a->width - 1, i));
    }
    EXPECT_TRUE(a->at(1, 1)); // the corner of a finder pattern
    // 5000 bytes exceed what a QR code can hold, so both the grid and the picture come back empty.
    EXPECT_EQ(QRCode::modules(std::string(5000, 'x')), std::nullopt);
    EXPECT_EQ(QRCode::ascii(std::string(5000, 'x'), 2), std::nullopt);
}

TEST(QRCode, PngIsScaleTimesTheGrid)
{
    auto grid = QRCode::modules("hello");
    auto png = QRCode::pngData("hello", 10);
    ASSERT_TRUE(grid && png);
    // The PNG signature is 8 bytes, followed by the IHDR chunk's 4-byte length and 4-byte type.
    // Width and height then sit at offsets 16 and 20.
    ASSERT_GT(png->size(), 24u);
    EXPECT_EQ(png->substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(png->substr(12, 4), "IHDR");
    // At scale 10, the 23-module grid for hello gives 230 pixels each way.
    EXPECT_EQ(bigEndian(*png, 16), static_cast<std::uint32_t>(grid->width * 10));
    EXPECT_EQ(bigEndian(*png, 20), static_cast<std::uint32_t>(grid->height * 10));
    // A scale of zero or below gives nullopt.
    EXPECT_EQ(QRCode::pngData("hello", 0), std::nullopt);
    EXPECT_EQ(QRCode::pngData("hello", -1), std::nullopt);
    EXPECT_EQ(QRCode::pngData(std::string(5000, 'x'), 10), std::nullopt);
}
