// A receiver started on a member whose database holds a take-back left by an import-zip that was
// killed: how soon it answers /ping, and how long a phone's uploads wait while the receiver
// finishes the take-back beside them. In the same run, the reference: the same receiver started
// again on the same data root once nothing is left, the uploads after the take-back, and the
// take-back's first steps timed in process.
// Usage: restart_takeback_bench [records]
#include "ArchiveImport.h"
#include "FailingExport.h"
#include "PairedReceiver.h"
#include "Subprocess.h"
#include "UploadWaits.h"
#include "importer/ZipImporter.h"
#include "store/Sqlite.h"

#include <algorithm>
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

// The pid of a process that has ended: what a killed importer leaves in its run.
std::int64_t goneProcess()
{
    test::RunningProcess ended({"true"});
    const pid_t pid = ended.pid();
    ended.wait();
    return pid;
}

// The member's database with `zip` imported into a run that failed, was being taken back and
// whose process is gone; the durations of the take-back's first steps, taken in this process.
std::vector<double> leaveATakeBack(const std::string &dbPath, const std::string &zip)
{
    HealthStore store(dbPath, false, nullptr, false);
    const ZipArchive archive = ZipImporter::openArchive(zip);
    const std::int64_t run = store.beginImport();
    try {
        bench::importIntoRun(store, run, archive, zip);
        throw std::runtime_error("the import did not fail");
    } catch (const ReceiverError &) {
    }
    std::vector<double> steps;
    // Past the steps that note the records' types and into those that delete them.
    for (int i = 0; i < 150; ++i) {
        const auto t0 = Steady::now();
        if (store.undoImportStep(run))
            throw std::runtime_error("too few records to leave a take-back");
        steps.push_back(since(t0));
    }
    sqlite::Db db(dbPath, SQLITE_OPEN_READWRITE, std::chrono::milliseconds(1000));
    sqlite::Stmt gone(db, "UPDATE import_runs SET pid = ?, pid_start = NULL WHERE id = ?");
    gone.bind(1, goneProcess());
    gone.bind(2, run);
    gone.run("");
    return steps;
}

std::int64_t openRuns(const std::string &dbPath)
{
    sqlite::Db db(dbPath, SQLITE_OPEN_READONLY, std::chrono::milliseconds(1000));
    sqlite::Stmt stmt(db, "SELECT COUNT(*) FROM import_runs WHERE state IN ('running', 'undoing')");
    return stmt.step() ? stmt.integer(0) : -1;
}

// Starts the receiver on the data root and port; the seconds until /ping first answers.
double startAndPing(std::unique_ptr<test::ReceiverProcess> &receiver, const stdfs::path &root,
                    std::uint16_t port, test::TestPhone &phone)
{
    const auto t0 = Steady::now();
    receiver = std::make_unique<test::ReceiverProcess>(
        CV_RECEIVER_BIN, root, std::vector<std::string>{"--port", std::to_string(port)});
    while (phone.ping().status != 200)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return since(t0);
}

int runBench(std::size_t records)
{
    bench::PairedReceiver paired;
    const std::uint16_t port = paired.receiver.port();
    const std::string dbPath =
        paired.control.request("status")["members"][0]["db_path"].get<std::string>();
    paired.phone.upload(test::TestPhone::stepBatch(20, "2000-01-01")); // the database exists
    paired.receiver.stop();

    const stdfs::path zip = paired.dir / "failing.zip";
    bench::writeFailingExport(zip.string(), records);
    const auto built = Steady::now();
    const std::vector<double> steps = leaveATakeBack(dbPath, zip.string());
    const double longest = *std::max_element(steps.begin(), steps.end());
    std::printf("archive: %zu records, %.1f MB; imported in process and left half taken back in "
                "%.1f s\n",
                records, static_cast<double>(stdfs::file_size(zip)) / 1e6, since(built));

    std::unique_ptr<test::ReceiverProcess> receiver;
    const auto began = Steady::now();
    const double withTakeBack = startAndPing(receiver, paired.root, port, paired.phone);
    double gone = -1, afterwards = -1;
    std::vector<bench::Upload> uploads;
    {
        bench::UploadingPhone phone(paired.phone, began);
        while (openRuns(dbPath) != 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        gone = since(began);
        std::this_thread::sleep_for(std::chrono::seconds(2)); // uploads with nothing left
        afterwards = since(began);
        uploads = phone.stop();
    }
    receiver->stop();
    const double withNothing = startAndPing(receiver, paired.root, port, paired.phone);
    receiver->stop();

    const bench::WaitFigures during = bench::waitFigures(uploads, 0, gone);
    const bench::WaitFigures after = bench::waitFigures(uploads, gone, afterwards);
    std::printf("first /ping answer: %.3f s with the take-back left, %.3f s with nothing left "
                "(%.2fx; aim: under 1 s)\n",
                withTakeBack, withNothing, withTakeBack / withNothing);
    std::printf("take-back finished %.1f s after the start; %zu uploads of 20 records, %zu not "
                "stored\n",
                gone, uploads.size(), bench::notStored(uploads));
    std::printf("  during the take-back %5zu uploads, wait median %7.1f ms, worst %7.1f ms\n",
                during.count, during.median * 1000, during.worst * 1000);
    std::printf("  afterwards           %5zu uploads, wait median %7.1f ms, worst %7.1f ms\n",
                after.count, after.median * 1000, after.worst * 1000);
    std::printf("reference: the take-back's first %zu steps in process, median %.1f ms, longest "
                "%.1f ms\n",
                steps.size(), bench::median(steps) * 1000, longest * 1000);
    std::printf("worst upload wait during the take-back: %.2fx the longest step timed in process "
                "(aim: within about two steps)\n",
                during.worst / longest);
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const std::size_t records = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 10000000;
    try {
        return runBench(records);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "restart_takeback_bench: %s\n", e.what());
        return 1;
    }
}
