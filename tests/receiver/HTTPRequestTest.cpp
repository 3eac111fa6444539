/*
 * Tests HTTPHead::parse, which takes the bytes received so far and reports the head as incomplete,
 * bad (with an HTTP status and message) or complete (with method, path, headers, body start and
 * body length). refusals() lists malformed heads that the refusal test checks one by one and that
 * the piecewise test also replays. parseInPieces feeds longer and longer prefixes, passing where
 * the previous search stopped. The tests then check that this incremental parse ends at the same
 * point, with the same outcome, as a fresh parse of that prefix.
 */
#include "receiver/HTTPRequest.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

using namespace cindervale;
using Kind = HTTPHead::Outcome::Kind;

namespace
{

// A head the parser must refuse: a label for SCOPED_TRACE, the raw bytes, and the status and
// message expected back.
struct BadCase
{
    const char *what;
    std::string data;
    int status;
    std::string message;
};

// Appends the CRLF that ends the last line plus the blank line's CRLF, so the given lines form a
// whole head.
std::string head(const std::string &lines)
{
    return lines + "\r\n\r\n";
}

// The head limit is 16384 bytes before the closing CRLF CRLF: "GET / HTTP/1.1\r\nX: " is 19 bytes,
// so 19 + (16385 - 19) = 16385 is one past. A body length of 268435457 is refused while 268435456
// is accepted in BodyLengthRules.
std::vector<BadCase> refusals()
{
    return {
        {"no terminator beyond the limit", std::string(16385, 'a'), 431, "请求头过大"},
        {"head over the limit", "GET / HTTP/1.1\r\nX: " + std::string(16384, 'a') + "\r\n\r\n", 431,
         "请求头过大"},
        {"head one byte over the limit",
         "GET / HTTP/1.1\r\nX: " + std::string(16385 - 19, 'a') + "\r\n\r\n", 431, "请求头过大"},
        {"head not UTF-8", head("GET /\xff HTTP/1.1"), 400, "请求头不是 UTF-8"},
        {"surrogate in UTF-8", head("GET /\xed\xa0\x80 HTTP/1.1"), 400, "请求头不是 UTF-8"},
        {"two parts", head("GET /ping"), 400, "请求行格式不对"},
        {"four parts", head("GET /a b HTTP/1.1"), 400, "请求行格式不对"},
        {"no HTTP version", head("GET /ping HTTQ/1.1"), 400, "请求行格式不对"},
        {"tab is no separator", head("GET\t/ping HTTP/1.1"), 400, "请求行格式不对"},
        {"empty request line", head("\r\nGET / HTTP/1.1"), 400, "请求行格式不对"},
        {"header without colon", head("GET / HTTP/1.1\r\nHost example"), 400, "请求头格式不对"},
        {"empty header name", head("GET / HTTP/1.1\r\n \t: x"), 400, "空的头名"},
        {"chunked", head("POST / HTTP/1.1\r\nContent-Length: 3\r\nTransfer-Encoding: chunked"), 501,
         "不支持 Transfer-Encoding: chunked"},
        {"length with letters", head("POST / HTTP/1.1\r\nContent-Length: 12abc"), 400,
         "Content-Length 不是数字"},
        {"negative length", head("POST / HTTP/1.1\r\nContent-Length: -1"), 400,
         "Content-Length 不是数字"},
        {"empty length", head("POST / HTTP/1.1\r\nContent-Length:"), 400,
         "Content-Length 不是数字"},
        {"two signs", head("POST / HTTP/1.1\r\nContent-Length: +-1"), 400,
         "Content-Length 不是数字"},
        {"length beyond 64 bits", head("POST / HTTP/1.1\r\nContent-Length: 99999999999999999999"),
         400, "Content-Length 不是数字"},
        {"length over the body limit", head("POST / HTTP/1.1\r\nContent-Length: 268435457"), 413,
         "body 268435457 字节超限"},
        {"signed length over the limit", head("POST / HTTP/1.1\r\nContent-Length: +300000000"), 413,
         "body 300000000 字节超限"},
        {"POST without length", head("POST /ingest HTTP/1.1\r\nHost: x"), 411,
         "POST 必须带 Content-Length"},
        {"PUT without length", head("put /x HTTP/1.1"), 411, "POST 必须带 Content-Length"},
    };
}

// What the listener gets when the data comes in pieces ending at `ends`, each parse resuming
// where the one before found nothing: the first outcome that is not incomplete, and the length
// of the data it was given.
std::pair<HTTPHead::Outcome, size_t> parseInPieces(std::string_view data,
                                                   const std::vector<size_t> &ends)
{
    // Starts at 0 so the first piece is searched from its beginning; afterwards it carries the
    // previous piece's end as the resume point.
    size_t searched = 0;
    for (size_t end : ends) {
        auto out = HTTPHead::parse(data.substr(0, end), searched);
        // Stops at the first outcome that is not incomplete, or at the last piece, so the returned
        // length is where the head ended or the whole data.
        if (out.kind != Kind::incomplete || end == data.size())
            return {std::move(out), end};
        searched = end;
    }
    // Reached only if ends never reaches data.size(); both cut lists built below always end there.
    return {HTTPHead::Outcome::incomplete(), 0};
}

} // namespace

TEST(HTTPHead, RefusalsCarryStatusAndMessage)
{
    for (const auto &c : refusals()) {
        SCOPED_TRACE(c.what);
        auto out = HTTPHead::parse(c.data);
        ASSERT_EQ(out.kind, Kind::bad);
        EXPECT_EQ(out.status, c.status);
        EXPECT_EQ(out.message, c.message);
    }
}

TEST(HTTPHead, IncompleteUntilTheBlankLineUpToTheLimit)
{
    EXPECT_EQ(HTTPHead::parse("").kind, Kind::incomplete);
    EXPECT_EQ(HTTPHead::parse("GET /ping HTTP/1.1\r\n").kind, Kind::incomplete);
    EXPECT_EQ(HTTPHead::parse(std::string(16384, 'a')).kind, Kind::incomplete);
    // a head of exactly the limit is accepted
    std::string exact = "GET / HTTP/1.1\r\nX: ";
    // 19 bytes of start line plus 16365 'a' makes exactly 16384 bytes, the largest head accepted.
    exact += std::string(16384 - exact.size(), 'a');
    EXPECT_EQ(HTTPHead::parse(exact + "\r\n\r\n").kind, Kind::complete);
    // later rules do not run before the head is whole: a bad request line is still incomplete
    EXPECT_EQ(HTTPHead::parse("nonsense\r\n").kind, Kind::incomplete);
}

TEST(HTTPHead, MinimalGet)
{
    auto out = HTTPHead::parse("GET /ping HTTP/1.1\r\n\r\n");
    ASSERT_EQ(out.kind, Kind::complete);
    EXPECT_EQ(out.parsed.method, "GET");
    EXPECT_EQ(out.parsed.path, "/ping");
    EXPECT_TRUE(out.parsed.headers.empty());
    // "GET /ping HTTP/1.1" is 18 bytes, and the CRLF CRLF after it brings the body start to 22.
    EXPECT_EQ(out.parsed.bodyStart, 22u);
    EXPECT_EQ(out.parsed.bodyLength, 0u);
}

TEST(HTTPHead, MethodPathAndHeaders)
{
    // Shows runs of spaces between the three parts are allowed, the method is uppercased, and
    // header names are lowercased with the later duplicate winning. Values are trimmed of tabs,
    // spaces, U+3000 and U+00A0, while a colon inside a value is kept. "+5" is a valid length, and
    // an empty Transfer-Encoding is not refused.
    auto out = HTTPHead::parse("get   /a%20b?x=1   HTTP/1.0\r\n"
                               "Host: one\r\n"
                               "HOST:\ttwo \r\n"
                               "X-Thing : a:b\r\n"
                               "X-Wide:\u3000v\u00a0\r\n"
                               "Transfer-Encoding:\r\n"
                               "Content-Length: +5\r\n"
                               "\r\nhello extra");
    ASSERT_EQ(out.kind, Kind::complete);
    const auto &p = out.parsed;
    EXPECT_EQ(p.method, "GET");
    EXPECT_EQ(p.path, "/a%20b?x=1");
    EXPECT_EQ(p.headers.at("host"), "two");
    EXPECT_EQ(p.headers.at("x-thing"), "a:b");
    EXPECT_EQ(p.headers.at("x-wide"), "v");
    EXPECT_EQ(p.headers.at("transfer-encoding"), "");
    EXPECT_EQ(p.bodyLength, 5u);
    // The body start is the head's full length including the blank line, so "hello extra" is left
    // to the body.
    EXPECT_EQ(p.bodyStart, std::string_view("get   /a%20b?x=1   HTTP/1.0\r\n"
                                            "Host: one\r\n"
                                            "HOST:\ttwo \r\n"
                                            "X-Thing : a:b\r\n"
                                            "X-Wide:\u3000v\u00a0\r\n"
                                            "Transfer-Encoding:\r\n"
                                            "Content-Length: +5\r\n"
                                            "\r\n")
                               .size());
}

TEST(HTTPHead, BodyLengthRules)
{
    struct Case
    {
        std::string head;
        size_t length;
    };
    // DELETE without a length gets 0, unlike POST and PUT in refusals(); "-0" counts as zero;
    // 268435456 is the largest length accepted.
    const std::vector<Case> cases = {
        {"DELETE /x HTTP/1.1", 0},
        {"GET /x HTTP/1.1\r\nContent-Length: 7", 7},
        {"POST /x HTTP/1.1\r\nContent-Length: 268435456", 268435456},
        {"POST /x HTTP/1.1\r\nContent-Length: -0", 0},
        {"POST /x HTTP/1.1\r\ncontent-length: 0", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.head);
        auto out = HTTPHead::parse(head(c.head));
        ASSERT_EQ(out.kind, Kind::complete);
        EXPECT_EQ(out.parsed.bodyLength, c.length);
    }
}

TEST(HTTPHead, LoneLineFeedStaysInsideItsLine)
{
    // Only CRLF ends a line, so the lone LF and the text after it stay in header a's value.
    auto out = HTTPHead::parse(head("GET / HTTP/1.1\r\nA: 1\nB: 2"));
    ASSERT_EQ(out.kind, Kind::complete);
    EXPECT_EQ(out.parsed.headers.at("a"), "1\nB: 2");
}

// A head that comes a byte at a time or in any pieces ends where the parse of the data so far,
// from the start, would first end, with the same outcome: cuts inside the blank line included.
TEST(HTTPHead, HeadsInPiecesEndWhereAndAsWholeOnes)
{
    // The second and third heads hold lone CRs, so a cut between CR and LF must not end the head
    // early. The fourth is nothing but CRs past the limit, and the last is an empty request line.
    std::vector<std::string> heads = {
        "GET /ping HTTP/1.1\r\n\r\nbody",
        "POST /x HTTP/1.1\r\nA: 1\nB: 2\r\n\r\r\n\r\nContent-Length: 3\r\n\r\n",
        "GET / HTTP/1.1\r\nX: " + std::string(16384 - 19, '\r') + "\r\n\r\n",
        std::string(20000, '\r'),
        "\r\n\r\n",
    };
    for (const auto &c : refusals())
        heads.push_back(c.data);
    // A fixed seed keeps the random cuts the same on every run.
    std::mt19937 random(67);
    for (const std::string &data : heads) {
        std::vector<std::vector<size_t>> cuts(2);
        // cuts[0] grows one byte at a time; cuts[1] grows by 1 to 7 bytes, clamped so it always
        // ends at data.size().
        for (size_t end = 1; end <= data.size(); ++end)
            cuts[0].push_back(end);
        for (size_t end = 0; end < data.size();)
            cuts[1].push_back(end = std::min(data.size(), end + 1 + random() % 7));
        for (const auto &ends : cuts) {
            SCOPED_TRACE(data.substr(0, 40));
            const auto [out, length] = parseInPieces(data, ends);
            const auto at = std::find(ends.begin(), ends.end(), length);
            // The prefix one piece shorter must itself parse as incomplete, proving the
            // incremental parse did not miss an earlier end.
            if (at != ends.begin()) {
                EXPECT_EQ(HTTPHead::parse(data.substr(0, *(at - 1))).kind, Kind::incomplete);
            }
            // A fresh parse of the same prefix from the start is the reference the resumed parse
            // must match field by field.
            const auto whole = HTTPHead::parse(data.substr(0, length));
            ASSERT_EQ(out.kind, whole.kind);
            EXPECT_EQ(out.status, whole.status);
            EXPECT_EQ(out.message, whole.message);
            EXPECT_EQ(out.parsed.method, whole.parsed.method);
            EXPECT_EQ(out.parsed.path, whole.parsed.path);
            EXPECT_EQ(out.parsed.headers, whole.parsed.headers);
            EXPECT_EQ(out.parsed.bodyStart, whole.parsed.bodyStart);
            EXPECT_EQ(out.parsed.bodyLength, whole.parsed.bodyLength);
        }
    }
}
