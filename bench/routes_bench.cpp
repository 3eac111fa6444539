// Routes stored one after the other, each of one track point: archives of 5,000, 20,000 and
// 100,000 GPX files through `cindervale-receiver import-zip --with-routes` into a fresh database,
// and the same numbers of routes uploaded by a paired phone to a fresh receiver, 1,000 to an
// upload. Then, beside the largest, 5,000 more routes into the member that holds them. Prints the
// time per route of each, and, as the ratio this bench is about, each against the same run's
// reference: 5,000 routes of names of their own into an empty member, the same way. A route costing
// the same however many a member holds gives ratios near 1. Then the same again with every route
// under one file name (in a folder of its own in the archive), which the store numbers "_2", "_3",
// … in turn.
//
// Usage: routes_bench [routes...]   (default 5000 20000 100000; the first is the reference)
#include "ExportArchive.h"
#include "PairedReceiver.h"
#include "Subprocess.h"
#include "wire/IngestPayload.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace cindervale;
namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace
{

constexpr int routesPerUpload = 1000;

double secondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// The start of route `i` counted from `first`: one a minute, as GPX writes times.
std::string startOf(long first, long i)
{
    const std::time_t at = 1'700'000'000 + (first + i) * 60;
    std::tm utc{};
    ::gmtime_r(&at, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// The archive entry of route `i`: a name of its own, or one file name in a folder of its own.
std::string entryOf(long i, bool sameName)
{
    const std::string n = std::to_string(i);
    return sameName ? "apple_health_export/workout-routes/" + n + "/route.gpx"
                    : "apple_health_export/workout-routes/route_" + n + ".gpx";
}

// An export of a few records and `count` one-point routes from route number `first` on.
void writeArchive(const std::string &path, long first, long count, bool sameName)
{
    bench::ZipStream zip(path);
    zip.begin("apple_health_export/export.xml");
    zip.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HealthData locale=\"en\">\n"
              " <ExportDate value=\"2025-06-01 10:00:00 +0800\"/>\n"
              " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"Phone\" "
              "unit=\"count\" startDate=\"2024-01-01 00:10:00 +0800\" endDate=\"2024-01-01 "
              "00:11:00 +0800\" value=\"12\"/>\n</HealthData>\n");
    zip.end();
    for (long i = 0; i < count; ++i) {
        zip.begin(entryOf(first + i, sameName));
        zip.write("<?xml version=\"1.0\"?>\n<gpx><trk><trkseg><trkpt lat=\"31.2\" "
                  "lon=\"121.4\"><time>" +
                  startOf(first, i) + "</time></trkpt></trkseg></trk></gpx>\n");
        zip.end();
    }
    zip.close();
}

// Seconds for import-zip to store the archive's routes into the database.
double importZip(const stdfs::path &dir, const std::string &db, long first, long count,
                 bool sameName)
{
    const std::string zip = (dir / ("routes-" + std::to_string(first) + ".zip")).string();
    writeArchive(zip, first, count, sameName);
    const auto start = Clock::now();
    const test::ProcessResult r =
        test::runProcess({CV_RECEIVER_BIN, "import-zip", zip, "--db", db, "--with-routes"});
    const double seconds = secondsSince(start);
    const std::string expected = "轨迹 +" + std::to_string(count) + "\n";
    if (r.exitCode != 0 || !r.out.ends_with(expected))
        throw std::runtime_error("import-zip: " + r.out + r.err);
    stdfs::remove(zip);
    return seconds;
}

// Seconds for the paired phone to upload the routes; the bodies are sealed beforehand, as the
// phone does on its own processor.
double upload(bench::PairedReceiver &paired, long first, long count, bool sameName)
{
    std::vector<std::string> bodies;
    for (long from = 0; from < count; from += routesPerUpload) {
        IngestPayload payload;
        payload.device_id = "bench-device";
        payload.routes.emplace();
        for (long i = from; i < std::min(count, from + routesPerUpload); ++i) {
            WireRoute route;
            route.file = sameName ? "route.gpx" : "route_" + std::to_string(first + i) + ".gpx";
            WireRoutePoint point;
            point.time = startOf(first, i);
            point.lat = 31.2;
            point.lon = 121.4;
            route.points = std::vector<WireRoutePoint>{point};
            payload.routes->push_back(std::move(route));
        }
        bodies.push_back(paired.phone.sealBatch(nlohmann::json(payload)));
    }
    const auto start = Clock::now();
    long stored = 0;
    for (const std::string &body : bodies) {
        const auto sent = paired.phone.uploadBody(body);
        if (sent.status != 200 || !sent.sealed)
            throw std::runtime_error("upload answered " + std::to_string(sent.status));
        stored += sent.reply["routes_new"].get<long>();
    }
    const double seconds = secondsSince(start);
    if (stored != count)
        throw std::runtime_error("upload stored " + std::to_string(stored) + " routes");
    return seconds;
}

void line(const char *path, const std::string &what, long count, double seconds, double reference)
{
    const double perRoute = seconds / static_cast<double>(count);
    std::printf("%-10s %-45s %7.2f s  %8.1f µs a route  %5.2f× the reference\n", path, what.c_str(),
                seconds, perRoute * 1e6, perRoute / reference);
    std::fflush(stdout);
}

// Seconds a route of the reference took, through each path; the first run sets them.
struct References
{
    double importZip = 0, upload = 0;
};

void run(const std::vector<long> &sizes, bool sameName, References &references)
{
    const long reference = sizes.front();
    const long more = reference;
    const std::string names = sameName ? ", one name" : "";
    test::TempDir dir;

    // import-zip, each size into a fresh database.
    for (long count : sizes) {
        const std::string db = (dir / ("import-" + std::to_string(count) + ".db")).string();
        const double seconds = importZip(dir.path(), db, 0, count, sameName);
        if (count == reference && references.importZip == 0)
            references.importZip = seconds / static_cast<double>(count);
        line("import-zip", std::to_string(count) + " routes, empty member" + names, count, seconds,
             references.importZip);
        if (count == sizes.back()) {
            const double added = importZip(dir.path(), db, count, more, sameName);
            line("import-zip",
                 std::to_string(more) + " more beside " + std::to_string(count) + names, more,
                 added, references.importZip);
        }
        stdfs::remove(db);
        stdfs::remove(db + "-wal");
        stdfs::remove(db + "-shm");
    }

    // The phone's uploads, each size to a fresh receiver.
    for (long count : sizes) {
        bench::PairedReceiver paired;
        const double seconds = upload(paired, 0, count, sameName);
        if (count == reference && references.upload == 0)
            references.upload = seconds / static_cast<double>(count);
        line("upload", std::to_string(count) + " routes, empty member" + names, count, seconds,
             references.upload);
        if (count == sizes.back())
            line("upload", std::to_string(more) + " more beside " + std::to_string(count) + names,
                 more, upload(paired, count, more, sameName), references.upload);
    }
}

} // namespace

int main(int argc, char **argv)
{
    std::vector<long> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atol(argv[i]));
    if (sizes.empty())
        sizes = {5000, 20000, 100000};
    try {
        References references;
        for (const bool sameName : {false, true})
            run(sizes, sameName, references);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "routes_bench: %s\n", e.what());
        return 1;
    }
}
