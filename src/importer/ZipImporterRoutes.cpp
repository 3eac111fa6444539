// Workout routes: one GPX file per route, read with expat.
#include "importer/RoutesAhead.h"
#include "importer/ZipImporter.h"
#include "platform/Utf8Text.h"
#include "store/StoreText.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <expat.h>
#include <filesystem>
#include <memory>

namespace cindervale
{

namespace
{

// Expat's allocations, counted per thread against maxGPXParserBytes: a parser is made, fed and
// freed on one thread, and its callbacks carry no context of their own.
thread_local std::size_t t_parserBytes = 0;

struct alignas(std::max_align_t) Block
{
    std::size_t size;
};

bool fits(std::size_t more)
{
    return more <= ZipImporter::maxGPXParserBytes - t_parserBytes;
}

void *parserMalloc(std::size_t size)
{
    if (!fits(size))
        return nullptr;
    auto *block = static_cast<Block *>(std::malloc(sizeof(Block) + size));
    if (!block)
        return nullptr;
    block->size = size;
    t_parserBytes += size;
    return block + 1;
}

void parserFree(void *memory)
{
    if (!memory)
        return;
    Block *block = static_cast<Block *>(memory) - 1;
    t_parserBytes -= block->size;
    std::free(block);
}

void *parserRealloc(void *memory, std::size_t size)
{
    if (!memory)
        return parserMalloc(size);
    Block *block = static_cast<Block *>(memory) - 1;
    const std::size_t old = block->size;
    if (size > old && !fits(size - old))
        return nullptr;
    auto *moved = static_cast<Block *>(std::realloc(block, sizeof(Block) + size));
    if (!moved)
        return nullptr;
    moved->size = size;
    t_parserBytes = t_parserBytes - old + size;
    return moved + 1;
}

const XML_Memory_Handling_Suite parserMemory{parserMalloc, parserRealloc, parserFree};

struct ParserFree
{
    void operator()(XML_ParserStruct *parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// As many points as the bytes can write ("<trkpt/>"), up to the cap.
std::size_t mostPoints(std::uint64_t bytes)
{
    constexpr std::size_t shortestPoint = 8;
    return static_cast<std::size_t>(
        std::min<std::uint64_t>(ZipImporter::maxRoutePoints, bytes / shortestPoint));
}

// One GPX file's parse, fed in pieces: what it has gathered so far.
class GPXParse
{
public:
    using Limit = ZipImporter::GPXLimit;

    // `bytes`: the file's size, which the point list is sized for so that it never grows past
    // the cap by doubling.
    explicit GPXParse(std::uint64_t bytes)
    {
        // No namespace processing: element names are matched as written.
        m_parser.reset(XML_ParserCreate_MM(nullptr, &parserMemory, nullptr));
        if (!m_parser)
            return;
        m_points.reserve(mostPoints(bytes));
        XML_SetUserData(m_parser.get(), this);
        XML_SetElementHandler(m_parser.get(), onStart, onEnd);
        XML_SetCharacterDataHandler(m_parser.get(), onText);
        XML_SetCdataSectionHandler(m_parser.get(), onCDATAStart, onCDATAEnd);
    }

    // False once the parse has stopped, at an error or a cap; what follows is not parsed.
    bool feed(std::string_view piece, bool last = false)
    {
        if (!m_parser || m_stopped)
            return false;
        // Pieces are a chunk at most, or a file capped well below INT_MAX.
        if (XML_Parse(m_parser.get(), piece.data(), static_cast<int>(piece.size()),
                      last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
            m_stopped = true;
            if (m_limit == Limit::none && XML_GetErrorCode(m_parser.get()) == XML_ERROR_NO_MEMORY)
                m_limit = Limit::memory;
        }
        return !m_stopped;
    }

    // The route; a parse error keeps the points read before it, a cap keeps none.
    std::optional<WireRoute> finish(const std::string &fileName, Limit *limit)
    {
        feed({}, true);
        m_parser.reset();
        if (limit)
            *limit = m_limit;
        if (m_points.empty() || m_limit != Limit::none)
            return std::nullopt;
        if (m_points.capacity() > m_points.size() + m_points.size() / 4)
            m_points.shrink_to_fit();
        WireRoute route;
        // An entry's name may hold any byte; the parser lets no character XML forbids through.
        route.file = utf8::repairedForXML(fileName);
        route.name = m_name ? *m_name : route.file;
        route.points = std::move(m_points);
        return route;
    }

private:
    void stop(Limit limit)
    {
        m_limit = limit;
        XML_StopParser(m_parser.get(), XML_FALSE);
    }

    void start(std::string_view element, const XML_Char **attrs)
    {
        if (m_limit != Limit::none)
            return;
        if (++m_depth > ZipImporter::maxXMLDepth)
            return stop(Limit::depth);
        m_text.clear();
        m_textTooLong = false;
        if (element != "trkpt")
            return;
        m_point.emplace();
        for (const XML_Char **a = attrs; a[0]; a += 2) {
            if (std::strcmp(a[0], "lat") == 0)
                m_point->lat = ZipImporter::number(a[1]);
            else if (std::strcmp(a[0], "lon") == 0)
                m_point->lon = ZipImporter::number(a[1]);
        }
    }

    void end(std::string_view element)
    {
        if (m_limit != Limit::none)
            return;
        --m_depth;
        const bool kept = m_point ? isPointField(element) : element == "name" && !m_name;
        if (kept && m_textTooLong)
            return stop(Limit::text);
        const std::string_view value = utf8::trimWhitespace(m_text);
        if (element == "trkpt") {
            if (m_point && m_points.size() == ZipImporter::maxRoutePoints)
                return stop(Limit::points);
            if (m_point)
                m_points.push_back(std::move(*m_point));
            m_point.reset();
        } else if (m_point) {
            if (element == "ele")
                m_point->ele = ZipImporter::number(value);
            else if (element == "time")
                m_point->time = std::string(value);
            else if (element == "speed")
                m_point->speed = ZipImporter::number(value);
            else if (element == "course")
                m_point->course = ZipImporter::number(value);
            else if (element == "hAcc")
                m_point->hacc = ZipImporter::number(value);
            else if (element == "vAcc")
                m_point->vacc = ZipImporter::number(value);
        } else if (element == "name" && !m_name) {
            m_name = std::string(value);
        }
        m_text.clear();
        m_textTooLong = false;
    }

    static bool isPointField(std::string_view element)
    {
        for (std::string_view field : {"ele", "time", "speed", "course", "hAcc", "vAcc"})
            if (element == field)
                return true;
        return false;
    }

    static void XMLCALL onStart(void *data, const XML_Char *element, const XML_Char **attrs)
    {
        static_cast<GPXParse *>(data)->start(element, attrs);
    }

    static void XMLCALL onEnd(void *data, const XML_Char *element)
    {
        static_cast<GPXParse *>(data)->end(element);
    }

    static void XMLCALL onText(void *data, const XML_Char *s, int length)
    {
        auto *parse = static_cast<GPXParse *>(data);
        if (parse->m_inCDATA || parse->m_limit != Limit::none)
            return;
        // Only as much as a kept text may hold is gathered; whether it is kept shows at its end.
        const auto size = static_cast<std::size_t>(length);
        if (parse->m_text.size() + size > ZipImporter::maxGPXTextBytes)
            parse->m_textTooLong = true;
        else
            parse->m_text.append(s, size);
    }

    static void XMLCALL onCDATAStart(void *data)
    {
        static_cast<GPXParse *>(data)->m_inCDATA = true;
    }

    static void XMLCALL onCDATAEnd(void *data) { static_cast<GPXParse *>(data)->m_inCDATA = false; }

    Parser m_parser;
    std::optional<std::string> m_name;
    std::vector<WireRoutePoint> m_points;
    std::optional<WireRoutePoint> m_point;
    std::string m_text;
    long m_depth = 0;
    bool m_textTooLong = false; // the text since the last tag passed maxGPXTextBytes
    bool m_inCDATA = false;
    bool m_stopped = false;
    Limit m_limit = Limit::none;
};

} // namespace

std::vector<ZipArchive::Entry> ZipImporter::gpxEntries(const ZipArchive &archive)
{
    std::vector<ZipArchive::Entry> out;
    for (const auto &entry : archive.entries())
        if (isGPXFile(entry.name))
            out.push_back(entry);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.name < b.name; });
    return out;
}

bool ZipImporter::isGPXFile(std::string_view entryName)
{
    return entryName.size() >= 4 && utf8::lower(entryName.substr(entryName.size() - 4)) == ".gpx" &&
           !isAppleDouble(entryName);
}

std::optional<WireRoute> ZipImporter::parseGPX(std::string_view bytes, const std::string &fileName,
                                               GPXLimit *limit)
{
    GPXParse parse(bytes.size());
    parse.feed(bytes);
    return parse.finish(fileName, limit);
}

std::size_t ZipImporter::parsedGPXBytes(std::uint64_t bytes)
{
    return mostPoints(bytes) * sizeof(WireRoutePoint) +
           static_cast<std::size_t>(std::min<std::uint64_t>(bytes, maxGPXBytes));
}

std::unique_ptr<RoutesAhead> ZipImporter::readRoutesAhead() const
{
    const ZipArchive &archive = m_archive;
    auto read = [&archive](const ZipArchive::Entry &entry) {
        RoutesAhead::Item item;
        if ((item.skipped = tooLarge(entry, maxGPXBytes, "轨迹")))
            return item;
        // The file is parsed as it is inflated, and read to its end whatever the parse makes of
        // it: bytes that differ from the directory's fail the import.
        GPXParse parse(entry.size);
        archive.stream(entry, ZipArchive::chunkSize, [&](std::string_view piece) {
            parse.feed(piece);
            return true;
        });
        GPXLimit limit = GPXLimit::none;
        item.route = parse.finish(std::filesystem::path(entry.name).filename().string(), &limit);
        if (limit != GPXLimit::none)
            item.skipped = passedOver(entry, limit);
        return item;
    };
    // A batch's worth is read ahead at most, or one file however large.
    return std::make_unique<RoutesAhead>(
        gpxEntries(m_archive), read,
        [](const ZipArchive::Entry &entry) { return parsedGPXBytes(entry.size); }, batchBytes);
}

std::string ZipImporter::passedOver(const ZipArchive::Entry &entry, GPXLimit limit)
{
    switch (limit) {
    case GPXLimit::points:
        return "跳过点数过多的轨迹文件:" + entry.name + "(超过 " + std::to_string(maxRoutePoints) +
               " 个点)";
    case GPXLimit::depth:
        return "跳过嵌套过深的轨迹文件:" + entry.name + "(超过 " + std::to_string(maxXMLDepth) +
               " 层)";
    case GPXLimit::text:
        return "跳过文字过长的轨迹文件:" + entry.name + "(一段文字超过 " +
               std::to_string(maxGPXTextBytes) + " 字节)";
    case GPXLimit::memory:
    case GPXLimit::none:
        break;
    }
    return "跳过解析太耗内存的轨迹文件:" + entry.name + "(解析超过 " +
           std::to_string(maxGPXParserBytes) + " 字节)";
}

void ZipImporter::importRoutes(RoutesAhead &routes)
{
    std::vector<WireRoute> batch;
    std::size_t points = 0;
    std::size_t bytes = 0; // what the batch's routes hold
    while (std::optional<RoutesAhead::Item> item = routes.next()) {
        if (cancelled())
            throw Cancelled();
        if (item->error)
            std::rethrow_exception(item->error);
        if (item->skipped) {
            note(*item->skipped);
            continue;
        }
        if (!item->route)
            continue;
        WireRoute &route = *item->route;
        const std::optional<std::string> firstTime = route.points->front().time;
        points += route.points->size();
        bytes += RoutesAhead::heldBytes(route);
        batch.push_back(std::move(route));
        if (points > routeBatchPoints || bytes >= batchBytes) {
            IngestPayload payload;
            payload.routes = std::move(batch);
            payload.phase = "zip";
            flush(payload);
            batch.clear();
            points = bytes = 0;
        }
        m_status.current_type = "routes";
        m_status.current_day = firstTime ? std::string(text::dayOf(*firstTime)) : std::string();
        report(false);
    }
    if (!batch.empty()) {
        IngestPayload payload;
        payload.routes = std::move(batch);
        payload.phase = "zip";
        flush(payload);
    }
}

} // namespace cindervale
