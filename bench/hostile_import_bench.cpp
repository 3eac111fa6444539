// Imports hand-made hostile exports, each with `cindervale-receiver import-zip` in a process of its
// own under /usr/bin/time -v, and prints each one's peak resident memory and time: 100 records
// whose values are 8 MiB each, 2 million records each of a type of its own, one ECG file and one
// GPX file of 60 MiB, the largest ECG and GPX files the import still takes, routes of 4 million
// track points written in 8 bytes each, a GPX file and an export XML of 30 MiB of nested elements,
// a GPX file of distinct names, routes with a time of 30 MiB, eight routes at the point cap with
// long times (alone and beside the largest records), directories of millions of entries, and
// many ECG files. Then, each beside a sound export whose archive is as large, one tag of 5.6
// million empty attributes, one ECG file listed 400 times in the directory, and values of 1 MiB
// in each shape an "&" can take (and one of 16 MiB), with the longest a cancel would wait. One long
// route, the nestings, the long times and the directories also go through a fresh receiver each for
// `import.inspect` and for `import.start`, whose peak memory is given beside the receiver's before
// the command. In the same run, as the reference, a sound export of 200,000 records.
//
// Usage: hostile_import_bench [distinct-types] [reference-records] [part of the archives' names]
#include "ExportArchive.h"
#include "PairedReceiver.h"
#include "Shell.h"
#include "importer/ZipImporter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <unistd.h>

using namespace cindervale;
using nlohmann::json;
namespace stdfs = std::filesystem;
using bench::capture;
using bench::quoted;

namespace
{

const std::string xmlName = "apple_health_export/export.xml";
const std::string header =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HealthData locale=\"en\">\n"
    " <ExportDate value=\"2025-06-01 10:00:00 +0800\"/>\n";

// Writes the lines `line` makes (given each line's number) until it gives an empty one or
// `bytes` are written, in pieces of about 1 MiB.
void fill(bench::ZipStream &zip, std::uint64_t bytes, const std::function<std::string(int)> &line)
{
    std::string buf;
    std::uint64_t written = 0;
    for (int i = 0; written + buf.size() < bytes; ++i) {
        const std::string next = line(i);
        if (next.empty())
            break;
        buf += next;
        if (buf.size() >= (1u << 20)) {
            written += buf.size();
            zip.write(buf);
            buf.clear();
        }
    }
    zip.write(buf);
}

// An export XML with a few sound records, so that the import has something to store.
void smallXML(bench::ZipStream &zip)
{
    zip.begin(xmlName);
    std::string xml = header;
    for (int i = 0; i < 100; ++i)
        xml += " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"Phone\" "
               "unit=\"count\" startDate=\"2024-01-01 00:" +
               std::to_string(10 + i % 50) +
               ":00 +0800\" endDate=\"2024-01-01 00:00:00 +0800\" "
               "value=\"" +
               std::to_string(i) + "\"/>\n";
    zip.write(xml + "</HealthData>\n");
    zip.end();
}

void hugeValues(const std::string &path)
{
    bench::ZipStream zip(path);
    zip.begin(xmlName);
    zip.write(header);
    const std::string piece(1 << 20, 'x');
    for (int i = 0; i < 100; ++i) {
        zip.write(" <Record type=\"HKCategoryTypeIdentifierMindfulSession\" sourceName=\"Phone\" "
                  "startDate=\"2024-01-01 00:00:" +
                  std::to_string(10 + i % 50) + " +0800\" value=\"" + std::to_string(i));
        for (int mib = 0; mib < 8; ++mib)
            zip.write(piece);
        zip.write("\"/>\n");
    }
    zip.write("</HealthData>\n");
    zip.end();
    zip.close();
}

// Records just under the size a record may have, all on one day of one type.
void wideRecordsXML(bench::ZipStream &zip, int count)
{
    zip.begin(xmlName);
    zip.write(header);
    const std::string value(ZipImporter::maxItemBytes - 400, 'x');
    fill(zip, ~0ull, [&](int i) {
        if (i == count)
            return std::string();
        char start[64];
        std::snprintf(start, sizeof start, "2024-01-01 %02d:%02d:%02d +0800", i / 3600 % 24,
                      i / 60 % 60, i % 60);
        return " <Record type=\"HKCategoryTypeIdentifierMindfulSession\" sourceName=\"Phone\" "
               "startDate=\"" +
               std::string(start) + "\" value=\"" + std::to_string(i) + value + "\"/>\n";
    });
    zip.write("</HealthData>\n");
    zip.end();
}

void wideRecords(const std::string &path, int count)
{
    bench::ZipStream zip(path);
    wideRecordsXML(zip, count);
    zip.close();
}

void distinctTypes(const std::string &path, int count)
{
    bench::ZipStream zip(path);
    zip.begin(xmlName);
    zip.write(header);
    fill(zip, ~0ull, [&](int i) {
        if (i == count)
            return std::string();
        return " <Record type=\"HKQuantityTypeIdentifierMade" + std::to_string(i) +
               "\" sourceName=\"Phone\" unit=\"count\" startDate=\"2024-01-01 00:00:00 +0800\" "
               "value=\"1\"/>\n";
    });
    zip.write("</HealthData>\n");
    zip.end();
    zip.close();
}

void bigECG(const std::string &path, std::uint64_t bytes)
{
    bench::ZipStream zip(path);
    smallXML(zip);
    zip.begin("apple_health_export/electrocardiograms/ecg_2024-03-01.csv");
    zip.write("Name,Anna\nRecorded Date,2024-03-01 09:00:00 +0800\nClassification,Sinus Rhythm\n"
              "Sample Rate,512 hertz\nLead,Lead I\nUnit,µV\n,\n");
    fill(zip, bytes, [](int s) { return std::to_string(s % 2001 - 1000) + ".125\n"; });
    zip.end();
    zip.close();
}

void bigGPX(const std::string &path, std::uint64_t bytes)
{
    bench::ZipStream zip(path);
    smallXML(zip);
    zip.begin("apple_health_export/workout-routes/route_2024-04-01_7.00am.gpx");
    zip.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" creator=\"Apple "
              "Health Export\"><trk><name>Route</name><trkseg>\n");
    fill(zip, bytes, [](int p) {
        char line[400];
        std::snprintf(line, sizeof line,
                      "<trkpt lon=\"%.6f\" lat=\"%.6f\"><ele>%.2f</ele><time>2024-04-01T%02d:%02d:"
                      "%02dZ</time><extensions><speed>%.2f</speed><course>%.1f</course><hAcc>4.5"
                      "</hAcc><vAcc>3.2</vAcc></extensions></trkpt>\n",
                      121.4 + p % 100000 * 1e-6, 31.2 + p % 100000 * 1e-6, 10 + p % 50 * 0.1,
                      p / 3600 % 24, p / 60 % 60, p % 60, 3 + p % 7 * 0.1, p % 360 * 1.0);
        return std::string(line);
    });
    zip.write("</trkseg></trk></gpx>\n");
    zip.end();
    zip.close();
}

// Routes of `points` track points each, written as short as a point can be, but for the first,
// whose time runs on for `timeBytes` more digits.
void longRoutes(const std::string &path, int routes, std::uint64_t points,
                std::uint64_t timeBytes = 0)
{
    bench::ZipStream zip(path);
    smallXML(zip);
    for (int r = 0; r < routes; ++r) {
        zip.begin("apple_health_export/workout-routes/route_2024-04-0" + std::to_string(1 + r) +
                  "_7.00am.gpx");
        zip.write("<?xml version=\"1.0\"?>\n<gpx><trk><trkseg><trkpt lat=\"31.2\" lon=\"121.4\">"
                  "<time>2024-04-0" +
                  std::to_string(1 + r) + "T07:00:00Z");
        fill(zip, timeBytes, [](int i) { return std::to_string(i % 10); });
        zip.write("</time></trkpt>");
        fill(zip, (points - 1) * 8, [](int) { return std::string("<trkpt/>"); });
        zip.write("</trkseg></trk></gpx>\n");
        zip.end();
    }
    zip.close();
}

// A small export, and a GPX file begun with one sound point for what follows it.
void soundPointThen(bench::ZipStream &zip)
{
    smallXML(zip);
    zip.begin("apple_health_export/workout-routes/route_2024-04-01_7.00am.gpx");
    zip.write("<?xml version=\"1.0\"?>\n<gpx><trk><trkseg><trkpt lat=\"31.2\" lon=\"121.4\">"
              "<time>2024-04-01T07:00:00Z</time></trkpt>");
}

// One GPX file of `bytes` of elements opened one inside the other after a sound point, none closed.
void nestedGPX(const std::string &path, std::uint64_t bytes)
{
    bench::ZipStream zip(path);
    soundPointThen(zip);
    fill(zip, bytes, [](int) { return std::string("<a>"); });
    zip.end();
    zip.close();
}

// One GPX file of `bytes` of elements each of a name of its own, and as many attributes in one.
void distinctNames(const std::string &path, std::uint64_t bytes)
{
    bench::ZipStream zip(path);
    soundPointThen(zip);
    fill(zip, bytes / 2, [](int i) { return "<n" + std::to_string(i) + "/>"; });
    zip.write("<trkpt");
    fill(zip, bytes / 2, [](int i) { return " a" + std::to_string(i) + "=\"\""; });
    zip.write("/></trkseg></trk></gpx>\n");
    zip.end();
    zip.close();
}

// An export XML of `bytes` of elements opened one inside the other after its sound records.
void nestedXML(const std::string &path, std::uint64_t bytes)
{
    bench::ZipStream zip(path);
    zip.begin(xmlName);
    zip.write(header);
    zip.write(" <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"Phone\" "
              "unit=\"count\" startDate=\"2024-01-01 00:10:00 +0800\" value=\"1\"/>\n");
    fill(zip, bytes, [](int) { return std::string("<a>"); });
    zip.end();
    zip.close();
}

// Routes of `points` track points each whose times are `timeBytes` long, each route a day.
void longTimeRoutes(bench::ZipStream &zip, int routes, int points, std::size_t timeBytes)
{
    for (int r = 0; r < routes; ++r) {
        const std::string day = "2024-04-" + std::to_string(10 + r);
        zip.begin("apple_health_export/workout-routes/route_" + day + "_7.00am.gpx");
        zip.write("<?xml version=\"1.0\"?>\n<gpx><trk><trkseg>\n");
        fill(zip, ~0ull, [&](int p) {
            if (p == points)
                return std::string();
            std::string time = day + "T07:00:00." + std::to_string(p);
            while (time.size() < timeBytes)
                time += std::to_string(p % 10);
            return "<trkpt lat=\"31.2\" lon=\"121.4\"><time>" + time + "</time></trkpt>\n";
        });
        zip.write("</trkseg></trk></gpx>\n");
        zip.end();
    }
}

// The longest routes and times the import takes, beside records of the largest size it takes.
void wideRecordsAndLongTimes(const std::string &path, int records)
{
    bench::ZipStream zip(path);
    if (records > 0)
        wideRecordsXML(zip, records);
    else
        smallXML(zip);
    longTimeRoutes(zip, 8, ZipImporter::maxRoutePoints - 1, 112);
    zip.close();
}

// A sound export beside `count` directory entries that all name one empty file, as an archive
// made to cost memory does: each costs the 46 bytes of its header and its name.
void manyEntries(const std::string &path, std::uint64_t count, const std::string &name)
{
    std::string xml = header;
    for (int i = 0; i < 100; ++i)
        xml += " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"Phone\" "
               "unit=\"count\" startDate=\"2024-01-01 00:" +
               std::to_string(10 + i % 50) + ":00 +0800\" value=\"" + std::to_string(i) + "\"/>\n";
    xml += "</HealthData>\n";
    auto put16 = [](std::string &s, std::uint64_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8 & 0xFF));
    };
    auto put32 = [&](std::string &s, std::uint64_t v) {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16 & 0xFFFF);
    };
    // The local header of a stored file, or with the offset of its local one the central header.
    auto entryHeader = [&](const std::string &entry, const std::string &data,
                           std::optional<std::uint64_t> at) {
        std::string h;
        put32(h, at ? 0x02014b50 : 0x04034b50);
        if (at)
            put16(h, 20); // made by
        put16(h, 20);     // needed
        put16(h, 0);      // flags
        put16(h, 0);      // stored
        put32(h, 0);      // time and date
        put32(h, crc32(0, reinterpret_cast<const Bytef *>(data.data()),
                       static_cast<uInt>(data.size())));
        put32(h, data.size());
        put32(h, data.size());
        put16(h, entry.size());
        put16(h, 0);
        if (!at)
            return h + entry + data;
        put16(h, 0); // comment
        put16(h, 0); // disk
        put16(h, 0); // internal attributes
        put32(h, 0); // external attributes
        put32(h, *at);
        return h + entry;
    };
    std::FILE *file = std::fopen(path.c_str(), "wb");
    const std::string empty = entryHeader("e", "", std::nullopt);
    const std::string head = empty + entryHeader(xmlName, xml, std::nullopt);
    std::fwrite(head.data(), 1, head.size(), file);
    std::string dir = entryHeader(xmlName, xml, empty.size());
    std::uint64_t dirBytes = 0;
    const std::string alias = entryHeader(name, "", 0);
    for (std::uint64_t i = 0; i < count; ++i) {
        dir += alias;
        if (dir.size() >= (1u << 20) || i + 1 == count) {
            std::fwrite(dir.data(), 1, dir.size(), file);
            dirBytes += dir.size();
            dir.clear();
        }
    }
    std::string end;
    put32(end, 0x06054b50);
    put32(end, 0);
    put16(end, (count + 1) & 0xFFFF); // a hint only
    put16(end, (count + 1) & 0xFFFF);
    put32(end, dirBytes);
    put32(end, head.size());
    put16(end, 0);
    std::fwrite(end.data(), 1, end.size(), file);
    std::fclose(file);
}

// Short ECG files, one a minute: what they cost is their lookups, not their samples.
void manyECG(const std::string &path, int files)
{
    bench::ZipStream zip(path);
    smallXML(zip);
    std::string samples;
    for (int s = 0; s < 64; ++s)
        samples += std::to_string(s % 2001 - 1000) + ".125\n";
    for (int f = 0; f < files; ++f) {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "2024-%02d-%02d %02d:%02d:00 +0800", 1 + f / 40320 % 12,
                      1 + f / 1440 % 28, f / 60 % 24, f % 60);
        zip.begin("apple_health_export/electrocardiograms/ecg_" + std::to_string(f) + ".csv");
        zip.write(
            "Name,Anna\nRecorded Date," + std::string(stamp) +
            "\nClassification,Sinus Rhythm\nSample Rate,512 hertz\nLead,Lead I\nUnit,µV\n,\n" +
            samples);
        zip.end();
    }
    zip.close();
}

// One Record start tag followed by `count` empty attributes.
void emptyAttributes(const std::string &path, std::uint64_t count)
{
    bench::ZipStream zip(path);
    zip.begin(xmlName);
    zip.write(header + " <Record type=\"HKQuantityTypeIdentifierStepCount\"");
    const std::string piece = [] {
        std::string run;
        for (int i = 0; i < 4096; ++i)
            run += "=\"\"";
        return run;
    }();
    for (std::uint64_t written = 0; written < count; written += 4096)
        zip.write(piece);
    zip.write("/>\n</HealthData>\n");
    zip.end();
    zip.close();
}

// One Record whose value is `head`, then `piece` repeated to `bytes`, then `tail`: the shapes an
// "&" can take in a long value.
void entityValue(const std::string &path, const std::string &head, const std::string &piece,
                 const std::string &tail, std::uint64_t bytes)
{
    bench::ZipStream zip(path);
    zip.begin(xmlName);
    zip.write(header +
              " <Record type=\"HKCategoryTypeIdentifierMindfulSession\" "
              "sourceName=\"Phone\" startDate=\"2024-01-01 00:00:10 +0800\" value=\"" +
              head);
    fill(zip, bytes, [&](int) { return piece; });
    zip.write(tail + "\"/>\n</HealthData>\n");
    zip.end();
    zip.close();
}

// An ECG file of `bytes` of one-digit samples whose directory record is listed `copies` times,
// every copy naming the same data.
void repeatedECG(const std::string &path, std::uint64_t bytes, int copies)
{
    const std::string name = "apple_health_export/electrocardiograms/ecg_2024-03-01.csv";
    {
        bench::ZipStream zip(path);
        smallXML(zip);
        zip.begin(name);
        zip.write("Name,Anna\nRecorded Date,2024-03-01 09:00:00 +0800\nSample Rate,512 hertz\n");
        fill(zip, bytes, [](int) { return std::string("1\n"); });
        zip.end();
        zip.close();
    }
    std::ifstream in(path, std::ios::binary);
    std::string b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto le = [&](std::size_t at, int width) {
        std::uint64_t v = 0;
        for (int i = width - 1; i >= 0; --i)
            v = v << 8 | static_cast<unsigned char>(b[at + static_cast<std::size_t>(i)]);
        return v;
    };
    auto put = [&](std::size_t at, int width, std::uint64_t v) {
        for (int i = 0; i < width; ++i)
            b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i) & 0xFF);
    };
    const std::size_t end = b.size() - 22; // no comment
    const std::size_t dirAt = le(end + 16, 4);
    std::size_t at = dirAt;
    while (b.compare(at + 46, name.size(), name) != 0)
        at += 46 + le(at + 28, 2) + le(at + 30, 2) + le(at + 32, 2);
    const std::string listed = b.substr(at, 46 + name.size());
    std::string more;
    for (int i = 1; i < copies; ++i)
        more += listed;
    b.insert(at, more);
    const std::size_t newEnd = end + more.size();
    put(newEnd + 8, 2, le(newEnd + 8, 2) + static_cast<std::uint64_t>(copies - 1));
    put(newEnd + 10, 2, le(newEnd + 10, 2) + static_cast<std::uint64_t>(copies - 1));
    put(newEnd + 12, 4, le(newEnd + 12, 4) + more.size());
    std::FILE *file = std::fopen(path.c_str(), "wb");
    std::fwrite(b.data(), 1, b.size(), file);
    std::fclose(file);
}

// A sound export of step records alone whose archive is about `bytes` long.
void soundOfSize(const std::string &path, std::uint64_t bytes)
{
    std::uint64_t records = 100;
    for (int round = 0; round < 4; ++round) {
        {
            bench::ZipStream zip(path);
            zip.begin(xmlName);
            zip.write(header);
            fill(zip, UINT64_MAX, [&](int i) {
                if (static_cast<std::uint64_t>(i) >= records)
                    return std::string();
                char start[32];
                std::snprintf(start, sizeof start, "2024-%02d-%02d %02d:%02d:00 +0800",
                              1 + i / 40320 % 12, 1 + i / 1440 % 28, i / 60 % 24, i % 60);
                return " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"Phone\" "
                       "unit=\"count\" startDate=\"" +
                       std::string(start) + "\" endDate=\"" + start + "\" value=\"" +
                       std::to_string(static_cast<unsigned>(i) * 7919u % 20000u) + "\"/>\n";
            });
            zip.write("</HealthData>\n");
            zip.end();
            zip.close();
        }
        const auto size = static_cast<double>(stdfs::file_size(path));
        records = std::max<std::uint64_t>(
            1, static_cast<std::uint64_t>(static_cast<double>(records) *
                                          static_cast<double>(bytes) / size));
    }
}

// The longest a cancel would wait: the most time between two of the importer's looks at its
// cancellation test, over one import in this process into a fresh database.
double longestCancelWait(const stdfs::path &folder, const std::string &zip)
{
    const stdfs::path db = folder / "in-process.db";
    stdfs::remove(db);
    double longest = 0;
    {
        HealthStore store(db.string(), true, nullptr, false);
        const ZipArchive archive = ZipImporter::openArchive(zip);
        ZipImporter::Callbacks callbacks;
        callbacks.write = [&](const IngestPayload &payload) {
            return store.ingestDetailed(payload);
        };
        auto last = std::chrono::steady_clock::now();
        callbacks.isCancelled = [&] {
            const auto now = std::chrono::steady_clock::now();
            longest = std::max(longest, std::chrono::duration<double>(now - last).count());
            last = now;
            return false;
        };
        ZipImporter importer(archive, callbacks, true, ZipImporter::startingStatus(zip, 0));
        try {
            importer.run();
        } catch (const std::exception &) {
        }
    }
    stdfs::remove(db);
    stdfs::remove(db.string() + "-wal");
    stdfs::remove(db.string() + "-shm");
    return longest;
}

struct Run
{
    double peakMB = 0;
    double seconds = 0;
    std::string outcome; // the import's closing line or its failure
};

// One import in a process of its own, into a fresh database.
Run importOnce(const stdfs::path &folder, const std::string &zip)
{
    const std::string db = (folder / "health.db").string();
    stdfs::remove(db);
    stdfs::remove(db + "-wal");
    stdfs::remove(db + "-shm");
    const std::string report =
        capture("/usr/bin/time -v " + quoted(CV_RECEIVER_BIN) + " import-zip " + quoted(zip) +
                " --db " + quoted(db) + " --with-routes 2>&1 | tr '\\r' '\\n'");
    Run run;
    std::smatch m;
    if (std::regex_search(report, m, std::regex("Maximum resident set size \\(kbytes\\): (\\d+)")))
        run.peakMB = std::stod(m[1]) / 1024;
    if (std::regex_search(report, m,
                          std::regex("Elapsed \\(wall clock\\) time \\(h:mm:ss or m:ss\\): "
                                     "(?:(\\d+):)?(\\d+):([0-9.]+)")))
        run.seconds =
            (m[1].matched ? std::stod(m[1]) * 3600 : 0) + std::stod(m[2]) * 60 + std::stod(m[3]);
    if (std::regex_search(report, m, std::regex("(完成[^\n]*|导入失败[^\n]*)")))
        run.outcome = m[1];
    return run;
}

// One command through a fresh receiver with one paired member: the preview, or the whole import
// waited for. The receiver's peak memory before the command and after it.
struct ReceiverRun
{
    double idleMB = 0;
    double peakMB = 0;
    double seconds = 0;
    std::string outcome;
};

ReceiverRun throughReceiver(const std::string &zip, bool start)
{
    bench::PairedReceiver paired;
    test::ReceiverProcess &receiver = paired.receiver;
    ControlClient &control = paired.control;
    const std::string &id = paired.memberID;

    ReceiverRun run;
    run.idleMB = static_cast<double>(receiver.peakMemoryKiB()) / 1024;
    const auto t0 = std::chrono::steady_clock::now();
    try {
        if (!start) {
            const json preview = control.request("import.inspect", {{"id", id}, {"path", zip}});
            run.outcome = "preview: " + std::to_string(preview["gpx_files"].get<long>()) +
                          " routes, " + std::to_string(preview["xml_bytes"].get<long>()) +
                          " XML bytes";
        } else {
            control.request("import.start", {{"id", id}, {"path", zip}});
            // Until the job's status is its last; the receiver stays busy a while longer with the
            // transfer just seen.
            json job;
            for (;;) {
                job = control.request("member.overview", {{"id", id}})["import_job"];
                if (job.is_object() && (job["stage"] == "done" || job["stage"] == "failed" ||
                                        job["stage"] == "cancelled"))
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            run.outcome = job["stage"].get<std::string>() + ": records +" +
                          std::to_string(job["records_new"].get<long>()) + ", routes +" +
                          std::to_string(job["routes_new"].get<long>()) +
                          (job.contains("error") ? " " + job["error"].get<std::string>() : "");
        }
    } catch (const std::exception &e) {
        run.outcome = e.what();
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    run.peakMB = static_cast<double>(receiver.peakMemoryKiB()) / 1024;
    receiver.stop();
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    const int types = argc > 1 ? std::atoi(argv[1]) : 2000000;
    const std::size_t reference = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 200000;
    const std::string only = argc > 3 ? argv[3] : ""; // the reference runs whatever it says
    const stdfs::path folder =
        stdfs::temp_directory_path() / ("cv-hostile-import-" + std::to_string(::getpid()));
    stdfs::remove_all(folder);
    stdfs::create_directories(folder);

    struct Case
    {
        std::string name;
        std::function<void(const std::string &)> write;
        bool receiver = false; // also through import.inspect and import.start
    };
    const std::vector<Case> cases = {
        {"reference: sound export of " + std::to_string(reference) + " records",
         [&](const std::string &p) { bench::writeExport(p, reference); }},
        {"100 records of 8 MiB values", hugeValues},
        {"10000 records of 64 KiB on one day", [](const std::string &p) { wideRecords(p, 10000); }},
        {std::to_string(types) + " records of distinct types",
         [&](const std::string &p) { distinctTypes(p, types); }},
        {"one 60 MiB ECG file", [](const std::string &p) { bigECG(p, 60ull << 20); }},
        {"largest ECG file taken",
         [](const std::string &p) { bigECG(p, ZipImporter::maxECGBytes - (64u << 10)); }},
        {"one 60 MiB GPX file", [](const std::string &p) { bigGPX(p, 60ull << 20); }},
        {"largest GPX file taken",
         [](const std::string &p) { bigGPX(p, ZipImporter::maxGPXBytes - (64u << 10)); }},
        {"one route of 4,000,000 points", [](const std::string &p) { longRoutes(p, 1, 4000000); },
         true},
        {"four routes of 4,000,000 points",
         [](const std::string &p) { longRoutes(p, 4, 4000000); }},
        {"four routes at the point cap",
         [](const std::string &p) { longRoutes(p, 4, ZipImporter::maxRoutePoints); }},
        {"one GPX file of 30 MiB of nested elements",
         [](const std::string &p) { nestedGPX(p, 30ull << 20); }, true},
        {"an export XML of 30 MiB of nested elements",
         [](const std::string &p) { nestedXML(p, 30ull << 20); }, true},
        {"eight routes of 199,999 points, long times",
         [](const std::string &p) { wideRecordsAndLongTimes(p, 0); }, true},
        {"the same beside 10000 records of 64 KiB",
         [](const std::string &p) { wideRecordsAndLongTimes(p, 10000); }, true},
        {"one GPX file of 30 MiB of distinct names",
         [](const std::string &p) { distinctNames(p, 30ull << 20); }},
        {"four routes at the point cap, a 30 MiB time",
         [](const std::string &p) { longRoutes(p, 4, ZipImporter::maxRoutePoints, 30ull << 20); }},
        {"5,000,000 empty entries", [](const std::string &p) { manyEntries(p, 5000000, ""); },
         true},
        {"3,000,000 entries named as routes",
         [](const std::string &p) { manyEntries(p, 3000000, "workout-routes/r.gpx"); }, true},
        {"10000 ECG files", [](const std::string &p) { manyECG(p, 10000); }},
        {"20000 ECG files", [](const std::string &p) { manyECG(p, 20000); }},
    };
    std::printf("%-44s %9s %9s %9s  %s\n", "archive", "zip MB", "peak MB", "seconds", "outcome");
    double referencePeak = 0;
    for (const Case &c : cases) {
        if (&c != &cases.front() && c.name.find(only) == std::string::npos)
            continue;
        const std::string zip = (folder / "export.zip").string();
        c.write(zip);
        const Run run = importOnce(folder, zip);
        if (referencePeak == 0)
            referencePeak = run.peakMB;
        std::printf("%-44s %9.2f %9.1f %9.1f  %s (peak %.2fx the reference)\n", c.name.c_str(),
                    static_cast<double>(stdfs::file_size(zip)) / 1e6, run.peakMB, run.seconds,
                    run.outcome.c_str(), referencePeak > 0 ? run.peakMB / referencePeak : 0);
        std::fflush(stdout);
        for (bool start : {false, true}) {
            if (!c.receiver)
                break;
            const ReceiverRun through = throughReceiver(zip, start);
            std::printf("%-44s %9s %9.1f %9.1f  %s (receiver %.1f MB before)\n",
                        start ? "  receiver import.start" : "  receiver import.inspect", "",
                        through.peakMB, through.seconds, through.outcome.c_str(), through.idleMB);
            std::fflush(stdout);
        }
    }
    // Crafted archives beside a sound export of the same archive size, each in its own process.
    struct Pair
    {
        std::string name;
        std::function<void(const std::string &)> write;
    };
    const std::vector<Pair> pairs = {
        {"one Record of 5.6 million empty attributes",
         [](const std::string &p) { emptyAttributes(p, 5600000); }},
        {"a 4 MiB ECG file listed 400 times",
         [](const std::string &p) { repeatedECG(p, 4u << 20, 400); }},
        {"a value of 1 MiB of \"&\"",
         [](const std::string &p) { entityValue(p, "", "&", "", 1u << 20); }},
        {"a value of 1 MiB of \"&\", then \"&;\"",
         [](const std::string &p) { entityValue(p, "", "&", "&;", 1u << 20); }},
        {"a value of 1 MiB of \"&#x41;\"",
         [](const std::string &p) { entityValue(p, "", "&#x41;", "", 1u << 20); }},
        {"a value of 1 MiB of \"&amp;\"",
         [](const std::string &p) { entityValue(p, "", "&amp;", "", 1u << 20); }},
        {"a value of \"&\", 1 MiB, then \";\"",
         [](const std::string &p) { entityValue(p, "&", "x", ";", 1u << 20); }},
        // The longest construct the scanner holds: no cancel waits longer than it takes.
        {"a value of 16 MiB less 1 KiB of \"&\"",
         [](const std::string &p) { entityValue(p, "", "&", "&;", (16u << 20) - 1024); }},
    };
    for (const Pair &pair : pairs) {
        if (pair.name.find(only) == std::string::npos)
            continue;
        const std::string crafted = (folder / "crafted.zip").string();
        const std::string sound = (folder / "sound.zip").string();
        pair.write(crafted);
        soundOfSize(sound, stdfs::file_size(crafted));
        const Run c = importOnce(folder, crafted);
        const Run r = importOnce(folder, sound);
        for (const auto &[name, zip, run] :
             {std::tuple{pair.name, crafted, c}, {"  sound export of the same size", sound, r}})
            std::printf("%-44s %9.3f %9.1f %9.2f  %s\n", name.c_str(),
                        static_cast<double>(stdfs::file_size(zip)) / 1e6, run.peakMB, run.seconds,
                        run.outcome.c_str());
        std::printf("%-44s %9s %9.2fx %8.2fx\n", "  crafted / sound", "", c.peakMB / r.peakMB,
                    c.seconds / std::max(r.seconds, 0.01));
        std::printf("%-44s %9s %9s %9.3f  crafted, in process (sound %.3f)\n",
                    "  longest wait for a cancel", "", "", longestCancelWait(folder, crafted),
                    longestCancelWait(folder, sound));
        std::fflush(stdout);
    }
    stdfs::remove_all(folder);
    return 0;
}
