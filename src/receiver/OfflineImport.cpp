#include "receiver/OfflineImport.h"

#include "importer/ZipArchive.h"
#include "importer/ZipImporter.h"
#include "platform/Clock.h"
#include "platform/ReceiverError.h"
#include "receiver/Startup.h"
#include "store/HealthStore.h"
#include "store/Logger.h"
#include "store/MemberTrash.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <system_error>
#include <vector>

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

// What standard error shows: the progress line stands without a newline and is written over in
// place; every other line first ends the one that stands and then ends itself, so that each says
// its own thing on a line of its own.
class ErrorLines
{
public:
    void progress(const std::string &text)
    {
        write(text);
        m_open = true;
    }
    void line(const std::string &text) { write((m_open ? "\n" : "") + text + "\n"); }
    // Ends the line that stands, before a line that something else writes.
    void endLine()
    {
        if (m_open)
            write("\n");
    }

private:
    void write(const std::string &text)
    {
        std::fputs(text.c_str(), stderr);
        std::fflush(stderr);
        m_open = false;
    }

    bool m_open = false;
};

std::string counts(const ImportStatus &status)
{
    return std::to_string(status.records_new) + ",训练 +" + std::to_string(status.workouts_new) +
           ",圆环 +" + std::to_string(status.summary_new) + ",心电 +" +
           std::to_string(status.ecg_new) + ",轨迹 +" + std::to_string(status.routes_new);
}

std::string cancelledLine(const ImportStatus &status, int signal)
{
    return "收到信号 " + std::to_string(signal) + ",导入已停止:读 " +
           std::to_string(status.records_seen) + " 条,已写入的保留(新增 " + counts(status) +
           "),其余没导入";
}

// The take-back of a failed import goes on after Ctrl-C or SIGTERM for this long, as the
// receiver's clean stop does; past it the database's next import, or a receiver whose member's
// database it is, finishes it.
constexpr double takeBackAfterSignal = 60.0;

std::atomic<int> caughtSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

void noteSignal(int number)
{
    caughtSignal.store(number);
}

// From then on to the end of the process, SIGINT and SIGTERM only ask the import to stop: it
// stops at the next batch, and nothing is left open in the database. One that comes after the
// import has finished changes nothing, up to the process's exit: the import is done and every row
// stored. A blocking call goes on once the signal is noted.
void catchStopSignals()
{
    struct sigaction action
    {};
    action.sa_handler = noteSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

int stopSignal()
{
    return caughtSignal.load();
}

// Takes a failed run back; after a stop signal for a bounded time only. True once all of it is.
bool takeBack(HealthStore &store, std::int64_t run, ErrorLines &lines)
{
    std::optional<double> stopBy;
    while (!store.undoImportStep(run)) {
        if (!stopSignal())
            continue;
        if (!stopBy) {
            stopBy = systemNow() + takeBackAfterSignal;
            lines.line("收到信号 " + std::to_string(stopSignal()) +
                       ",先把失败的导入撤回完再退出(最多 " +
                       std::to_string(static_cast<int>(takeBackAfterSignal)) + " 秒)");
        } else if (systemNow() >= *stopBy) {
            lines.line("撤回没做完就退出了:这个库下次导入时先把它撤回完;它是接收服务里成员的库时,"
                       "接收服务接着撤回(运行中的 15 秒内,没运行的启动后)");
            return false;
        }
    }
    return true;
}

// A database refused because its member was deleted, which took it into the trash.
struct DeletedMember : ReceiverError
{
    using ReceiverError::ReceiverError;
};

// The trash entry of the member whose database stood at `dbPath`: in the data root given, or in
// the one the path itself lies in ("<root>/members/<id>/health.db").
std::optional<TrashEntry> trashedMember(const stdfs::path &dbPath, const std::string &dataRoot)
{
    std::vector<stdfs::path> roots = {dataRoot};
    std::error_code ec;
    const stdfs::path members = stdfs::absolute(dbPath, ec).parent_path().parent_path();
    if (!ec && members.filename() == "members")
        roots.push_back(members.parent_path());
    for (const stdfs::path &root : roots)
        if (auto entry = MemberTrash::entryFor(dbPath, root))
            return entry;
    return std::nullopt;
}

void refuseDeletedMember(const stdfs::path &dbPath, const std::string &dataRoot)
{
    if (const auto entry = trashedMember(dbPath, dataRoot))
        throw DeletedMember("「" + entry->name + "」已删除,它的库在最近删除里(" + entry->trash_id +
                            "),没有在原处新建库;恢复这位成员后再导入");
}

// Where a database that moved while this imported went (its member's deletion took it into the
// trash; else the store's own account of it), and what of the import is there.
std::string movedAway(const stdfs::path &dbPath, const std::string &dataRoot,
                      const std::string &storeAccount, bool wrote, bool takenBack)
{
    const auto entry = trashedMember(dbPath, dataRoot);
    const std::string where = entry ? "导入时「" + entry->name +
                                          "」被删除了,它的库移到了最近删除(" + entry->trash_id + ")"
                                    : storeAccount;
    if (!wrote)
        return where + ";这次导入什么也没写进去";
    return where + (takenBack ? ";这次导入写进去的已全部撤回,那里没有它的一条"
                              : ";这次导入写进去的还有一部分留在那里,没撤回完");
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

    catchStopSignals();
    ErrorLines lines;
    std::optional<std::string> failure;
    std::string summary;
    int stoppedBy = 0;
    std::unique_ptr<HealthStore> store;
    bool wrote = false;     // a run was opened
    bool takenBack = false; // and all of it taken back
    try {
        // The archive first: one that cannot be read leaves the database as it was.
        const ZipArchive archive = ZipImporter::openArchive(zipPath, options.withRoutes);
        auto log = std::make_shared<Logger>(std::nullopt, Logger::Level::error, true);
        std::error_code ec;
        const bool existed = stdfs::exists(dbPath, ec);
        try {
            // Never made in the place of a member's database that went into the trash: the
            // member could then not be restored.
            if (!existed)
                refuseDeletedMember(dbPath, options.dataRoot);
            store = std::make_unique<HealthStore>(dbPath, !existed, log, false);
        } catch (const DeletedMember &) {
            throw;
        } catch (const std::exception &) {
            refuseDeletedMember(dbPath, options.dataRoot); // taken into the trash meanwhile
            throw;
        }
        const double started = systemNow();
        const std::int64_t run = store->beginImport();
        wrote = true;

        ZipImporter::Callbacks callbacks;
        callbacks.write = [&](const IngestPayload &payload) {
            return store->ingestDetailed(payload, std::nullopt, run);
        };
        callbacks.progress = [&](const ImportStatus &status) {
            lines.progress(progressLine(status));
        };
        callbacks.isCancelled = [] { return stopSignal() != 0; };
        callbacks.note = [&](const std::string &line) { lines.line(line); };
        ZipImporter importer(archive, callbacks, options.withRoutes,
                             ZipImporter::startingStatus(zipPath, started));
        try {
            std::optional<ZipImporter::Outcome> imported;
            try {
                imported = importer.run();
            } catch (const ZipImporter::Cancelled &) {
                // Its whole batches stay, as after a cancellation in the receiver.
                store->endImport(run, std::nullopt);
                stoppedBy = stopSignal();
                summary = cancelledLine(importer.status(), stoppedBy);
            }
            if (imported) {
                // Every row is in: a stop signal from here on is too late to stop anything.
                const auto size = stdfs::file_size(zipPath, ec);
                store->endImport(run, imported->ledger(stdfs::path(zipPath).filename().string(),
                                                       ec ? 0 : static_cast<std::int64_t>(size)));
                summary = summaryLine(imported->status, systemNow() - started);
            }
        } catch (const std::exception &) {
            // Nothing of a damaged or failing import stays, also where a database that moved
            // meanwhile went; a take-back cut short is finished by the database's next import,
            // or by a receiver that has it open.
            try {
                takenBack = takeBack(*store, run, lines);
            } catch (const std::exception &e) {
                lines.line(std::string("撤回未完成:") + e.what());
            }
            throw;
        }
    } catch (const DeletedMember &e) {
        failure = e.what();
    } catch (const std::exception &e) {
        failure = e.what();
        if (store && store->moved())
            failure = movedAway(dbPath, options.dataRoot, *failure, wrote, takenBack);
    }
    // Stored in full into a database that its member's deletion took into the trash at the very
    // end: the rows are there, and come back with the member.
    const bool movedAtTheEnd = !failure && store && store->moved();
    store.reset(); // the database is closed before the process ends
    if (failure || stoppedBy) {
        lines.endLine();
        die(failure ? "导入失败:" + *failure : summary, failure ? 1 : 128 + stoppedBy);
    }
    if (movedAtTheEnd) {
        const auto entry = trashedMember(dbPath, options.dataRoot);
        lines.line(
            entry ? "导入完成时「" + entry->name + "」被删除了:导入的都跟着它的库在最近删除里(" +
                        entry->trash_id + "),恢复这位成员就都回来"
                  : "导入完成时库文件已不在原处(被移走、删掉或换掉了):导入的都跟着它去了那里");
    }
    // Its leading newline ends the progress line on the terminal.
    std::fputs((summary + "\n").c_str(), stdout);
    std::fflush(stdout);
    return 0;
}

} // namespace cindervale::OfflineImport
