// Imports a synthetic export of one million records (about 420 bytes each, with metadata entries,
// workouts with statistics, rings, ECG and GPX files) into a fresh database, then again (all
// duplicates), each import in a process of its own so that its peak memory is its own. In the
// same run: a simple importer in Python's standard library on the same archive, and ingest_bench
// (the store's own insert rate and the plain SQLite loop under it). Usage: import_bench [records];
// import_bench --write <records> <zip> writes the archive only, import_bench --import-once <zip>
// <db> imports it once.
#include "ArchiveImport.h"
#include "ExportArchive.h"
#include "Shell.h"
#include "importer/ZipImporter.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace cindervale;
namespace stdfs = std::filesystem;
using bench::capture;
using bench::quoted;

namespace
{

// Reads VmHWM, the process's resident-memory high-water mark in KiB, from /proc/self/status.
// strtol starts just past "VmHWM:", skips the spaces and stops at " kB". It returns 0 if the line
// is never found.
long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

// The child's part: one import, one line of figures.
int importOnce(const std::string &zipPath, const std::string &dbPath)
{
    // t0 is taken before the store and the archive are opened, so the seconds reported include
    // opening them as well as the import.
    const auto t0 = std::chrono::steady_clock::now();
    HealthStore store(dbPath, true, nullptr, false);
    const ZipArchive archive = ZipImporter::openArchive(zipPath);
    // The run number from beginImport ties importIntoRun and endImport to the same run. The ledger
    // passed to endImport names the archive "export.zip" with its size in bytes.
    const std::int64_t run = store.beginImport();
    const ZipImporter::Outcome outcome = bench::importIntoRun(store, run, archive, zipPath);
    store.endImport(run,
                    outcome.ledger("export.zip", static_cast<std::int64_t>(archive.fileSize())));
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const auto &s = outcome.status;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Processor time is user plus system time, with each microsecond part scaled by 1e-6. For
    // example, 3 s 500000 µs of user time and 1 s 250000 µs of system time give 4.75 s.
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    // Each figure is written as a "name value" pair so that the parent can read it back with
    // field(). The rate divides records seen, not records new, by the time, so a re-import of
    // duplicates still shows a rate.
    std::printf("seen %lld new %lld workouts %lld ecg %lld routes %lld seconds %.2f rate %.0f "
                "cpu %.2f peak_kib %ld\n",
                static_cast<long long>(s.records_seen), static_cast<long long>(s.records_new),
                static_cast<long long>(s.workouts_new), static_cast<long long>(s.ecg_new),
                static_cast<long long>(s.routes_new), seconds,
                static_cast<double>(s.records_seen) / seconds, cpu, peakKiB());
    return 0;
}

// Returns the number that follows the first "name " in the line, or 0 when there is none. For
// example, field("seen 10 rate 2500 cpu 1.5", "rate") gives 2500. A child that printed nothing
// reads as all zeros, which is why the ratios below check for zero before dividing.
double field(const std::string &line, const std::string &name)
{
    std::smatch m;
    if (std::regex_search(line, m, std::regex(name + " ([0-9.]+)")))
        return std::stod(m[1]);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    // The child modes are checked first, so a copy of this program started by the parent does just
    // that one job and returns.
    if (argc == 4 && std::string(argv[1]) == "--import-once")
        return importOnce(argv[2], argv[3]);
    if (argc == 4 && std::string(argv[1]) == "--write") {
        bench::writeExport(argv[3], std::strtoull(argv[2], nullptr, 10));
        return 0;
    }

    const std::size_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    // The path of the running executable is taken so that each import re-runs this same program in
    // a process of its own.
    const stdfs::path self = stdfs::canonical("/proc/self/exe");
    // The folder is named after the process id and emptied first, so leftovers from an earlier run
    // with the same id cannot affect this one.
    const stdfs::path folder =
        stdfs::temp_directory_path() / ("cv-import-bench-" + std::to_string(::getpid()));
    stdfs::remove_all(folder);
    stdfs::create_directories(folder);
    const std::string zip = (folder / "export.zip").string();

    auto t0 = std::chrono::steady_clock::now();
    const bench::ExportFigures figures = bench::writeExport(zip, records);
    std::printf("archive:    %llu records, %llu workouts, %llu ring days, %llu ECG, %llu GPX; XML "
                "%.0f MB (%.0f bytes/record), zip %.0f MB, written in %.1f s\n",
                static_cast<unsigned long long>(figures.records),
                static_cast<unsigned long long>(figures.workouts),
                static_cast<unsigned long long>(figures.days),
                static_cast<unsigned long long>(figures.ecg),
                static_cast<unsigned long long>(figures.routes), figures.xmlBytes / 1e6,
                static_cast<double>(figures.xmlBytes) / static_cast<double>(figures.records),
                static_cast<double>(stdfs::file_size(zip)) / 1e6,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());

    // Both imports use the same database, so the second one finds every record already stored.
    const std::string db = (folder / "health.db").string();
    const std::string fresh =
        capture(quoted(self) + " --import-once " + quoted(zip) + " " + quoted(db));
    std::printf("fresh:      %s", fresh.c_str());
    const std::string again =
        capture(quoted(self) + " --import-once " + quoted(zip) + " " + quoted(db));
    std::printf("again:      %s", again.c_str());

    // The Python importer's line is read with the same field names, so it has to print rate, cpu
    // and peak_kib for them to show as anything but 0.
    const std::string python =
        capture("python3 " + quoted(CV_REFERENCE_IMPORTER) + " " + quoted(zip) + " " +
                quoted((folder / "reference.db").string()));
    std::printf("python:     %s", python.c_str());

    // ingest_bench is looked for beside this program and is given the same record count and the
    // importer's batch size.
    const std::string ingest =
        capture(quoted((self.parent_path() / "ingest_bench").string()) + " " +
                std::to_string(records) + " " + std::to_string(ZipImporter::recordBatch));
    std::printf("ingest_bench (%zu records, batches of %zu):\n%s", records,
                ZipImporter::recordBatch, ingest.c_str());

    const double freshRate = field(fresh, "rate"), againRate = field(again, "rate");
    const double pythonRate = field(python, "rate");
    std::smatch m;
    double storeRate = 0, plainRate = 0;
    // If ingest_bench's output does not match this line, both rates stay 0 and the ratios that
    // depend on them print 0.
    if (std::regex_search(ingest, m,
                          std::regex("store: +([0-9.]+) records/s = [0-9.]+x the plain loop "
                                     "\\(([0-9.]+) records/s\\)"))) {
        storeRate = std::stod(m[1]);
        plainRate = std::stod(m[2]);
    }
    std::printf("\nfresh import %.0f records/s = %.2f of the store's insert rate (%.0f/s, %.2fx "
                "the plain SQLite loop's %.0f/s); re-import %.0f records/s\n",
                freshRate, storeRate > 0 ? freshRate / storeRate : 0, storeRate,
                plainRate > 0 ? storeRate / plainRate : 0, plainRate, againRate);
    std::printf("against the Python importer (%.0f records/s): fresh %.1fx, re-import %.1fx\n",
                pythonRate, pythonRate > 0 ? freshRate / pythonRate : 0,
                pythonRate > 0 ? againRate / pythonRate : 0);
    std::printf("processor time: fresh %.1f s, re-import %.1f s, Python %.1f s\n",
                field(fresh, "cpu"), field(again, "cpu"), field(python, "cpu"));
    std::printf("peak memory: fresh %.0f MB, re-import %.0f MB, Python %.0f MB\n",
                field(fresh, "peak_kib") / 1024, field(again, "peak_kib") / 1024,
                field(python, "peak_kib") / 1024);
    // Deletes the archive and all three databases.
    stdfs::remove_all(folder);
    return 0;
}
