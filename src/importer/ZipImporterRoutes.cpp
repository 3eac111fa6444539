// Workout routes: one GPX file per route, read with expat.
#include "importer/RoutesAhead.h"
#include "importer/ZipImporter.h"
#include "platform/Utf8Text.h"
#include "store/StoreText.h"

#include <algorithm>
#include <cstring>
#include <expat.h>
#include <filesystem>
#include <memory>

namespace cindervale
{

namespace
{

struct ParserFree
{
    void operator()(XML_ParserStruct *parser) const { XML_ParserFree(parser); }
};
using Parser = std::unique_ptr<XML_ParserStruct, ParserFree>;

// What the parse has gathered so far.
struct GPXReader
{
    XML_ParserStruct *parser = nullptr;
    std::optional<std::string> name;
    std::vector<WireRoutePoint> points;
    std::optional<WireRoutePoint> point;
    std::string text;
    bool inCDATA = false;
    bool tooMany = false;

    void start(std::string_view element, const XML_Char **attrs)
    {
        text.clear();
        if (element != "trkpt")
            return;
        point.emplace();
        for (const XML_Char **a = attrs; a[0]; a += 2) {
            if (std::strcmp(a[0], "lat") == 0)
                point->lat = ZipImporter::number(a[1]);
            else if (std::strcmp(a[0], "lon") == 0)
                point->lon = ZipImporter::number(a[1]);
        }
    }

    void end(std::string_view element)
    {
        const std::string_view value = utf8::trimWhitespace(text);
        if (element == "trkpt") {
            if (point && points.size() == ZipImporter::maxRoutePoints) {
                tooMany = true;
                XML_StopParser(parser, XML_FALSE);
            } else if (point) {
                points.push_back(std::move(*point));
            }
            point.reset();
        } else if (point) {
            if (element == "ele")
                point->ele = ZipImporter::number(value);
            else if (element == "time")
                point->time = std::string(value);
            else if (element == "speed")
                point->speed = ZipImporter::number(value);
            else if (element == "course")
                point->course = ZipImporter::number(value);
            else if (element == "hAcc")
                point->hacc = ZipImporter::number(value);
            else if (element == "vAcc")
                point->vacc = ZipImporter::number(value);
        } else if (element == "name" && !name) {
            name = std::string(value);
        }
        text.clear();
    }
};

void XMLCALL onStart(void *data, const XML_Char *element, const XML_Char **attrs)
{
    static_cast<GPXReader *>(data)->start(element, attrs);
}

void XMLCALL onEnd(void *data, const XML_Char *element)
{
    static_cast<GPXReader *>(data)->end(element);
}

void XMLCALL onText(void *data, const XML_Char *s, int length)
{
    auto *reader = static_cast<GPXReader *>(data);
    if (!reader->inCDATA)
        reader->text.append(s, static_cast<std::size_t>(length));
}

void XMLCALL onCDATAStart(void *data)
{
    static_cast<GPXReader *>(data)->inCDATA = true;
}

void XMLCALL onCDATAEnd(void *data)
{
    static_cast<GPXReader *>(data)->inCDATA = false;
}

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
                                               bool *tooManyPoints)
{
    GPXReader reader;
    // No namespace processing: element names are matched as written.
    Parser parser(XML_ParserCreate(nullptr));
    if (!parser)
        return std::nullopt;
    reader.parser = parser.get();
    // As many points as the bytes can write ("<trkpt/>"), up to the cap: the list never grows
    // past the cap by doubling.
    constexpr std::size_t shortestPoint = 8;
    reader.points.reserve(std::min(maxRoutePoints, bytes.size() / shortestPoint));
    XML_SetUserData(parser.get(), &reader);
    XML_SetElementHandler(parser.get(), onStart, onEnd);
    XML_SetCharacterDataHandler(parser.get(), onText);
    XML_SetCdataSectionHandler(parser.get(), onCDATAStart, onCDATAEnd);
    // Files are capped well below INT_MAX; a parse error keeps the points read before it.
    XML_Parse(parser.get(), bytes.data(), static_cast<int>(bytes.size()), XML_TRUE);
    if (tooManyPoints)
        *tooManyPoints = reader.tooMany;
    if (reader.points.empty() || reader.tooMany)
        return std::nullopt;
    if (reader.points.capacity() > reader.points.size() + reader.points.size() / 4)
        reader.points.shrink_to_fit();
    WireRoute route;
    route.file = fileName;
    route.name = reader.name ? *reader.name : fileName;
    route.points = std::move(reader.points);
    return route;
}

std::unique_ptr<RoutesAhead> ZipImporter::readRoutesAhead() const
{
    const ZipArchive &archive = m_archive;
    auto read = [&archive](const ZipArchive::Entry &entry) {
        RoutesAhead::Item item;
        if ((item.skipped = tooLarge(entry, maxGPXBytes, "轨迹")))
            return item;
        // A file whose bytes run past its recorded size is damaged: that fails the import.
        const std::string bytes = archive.data(entry, maxGPXBytes);
        bool tooMany = false;
        item.route =
            parseGPX(bytes, std::filesystem::path(entry.name).filename().string(), &tooMany);
        if (tooMany)
            item.skipped = "跳过点数过多的轨迹文件:" + entry.name + "(超过 " +
                           std::to_string(maxRoutePoints) + " 个点)";
        return item;
    };
    // A batch's worth waits at most.
    return std::make_unique<RoutesAhead>(gpxEntries(m_archive), read, batchBytes);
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
