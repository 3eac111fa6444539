/*
 * Runs health-data zip imports on a background thread, one at a time across all members, and
 * previews a zip before any import. start() opens and checks the archive, claims the single
 * running slot under m_lock and starts a lowered-priority thread running importBody. importBody
 * wires ZipImporter's callbacks to the Service hooks, records the run's ledger or takes back a
 * failed run, publishes the final status, frees the slot and deletes the staged copy. m_lock
 * guards the job state that status queries, cancel, holdOff and stop share; m_threadLock guards
 * the thread handle so start and the destructor never join it together.
 */
#include "importer/ZipImportRunner.h"

#include "importer/ExportXMLScanner.h"
#include "importer/ZipImporter.h"
#include "platform/ReceiverError.h"
#include "store/Logger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <unordered_set>

namespace cindervale
{

namespace stdfs = std::filesystem;

// The rate the preview's time estimate uses until an import of over 100000 records has measured
// one; it is static and atomic, so every runner shares it across threads.
std::atomic<double> ZipImportRunner::recordsPerSecond{40000.0};

namespace
{

std::string fileName(const std::string &path)
{
    return stdfs::path(path).filename().string();
}

// Free space where the member's database lives; a member whose folder does not exist yet gets
// that of the nearest folder that does, where it will be made.
std::int64_t freeBytes(const std::string &dbPath)
{
    struct statvfs st
    {};
    // Walks up from the database's folder until a directory exists. The loop ends at an empty path
    // or at the root, whose parent is itself: for "/data/m/new/db.sqlite" with "new" missing,
    // statvfs asks about "/data/m".
    stdfs::path folder = stdfs::path(dbPath).parent_path();
    std::error_code ec;
    while (!folder.empty() && !stdfs::is_directory(folder, ec) && folder != folder.parent_path())
        folder = folder.parent_path();
    // A failing statvfs reports 0 free bytes rather than throwing, so the preview still comes
    // back.
    if (::statvfs(folder.empty() ? "." : folder.c_str(), &st) != 0)
        return 0;
    // f_bavail counts the blocks an unprivileged process may use, in units of f_frsize.
    return static_cast<std::int64_t>(st.f_bavail) * static_cast<std::int64_t>(st.f_frsize);
}

// The import thread yields to uploads and the rest of the computer.
void lowerThisThread()
{
    ::pthread_setname_np(::pthread_self(), "zip-import");
    ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 5);
}

} // namespace

ZipImportRunner::ZipImportRunner(Service service, std::shared_ptr<Logger> log)
    : m_service(std::move(service)), m_log(std::move(log))
{
    // Filled here so stop, outOfTime and the importer can always call the clock.
    if (!m_service.clock)
        m_service.clock = systemNow;
}

ZipImportRunner::~ZipImportRunner()
{
    // With an infinite wait, stop cancels the running import and blocks until its slot is freed;
    // the deadline stays as it was, so a take-back under way is not cut short by this call.
    stop(std::numeric_limits<double>::infinity());
    std::lock_guard threadLock(m_threadLock);
    if (m_thread.joinable())
        m_thread.join();
}

void ZipImportRunner::stop(double seconds)
{
    bool takingBack = false;
    {
        std::lock_guard lock(m_lock);
        m_stopping = true;
        // Keeps the earliest deadline any stop has asked for: a later, longer stop cannot extend
        // it.
        m_stopBy = std::min(m_stopBy, m_service.clock() + seconds);
        takingBack = m_takingBack;
    }
    if (takingBack)
        m_log->info("正在撤回失败的导入,撤回完再退出");
    std::unique_lock lock(m_lock);
    // A finite wait gives up after seconds + 10 even if the import is still running, and stop then
    // returns anyway.
    if (std::isfinite(seconds))
        // The take-back looks at the time between its steps, one of which may still be under way.
        m_idle.wait_for(lock, std::chrono::duration<double>(seconds + 10),
                        [&] { return !m_running; });
    else
        m_idle.wait(lock, [&] { return !m_running; });
}

// Consulted between take-back steps; it is false until stop has been called.
bool ZipImportRunner::outOfTime()
{
    std::lock_guard lock(m_lock);
    return m_stopping && m_service.clock() >= m_stopBy;
}

bool ZipImportRunner::holdOff(const std::string &memberID)
{
    std::lock_guard lock(m_lock);
    // A member whose import is running cannot be held; the caller must cancel and wait first.
    if (m_running == memberID)
        return false;
    // While held, start refuses this member until letIn.
    m_held.insert(memberID);
    return true;
}

void ZipImportRunner::letIn(const std::string &memberID)
{
    std::lock_guard lock(m_lock);
    if (auto held = m_held.find(memberID); held != m_held.end())
        m_held.erase(held);
}

// The last published status, kept after the import ends; nullopt if nothing was ever published for
// the member.
std::optional<ImportStatus> ZipImportRunner::status(const std::string &memberID)
{
    std::lock_guard lock(m_lock);
    auto found = m_jobs.find(memberID);
    if (found == m_jobs.end())
        return std::nullopt;
    return found->second;
}

bool ZipImportRunner::importing(const std::string &memberID)
{
    std::lock_guard lock(m_lock);
    return m_running == memberID;
}

bool ZipImportRunner::running()
{
    std::lock_guard lock(m_lock);
    return m_running.has_value();
}

void ZipImportRunner::waitIdle()
{
    std::unique_lock lock(m_lock);
    m_idle.wait(lock, [&] { return !m_running; });
}

bool ZipImportRunner::isCancelled(const std::string &memberID)
{
    std::lock_guard lock(m_lock);
    // Once the receiver is stopping, every import counts as cancelled.
    return m_stopping || m_cancelled.count(memberID) > 0;
}

bool ZipImportRunner::cancel(const std::string &memberID)
{
    std::lock_guard lock(m_lock);
    // Only the running member can be cancelled; start clears the mark the next time that member
    // imports.
    if (m_running != memberID)
        return false;
    m_cancelled.insert(memberID);
    return true;
}

ImportPreview ZipImportRunner::inspect(const Member &member, const std::string &path)
{
    // Refused as an import without routes would be: whether routes come is told by the start.
    const ZipArchive archive = ZipImporter::openArchive(path, false);
    const ZipArchive::Entry *entry = ZipImporter::mainXML(archive);
    if (!entry)
        throw ReceiverError("这个 zip 里没有健康数据。请确认它是「健康」App 里「导出所有健康数据」"
                            "生成的「导出.zip」");
    ImportPreview preview;
    preview.file = fileName(path);
    preview.zip_bytes = static_cast<std::int64_t>(archive.fileSize());
    // Clamped, since an entry size can exceed what int64 holds.
    preview.xml_bytes = static_cast<std::int64_t>(std::min<std::uint64_t>(entry->size, INT64_MAX));
    // Estimates records from the XML's uncompressed size at 426 bytes each: 426,000,000 bytes
    // gives 1,000,000 records, which at 40000 per second gives 25 + 5 = 30 estimated seconds.
    preview.est_records = static_cast<std::int64_t>(static_cast<double>(preview.xml_bytes) / 426.0);
    const auto ecg = ZipImporter::ecgEntries(archive);
    preview.ecg_files = static_cast<std::int64_t>(ecg.size());
    preview.gpx_files = static_cast<std::int64_t>(ZipImporter::gpxEntries(archive).size());
    preview.estimated_seconds = static_cast<std::int64_t>(static_cast<double>(preview.est_records) /
                                                          recordsPerSecond.load()) +
                                5;

    std::set<std::string> sources;
    bool exportShown = false; // the import refuses a document that shows none
    // Only ExportDate and Record tags are reported; onStart is called for each start tag the
    // scanner finds.
    ExportXMLScanner scanner{"ExportDate", "Record"};
    scanner.onStart = [&](const ExportXMLScanner::Tag &tag) {
        exportShown = exportShown || ZipImporter::showsAnExport(tag.name);
        if (tag.name == "ExportDate")
            preview.export_date = std::string(tag.attr("value").value_or(""));
        else if (tag.name == "Record")
            if (auto source = tag.attr("sourceName"))
                sources.emplace(*source);
    };
    std::uint64_t fed = 0;
    archive.stream(*entry, ZipArchive::chunkSize, [&](std::string_view piece) {
        scanner.feed(piece);
        fed += piece.size();
        // Scanning stops once previewBytes have been fed. Pieces come chunkSize at a time, so fed
        // may pass previewBytes by up to one piece.
        return fed < previewBytes;
    });
    // The import reads on past the sample: refused here only what it would refuse, a document
    // that shows nothing of an export to its end.
    if (!exportShown && fed >= entry->size)
        throw ZipImporter::notAnExport(entry->name);
    // Taken from a std::set, so the sample sources come out sorted and without duplicates.
    preview.sample_sources.assign(sources.begin(), sources.end());

    // A first file beyond the cap is one the import passes over: no name from it.
    if (!ecg.empty() && ecg.front().size <= ZipImporter::maxECGBytes)
        preview.profile_name = ZipImporter::ecgPerson(archive, ecg.front());
    try {
        if (m_service.memberSources)
            preview.member_sources = m_service.memberSources(member);
    } catch (const std::exception &) {
        preview.member_sources.clear(); // the preview goes on without them
    }
    // These views point into preview.member_sources, which is not changed after this point, so
    // they stay valid.
    const std::unordered_set<std::string_view> known(preview.member_sources.begin(),
                                                     preview.member_sources.end());
    for (const std::string &source : preview.sample_sources)
        if (known.count(source))
            preview.matched_sources.push_back(source);
    // Measured where the member's database lives, which is where the import's writes go.
    preview.disk_free_bytes = freeBytes(member.dbPath);
    return preview;
}

void ZipImportRunner::start(const Member &member, const std::string &path, bool withRoutes)
{
    // Held by a shared_ptr so the import thread keeps the archive alive after start returns.
    // Opening and checking it before any state is touched means a bad zip throws and claims
    // nothing.
    auto archive = std::make_shared<const ZipArchive>(ZipImporter::openArchive(path, withRoutes));
    if (!ZipImporter::mainXML(*archive))
        throw ReceiverError("这个 zip 里没有健康数据");
    {
        std::lock_guard lock(m_lock);
        if (m_stopping)
            throw ReceiverError("接收服务正在退出");
        if (m_held.count(member.id) > 0)
            throw ReceiverError("这个成员正在删除或已删除,不能导入");
        // The checks and the claim below happen under one lock, so two concurrent starts can never
        // both take the slot.
        if (m_running)
            throw ReceiverError(*m_running == member.id ? "这个成员正在导入中"
                                                        : "另一个成员正在导入,请等它结束");
        m_running = member.id;
        m_runningPath = path;
        // Clears a cancel mark left over from this member's earlier import.
        m_cancelled.erase(member.id);
    }
    std::lock_guard threadLock(m_threadLock);
    // The previous import has published its end; its thread only has the staged file left.
    if (m_thread.joinable())
        m_thread.join();
    try {
        // member and path are captured by copy because the thread outlives the caller's
        // references.
        m_thread = std::thread([this, member, path, archive, withRoutes] {
            lowerThisThread();
            importBody(member, path, archive, withRoutes);
        });
    } catch (const std::system_error &e) {
        std::lock_guard lock(m_lock);
        m_running.reset();
        m_idle.notify_all();
        throw ReceiverError(std::string("导入线程起不来:") + e.what());
    }
}

void ZipImportRunner::importBody(const Member &member, const std::string &path,
                                 std::shared_ptr<const ZipArchive> archive, bool withRoutes)
{
    m_log->info("zip 导入开始:" + member.name + " <- " + path);
    const std::string &id = member.id;
    // Empty until begin succeeds. The write callback dereferences it, which is sound only because
    // importer.run, the only caller of write, starts after begin.
    std::optional<std::int64_t> run;
    ZipImporter::Callbacks callbacks;
    callbacks.write = [&](const IngestPayload &payload) {
        IngestOutcome outcome = m_service.store(member, *run, payload);
        if (m_service.transfer)
            m_service.transfer(id, outcome, payload);
        return outcome;
    };
    callbacks.progress = [&](const ImportStatus &status) { publish(id, status); };
    callbacks.isCancelled = [&] { return isCancelled(id); };
    callbacks.note = [&](const std::string &line) { m_log->info("zip 导入:" + line); };
    ZipImporter importer(*archive, callbacks, withRoutes,
                         ZipImporter::startingStatus(path, m_service.clock()), m_service.clock);

    ImportStatus last;
    std::optional<ZipImporter::Outcome> outcome;
    try {
        // The run is opened before any batch is stored, so each stored batch belongs to a run that
        // finish or undoStep can close or take back.
        run = m_service.begin(member);
        outcome = importer.run();
        last = outcome->status;
        m_service.finish(
            member, *run,
            outcome->ledger(fileName(path), static_cast<std::int64_t>(archive->fileSize())));
        // Takes at least 1 s as the elapsed time. Only imports of over 100000 records update the
        // rate: for example, 1,200,000 records read in 30 s store 40000 per second.
        const double elapsed = std::max(1.0, last.finished_at.value_or(0) - last.started_at);
        if (last.records_seen > 100000)
            recordsPerSecond.store(static_cast<double>(last.records_seen) / elapsed);
        m_log->info("zip 导入完成:读 " + std::to_string(last.records_seen) + " 条,新增 " +
                    std::to_string(last.records_new) + "," + "训练 +" +
                    std::to_string(last.workouts_new) + ",圆环 +" +
                    std::to_string(last.summary_new) + "," + "心电 +" +
                    std::to_string(last.ecg_new) + ",轨迹 +" + std::to_string(last.routes_new) +
                    ",用时 " + std::to_string(static_cast<std::int64_t>(elapsed)) + "s");
    } catch (const ZipImporter::Cancelled &) {
        // The importer's own status at the moment it stopped, since a cancelled run has no
        // outcome; whatever was written stays, and the run is closed without a ledger.
        last = importer.status();
        last.stage = ImportStatus::Stage::cancelled;
        last.finished_at = m_service.clock();
        m_log->info("zip 导入已取消(已写入的保留):新增 " + std::to_string(last.records_new) +
                    " 条");
        try {
            m_service.finish(member, *run, std::nullopt);
        } catch (const std::exception &e) {
            m_log->error("zip 导入取消后收尾失败:" + std::string(e.what()));
        }
    } catch (const std::exception &e) {
        // A set outcome means the import itself completed and only finish threw, so its final
        // counts are kept.
        last = outcome ? outcome->status : importer.status();
        last.stage = ImportStatus::Stage::failed;
        last.error = e.what();
        last.finished_at = m_service.clock();
        m_log->error("zip 导入失败:" + std::string(e.what()));
        // What a damaged or failing import stored is taken back; after a complete import only
        // the ledger row failed, and the stored batches stay.
        if (run && !outcome)
            takeBack(member, *run, last);
    }
    // Published before the slot is freed, so anyone woken by waitIdle or stop already sees the
    // final status.
    publish(id, last);
    {
        std::lock_guard lock(m_lock);
        m_running.reset();
        m_idle.notify_all();
    }
    // Runs after the slot is freed; the next start joins this thread and so waits for this removal
    // too.
    removeStaged(path);
}

void ZipImportRunner::takeBack(const Member &member, std::int64_t run, ImportStatus &status)
{
    {
        std::lock_guard lock(m_lock);
        // The flag only lets stop log that it is waiting for a take-back.
        m_takingBack = true;
    }
    bool done = false;
    try {
        // Each undoStep takes back one step of the run and returns true once nothing is left;
        // stopping ends the loop between steps once stop's deadline has passed.
        while (!(done = m_service.undoStep(member, run)) && !outOfTime()) {
        }
        if (!done)
            m_log->info("接收服务要退出,失败的导入没撤回完,下次启动时接着撤回");
    } catch (const std::exception &e) {
        // The run stays open; the member's next import, or the receiver's next start, finishes
        // taking it back.
        m_log->error("zip 导入失败后撤回未完成:" + std::string(e.what()));
    }
    {
        std::lock_guard lock(m_lock);
        m_takingBack = false;
    }
    if (!done)
        return;
    m_log->info("zip 导入失败,已撤回它写入的 " + std::to_string(status.records_new) + " 条记录等");
    // The counts are zeroed only when the take-back finished, since otherwise part of what they
    // count is still stored.
    status.records_new = status.workouts_new = status.summary_new = status.ecg_new =
        status.routes_new = 0;
}

void ZipImportRunner::removeAbandonedStaged()
{
    const stdfs::path folder = stdfs::path(m_service.dataRoot) / "imports";
    std::optional<stdfs::path> owned;
    {
        std::lock_guard lock(m_lock);
        if (m_running)
            owned = stdfs::weakly_canonical(m_runningPath);
    }
    std::error_code ec;
    for (stdfs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const stdfs::path entry = it->path();
        if (entry.filename().string().rfind("staged-", 0) != 0)
            continue;
        std::error_code walk;
        const stdfs::path resolved = stdfs::weakly_canonical(entry, walk);
        // Skips the running import's own file and the subfolder that holds it; an entry that
        // cannot be resolved is not protected.
        if (owned && !walk && (*owned == resolved || owned->parent_path() == resolved))
            continue;
        // what it held, not following links out of it
        std::uintmax_t bytes = 0;
        const bool link = it->is_symlink(walk);
        if (!link && it->is_regular_file(walk))
            bytes = it->file_size(walk);
        if (!link && it->is_directory(walk))
            for (stdfs::recursive_directory_iterator inner(entry, walk), last;
                 !walk && inner != last; inner.increment(walk))
                if (!inner->is_symlink(walk) && inner->is_regular_file(walk))
                    bytes += inner->file_size(walk);
        std::error_code removed;
        // Failures are logged and the walk goes on with the next entry.
        stdfs::remove_all(entry, removed);
        if (removed)
            m_log->error("没导完的暂存文件删不掉:" + entry.string() + "(" + removed.message() +
                         ")");
        else
            m_log->info("删掉没有导入在用的暂存文件:" + entry.string() + "(" +
                        std::to_string(bytes) + " 字节)");
    }
}

void ZipImportRunner::removeStaged(const std::string &path)
{
    // Only a file directly in the data root's own "imports" folder or in one of its subfolders
    // (the app stages each copy in a subfolder of its own), all resolved: a path that merely
    // starts with that folder's name may lead anywhere ("imports/../../x.zip").
    std::error_code ec;
    const stdfs::path folder = stdfs::canonical(stdfs::path(m_service.dataRoot) / "imports", ec);
    if (ec)
        return;
    const stdfs::path file = stdfs::canonical(path, ec);
    // Only an existing regular file is removed; anything else is left alone.
    if (ec || !stdfs::is_regular_file(file, ec))
        return;
    const stdfs::path parent = file.parent_path();
    if (parent == folder) {
        stdfs::remove(file, ec);
    } else if (parent.parent_path() == folder) {
        stdfs::remove(file, ec);
        // Removing a directory that still holds files fails into ec and leaves the directory in
        // place.
        stdfs::remove(parent, ec); // the app's subfolder, once it is empty
    }
}

void ZipImportRunner::publish(const std::string &memberID, const ImportStatus &status)
{
    {
        std::lock_guard lock(m_lock);
        m_jobs[memberID] = status;
    }
    // Called outside the lock; the flag tells whether the import ended as done rather than failed
    // or cancelled.
    if (status.finished() && m_service.ended)
        m_service.ended(memberID, status.stage == ImportStatus::Stage::done);
    if (!m_service.emit)
        return;
    nlohmann::json data;
    try {
        // Converting the status to JSON can throw; the status is already stored above, so only the
        // event is dropped.
        data = status;
        data["person_id"] = memberID;
    } catch (const std::exception &) {
        return; // no event rather than a broken one
    }
    m_service.emit({"import.progress", std::move(data)});
}

} // namespace cindervale
