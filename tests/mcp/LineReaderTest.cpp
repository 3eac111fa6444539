#include "mcp/LineReader.h"

#include "platform/Fs.h"
#include "platform/UniqueFd.h"

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace cindervale
{
namespace
{

// Everything the reader makes of `input`, fed through a pipe in pieces of `piece` bytes.
std::vector<std::string> readAll(const std::string &input, std::size_t limit, std::size_t piece = 7)
{
    int ends[2];
    if (::pipe(ends) != 0)
        return {};
    UniqueFd readEnd(ends[0]);
    std::thread writer([input, piece, fd = ends[1]] {
        for (std::size_t at = 0; at < input.size(); at += piece)
            fs::writeAll(fd, std::string_view(input).substr(at, piece));
        ::close(fd);
    });
    LineReader reader(readEnd.get(), limit);
    std::vector<std::string> out;
    std::string line;
    for (LineReader::Result got; (got = reader.next(line)) != LineReader::Result::end;)
        out.push_back(got == LineReader::Result::line ? line : "<too long>");
    writer.join();
    return out;
}

TEST(LineReader, LinesUpToTheLimitAreKeptLongerOnesDropped)
{
    EXPECT_EQ(readAll("a\n\nbc\nlast", 10), (std::vector<std::string>{"a", "", "bc", "last"}));
    EXPECT_EQ(readAll("0123456789\n01234567890\nok\n", 10),
              (std::vector<std::string>{"0123456789", "<too long>", "ok"}));
    // a long line arriving in one piece, across many, and as the last line
    EXPECT_EQ(readAll("x\n" + std::string(50, 'y') + "\nz\n", 10, 100),
              (std::vector<std::string>{"x", "<too long>", "z"}));
    EXPECT_EQ(readAll(std::string(1000, 'y') + "\nz\n" + std::string(30, 'w'), 10, 3),
              (std::vector<std::string>{"<too long>", "z", "<too long>"}));
    EXPECT_TRUE(readAll("", 10).empty());
}

} // namespace
} // namespace cindervale
