// The export XML scanner: tags in document order however the chunks fall, entities, limits.
#include "importer/ExportXMLScanner.h"

#include "ErrorMessage.h"
#include "ExportXML.h"

#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <string_view>
#include <tuple>
#include <vector>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// Every callback as one line: "+name{k=v,...}" ("/" for self-closing) and "-name".
struct Log
{
    ExportXMLScanner scanner{"Record", "ExportDate"};
    std::string lines;

    Log()
    {
        scanner.onStart = [this](const ExportXMLScanner::Tag &tag) {
            lines += "+" + std::string(tag.name) + "{";
            for (const auto &a : *tag.attrs)
                lines += std::string(a.name) + "=" + std::string(a.value) + ",";
            lines += tag.selfClosing ? "}/\n" : "}\n";
        };
        scanner.onEnd = [this](std::string_view name) { lines += "-" + std::string(name) + "\n"; };
    }
};

const std::string document = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE HealthData [
<!ELEMENT HealthData (ExportDate,Record*)>
<!ATTLIST Record type CDATA #REQUIRED value CDATA "a>b" >
<!-- a comment inside the subset with > -->
]>
<HealthData locale="en_US">
 <!-- <Record type="hidden"/> -->
 <![CDATA[ <Record type="hidden"/> ]]>
 <ExportDate value="2024-05-01 08:00:00 +0800"/>
 <Record type="HKQuantityTypeIdentifierStepCount" sourceName='Anna "A" &amp; Co' value="12"/>
 <Record type = "x" value="&lt;&gt;&#169;&#x1F600;&bogus;&#xD800;&amp more text"><MetadataEntry key="k" value="v"/></Record >
 text with > in it
 <Other a="1">< /Other>
</HealthData>
)";

const std::string expected =
    "+HealthData{}\n"
    "+ExportDate{value=2024-05-01 08:00:00 +0800,}/\n"
    "-ExportDate\n"
    "+Record{type=HKQuantityTypeIdentifierStepCount,sourceName=Anna \"A\" & "
    "Co,value=12,}/\n"
    "-Record\n"
    "+Record{type=x,value=<>\u00A9\U0001F600&bogus;&#xD800;&amp more "
    "text,}\n"
    "+MetadataEntry{}/\n"
    "-MetadataEntry\n"
    "-Record\n"
    "+Other{}\n"
    "+{}/\n"
    "-\n"
    "-HealthData\n";

// Every callback with all a tag tells (its attributes, whether they were cut and what they hold),
// and the bytes consumed, for the document fed in pieces of the sizes given in turn (the last one
// over and over); `scanned` gets what the scans went over.
std::string scannedIn(std::string_view doc, const std::vector<std::size_t> &pieces,
                      std::uint64_t *scanned = nullptr)
{
    ExportXMLScanner scanner{"Record", "ExportDate"};
    std::string out;
    scanner.onStart = [&](const ExportXMLScanner::Tag &tag) {
        out += "+" + std::string(tag.name) + "{";
        for (const auto &a : *tag.attrs)
            out += std::string(a.name) + "=" + std::string(a.value) + ",";
        out += "}" + std::to_string(tag.attrs->size()) + (tag.attrsCut ? "cut" : "") + " " +
               std::to_string(tag.attrBytes) + (tag.selfClosing ? "/\n" : "\n");
    };
    scanner.onEnd = [&](std::string_view name) { out += "-" + std::string(name) + "\n"; };
    for (std::size_t at = 0, turn = 0; at < doc.size(); ++turn) {
        const std::size_t piece = pieces[std::min(turn, pieces.size() - 1)];
        scanner.feed(doc.substr(at, piece));
        at += piece;
    }
    if (scanned)
        *scanned = scanner.scanned();
    return out + "consumed " + std::to_string(scanner.consumed());
}

// Constructs longer than what is copied at a time to finish one that a piece broke, each kind
// that may wait for more bytes: comments, CDATA, processing instructions, a declaration with its
// brackets and quotes, start tags long in each of their parts, a long end tag.
std::vector<std::string> longConstructs(std::size_t bytes)
{
    const std::string filler = repeated("-x]?>\"'<[", bytes);
    std::string attributes;
    for (std::size_t i = 0; attributes.size() < bytes; ++i)
        attributes += " a" + std::to_string(i % 3000) + (i % 5 ? "=\"v\"" : "='&lt;' b c=d");
    return {
        "<!--" + repeated("-x", bytes) + "-->",
        "<![CDATA[" + repeated("]x", bytes) + "]]>",
        "<?pi " + repeated("?x", bytes) + "?>",
        "<!DOCTYPE HealthData [ <!ATTLIST Record v CDATA \"" + filler + "\" w '" +
            repeated("]>\"", bytes) + "'> [" + repeated("[]>", bytes) + "] ]>",
        "<Record value=\"" + repeated("x&amp;", bytes) + "\"/>",
        "<Record" + attributes + " />",
        "<Record" + std::string(bytes, ' ') + "type" + std::string(bytes, '\n') + "=" +
            std::string(bytes, '\t') + "'x'>",
        "<" + repeated("Name", bytes) + " a=\"1\">",
        "</" + repeated("Record", bytes) + " >",
    };
}

} // namespace

TEST(ExportXMLScanner, AnyPiecesGiveWhatOneWholeFeedGives)
{
    const std::string odd = "<?xml?><!----><!---><!-- - -- --->"
                            "<![CDATA[]]]]><?\?><?>?><!DOCTYPE x [<!ENTITY a \"]>\" '[' >]>"
                            "< /><Record/><Record a = 'x' b c=d\"e\" d=\"&amp;\xFF\" / >"
                            "<Record\n\ttype=\"x\"\r\n/></ Record ></><ExportDate value=\"1\">"
                            "<Other value=\"1\">text > <\xC0\xAF a=\"\x01\"/></Other>";
    // Each cut in two anywhere, and pieces of one byte up to a few.
    for (const std::string &doc : {document, odd}) {
        const std::string whole = scannedIn(doc, {doc.size()});
        for (std::size_t cut = 0; cut <= doc.size(); ++cut)
            ASSERT_EQ(scannedIn(doc, {cut, doc.size()}), whole) << "cut at " << cut;
        for (std::size_t piece = 1; piece <= 9; ++piece)
            ASSERT_EQ(scannedIn(doc, {piece}), whole) << "pieces of " << piece;
    }
    // Long constructs between sound tags, in pieces below, at and above what is copied at a
    // time, and in pieces that change size.
    for (const std::string &construct : longConstructs(100000)) {
        const std::string doc = "<a/>" + construct + "<Record x=\"1\"/>text" + construct + "<b/>";
        const std::string whole = scannedIn(doc, {doc.size()});
        EXPECT_NE(whole.find("+Record{x=1,}1 "), std::string::npos) << whole.substr(0, 300);
        for (const std::vector<std::size_t> &pieces :
             std::vector<std::vector<std::size_t>>{{1000},
                                                   {65535},
                                                   {65536},
                                                   {65537},
                                                   {100000},
                                                   {3, 70000, 1, 131072, 9},
                                                   {100003, 4096},
                                                   {100004, 200000}})
            ASSERT_EQ(scannedIn(doc, pieces), whole)
                << construct.substr(0, 30) << " in pieces of " << pieces.front() << "...";
    }
}

TEST(ExportXMLScanner, AConstructThatWaitsForMoreBytesIsNotScannedAgain)
{
    // Each piece goes on from where the last scan of what is held stopped: the scans go over
    // each byte once however many pieces a construct spans, but for the last two bytes before
    // where a search stopped (the start of the end it looks for), in each of a piece's two scans.
    const std::size_t piece = 128 << 10;
    for (const std::string &construct : longConstructs(2 << 20)) {
        const std::string doc = "<a/>" + construct + "<b/>";
        std::uint64_t scanned = 0;
        const std::string tags = scannedIn(doc, {piece}, &scanned);
        EXPECT_NE(tags.find("+b{}0 0/"), std::string::npos) << construct.substr(0, 30);
        const std::uint64_t pieces = doc.size() / piece + 1;
        EXPECT_LE(scanned, doc.size() + 4 * pieces) << construct.substr(0, 30);
    }
}

TEST(ExportXMLScanner, SameTagsWhereverTheChunksBreak)
{
    {
        Log whole;
        whole.scanner.feed(document);
        EXPECT_EQ(whole.lines, expected);
        EXPECT_EQ(whole.scanner.consumed(), document.size());
    }
    for (std::size_t cut = 0; cut <= document.size(); ++cut) {
        Log split;
        split.scanner.feed(document.substr(0, cut));
        split.scanner.feed(document.substr(cut));
        ASSERT_EQ(split.lines, expected) << "cut at " << cut;
    }
    Log bytewise;
    for (char c : document)
        bytewise.scanner.feed(std::string_view(&c, 1));
    EXPECT_EQ(bytewise.lines, expected);
}

TEST(ExportXMLScanner, ATagLongerThanAChunkArrivesWhole)
{
    // Longer than what is copied at a time to finish a tag that a chunk broke.
    const std::string value(300000, 'v');
    const std::string doc = "<a/><Record value=\"" + value + "\"/><b/>text<c/>";
    for (std::size_t cut : {std::size_t{3}, std::size_t{10}, std::size_t{70000}, doc.size() - 12}) {
        Log log;
        log.scanner.feed(doc.substr(0, cut));
        log.scanner.feed(doc.substr(cut, 100000));
        if (cut + 100000 < doc.size())
            log.scanner.feed(doc.substr(cut + 100000));
        EXPECT_EQ(log.lines,
                  "+a{}/\n-a\n+Record{value=" + value + ",}/\n-Record\n+b{}/\n-b\n+c{}/\n-c\n")
            << "cut at " << cut;
        EXPECT_EQ(log.scanner.consumed(), doc.size());
    }
}

TEST(ExportXMLScanner, EntitiesDecodeOnce)
{
    struct Case
    {
        std::string in, out;
    };
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"&amp;lt;", "&lt;"},
        {"&quot;&apos;", "\"'"},
        {"&#65;&#x42;&#X43;", "ABC"},
        {"&#x110000;&#;&#x;&#12a;", "&#x110000;&#;&#x;&#12a;"},
        {"a & b; c", "a & b; c"},
        {"&#00000065;", "A"},
        {"&#000000065;", "&#000000065;"},
        // An unfinished entity reaches to the next ";", which takes the next entity with it.
        {"&lt&gt;x&gt;", "&lt&gt;x>"},
        {"&lt;&lt;HKDevice&gt;", "<<HKDevice>"},
        // Characters XML does not allow stay as written, as other references that are no text.
        {"A&#0;B", "A&#0;B"},
        {"&#1;&#x1F;&#xFFFE;&#xFFFF;&#xD800;&#xDFFF;",
         "&#1;&#x1F;&#xFFFE;&#xFFFF;&#xD800;&#xDFFF;"},
        {"&#9;&#10;&#13;&#x20;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;",
         "\t\n\r \uD7FF\uE000\uFFFD\U00010000\U0010FFFF"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ExportXMLScanner::decodeEntities(c.in), c.out) << c.in;
}

TEST(ExportXMLScanner, LongValuesDecodeWhateverTheirShape)
{
    // Each "&" looks for its ";" within ten characters only, however far the next one is.
    const std::size_t mib = 1 << 20;
    const std::string amps(mib, '&');
    struct Case
    {
        std::string value, decoded;
    };
    const std::vector<Case> cases = {
        {amps, amps},
        {amps + "&;", amps + "&;"},
        {repeated("&#x41;", mib), std::string(repeated("&#x41;", mib).size() / 6, 'A')},
        {repeated("&amp;", mib), std::string(repeated("&amp;", mib).size() / 5, '&')},
        {"&" + std::string(mib, 'x') + ";", "&" + std::string(mib, 'x') + ";"},
        // The last "&"s reach the ";" and take it; the ones further off stay as they are.
        {amps + "lt;", amps + "lt;"},
        {amps + "0123456789&lt;", amps + "0123456789<"},
    };
    for (const Case &c : cases) {
        Log log;
        const std::string doc = "<Record value=\"" + c.value + "\"/>";
        for (std::size_t at = 0; at < doc.size(); at += mib)
            log.scanner.feed(std::string_view(doc).substr(at, mib));
        EXPECT_TRUE(log.lines == "+Record{value=" + c.decoded + ",}/\n-Record\n")
            << c.value.substr(0, 16) << "... " << c.value.size() << " bytes";
    }
}

TEST(ExportXMLScanner, AttributeNamesEndAtWhiteSpaceOrEqualsWhateverTheirLength)
{
    // Names are read eight bytes at a time where eight are left; a control byte is part of one.
    for (std::size_t length = 1; length <= 20; ++length)
        for (const std::string separator : {"=", " =", "\t=", "\n =", "\r\n="}) {
            std::string name;
            for (std::size_t i = 0; i < length; ++i)
                name += static_cast<char>('a' + i);
            Log log;
            log.scanner.feed("<Record " + name + separator + "\"v\" " + name + "\x01x=\"w\"/>");
            ASSERT_EQ(log.lines, "+Record{" + name + "=v," + name + "\uFFFDx=w,}/\n-Record\n")
                << length << " " << separator.size();
        }
}

TEST(ExportXMLScanner, InvalidUtf8AndCharactersXMLForbidsBecomeReplacementCharacters)
{
    Log log;
    log.scanner.feed("<Record sourceName=\"a\xFF"
                     "b\"/>");
    EXPECT_EQ(log.lines, "+Record{sourceName=a\uFFFDb,}/\n-Record\n");
    // A stray byte in one attribute of a long tag leaves the others as they are.
    log.lines.clear();
    log.scanner.feed(
        "<Record type=\"HKQuantityTypeIdentifierHeartRate\" sourceName=\"Anna\u2019s\" "
        "device=\"&lt;\xC0\xAF&gt;\"/>");
    EXPECT_EQ(log.lines, "+Record{type=HKQuantityTypeIdentifierHeartRate,sourceName=Anna\u2019s,"
                         "device=<\uFFFD\uFFFD>,}/\n-Record\n");
    // So do the characters XML does not allow, written as they are.
    log.lines.clear();
    log.scanner.feed(std::string("<Record sourceName=\"A\0B\x01\x1F\t\uFFFF\uFFFE\uFFFD\"/>", 38));
    EXPECT_EQ(log.lines,
              "+Record{sourceName=A\uFFFDB\uFFFD\uFFFD\t\uFFFD\uFFFD\uFFFD,}/\n-Record\n");
}

TEST(ExportXMLScanner, AnUnfinishedConstructCannotGrowPastItsCap)
{
    Log log;
    log.scanner.feed("<Record value=\"1\"/>\n<!-- never closed ");
    const std::string filler(1 << 20, 'x');
    std::string message;
    for (std::size_t fed = 0; fed <= ExportXMLScanner::maxConstruct + filler.size();
         fed += filler.size()) {
        message = messageOf([&] { log.scanner.feed(filler); });
        if (message != "no failure")
            break;
    }
    EXPECT_EQ(message, "XML 在第 20 字节处有一段超过 16 MiB 还没结束(文件被截断或损坏?)");
    EXPECT_EQ(log.lines, "+Record{value=1,}/\n-Record\n");
}

TEST(ExportXMLScanner, AWantedTagKeepsNoMoreAttributesThanItsCap)
{
    ExportXMLScanner scanner{"Record"};
    std::vector<std::tuple<std::string, std::size_t, bool>> seen; // name, attributes, cut
    scanner.onStart = [&](const ExportXMLScanner::Tag &tag) {
        seen.emplace_back(std::string(tag.name), tag.attrs->size(), tag.attrsCut);
    };
    auto flood = [](const std::string &name, std::size_t count) {
        std::string tag = "<" + name;
        for (std::size_t i = 0; i < count; ++i)
            tag += " =\"\"";
        return tag + " sourceName=\"late\"/>";
    };
    const std::size_t cap = ExportXMLScanner::maxAttributes;
    scanner.feed(flood("Record", cap - 1) + flood("Record", cap) + flood("Record", 100000) +
                 flood("Other", 100000));
    using Seen = std::tuple<std::string, std::size_t, bool>;
    EXPECT_EQ(seen, (std::vector<Seen>{{"Record", cap, false},
                                       {"Record", cap, true},
                                       {"Record", cap, true},
                                       {"Other", 0, false}}));
}
