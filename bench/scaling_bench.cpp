// How the import's cost grows along each dimension an archive can grow in: records, distinct
// sources, metadata keys, workouts, ECG files, fields on one ECG line, routes, and the length of
// one construct of the XML (a comment, CDATA, a processing instruction, an attribute value; 16 of
// each length in the archive, for a cost that the processor time shows clearly). Each dimension is
// imported at three sizes with `cindervale-receiver import-zip` in a process of its own whose
// processor time and peak memory the kernel gives; the cost per unit is what the archive costs
// beyond an archive of the same shape with none of it. Distinct sources also go through a
// receiver whose member already holds them: `import.inspect` of the archive, beside the inspect of
// an archive of as many records from 10 sources into the same member, and the first
// `member.overview` of a receiver started on that member. In the same run, as the named reference,
// a sound export of 100,000 records; every cost per unit is also given against its cost per record.
// A cost that grows with its own input alone keeps its cost per unit within 1.5x across the sizes.
// Records of one day: `import-zip` of step records all on one day and interleaved over 100 days,
// each against the same number over 100 days in date order (the reference of its size), and on
// one day out of time order, which also costs the indexes' inserts amid their rows, against its
// own smallest size; the floor of the interleaving, the same rows by plain INSERTs in both orders;
// and the phone's uploads of one day's records in batches of 5,000, from one
// source and from a source each, their last quarter against their first.
// Then what a member holds: 250,000 sources, 100,000 record types, 25,000 and 100,000 workouts,
// each against a member of the same records with few of them, through every member command and
// MCP tool (see heldShape).
// Then the receiver's resident memory over repeated large calls and uploads, beside its idle size,
// and the working set of each against its answer or body.
//
// Usage: scaling_bench [scale] [part of a dimension's name]   (scale multiplies every size; 1)
#include "ExportArchive.h"
#include "McpChild.h"
#include "McpRequest.h"
#include "PairedReceiver.h"
#include "RecordGenerator.h"
#include "control/WorkoutResults.h"
#include "store/HealthStore.h"
#include "store/Logger.h"
#include "store/Roster.h"
#include "store/Sqlite.h"
#include "wire/AppleFormat.h"
#include "wire/IngestPayload.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

using namespace cindervale;
using nlohmann::json;
namespace stdfs = std::filesystem;

namespace
{

const std::string xmlName = "apple_health_export/export.xml";
const std::string head = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HealthData locale=\"en\">\n"
                         " <ExportDate value=\"2025-06-01 10:00:00 +0800\"/>\n";

// A stamp `seconds` after 2020-01-01 00:00, as the export writes one.
std::string stampAt(long seconds)
{
    const std::time_t at = 1'577'808'000 + seconds;
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S +0000", &utc);
    return text;
}

// Record `i`, `i` seconds into the day: the records of a day are one group to the store.
std::string record(long i, const std::string &source)
{
    return " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"" + source +
           "\" unit=\"count\" startDate=\"" + stampAt(i) + "\" endDate=\"" + stampAt(i + 1) +
           "\" value=\"" + std::to_string(i % 97 + 1) + "\"/>\n";
}

// The export XML: the head, what `body` writes in pieces of about 1 MiB, the end.
void writeXML(bench::ZipStream &zip, const std::function<void(std::string &)> &body)
{
    zip.begin(xmlName);
    std::string buf = head;
    body(buf);
    zip.write(buf + "</HealthData>\n");
    zip.end();
}

// Appends to `buf`, handing it to the archive whenever it holds 1 MiB.
struct Pieces
{
    bench::ZipStream &zip;
    std::string &buf;
    void add(const std::string &text)
    {
        buf += text;
        if (buf.size() >= (1u << 20)) {
            zip.write(buf);
            buf.clear();
        }
    }
};

// `count` records from `sources` sources (each its own when `sources` is 0).
void sources(const std::string &path, long count, long sources)
{
    bench::ZipStream zip(path);
    writeXML(zip, [&](std::string &buf) {
        Pieces out{zip, buf};
        for (long i = 0; i < count; ++i)
            out.add(record(i, "Source " + std::to_string(sources ? i % sources : i)));
    });
    zip.close();
}

// `workouts` workouts, each with `keys` metadata entries of keys of its own.
void metadata(const std::string &path, long workouts, long keys)
{
    bench::ZipStream zip(path);
    writeXML(zip, [&](std::string &buf) {
        Pieces out{zip, buf};
        for (long w = 0; w < workouts; ++w) {
            out.add(
                " <Workout workoutActivityType=\"HKWorkoutActivityTypeRunning\" duration=\"30\" "
                "sourceName=\"Watch\" startDate=\"" +
                stampAt(w * 3600) + "\" endDate=\"" + stampAt(w * 3600 + 1800) + "\">\n");
            for (long k = 0; k < keys; ++k)
                out.add("  <MetadataEntry key=\"HKKey" + std::to_string(w * keys + k) +
                        "\" value=\"" + std::to_string(k) + "\"/>\n");
            out.add(" </Workout>\n");
        }
    });
    zip.close();
}

void workouts(const std::string &path, long count)
{
    metadata(path, count, 2);
}

std::string ecgFile(const std::string &recorded, const std::string &samples)
{
    return "Name,Anna\nRecorded Date," + recorded +
           "\nClassification,Sinus Rhythm\nSample Rate,512 hertz\nLead,Lead I\nUnit,µV\n,\n" +
           samples;
}

void ecgFiles(const std::string &path, long files)
{
    bench::ZipStream zip(path);
    writeXML(zip, [](std::string &buf) { buf += record(0, "Phone"); });
    std::string samples;
    for (int s = 0; s < 512; ++s)
        samples += std::to_string(s % 2001 - 1000) + ".125\n";
    for (long f = 0; f < files; ++f) {
        zip.begin("apple_health_export/electrocardiograms/ecg_" + std::to_string(f) + ".csv");
        zip.write(ecgFile(stampAt(f * 60), samples));
        zip.end();
    }
    zip.close();
}

// One ECG file whose one sample line holds `fields` fields.
void ecgFields(const std::string &path, long fields)
{
    bench::ZipStream zip(path);
    writeXML(zip, [](std::string &buf) { buf += record(0, "Phone"); });
    zip.begin("apple_health_export/electrocardiograms/ecg.csv");
    zip.write(ecgFile(stampAt(0),
                      "1.5" + std::string(static_cast<std::size_t>(fields), ',') + "\n2.5\n"));
    zip.end();
    zip.close();
}

void routes(const std::string &path, long count)
{
    bench::ZipStream zip(path);
    writeXML(zip, [](std::string &buf) { buf += record(0, "Phone"); });
    for (long i = 0; i < count; ++i) {
        std::string start = stampAt(i * 60);
        start = start.substr(0, 10) + "T" + start.substr(11, 8) + "Z";
        zip.begin("apple_health_export/workout-routes/route_" + std::to_string(i) + ".gpx");
        zip.write("<?xml version=\"1.0\"?>\n<gpx><trk><trkseg><trkpt lat=\"31.2\" lon=\"121.4\">"
                  "<time>" +
                  start + "</time></trkpt></trkseg></trk></gpx>\n");
        zip.end();
    }
    zip.close();
}

// A construct of one size is written this many times, so that the smallest size's cost stands
// well above what the kernel's count of processor time varies by from one run to the next.
const long constructsEach = 16;

// `constructsEach` constructs of `mib` MiB between a few records: each written as `open`, filler,
// `close`.
void construct(const std::string &path, long mib, const std::string &open, const std::string &close)
{
    bench::ZipStream zip(path);
    writeXML(zip, [&](std::string &buf) {
        Pieces out{zip, buf};
        out.add(record(0, "Phone"));
        const std::string filler(1u << 20, 'x');
        for (long c = 0; c < constructsEach && mib > 0; ++c) {
            out.add(open);
            for (long i = 0; i < mib; ++i)
                out.add(filler);
            out.add(close);
        }
        out.add(record(1, "Phone"));
    });
    zip.close();
}

struct Cost
{
    double cpu = 0;    // seconds of processor time
    double peakMB = 0; // peak resident memory
    std::string line;  // the import's closing line, or its failure
};

// One import in a process of its own, into a fresh database; its processor time and peak memory
// as the kernel counted them for it.
Cost importOnce(const stdfs::path &folder, const std::string &zip)
{
    const std::string db = (folder / "health.db").string();
    for (const char *suffix : {"", "-wal", "-shm"})
        stdfs::remove(db + suffix);
    const std::string log = (folder / "import.log").string();
    std::vector<std::string> args = {CV_RECEIVER_BIN, "import-zip", zip,
                                     "--db",          db,           "--with-routes"};
    std::vector<char *> argv;
    for (std::string &arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    pid_t pid = -1;
    const int failed = posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    Cost cost;
    struct rusage usage
    {};
    int status = 0;
    if (failed != 0 || ::wait4(pid, &status, 0, &usage) != pid) {
        cost.line = "not started";
        return cost;
    }
    cost.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    cost.peakMB = static_cast<double>(usage.ru_maxrss) / 1024;
    const std::string report = test::fileText(log);
    std::smatch m;
    if (std::regex_search(report, m, std::regex("(完成[^\n\r]*|导入失败[^\n\r]*)")))
        cost.line = m[1];
    return cost;
}

// A short import is taken three times and its least cost kept: one slice of time more or less
// from the kernel counts for much in it.
Cost steadyImport(const stdfs::path &folder, const std::string &zip)
{
    Cost best = importOnce(folder, zip);
    for (int again = 0; again < 2 && best.cpu < 1; ++again)
        if (Cost cost = importOnce(folder, zip); cost.cpu < best.cpu)
            best = cost;
    return best;
}

struct Dimension
{
    std::string name, unit;
    std::vector<long> sizes;
    std::function<void(const std::string &, long)> write; // an archive of that many units
    long times = 1; // units to a size: the archive holds each size this many times over
};

void printRow(const char *what, long units, const Cost &cost, const Cost &none, double reference)
{
    const double perUnit = (cost.cpu - none.cpu) / static_cast<double>(units) * 1e6;
    const double memory = (cost.peakMB - none.peakMB) * 1024 * 1024 / static_cast<double>(units);
    std::printf("  %-12s %10ld  %7.2f s  %7.1f MB  %10.3f us  (%6.2fx ref)  %+10.1f B  %s\n", what,
                units, cost.cpu, cost.peakMB, perUnit, perUnit / reference, memory,
                cost.line.c_str());
}

// Until the receiver has done what it does after an import (the cards, a checkpoint).
void settle(test::ReceiverProcess &receiver)
{
    for (double before = -1, now = receiver.cpuSeconds(); now - before > 0.005;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
        before = std::exchange(now, receiver.cpuSeconds());
    }
}

// Processor time the receiver spends on one control command: the least of `runs` runs.
template <class Request>
double receiverCPU(test::ReceiverProcess &receiver, Request &&request, int runs = 3)
{
    double least = 1e300;
    for (int run = 0; run < runs; ++run) {
        settle(receiver);
        const double before = receiver.cpuSeconds();
        request();
        least = std::min(least, receiver.cpuSeconds() - before);
    }
    return least;
}

// The phone's upload of `count` records of a source each, on the day after the archives' records,
// in uploads of 5,000; the receiver's processor time.
double uploadSources(bench::PairedReceiver &paired, long count)
{
    std::vector<std::string> bodies;
    for (long first = 0; first < count; first += 5000) {
        IngestPayload payload;
        payload.device_id = "bench-device";
        payload.records.emplace();
        for (long i = first; i < std::min(count, first + 5000); ++i) {
            WireRecord r;
            r.type = "HKQuantityTypeIdentifierStepCount";
            r.source = "Source " + std::to_string(i);
            r.unit = "count";
            r.start = stampAt(86400 + i);
            r.end = stampAt(86401 + i);
            r.value = std::to_string(i % 97 + 1);
            r.num = static_cast<double>(i % 97 + 1);
            payload.records->push_back(std::move(r));
        }
        bodies.push_back(paired.phone.sealBatch(json(payload)));
    }
    settle(paired.receiver);
    const double before = paired.receiver.cpuSeconds();
    for (const std::string &body : bodies)
        if (paired.phone.uploadBody(body).status != 200)
            throw std::runtime_error("an upload was refused");
    return paired.receiver.cpuSeconds() - before;
}

// One size of heldSources: a fresh receiver whose member gets `n` sources.
void heldSourcesOnce(const stdfs::path &folder, long n)
{
    const std::string many = (folder / ("held-" + std::to_string(n) + ".zip")).string();
    const std::string few = (folder / ("few-" + std::to_string(n) + ".zip")).string();
    sources(many, n, 0);
    sources(few, n, 10);
    bench::PairedReceiver paired;
    const std::string &id = paired.memberID;
    const double upload = uploadSources(paired, n);
    paired.control.request("import.start", {{"id", id}, {"path", many}});
    for (;;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        json job;
        try {
            job = paired.control.request("member.overview", {{"id", id}})["import_job"];
        } catch (const ControlClient::ClientError &e) {
            std::printf("  (an overview during the import failed: %s)\n", e.what());
            continue;
        }
        if (job.is_object() &&
            (job["stage"] == "done" || job["stage"] == "failed" || job["stage"] == "cancelled"))
            break;
    }
    json preview;
    const double inspect = receiverCPU(paired.receiver, [&] {
        preview = paired.control.request("import.inspect", {{"id", id}, {"path", many}});
    });
    const double inspectFew = receiverCPU(paired.receiver, [&] {
        paired.control.request("import.inspect", {{"id", id}, {"path", few}});
    });
    const double series = receiverCPU(
        paired.receiver,
        [&] {
            paired.control.request("member.series", {{"id", id}, {"key", "StepCount"}});
        },
        1);
    paired.receiver.stop();
    test::ReceiverProcess again(CV_RECEIVER_BIN, paired.root,
                                {"--port", std::to_string(test::freeLoopbackPort())});
    ControlClient control(ControlProtocol::socketPath(paired.root.string()));
    const double overview = receiverCPU(
        again,
        [&] {
            control.request("member.overview", {{"id", id}});
        },
        1);
    again.stop();
    auto perSource = [&](double seconds) { return seconds / static_cast<double>(n) * 1e6; };
    std::printf("  %8ld  %6.2f s %6.2f us  %8.3f s  %8.3f s  %6.2fx  %6.2f s %6.2f us  "
                "%6.2f s %6.2f us  matched %zu\n",
                n, upload, perSource(upload), inspect, inspectFew,
                inspect / std::max(inspectFew, 1e-3), series, perSource(series), overview,
                perSource(overview), preview["matched_sources"].size());
}

// Distinct sources held by a member, each on its own day: the phone's upload of them, the preview
// of an archive of them against that of an archive of as many records from 10 sources, the series
// of their day, and a new receiver's first overview of the member.
void heldSources(const stdfs::path &folder, const std::vector<long> &sizes)
{
    std::printf("\nsources held by the member (the receiver's processor time; per source in us)\n");
    std::printf("  %8s  %16s  %10s  %10s  %7s  %16s  %16s\n", "sources", "upload", "inspect",
                "10 sources", "ratio", "series", "first overview");
    for (long n : sizes) {
        try {
            heldSourcesOnce(folder, n);
        } catch (const std::exception &e) {
            std::printf("  %8ld  failed: %s\n", n, e.what());
        }
        std::fflush(stdout);
    }
}

// Records made by `make`, stored in uploads of 5,000.
void storeRecords(HealthStore &store, long count, const std::function<WireRecord(long)> &make)
{
    for (long first = 0; first < count; first += 5000) {
        IngestPayload payload;
        payload.records.emplace();
        for (long i = first; i < std::min(count, first + 5000); ++i)
            payload.records->push_back(make(i));
        store.ingestDetailed(payload, IngestLedger{"Cindervale/bench", 1000});
    }
}

WireRecord stepRecord(long i, const std::string &type, const std::string &source, long at,
                      long length = 1)
{
    WireRecord r;
    r.type = type;
    r.source = source;
    r.unit = "count";
    r.start = stampAt(at);
    r.end = stampAt(at + length);
    r.value = std::to_string(i % 97 + 1);
    r.num = static_cast<double>(i % 97 + 1);
    return r;
}

// ---- Records of one day ----
// A member's day can hold any number of records of one type: the phone's uploads and an archive
// bring them in batches, and each batch asks what the day already holds. A batch should cost what
// its own records cost, however much of the day is stored: the same records in one day, or
// interleaved over 100 days (each record on the next day in turn), cost what they cost spread
// over those days in date order, the named reference of the same size; and the phone's last
// uploads of a day cost what its first ones did.

enum class DayLayout
{
    dateOrder,   // day by day, each day's records together
    oneDay,      // all on one day
    interleaved, // record i on day i % 100
    unordered,   // all on one day, the day's seconds gone through again and again
};

// Step record `i` of `count`, placed by `layout` on one of 100 days. The records of a day follow
// in time, a few to a second when there are more than its seconds, those of a second differing in
// their end; unordered, they start at the day's first second again once its seconds are used up.
WireRecord dayRecord(long i, long count, DayLayout layout, const std::string &source)
{
    const long perDay = std::max(1L, count / 100);
    long day = 0, at = i, inDay = count;
    if (layout == DayLayout::dateOrder) {
        day = i / perDay;
        at = i % perDay;
        inDay = perDay;
    } else if (layout == DayLayout::interleaved) {
        day = i % 100;
        at = i / 100;
        inDay = perDay;
    }
    const long share = (inDay + 86399) / 86400; // records to a second
    long second = at / share, length = 1 + at % share;
    if (layout == DayLayout::unordered) {
        second = at % 86400;
        length = 1 + at / 86400;
    }
    const long start = day * 86400 + second;
    return stepRecord(i, "HKQuantityTypeIdentifierStepCount", source, start, length);
}

void dayArchive(const std::string &path, long count, DayLayout layout)
{
    bench::ZipStream zip(path);
    writeXML(zip, [&](std::string &buf) {
        Pieces out{zip, buf};
        for (long i = 0; i < count; ++i) {
            const WireRecord r = dayRecord(i, count, layout, "Phone");
            out.add(" <Record type=\"" + *r.type +
                    "\" sourceName=\"Phone\" unit=\"count\" "
                    "startDate=\"" +
                    *r.start + "\" endDate=\"" + *r.end + "\" value=\"" + *r.value + "\"/>\n");
        }
    });
    zip.close();
}

// `import-zip` of the layouts at each size; each against date order of the same size.
void dayImports(const stdfs::path &folder, const std::vector<long> &sizes,
                std::vector<std::string> &summary)
{
    std::printf("\nrecords of one day, import-zip (processor time, the least of three rounds, a "
                "record, peak "
                "memory; against date order over 100 days, the reference)\n");
    std::printf("  %8s  %23s  %30s  %30s  %30s\n", "records", "date order", "one day",
                "interleaved", "one day, out of order");
    const DayLayout layouts[] = {DayLayout::dateOrder, DayLayout::oneDay, DayLayout::interleaved,
                                 DayLayout::unordered};
    double firstUnordered = 0; // a record, at the smallest size
    for (long n : sizes) {
        // The layouts take turns, three rounds, each keeping its least cost: a stretch in which
        // the rest of the machine slows every process falls on all of them alike.
        std::vector<std::string> zips;
        for (DayLayout layout : layouts) {
            zips.push_back((folder / ("days-" + std::to_string(zips.size()) + ".zip")).string());
            dayArchive(zips.back(), n, layout);
        }
        std::vector<Cost> costs(zips.size());
        for (int round = 0; round < 3; ++round)
            for (size_t i = 0; i < zips.size(); ++i)
                if (Cost cost = importOnce(folder, zips[i]); round == 0 || cost.cpu < costs[i].cpu)
                    costs[i] = cost;
        for (const std::string &zip : zips)
            stdfs::remove(zip);
        const Cost &reference = costs[0];
        auto ratio = [&](const Cost &c) { return c.cpu / std::max(reference.cpu, 1e-3); };
        std::printf("  %8ld", n);
        for (const Cost &c : costs) {
            std::printf("  %6.2f s %5.2f us %5.0f MB", c.cpu, c.cpu / static_cast<double>(n) * 1e6,
                        c.peakMB);
            if (&c != &reference)
                std::printf(" %5.2fx", ratio(c));
        }
        std::printf("\n");
        for (const Cost &c : costs)
            if (c.line.find("完成") != 0)
                std::printf("  (an import did not finish: %s)\n", c.line.c_str());
        std::fflush(stdout);
        const double unordered = costs[3].cpu / static_cast<double>(n);
        if (n == sizes.front())
            firstUnordered = unordered;
        if (n == sizes.back()) {
            char line[240];
            std::snprintf(line, sizeof line,
                          "  %-16s %ld records, against date order: one day %.2fx, interleaved "
                          "%.2fx%s; out of order, a record against %ld: %.2fx",
                          "one day import", n, ratio(costs[1]), ratio(costs[2]),
                          std::max(ratio(costs[1]), ratio(costs[2])) > 1.5 ? "  (over 1.5x)" : "",
                          sizes.front(), unordered / std::max(firstUnordered, 1e-12));
            summary.push_back(line);
        }
    }
}

// The floor under the layouts: the same rows put straight into the store's records table with one
// plain INSERT a row, 20,000 to a transaction as the import commits them, each transaction's rows
// in the order of the table's unique key (the import, too, stores a batch day by day), in date
// order and interleaved; the processor time of this process, the least of three rounds in turn.
void plainInserts(const stdfs::path &folder, long n, std::vector<std::string> &summary)
{
    const DayLayout layouts[] = {DayLayout::dateOrder, DayLayout::interleaved};
    double best[2] = {0, 0};
    for (int round = 0; round < 3; ++round)
        for (int l = 0; l < 2; ++l) {
            const stdfs::path db = folder / "plain.db";
            for (const char *suffix : {"", "-wal", "-shm"})
                stdfs::remove(db.string() + suffix);
            std::vector<WireRecord> rows;
            rows.reserve(static_cast<std::size_t>(n));
            for (long i = 0; i < n; ++i)
                rows.push_back(dayRecord(i, n, layouts[l], "Phone"));
            for (std::size_t first = 0; first < rows.size(); first += 20000)
                std::stable_sort(rows.begin() + static_cast<std::ptrdiff_t>(first),
                                 rows.begin() + static_cast<std::ptrdiff_t>(
                                                    std::min(rows.size(), first + 20000)),
                                 [](const WireRecord &a, const WireRecord &b) {
                                     return std::tie(*a.start, *a.end) < std::tie(*b.start, *b.end);
                                 });
            const std::string type = AppleFormat::shortType(*rows.front().type);
            double seconds = 0;
            {
                HealthStore store(db, true, nullptr, false);
                sqlite::Stmt insert(store.db(),
                                    "INSERT INTO records (type, source_name, unit, start_date, "
                                    "start_day, end_date, value, value_num) VALUES "
                                    "(?1, ?2, ?3, ?4, substr(?4, 1, 10), ?5, ?6, ?7)");
                timespec from{}, to{};
                ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &from);
                for (std::size_t first = 0; first < rows.size(); first += 20000) {
                    sqlite::Transaction tx(store.db());
                    for (std::size_t i = first; i < std::min(rows.size(), first + 20000); ++i) {
                        const WireRecord &r = rows[i];
                        insert.reset();
                        insert.bind(1, type);
                        insert.bind(2, *r.source);
                        insert.bind(3, *r.unit);
                        insert.bind(4, *r.start);
                        insert.bind(5, *r.end);
                        insert.bind(6, *r.value);
                        insert.bind(7, r.num);
                        insert.run("plain insert: ");
                    }
                    tx.commit();
                }
                ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &to);
                seconds = static_cast<double>(to.tv_sec - from.tv_sec) +
                          static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
            }
            if (round == 0 || seconds < best[l])
                best[l] = seconds;
        }
    const double ratio = best[1] / std::max(best[0], 1e-3);
    std::printf("  plain SQLite %8ld  %6.2f s %5.2f us  %30s  %6.2f s %5.2f us  %5.2fx  (the same "
                "rows by plain INSERTs, 20,000 a transaction in key order)\n",
                n, best[0], best[0] / static_cast<double>(n) * 1e6, "", best[1],
                best[1] / static_cast<double>(n) * 1e6, ratio);
    std::fflush(stdout);
    char line[160];
    std::snprintf(line, sizeof line,
                  "  %-16s %ld records by plain INSERTs, interleaved against date order: %.2fx",
                  "one day floor", n, ratio);
    summary.push_back(line);
}

// The phone's upload of `count` records of one day in uploads of 5,000 to a fresh receiver, from
// one source or each record from its own: the receiver's processor time a record over each
// quarter, the last against the first (the reference), and its peak memory.
void dayUploads(long count, bool distinctSources, std::vector<std::string> &summary)
{
    bench::PairedReceiver paired;
    constexpr long perUpload = 5000;
    std::vector<double> seconds; // per upload
    for (long first = 0; first < count; first += perUpload) {
        IngestPayload payload;
        payload.device_id = "bench-device";
        payload.records.emplace();
        for (long i = first; i < std::min(count, first + perUpload); ++i)
            payload.records->push_back(
                dayRecord(i, count, DayLayout::oneDay,
                          distinctSources ? "Source " + std::to_string(i) : "Phone"));
        const std::string body = paired.phone.sealBatch(json(payload));
        settle(paired.receiver);
        const double before = paired.receiver.cpuSeconds();
        if (paired.phone.uploadBody(body).status != 200)
            throw std::runtime_error("an upload was refused");
        seconds.push_back(paired.receiver.cpuSeconds() - before);
    }
    const std::size_t quarter = std::max<std::size_t>(1, seconds.size() / 4);
    std::vector<double> perRecord;
    for (std::size_t from = 0; from + quarter <= seconds.size(); from += quarter) {
        double sum = 0;
        for (std::size_t i = from; i < from + quarter; ++i)
            sum += seconds[i];
        perRecord.push_back(sum / static_cast<double>(quarter * perUpload) * 1e6);
    }
    const double ratio = perRecord.back() / std::max(perRecord.front(), 1e-9);
    std::printf("  %-17s %8ld  ", distinctSources ? "distinct sources" : "one source", count);
    for (double us : perRecord)
        std::printf("%8.2f us", us);
    std::printf("  %6.2fx  last upload %.3f s, first %.3f s  peak %.0f MB\n", ratio, seconds.back(),
                seconds.front(), static_cast<double>(paired.receiver.peakMemoryKiB()) / 1024);
    std::fflush(stdout);
    char line[160];
    std::snprintf(line, sizeof line, "  %-16s %s, %ld records: last quarter against first %.2fx%s",
                  "one day uploads", distinctSources ? "distinct sources" : "one source", count,
                  ratio, ratio > 1.5 ? "  (over 1.5x)" : "");
    summary.push_back(line);
}

void recordsOfOneDay(const stdfs::path &folder, const std::vector<long> &imports, long uploads,
                     std::vector<std::string> &summary)
{
    dayImports(folder, imports, summary);
    plainInserts(folder, imports.back(), summary);
    std::printf("\nrecords of one day, the phone's uploads of 5,000 (the receiver's processor time "
                "a record, each quarter of the day's records; the first is the reference)\n");
    for (bool distinct : {false, true}) {
        try {
            dayUploads(uploads, distinct, summary);
        } catch (const std::exception &e) {
            std::printf("  failed: %s\n", e.what());
        }
    }
}

// ---- What a member holds: sources, record types and workouts ----
// A member of each shape is made through the store's own upload path (no network), beside a
// reference member of the same records with few sources, types or workouts; a receiver and a
// cindervale-mcp started on each answer every member command and MCP tool, and each call's wall
// time (the median of `calls`, after one to warm up) and answer size are set side by side. A call
// whose answer does not grow with the shape is to stay within 3x of the reference, or 0.05 s.

// Stamps of the member's own shape lie years before its everyday data.
constexpr long kLongAgo = -2000L * 86400;

// What every member holds: the last 30 days of a phone and a watch, a workout on each of the last
// 20 days, and the newest workout's heart rate a sample a minute. Gives the newest workout's id.
std::string everyday(HealthStore &store, double now)
{
    bench::RecordGenerator generator(1, static_cast<int>(std::floor(now / 86400)) - 29);
    for (int done = 0; done < 30 * bench::RecordGenerator::recordsPerDay; done += 5000) {
        IngestPayload payload;
        payload.records = generator.next(5000);
        store.ingestDetailed(payload, IngestLedger{"Cindervale/bench", 1000});
    }
    const std::string watch = bench::RecordGenerator::watch;
    const auto &stamps = AppleFormat::stampParser();
    IngestPayload payload;
    payload.workouts.emplace();
    payload.records.emplace();
    std::string newest;
    for (int day = 0; day < 20; ++day) {
        WireWorkout w;
        w.activity_type = day % 2 ? "Walking" : "Running";
        w.source = watch;
        w.start = stamps.format(now - day * 86400.0 - 7200);
        w.end = stamps.format(now - day * 86400.0 - 5400);
        w.duration_min = 30;
        w.distance_km = 4;
        w.active_energy_kcal = 250;
        if (day == 0)
            newest = workoutId(*w.activity_type, *w.source, *w.start, *w.end);
        payload.workouts->push_back(std::move(w));
    }
    for (int minute = 0; minute < 30; ++minute) {
        WireRecord r;
        r.type = "HKQuantityTypeIdentifierHeartRate";
        r.source = watch;
        r.unit = "count/min";
        r.start = stamps.format(now - 7200 + minute * 60.0 + 30);
        r.end = r.start;
        r.value = std::to_string(120 + minute);
        r.num = 120 + minute;
        payload.records->push_back(std::move(r));
    }
    store.ingestDetailed(payload, IngestLedger{"Cindervale/bench", 1000});
    return newest;
}

// `n` step records, a thousand a day, from as many sources as records or from 10.
void heldSourcesShape(HealthStore &store, long n, bool distinct)
{
    storeRecords(store, n, [&](long i) {
        return stepRecord(i, "HKQuantityTypeIdentifierStepCount",
                          "Source " + std::to_string(distinct ? i : i % 10),
                          kLongAgo + i / 1000 * 86400 + i % 1000 * 60);
    });
}

// `n` records on the day four days back, of as many types as records or of 10: a day among those
// asked about, but not one of them.
void heldTypesShape(HealthStore &store, long n, bool distinct, double now)
{
    const long day = static_cast<long>(std::floor(now / 86400) - 4) * 86400 - 1'577'808'000;
    storeRecords(store, n, [&](long i) {
        return stepRecord(i,
                          "HKQuantityTypeIdentifierBench" + std::to_string(distinct ? i : i % 10),
                          "Phone", day + i % 86400);
    });
}

// `n` further workouts, one an hour before the everyday data.
void heldWorkoutsShape(HealthStore &store, long n, double now)
{
    const auto &stamps = AppleFormat::stampParser();
    for (long first = 0; first < n; first += 5000) {
        IngestPayload payload;
        payload.workouts.emplace();
        for (long i = first; i < std::min(n, first + 5000); ++i) {
            WireWorkout w;
            w.activity_type = "Cycling";
            w.source = "Bike computer";
            w.start = stamps.format(now - 40 * 86400.0 - static_cast<double>(i) * 3600);
            w.end = stamps.format(now - 40 * 86400.0 - static_cast<double>(i) * 3600 + 1800);
            w.duration_min = 30;
            payload.workouts->push_back(std::move(w));
        }
        store.ingestDetailed(payload);
    }
}

// One member on a data root of its own, with a receiver and an MCP server on it.
struct ShapedMember
{
    stdfs::path root;
    Member member;
    std::string workoutID;
    std::unique_ptr<test::ReceiverProcess> receiver;
    std::unique_ptr<ControlClient> control;
    std::unique_ptr<bench::McpChild> mcp;

    ShapedMember(const stdfs::path &folder, double now,
                 const std::function<void(HealthStore &)> &shape)
        : root(folder)
    {
        stdfs::remove_all(root);
        Roster roster(root / "members.json",
                      std::make_shared<Logger>(std::nullopt, Logger::Level::error, false));
        roster.load();
        member = roster.create("Anna", root.string());
        {
            HealthStore store(member.dbPath, true, nullptr, false);
            workoutID = everyday(store, now);
            shape(store);
            store.exec("PRAGMA wal_checkpoint(TRUNCATE)");
        }
        receiver = std::make_unique<test::ReceiverProcess>(
            CV_RECEIVER_BIN, root,
            std::vector<std::string>{"--port", std::to_string(test::freeLoopbackPort())});
        control = std::make_unique<ControlClient>(ControlProtocol::socketPath(root.string()));
        mcp = std::make_unique<bench::McpChild>(CV_MCP_BIN, root);
        mcp->call({{"jsonrpc", "2.0"}, {"id", 0}, {"method", "initialize"}, {"params", {}}});
    }
    ~ShapedMember()
    {
        mcp.reset();
        receiver.reset();
        stdfs::remove_all(root);
    }
    ShapedMember(const ShapedMember &) = delete;
    ShapedMember &operator=(const ShapedMember &) = delete;

    // A commit from another connection: the cached cards are computed afresh.
    void touch() const
    {
        sqlite::Db db(member.dbPath, 2 /* SQLITE_OPEN_READWRITE */, std::chrono::seconds(60));
        db.exec("CREATE TABLE IF NOT EXISTS bench_touch (x); INSERT INTO bench_touch VALUES (1)");
    }
};

// One call of a member command or an MCP tool; the size of its answer.
struct HeldCall
{
    std::string label;
    std::function<std::size_t(ShapedMember &)> ask;
};

std::vector<HeldCall> heldCalls(double now)
{
    const std::string today = AppleFormat::dayParser().format(now);
    const std::string yesterday = AppleFormat::dayParser().format(now - 86400);
    const std::string monthAgo = AppleFormat::dayParser().format(now - 30 * 86400.0);
    const std::string twoMonthsAgo = AppleFormat::dayParser().format(now - 61 * 86400.0);
    auto command = [](const std::string &name, json args = json::object(), bool fresh = false) {
        return [=](ShapedMember &m) {
            json request = args;
            request["id"] = m.member.id;
            if (name == "member.workout_heart_rate")
                request["workout_id"] = m.workoutID;
            if (fresh)
                m.touch();
            return m.control->request(name, request).dump().size();
        };
    };
    auto tool = [](const std::string &name, json args = json::object()) {
        return [=](ShapedMember &m) {
            json arguments = args;
            if (name == "get_workout_heart_rate")
                arguments["workout_id"] = m.workoutID;
            json reply = m.mcp->call(test::mcpToolCall(1, name, arguments));
            if (!reply.contains("result"))
                throw std::runtime_error(name + " failed: " + reply.dump());
            return reply["result"]["content"][0]["text"].get<std::string>().size();
        };
    };
    return {
        {"member.coverage", command("member.coverage")},
        {"member.summary", command("member.summary", {{"lang", "en"}})},
        {"member.overview", command("member.overview")},
        {"member.series StepCount", command("member.series", {{"key", "StepCount"}})},
        {"member.cards", command("member.cards", json::object(), true)},
        {"member.workouts", command("member.workouts")},
        {"member.workout_heart_rate", command("member.workout_heart_rate")},
        {"list_persons", tool("list_persons")},
        {"get_overview", tool("get_overview")},
        {"resources/read overview",
         [](ShapedMember &m) {
             json reply =
                 m.mcp->call({{"jsonrpc", "2.0"},
                              {"id", 1},
                              {"method", "resources/read"},
                              {"params", {{"uri", "cindervale://" + m.member.id + "/overview"}}}});
             return reply["result"]["contents"][0]["text"].get<std::string>().size();
         }},
        {"get_trend steps", tool("get_trend", {{"metric", "steps"}})},
        {"get_trend heart_rate", tool("get_trend", {{"metric", "heart_rate"}})},
        {"get_day", tool("get_day", {{"date", yesterday}})},
        {"compare_periods steps", tool("compare_periods", {{"metric", "steps"},
                                                           {"a_from", monthAgo},
                                                           {"a_to", today},
                                                           {"b_from", twoMonthsAgo},
                                                           {"b_to", monthAgo}})},
        {"get_workouts", tool("get_workouts")},
        {"get_workout_heart_rate", tool("get_workout_heart_rate")},
    };
}

// The median wall time of `calls` calls, after one to warm up, and the answer's size.
std::pair<double, std::size_t> timeHeld(const HeldCall &call, ShapedMember &m, int calls)
{
    std::size_t bytes = call.ask(m);
    std::vector<double> times;
    for (int i = 0; i < calls; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        bytes = call.ask(m);
        times.push_back(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], bytes};
}

// One shape against its reference; `required` names the calls that must stay within bounds (all
// whose answer does not grow, when empty).
void heldShape(const stdfs::path &folder, const std::string &title, const std::string &reference,
               const std::function<void(HealthStore &)> &shape,
               const std::function<void(HealthStore &)> &few,
               const std::vector<std::string> &required, std::vector<std::string> &summary)
{
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    std::printf("\n%s, against %s (wall time, median of 5; answer bytes)\n", title.c_str(),
                reference.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    ShapedMember big(folder / "shape", now, shape);
    ShapedMember small(folder / "reference", now, few);
    std::printf("  (members made in %.1f s)\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    std::printf("  %-28s %9s %9s %7s %9s %9s\n", "call", "reference", "shape", "ratio", "ref B",
                "shape B");
    int over = 0, checked = 0;
    for (const HeldCall &call : heldCalls(now)) {
        try {
            const auto [refTime, refBytes] = timeHeld(call, small, 5);
            const auto [time, bytes] = timeHeld(call, big, 5);
            const bool grows =
                static_cast<double>(bytes) > 1.1 * static_cast<double>(refBytes) + 64;
            const bool counts = required.empty() ? !grows
                                                 : std::find(required.begin(), required.end(),
                                                             call.label) != required.end();
            const bool within = time <= 3 * refTime || time <= 0.05;
            checked += counts;
            over += counts && !within;
            std::printf("  %-28s %8.4fs %8.4fs %6.1fx %9zu %9zu  %s\n", call.label.c_str(), refTime,
                        time, time / std::max(refTime, 1e-6), refBytes, bytes,
                        grows    ? "(answer grows)"
                        : counts ? (within ? "ok" : "OVER")
                                 : "");
        } catch (const std::exception &e) {
            std::printf("  %-28s failed: %s\n", call.label.c_str(), e.what());
            ++over;
        }
        std::fflush(stdout);
    }
    char line[200];
    std::snprintf(line, sizeof line, "  %-40s %d of %d calls over 3x and 0.05 s", title.c_str(),
                  over, checked);
    summary.push_back(line);
}

void heldShapes(const stdfs::path &folder, double scale, std::vector<std::string> &summary)
{
    auto sized = [&](long n) {
        return std::max(1L, static_cast<long>(static_cast<double>(n) * scale));
    };
    const long sourceCount = sized(250000), typeCount = sized(100000);
    const double now =
        std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    heldShape(
        folder, std::to_string(sourceCount) + " sources", "the same records from 10 sources",
        [&](HealthStore &s) { heldSourcesShape(s, sourceCount, true); },
        [&](HealthStore &s) { heldSourcesShape(s, sourceCount, false); }, {}, summary);
    heldShape(
        folder, std::to_string(typeCount) + " record types", "the same records of 10 types",
        [&](HealthStore &s) { heldTypesShape(s, typeCount, true, now); },
        [&](HealthStore &s) { heldTypesShape(s, typeCount, false, now); },
        {"get_day", "member.summary", "get_overview", "resources/read overview"}, summary);
    for (long workouts : {sized(25000), sized(100000)})
        heldShape(
            folder, std::to_string(workouts + 20) + " workouts", "20 workouts",
            [&](HealthStore &s) { heldWorkoutsShape(s, workouts, now); }, [](HealthStore &) {},
            {"member.workout_heart_rate", "get_workout_heart_rate", "member.cards"}, summary);
}

// The receiver's resident memory over repeated large work: a member of 400 records whose source
// and device names are 64 KiB each (made by four uploads of 100), then `member.coverage` 16 times
// and `member.summary` 12 times on one connection, each series on a receiver started afresh on
// that member; and ten uploads of 100 such records each (about 13 MB) on a fresh member, beside
// ten uploads of as many bytes of records with short names (the reference). Each series is given
// beside the receiver's idle size before it; after the first call, memory the later ones take is
// memory a call did not give back, which the last against the first shows (marked past its bound:
// 2x for the calls, 1.5x for the uploads). Each call's working set is its peak beyond what the
// receiver held before it (the kernel's peak is reset before each), given against its answer or
// its upload's body.
const std::size_t longNameBytes = 64 << 10;

// Records `first` on of the day's steps, `count` of them, with a source and a device name each:
// `nameBytes` long and each its own, or when 0 short ones of ten sources.
json namedBatch(long first, long count, std::size_t nameBytes)
{
    IngestPayload payload;
    payload.device_id = "bench-device";
    payload.records.emplace();
    for (long i = first; i < first + count; ++i) {
        auto name = [&](const char *kind) {
            std::string text = kind + std::to_string(nameBytes > 0 ? i : i % 10);
            if (nameBytes > 0)
                text.append(" ").resize(nameBytes, 'x');
            return text;
        };
        WireRecord r;
        r.type = "HKQuantityTypeIdentifierStepCount";
        r.source = name("Source ");
        r.device = name("Device ");
        r.unit = "count";
        r.start = stampAt(i * 60);
        r.end = stampAt(i * 60 + 1);
        r.value = "1";
        r.num = 1;
        payload.records->push_back(std::move(r));
    }
    return json(payload);
}

// 100 records of upload `upload`, each with a source and a device name of its own, 64 KiB long.
json longNamesBatch(long upload)
{
    return namedBatch(upload * 100, 100, longNameBytes);
}

double residentMB(const test::ReceiverProcess &receiver)
{
    return static_cast<double>(receiver.residentMemoryKiB()) / 1024;
}

// The kernel's peak of the receiver's resident size starts again from its present size.
void resetPeak(const test::ReceiverProcess &receiver)
{
    std::ofstream("/proc/" + std::to_string(receiver.pid()) + "/clear_refs") << "5";
}

// `times` runs of `work`, which gives the bytes of its answer or body; the receiver's resident size
// after each once it is quiet, and the largest working set of a run.
void memorySeries(const char *what, test::ReceiverProcess &receiver, int times, double bound,
                  const char *input, const std::function<std::size_t()> &work)
{
    settle(receiver);
    const double idle = residentMB(receiver);
    std::vector<double> after;
    double peak = 0, working = 0, inputMB = 0;
    for (int run = 0; run < times; ++run) {
        resetPeak(receiver);
        const double before = residentMB(receiver);
        const double bytes = static_cast<double>(work()) / (1 << 20);
        const double top = static_cast<double>(receiver.peakMemoryKiB()) / 1024;
        peak = std::max(peak, top);
        if (top - before > working) {
            working = top - before;
            inputMB = bytes;
        }
        settle(receiver);
        after.push_back(residentMB(receiver));
    }
    std::printf("  %-22s idle %6.1f MB, after each:", what, idle);
    for (double mb : after)
        std::printf(" %.0f", mb);
    const double grown = after.back() / after.front();
    std::printf("\n  %-22s peak %6.1f MB (%.2fx idle); last %.1f MB: %.2fx the first%s, %.2fx "
                "idle\n",
                "", peak, peak / idle, after.back(), grown,
                grown > bound ? " (over the bound)" : "", after.back() / idle);
    std::printf("  %-22s working set at most %.1f MB: %.2fx its %s of %.1f MB\n", "", working,
                working / inputMB, input, inputMB);
}

void receiverMemory()
{
    std::printf("\nreceiver memory over repeated large work (resident MB once quiet; 400 "
                "records of 64 KiB source and device names)\n");
    auto upload = [](bench::PairedReceiver &paired, const json &batch) {
        const std::string body = paired.phone.sealBatch(batch);
        if (paired.phone.uploadBody(body).status != 200)
            throw std::runtime_error("an upload was refused");
        return body.size();
    };
    std::size_t longBody = 0;
    {
        bench::PairedReceiver paired;
        memorySeries("ten 13 MB uploads", paired.receiver, 10, 1.5, "body", [&, at = 0L]() mutable {
            return longBody = upload(paired, longNamesBatch(at++));
        });
    }
    {
        // As many records of short names as fill the same body.
        bench::PairedReceiver paired;
        const std::size_t perRecord = paired.phone.sealBatch(namedBatch(0, 1000, 0)).size() / 1000;
        const long count = static_cast<long>(longBody / std::max<std::size_t>(perRecord, 1));
        memorySeries(
            "reference: short names", paired.receiver, 10, 1.5, "body",
            [&, at = 0L]() mutable { return upload(paired, namedBatch(count * at++, count, 0)); });
    }
    bench::PairedReceiver member;
    for (long at = 0; at < 4; ++at)
        upload(member, longNamesBatch(at));
    member.receiver.stop();
    const std::string &id = member.memberID;
    const std::vector<std::pair<const char *, int>> calls = {{"member.coverage", 16},
                                                             {"member.summary", 12}};
    for (const auto &[cmd, times] : calls) {
        test::ReceiverProcess receiver(CV_RECEIVER_BIN, member.root,
                                       {"--port", std::to_string(test::freeLoopbackPort())});
        ControlClient control(ControlProtocol::socketPath(member.root.string()));
        const std::string label = std::string(cmd) + " x" + std::to_string(times);
        memorySeries(label.c_str(), receiver, times, 2, "answer", [&] {
            return control.request(cmd, {{"id", id}}).dump().size();
        });
        receiver.stop();
    }
}
} // namespace

int main(int argc, char **argv)
{
    const double scale = argc > 1 ? std::atof(argv[1]) : 1;
    const std::string only = argc > 2 ? argv[2] : "";
    auto sized = [&](std::vector<long> sizes) {
        for (long &n : sizes)
            n = std::max(1L, static_cast<long>(static_cast<double>(n) * scale));
        return sizes;
    };
    test::TempDir dir;
    const stdfs::path folder = dir.path();

    const std::string soundZip = (folder / "sound.zip").string();
    const long soundRecords = 100000;
    bench::writeExport(soundZip, static_cast<std::size_t>(soundRecords));
    const std::string emptyZip = (folder / "empty.zip").string();
    sources(emptyZip, 1, 1);
    const Cost none = steadyImport(folder, emptyZip);
    const Cost sound = importOnce(folder, soundZip);
    const double reference = (sound.cpu - none.cpu) / soundRecords * 1e6;
    std::printf("reference: a sound export of %ld records: %.2f s, %.1f MB, %.3f us a record "
                "(an archive of one record: %.2f s, %.1f MB)\n",
                soundRecords, sound.cpu, sound.peakMB, reference, none.cpu, none.peakMB);

    auto comment = [](const std::string &p, long mib) { construct(p, mib, "<!--", "-->\n"); };
    auto cdata = [](const std::string &p, long mib) { construct(p, mib, "<![CDATA[", "]]>\n"); };
    auto pi = [](const std::string &p, long mib) { construct(p, mib, "<?pi ", "?>\n"); };
    auto value = [](const std::string &p, long mib) {
        construct(p, mib, "<Note text=\"", "\"/>\n");
    };
    const std::vector<Dimension> dimensions = {
        {"records", "record", sized({50000, 100000, 200000}),
         [](const std::string &p, long n) { bench::writeExport(p, static_cast<std::size_t>(n)); }},
        {"sources", "source", sized({20000, 40000, 80000}),
         [](const std::string &p, long n) { sources(p, n, 0); }},
        {"metadata keys", "entry", sized({100, 200, 400}),
         [](const std::string &p, long n) { metadata(p, 1000, n); }, 1000},
        {"workouts", "workout", sized({5000, 10000, 20000}), workouts},
        {"ECG files", "file", sized({1000, 2000, 4000}), ecgFiles},
        // The largest just under the size of ECG file the import takes.
        {"ECG line fields", "field", sized({1 << 20, 2 << 20, (4 << 20) - 1024}), ecgFields},
        {"routes", "route", sized({5000, 10000, 20000}), routes},
        // Each under the 16 MiB a construct may take.
        {"comment", "MiB", {4, 8, 15}, comment, constructsEach},
        {"CDATA", "MiB", {4, 8, 15}, cdata, constructsEach},
        {"PI", "MiB", {4, 8, 15}, pi, constructsEach},
        {"attribute value", "MiB", {4, 8, 15}, value, constructsEach},
    };
    std::vector<std::string> summary;
    for (const Dimension &d : dimensions) {
        if (!only.empty() && d.name.find(only) == std::string::npos)
            continue;
        std::printf("\n%s (cost a %s beyond an archive without any", d.name.c_str(),
                    d.unit.c_str());
        if (d.times > 1)
            std::printf("; each size %ld times over", d.times);
        std::printf(")\n");
        std::vector<double> perUnit;
        for (long n : d.sizes) {
            const std::string zip = (folder / "dimension.zip").string();
            d.write(zip, n);
            const long units = n * d.times;
            const Cost cost = steadyImport(folder, zip);
            printRow(d.unit.c_str(), units, cost, none, reference);
            perUnit.push_back((cost.cpu - none.cpu) / static_cast<double>(units));
        }
        const double ratio = perUnit.back() / std::max(perUnit.front(), 1e-12);
        char line[160];
        std::snprintf(line, sizeof line, "  %-16s largest against smallest, a %s: %.2fx%s",
                      d.name.c_str(), d.unit.c_str(), ratio, ratio > 1.5 ? "  (over 1.5x)" : "");
        summary.push_back(line);
    }
    if (only.empty() || std::string("sources held").find(only) != std::string::npos)
        heldSources(folder, sized({20000, 40000, 80000}));

    if (only.empty() || std::string("records of one day").find(only) != std::string::npos)
        recordsOfOneDay(folder, sized({100000, 200000, 400000}), sized({200000})[0], summary);
    if (only.empty() || std::string("member shapes").find(only) != std::string::npos)
        heldShapes(folder, scale, summary);
    if (only.empty() || std::string("receiver memory").find(only) != std::string::npos)
        receiverMemory();

    // The same bytes as eight comments of 16 MiB and as 2,048 of 64 KiB.
    if (only.empty() || only == "comments") {
        auto comments = [&](long count, long kib) {
            const std::string zip = (folder / "comments.zip").string();
            bench::ZipStream z(zip);
            writeXML(z, [&](std::string &buf) {
                Pieces out{z, buf};
                const std::string filler(static_cast<std::size_t>(kib) << 10, 'x');
                for (long i = 0; i < count; ++i)
                    out.add("<!--" + filler + "-->\n");
                out.add(record(0, "Phone"));
            });
            z.close();
            return importOnce(folder, zip);
        };
        const Cost eight = comments(8, 16 << 10);
        const Cost many = comments(2048, 64);
        std::printf("\n128 MiB of comments: 8 of 16 MiB %.2f s, 2,048 of 64 KiB %.2f s: %.2fx\n",
                    eight.cpu, many.cpu, eight.cpu / std::max(many.cpu, 1e-3));
    }

    std::printf("\n");
    for (const std::string &line : summary)
        std::printf("%s\n", line.c_str());
    return 0;
}
