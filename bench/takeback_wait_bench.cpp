// A phone uploading small batches while a fresh receiver imports a synthetic export whose XML
// fails its checksum at the end, and then takes the whole import back: how long each upload
// waits, before the import, during it and during the take-back. In the same run, the reference:
// the same archive imported and taken back in this process, each step of the take-back timed, and
// the worst upload wait as a multiple of the longest step. Usage: takeback_wait_bench [records]
#include "ArchiveImport.h"
#include "FailingExport.h"
#include "LargeMember.h"
#include "PairedReceiver.h"
#include "UploadWaits.h"
#include "importer/ZipImporter.h"
#include "store/Sqlite.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sqlite3.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace cindervale;
namespace stdfs = std::filesystem;
using bench::since;
using bench::Steady;

namespace
{

// The reference: the same import and take-back in this process, straight into a database of its
// own; the durations of the take-back's steps.
std::vector<double> takeBackSteps(const std::string &zip, const std::string &dbPath)
{
    HealthStore store(dbPath, true, nullptr, false);
    const ZipArchive archive = ZipImporter::openArchive(zip);
    const std::int64_t run = store.beginImport();
    try {
        bench::importIntoRun(store, run, archive, zip);
        throw std::runtime_error("the reference import did not fail");
    } catch (const ReceiverError &) {
    }
    std::vector<double> steps;
    for (bool done = false; !done;) {
        const auto t0 = Steady::now();
        done = store.undoImportStep(run);
        steps.push_back(since(t0));
    }
    return steps;
}

int runBench(std::size_t records)
{
    const stdfs::path folder =
        stdfs::temp_directory_path() / ("cv-takeback-wait-" + std::to_string(::getpid()));
    stdfs::create_directories(folder);
    const std::string zip = (folder / "failing.zip").string();
    bench::writeFailingExport(zip, records);
    std::printf("archive: %zu records, %.1f MB, its XML failing its checksum at the end\n", records,
                static_cast<double>(stdfs::file_size(zip)) / 1e6);

    bench::PairedReceiver paired;
    const std::string dbPath =
        paired.control.request("status")["members"][0]["db_path"].get<std::string>();
    const auto began = Steady::now();

    bench::UploadingPhone phone(paired.phone, began);

    // When the run began, began its take-back and was gone, as a reader of the database sees.
    double running = -1, undoing = -1, gone = -1;
    std::this_thread::sleep_for(std::chrono::seconds(2)); // uploads with nothing else going on
    paired.control.request("import.start", {{"id", paired.memberID}, {"path", zip}});
    {
        sqlite::Db db(dbPath, SQLITE_OPEN_READONLY, std::chrono::milliseconds(1000));
        while (gone < 0) {
            std::string state;
            {
                sqlite::Stmt stmt(db, "SELECT state FROM import_runs ORDER BY id DESC LIMIT 1");
                state = stmt.step() ? std::string(stmt.text(0)) : std::string();
            }
            const double now = since(began);
            if (state == "running" && running < 0)
                running = now;
            if (state == "undoing" && undoing < 0)
                undoing = now;
            if (undoing >= 0 && state != "undoing")
                gone = now;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::vector<bench::Upload> uploads = phone.stop();
    paired.receiver.stop();

    const bench::WaitFigures idle = bench::waitFigures(uploads, 0, running);
    const bench::WaitFigures importing = bench::waitFigures(uploads, running, undoing);
    const bench::WaitFigures takingBack = bench::waitFigures(uploads, undoing, gone);
    std::printf("import %.1f s, take-back %.1f s; %zu uploads of 20 records, %zu not stored\n",
                undoing - running, gone - undoing, uploads.size(), bench::notStored(uploads));
    for (const auto &[name, f] :
         {std::pair("alone", idle), std::pair("during the import", importing),
          std::pair("during the take-back", takingBack)})
        std::printf("  %-22s %5zu uploads, wait median %7.1f ms, worst %7.1f ms\n", name, f.count,
                    f.median * 1000, f.worst * 1000);

    const std::vector<double> steps = takeBackSteps(zip, (folder / "reference.db").string());
    const double longest = *std::max_element(steps.begin(), steps.end());
    std::printf("reference, in process: %zu take-back steps, median %.1f ms, longest %.1f ms\n",
                steps.size(), bench::median(steps) * 1000, longest * 1000);
    std::printf("  steps over twice the median (number: ms):");
    for (std::size_t i = 0; i < steps.size(); ++i)
        if (steps[i] > 2 * bench::median(steps))
            std::printf(" %zu: %.0f", i + 1, steps[i] * 1000);
    std::printf("\n");
    std::printf("worst upload wait during the take-back: %.2fx the longest step, %.2fx the "
                "median one (aim: within about two steps)\n",
                takingBack.worst / longest, takingBack.worst / bench::median(steps));
    stdfs::remove_all(folder);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000000;
    try {
        return runBench(records);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "takeback_wait_bench: %s\n", e.what());
        return 1;
    }
}
