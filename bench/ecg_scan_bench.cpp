// What an ECG line of many fields and a long unfinished construct in the export XML cost, each
// beside a reference of the same bytes in a sound shape, in the same run and build.
//
// ECG: one file holding a single 4 MiB line of commas through `import-zip` under /usr/bin/time -v
// (peak memory and processor time), beside a 4 MiB file of header lines and samples; then a fresh
// receiver that imports an archive of five such files through `import.start` while two
// `import.inspect` of it run at once (its peak memory, VmHWM). XML: eight comments, CDATA sections
// and processing instructions of 16 MiB each through `import-zip`, each beside the same bytes as
// 2,048 constructs of 64 KiB. Their bodies repeat the first byte of what ends them ("-x", "]x",
// "?x"), so that a search for the end stops at every other byte.
//
// Usage: ecg_scan_bench [part of the cases' names]
#include "ExportArchive.h"
#include "PairedReceiver.h"
#include "Shell.h"

#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace cindervale;
using nlohmann::json;
namespace stdfs = std::filesystem;

namespace
{

constexpr std::size_t mib = 1u << 20;
const std::string xmlName = "apple_health_export/export.xml";
const std::string ecgFolder = "apple_health_export/electrocardiograms/";

// An export XML of 100 sound records after `body` (written by `write`, in pieces).
void exportXML(bench::ZipStream &zip, const std::function<void(bench::ZipStream &)> &body)
{
    zip.begin(xmlName);
    zip.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<HealthData locale=\"en\">\n"
              " <ExportDate value=\"2025-06-01 10:00:00 +0800\"/>\n");
    body(zip);
    std::string records;
    for (int i = 0; i < 100; ++i)
        records += " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"Phone\" "
                   "unit=\"count\" startDate=\"2024-01-01 00:" +
                   std::to_string(10 + i % 50) + ":00 +0800\" value=\"" + std::to_string(i) +
                   "\"/>\n";
    zip.write(records + "</HealthData>\n");
    zip.end();
}

// Files of 4 MiB at most, each of `piece` over and over; with `header`, the Health app's header
// lines first, so that the store keeps what they hold.
void ecgArchive(const std::string &path, int files, const std::string &piece, bool header)
{
    bench::ZipStream zip(path);
    exportXML(zip, [](bench::ZipStream &) {});
    for (int f = 0; f < files; ++f) {
        const std::string day = "2024-03-0" + std::to_string(f + 1);
        zip.begin(ecgFolder + "ecg_" + day + ".csv");
        const std::string head = header ? "Name,Anna\nRecorded Date," + day +
                                              " 09:00:00 +0800\nSample Rate,512 hertz\nLead,Lead "
                                              "I\nUnit,µV\n,\n"
                                        : "";
        zip.write(head);
        for (std::size_t written = head.size() + piece.size(); written <= 4 * mib;
             written += piece.size())
            zip.write(piece);
        zip.end();
    }
    zip.close();
}

// `count` constructs of `each` bytes, opened and closed as given, filled with `fill`; blanks
// after the last make up `total` bytes.
void constructs(const std::string &path, const std::string &open, const std::string &close,
                const std::string &fill, std::size_t each, std::size_t count, std::size_t total)
{
    bench::ZipStream zip(path);
    exportXML(zip, [&](bench::ZipStream &z) {
        std::string body;
        while (body.size() < each - open.size() - close.size())
            body += fill;
        body.resize(each - open.size() - close.size());
        const std::string one = open + body + close;
        for (std::size_t i = 0; i < count; ++i)
            z.write(one);
        if (total > count * each)
            z.write(std::string(total - count * each, ' '));
    });
    zip.close();
}

struct Run
{
    double peakMB = 0;
    double cpuSeconds = 0;
    std::string outcome;
};

double field(const std::string &report, const std::string &pattern)
{
    std::smatch m;
    return std::regex_search(report, m, std::regex(pattern)) ? std::stod(m[1]) : 0;
}

Run importOnce(const stdfs::path &folder, const std::string &zip)
{
    const std::string db = (folder / "health.db").string();
    for (const char *suffix : {"", "-wal", "-shm"})
        stdfs::remove(db + suffix);
    const std::string report = bench::capture("/usr/bin/time -v " + bench::quoted(CV_RECEIVER_BIN) +
                                              " import-zip " + bench::quoted(zip) + " --db " +
                                              bench::quoted(db) + " 2>&1 | tr '\\r' '\\n'");
    Run run;
    run.peakMB = field(report, "Maximum resident set size \\(kbytes\\): (\\d+)") / 1024;
    run.cpuSeconds = field(report, "User time \\(seconds\\): ([0-9.]+)") +
                     field(report, "System time \\(seconds\\): ([0-9.]+)");
    std::smatch m;
    if (std::regex_search(report, m, std::regex("(完成[^\n]*|导入失败[^\n]*)")))
        run.outcome = m[1];
    return run;
}

// A fresh receiver imports the archive while two previews of it run at once.
void importBesidePreviews(const std::string &zip)
{
    bench::PairedReceiver paired;
    const std::string &id = paired.memberID;
    const double idleMB = static_cast<double>(paired.receiver.peakMemoryKiB()) / 1024;
    paired.control.request("import.start", {{"id", id}, {"path", zip}});
    std::vector<std::string> names(2);
    std::vector<std::thread> previews;
    for (std::string &name : names)
        previews.emplace_back([&] {
            try {
                ControlClient control(ControlProtocol::socketPath(paired.root.string()));
                name =
                    control.request("import.inspect", {{"id", id}, {"path", zip}})["profile_name"]
                        .get<std::string>();
            } catch (const std::exception &e) {
                name = e.what();
            }
        });
    for (std::thread &t : previews)
        t.join();
    json job;
    for (;;) {
        job = paired.control.request("member.overview", {{"id", id}})["import_job"];
        if (job.is_object() && job["stage"] != "reading" && job["stage"] != "records" &&
            job["stage"] != "ecg" && job["stage"] != "routes")
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::printf("%-44s %9.1f %9s  %s, ecg +%ld, previews named \"%s\" \"%s\" (idle %.1f MB)\n",
                "  receiver: import.start + 2 import.inspect",
                static_cast<double>(paired.receiver.peakMemoryKiB()) / 1024, "",
                job["stage"].get<std::string>().c_str(), job["ecg_new"].get<long>(),
                names[0].c_str(), names[1].c_str(), idleMB);
    paired.receiver.stop();
}

} // namespace

int main(int argc, char **argv)
{
    const std::string only = argc > 1 ? argv[1] : "";
    const stdfs::path folder =
        stdfs::temp_directory_path() / ("cv-ecg-scan-" + std::to_string(::getpid()));
    stdfs::create_directories(folder);

    struct Pair
    {
        std::string name;
        std::function<void(const std::string &)> make, reference;
        bool throughReceiver = false;
    };
    const std::size_t big = 16 * mib - 64, small = 64 * 1024, total = 8 * big;
    auto xmlPair = [&](const std::string &name, const std::string &open, const std::string &close,
                       const std::string &fill) {
        return Pair{name,
                    [=](const std::string &p) { constructs(p, open, close, fill, big, 8, total); },
                    [=](const std::string &p) {
                        constructs(p, open, close, fill, small, total / small, total);
                    }};
    };
    const std::vector<Pair> pairs = {
        {"one ECG line of 4 MiB commas",
         [](const std::string &p) { ecgArchive(p, 1, std::string(mib, ','), false); },
         [](const std::string &p) { ecgArchive(p, 1, "-1.125\n", true); }},
        {"five ECG lines of 4 MiB commas",
         [](const std::string &p) { ecgArchive(p, 5, std::string(mib, ','), false); },
         [](const std::string &p) { ecgArchive(p, 5, "-1.125\n", true); }, true},
        xmlPair("eight 16 MiB comments", "<!--", "-->", "-x"),
        xmlPair("eight 16 MiB CDATA sections", "<![CDATA[", "]]>", "]x"),
        xmlPair("eight 16 MiB processing instructions", "<?p ", "?>", "?x"),
    };

    std::printf("%-44s %9s %9s  %s\n", "archive", "peak MB", "CPU s", "outcome");
    for (const Pair &pair : pairs) {
        if (!only.empty() && pair.name.find(only) == std::string::npos)
            continue;
        const std::string zip = (folder / "crafted.zip").string();
        const std::string reference = (folder / "reference.zip").string();
        pair.make(zip);
        pair.reference(reference);
        const Run crafted = importOnce(folder, zip);
        const Run sound = importOnce(folder, reference);
        std::printf("%-44s %9.1f %9.2f  %s\n", pair.name.c_str(), crafted.peakMB,
                    crafted.cpuSeconds, crafted.outcome.c_str());
        std::printf("%-44s %9.1f %9.2f  %s\n", "  the same bytes in a sound shape", sound.peakMB,
                    sound.cpuSeconds, sound.outcome.c_str());
        std::printf("%-44s %8.2fx %8.2fx\n", "  crafted / sound", crafted.peakMB / sound.peakMB,
                    crafted.cpuSeconds / sound.cpuSeconds);
        if (pair.throughReceiver)
            importBesidePreviews(zip);
    }
    stdfs::remove_all(folder);
}
