#include "receiver/OfflineImport.h"

#include "importer/ZipArchive.h"
#include "importer/ZipImporter.h"
#include "platform/Clock.h"
#include "receiver/Startup.h"
#include "store/HealthStore.h"
#include "store/Logger.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>

namespace cindervale::OfflineImport
{

namespace
{

namespace stdfs = std::filesystem;

std::string rightAligned(std::int64_t value, size_t width)
{
    std::string text = std::to_string(value);
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

void writeError(const std::string &text)
{
    std::fputs(text.c_str(), stderr);
    std::fflush(stderr);
}

std::string counts(const ImportStatus &status)
{
    return std::to_string(status.records_new) + ",训练 +" + std::to_string(status.workouts_new) +
           ",圆环 +" + std::to_string(status.summary_new) + ",心电 +" +
           std::to_string(status.ecg_new) + ",轨迹 +" + std::to_string(status.routes_new);
}

std::string cancelledLine(const ImportStatus &status, int signal)
{
    return "\n收到信号 " + std::to_string(signal) + ",导入已停止:读 " +
           std::to_string(status.records_seen) + " 条,已写入的保留(新增 " + counts(status) +
           "),其余没导入";
}

// The take-back of a failed import goes on after Ctrl-C or SIGTERM for this long, as the
// receiver's clean stop does; past it the next opening of the database finishes it.
constexpr double takeBackAfterSignal = 60.0;

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void noteSignal(int number)
{
    caughtSignal.store(number);
}

// While it lives, SIGINT and SIGTERM only ask the import to stop: it stops at the next batch,
// and nothing is left open in the database.
class StopSignals
{
public:
    StopSignals()
    {
        struct sigaction action
        {};
        action.sa_handler = noteSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGINT, &action, &m_int);
        ::sigaction(SIGTERM, &action, &m_term);
    }
    ~StopSignals()
    {
        ::sigaction(SIGINT, &m_int, nullptr);
        ::sigaction(SIGTERM, &m_term, nullptr);
    }
    StopSignals(const StopSignals &) = delete;
    StopSignals &operator=(const StopSignals &) = delete;

    static int caught() { return caughtSignal.load(); }

private:
    struct sigaction m_int
    {};
    struct sigaction m_term
    {};
};

// Takes a failed run back; after a stop signal for a bounded time only. True once all of it is.
bool takeBack(HealthStore &store, std::int64_t run)
{
    std::optional<double> stopBy;
    while (!store.undoImportStep(run)) {
        if (!StopSignals::caught())
            continue;
        if (!stopBy) {
            stopBy = systemNow() + takeBackAfterSignal;
            writeError("\n收到信号 " + std::to_string(StopSignals::caught()) +
                       ",先把失败的导入撤回完再退出(最多 " +
                       std::to_string(static_cast<int>(takeBackAfterSignal)) + " 秒)");
        } else if (systemNow() >= *stopBy) {
            writeError("\n撤回没做完就退出了:这个库下次导入时、或接收服务打开它后一分钟内接着撤回");
            return false;
        }
    }
    return true;
}

} // namespace

std::string progressLine(const ImportStatus &status)
{
    const std::int64_t percent =
        status.bytes_total >= 1 ? status.bytes_done * 100 / status.bytes_total : 0;
    return "\r[" + std::string(ImportStatus::stageText(status.stage)) + "] " +
           rightAligned(percent, 3) + "%  读 " + std::to_string(status.records_seen) + "  新增 " +
           std::to_string(status.records_new) + "  " + status.current_type + " " +
           status.current_day + "      ";
}

std::string summaryLine(const ImportStatus &status, double seconds)
{
    return "\n完成 " + std::to_string(static_cast<std::int64_t>(seconds)) + "s:读 " +
           std::to_string(status.records_seen) + " 条,新增 " + counts(status);
}

int run(const Options &options)
{
    if (!options.zipPath || !options.dbPath)
        die("用法:import-zip <zip> --db <库路径> [--with-routes]", 2);
    const std::string &zipPath = *options.zipPath;
    const stdfs::path dbPath = *options.dbPath;

    std::optional<std::string> failure;
    std::string summary;
    int stoppedBy = 0;
    {
        const StopSignals signals;
        try {
            // The archive first: one that cannot be read leaves the database as it was.
            const ZipArchive archive = ZipImporter::openArchive(zipPath, options.withRoutes);
            auto log = std::make_shared<Logger>(std::nullopt, Logger::Level::error, true);
            std::error_code ec;
            const bool existed = stdfs::exists(dbPath, ec);
            HealthStore store(dbPath, !existed, log, false);
            const double started = systemNow();
            const std::int64_t run = store.beginImport();

            ZipImporter::Callbacks callbacks;
            callbacks.write = [&](const IngestPayload &payload) {
                return store.ingestDetailed(payload, std::nullopt, run);
            };
            callbacks.progress = [](const ImportStatus &status) {
                writeError(progressLine(status));
            };
            callbacks.isCancelled = [] { return StopSignals::caught() != 0; };
            callbacks.note = [](const std::string &line) { writeError("\n" + line); };
            ZipImporter importer(archive, callbacks, options.withRoutes,
                                 ZipImporter::startingStatus(zipPath, started));
            std::optional<ZipImporter::Outcome> imported;
            try {
                imported = importer.run();
            } catch (const ZipImporter::Cancelled &) {
                // Its whole batches stay, as after a cancellation in the receiver.
                store.endImport(run, std::nullopt);
                stoppedBy = StopSignals::caught();
                summary = cancelledLine(importer.status(), stoppedBy);
            } catch (const std::exception &) {
                // Nothing of a damaged or failing import stays; a take-back cut short is finished
                // by the database's next import, or by a receiver that has it open.
                try {
                    takeBack(store, run);
                } catch (const std::exception &e) {
                    writeError(std::string("\n撤回未完成:") + e.what());
                }
                throw;
            }
            if (imported) {
                const auto size = stdfs::file_size(zipPath, ec);
                store.endImport(run, imported->ledger(stdfs::path(zipPath).filename().string(),
                                                      ec ? 0 : static_cast<std::int64_t>(size)));
                summary = summaryLine(imported->status, systemNow() - started);
            }
        } catch (const std::exception &e) {
            failure = e.what();
        }
    } // the database is closed before the process ends
    if (failure)
        die("导入失败:" + *failure, 1);
    if (stoppedBy)
        die(summary, 128 + stoppedBy);
    std::fputs((summary + "\n").c_str(), stdout);
    return 0;
}

} // namespace cindervale::OfflineImport
