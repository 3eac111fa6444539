/*
 * Checks that LineBuffer hands out the same complete lines, and keeps the same unfinished tail,
 * however a byte stream is cut into pieces. take() drives the buffer as a reader would: append a
 * piece, then call next() until it has no line left.
 */
#include "control/LineBuffer.h"

#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace cindervale;

namespace
{

struct Taken
{
    std::vector<std::string> lines;
    // Bytes still held after the last piece because no newline has ended them.
    std::size_t pending = 0;
};

// The lines taken after each piece, the pieces ending at `ends`.
Taken take(std::string_view stream, const std::vector<std::size_t> &ends)
{
    LineBuffer buffer;
    Taken out;
    std::size_t from = 0;
    for (std::size_t end : ends) {
        buffer.append(stream.substr(from, end - from));
        from = end;
        // Drains after every append, since one piece may complete several lines.
        while (auto line = buffer.next())
            out.lines.emplace_back(*line);
    }
    out.pending = buffer.pending();
    return out;
}

} // namespace

// However the stream is cut, the same lines come out and the same unfinished rest waits.
TEST(LineBuffer, EveryCutGivesTheLinesOfTheWhole)
{
    // Only '\n' ends a line, so "\r\n" leaves the '\r' on the line, and the 3000-byte line checks
    // that long lines are not cut.
    const std::string stream = "first\n\n\r\nwith return\r\n" + std::string(3000, 'x') +
                               "\n\nlast\n" + std::string(70, 'y');
    const Taken whole = take(stream, {stream.size()});
    ASSERT_EQ(whole.lines.size(), 7u);
    EXPECT_EQ(whole.lines[2], "\r");
    EXPECT_EQ(whole.lines[3], "with return\r");
    EXPECT_EQ(whole.lines[4].size(), 3000u);
    // The 70 trailing 'y' bytes have no newline and stay pending.
    EXPECT_EQ(whole.pending, 70u);

    std::vector<std::vector<std::size_t>> cuts;
    std::vector<std::size_t> bytes;
    // A cutting where every piece is one byte long.
    for (std::size_t end = 1; end <= stream.size(); ++end)
        bytes.push_back(end);
    cuts.push_back(bytes);
    // Every split into two pieces, including an empty first piece at position 0.
    for (std::size_t at = 0; at <= stream.size(); ++at)
        cuts.push_back({at, stream.size()});
    // The fixed seed makes the 50 random cuttings, with pieces of 1 to 600 bytes, the same on
    // every run.
    std::mt19937 random(67);
    for (int i = 0; i < 50; ++i) {
        std::vector<std::size_t> ends;
        for (std::size_t end = 0; end < stream.size();)
            ends.push_back(end = std::min(stream.size(), end + 1 + random() % 600));
        cuts.push_back(ends);
    }
    for (const auto &ends : cuts) {
        const Taken pieces = take(stream, ends);
        ASSERT_EQ(pieces.lines, whole.lines) << ends.size() << " pieces, the first " << ends[0];
        ASSERT_EQ(pieces.pending, whole.pending);
    }
}
