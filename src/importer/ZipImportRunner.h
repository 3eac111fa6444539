#pragma once

#include "control/ControlProtocol.h"
#include "control/ImportResults.h"
#include "importer/ZipArchive.h"
#include "platform/Clock.h"
#include "store/HealthStore.h"
#include "store/Roster.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace cindervale
{

class Logger;

// Runs the receiver's export imports: at most one at a time across all members, each on a thread
// of its own at a lower priority, with a preview before, progress events during, cancellation,
// and each member's last job status kept for the overview and the control commands.
class ZipImportRunner
{
public:
    // What the runner needs of the receiver's service.
    struct Service
    {
        std::string dataRoot;
        // Each of these works on the member's database under the writer lock, re-reading the
        // member there (a member deleted meanwhile fails it and no database is recreated).
        // Opens the import's run, after finishing what a process that is gone left open there;
        // refused while another process imports into the database or takes an import back.
        std::function<std::int64_t(const Member &)> begin;
        // Stores one batch of the run.
        std::function<IngestOutcome(const Member &, std::int64_t run, const IngestPayload &)> store;
        // Ends the run keeping its rows: with the ledger row after a complete import, without
        // one after a cancellation.
        std::function<void(const Member &, std::int64_t run, const std::optional<ImportLedger> &)>
            finish;
        // Takes one bounded step of a failed run's take-back; true once nothing is left. The
        // writer lock is let go between steps, so that uploads wait for one step at most.
        std::function<bool(const Member &, std::int64_t run)> undoStep;
        // The live transfer after each stored batch (no lock held).
        std::function<void(const std::string &memberID, const IngestOutcome &,
                           const IngestPayload &)>
            transfer;
        // Source names already in the member's database.
        std::function<std::vector<std::string>(const Member &)> memberSources;
        // A job ended: drop the cached overview, and recompute the cards when it completed.
        std::function<void(const std::string &memberID, bool completed)> ended;
        std::function<void(const ControlEvent &)> emit;
        Clock clock = systemNow;
    };

    // The speed of the last large import, for the preview's estimate (records a second).
    static std::atomic<double> recordsPerSecond;
    static constexpr std::uint64_t previewBytes = 30ull << 20;

    ZipImportRunner(Service service, std::shared_ptr<Logger> log);
    // Stops as stop() does, waiting as long as it takes.
    ~ZipImportRunner();
    ZipImportRunner(const ZipImportRunner &) = delete;
    ZipImportRunner &operator=(const ZipImportRunner &) = delete;

    // The member's current or last job.
    std::optional<ImportStatus> status(const std::string &memberID);
    // Whether an import of the member has been claimed and has not ended yet.
    bool importing(const std::string &memberID);
    bool running();

    // What the archive holds, without writing anything; works while an import runs.
    ImportPreview inspect(const Member &member, const std::string &path);
    // Claims the single import slot and starts the import thread; throws the refusals.
    void start(const Member &member, const std::string &path, bool withRoutes);
    // Asks the member's running import to stop; false when none runs for the member.
    bool cancel(const std::string &memberID);

    // Removes the staged archives (the app's "staged-*" entries of the imports folder) that no
    // running import reads, logging each: a receiver killed during an import left its archive
    // behind, and only the end of an import removes one. For start-up.
    void removeAbandonedStaged();

    // For the end of the process: a running import is cancelled (its whole batches stay), and a
    // take-back under way is finished, for at most `seconds`: past them it stops between two
    // steps, and the database's next opening finishes it. Returns once the import thread is
    // done, or a little after the time is up.
    void stop(double seconds);

    // No import of a member starts while it is being deleted nor after, so that a deletion and
    // an import never both go ahead. False, holding nothing, when an import of the member has
    // been claimed already; a failed deletion or the restoration lets imports in again.
    bool holdOff(const std::string &memberID);
    void letIn(const std::string &memberID);

    // Blocks until no import runs (tests).
    void waitIdle();

private:
    void importBody(const Member &member, const std::string &path,
                    std::shared_ptr<const ZipArchive> archive, bool withRoutes);
    void publish(const std::string &memberID, const ImportStatus &status);
    // Undoes a failed import's run; its new counts become 0 once nothing of it is left.
    void takeBack(const Member &member, std::int64_t run, ImportStatus &status);
    bool isCancelled(const std::string &memberID);
    // Whether a stop's time for finishing a take-back is up.
    bool outOfTime();
    void removeStaged(const std::string &path);

    Service m_service;
    std::shared_ptr<Logger> m_log;

    std::mutex m_lock;
    std::map<std::string, ImportStatus> m_jobs;
    std::set<std::string> m_cancelled;
    std::optional<std::string> m_running;
    std::string m_runningPath;         // the archive of the running import
    std::multiset<std::string> m_held; // members being deleted, or deleted
    bool m_stopping = false;
    bool m_takingBack = false;
    double m_stopBy = std::numeric_limits<double>::infinity(); // a stop's deadline, by the clock
    std::condition_variable m_idle;

    std::mutex m_threadLock; // start and the destructor take turns with the thread handle
    std::thread m_thread;
};

} // namespace cindervale
