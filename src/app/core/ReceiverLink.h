#pragma once

#include "app/core/ReceiverLinkReplies.h"
#include "control/ControlProtocol.h"
#include "control/ImportResults.h"
#include "control/MemberOverview.h"
#include "control/SeriesResults.h"
#include "control/WorkoutResults.h"

#include <QObject>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cindervale
{

class AppPreferences;
class LinkEventReader;
class LinkWorker;

// What a request that can fail hands its caller: the value, or the failure's text.
template <class T> struct LinkReply
{
    std::optional<T> value;
    QString error;

    bool ok() const { return value.has_value(); }
};

// The app's one model of the receiver, on the GUI thread. It keeps the receiver program
// installed and running, asks for its status every 30 s, follows its events on one subscription
// and sends every control request on the app's behalf. Socket work and child processes run on
// worker threads; their results come back as queued calls, and the signals tell the views what
// changed.
//
// Request methods never block. Their callbacks run on the GUI thread; one given with a context
// object is dropped once that object is destroyed (none: it runs while the link lives).
class ReceiverLink : public QObject
{
    Q_OBJECT

public:
    using MemberInfo = LinkMemberInfo;
    using Status = LinkStatus;
    using SessionInfo = LinkSessionInfo;

    using Done = std::function<void()>;
    // None on success, else the failure's text.
    using Failure = std::function<void(std::optional<QString>)>;
    template <class T> using Result = std::function<void(LinkReply<T>)>;

    // Time as the link sees it: `now` in seconds since 1970, `after` runs a task on the link's
    // thread that many seconds later (dropped with the link). Tests put a manual clock in place.
    struct Clock
    {
        std::function<double()> now;
        std::function<void(double seconds, std::function<void()> task)> after;
    };

    // Reads the stored selection; starts nothing. `preferences` may be null (nothing remembered,
    // units from the locale).
    ReceiverLink(std::string dataRoot, AppPreferences *preferences, QObject *parent = nullptr);
    ~ReceiverLink() override;

    const std::string &dataRoot() const { return m_dataRoot; }
    // The last "status" request succeeded and its reply decoded.
    bool serviceRunning() const { return m_serviceRunning; }
    const Status &status() const { return m_status; }
    const std::optional<SessionInfo> &session() const { return m_session; }
    // The selected member's overview and cards (in display units).
    const std::optional<MemberOverview> &overview() const { return m_overview; }
    const std::optional<MetricCards> &cards() const { return m_cards; }
    // The live upload of the selected member, and the latest one of every member.
    const std::optional<LiveTransfer> &transfer() const { return m_transfer; }
    const std::map<std::string, LiveTransfer> &transfers() const { return m_transfers; }
    // The selected member's export import.
    const std::optional<ImportStatus> &importJob() const { return m_importJob; }
    const std::vector<TrashEntry> &trash() const { return m_trash; }
    const std::optional<std::string> &selectedID() const { return m_selectedID; }
    // The most recent failure; cleared by the next successful refresh.
    const std::optional<QString> &error() const { return m_error; }
    const std::optional<std::string> &lastEvent() const { return m_lastEvent; }
    int pairedCount() const { return m_pairedCount; }
    bool started() const { return m_started; }

    // --- start-up and polling

    // First call: makes sure the current receiver program is installed and running, subscribes
    // to events and starts the 30 s status poll. Later calls send one "status" request.
    void start();
    // Ends the status poll and the event subscription for good (the app is being uninstalled);
    // nothing restarts them, and start() only refreshes afterwards.
    void stopBackgroundWork();
    bool backgroundStopped() const { return m_backgroundStopped; }
    // Asks for "status"; on success then reloads the session, the trash and the overview.
    void refresh(QObject *context = nullptr, Done done = {});
    // Runs the receiver's "install" (true) or starts "serve" detached (false), then pings it
    // until it answers; the failure's text is also kept in error().
    void startReceiver(bool install, QObject *context = nullptr, Failure done = {});

    // --- the selection

    // Refused (false) while an import runs, for any member but the selected one.
    bool select(const std::string &id);
    // The member selectedID() names, else the first member; none without members.
    std::optional<MemberInfo> selectedMember() const;
    // The selected member's import is under way.
    bool importing() const;
    // The member's phone is uploading: its latest transfer is younger than 15 s (1.6 s once the
    // phone reported the end of its session).
    bool isSyncing(const std::string &id, double now) const;
    bool isSyncing(const std::string &id) const;
    // Why the member cannot be deleted now (an import or an upload of it runs), or none.
    std::optional<QString> deleteBlocker(const std::string &id) const;

    // --- requests, one per control command

    void loadSession(QObject *context = nullptr, Done done = {});
    // A fresh pairing session: for the first member, a further member, or a further phone of
    // a member. The session is reloaded either way; a failure is reported.
    void resetSession(QObject *context = nullptr, Failure done = {});
    void newFamilySession(QObject *context = nullptr, Failure done = {});
    void newDeviceSession(const std::string &memberID, QObject *context = nullptr,
                          Failure done = {});
    // The selected member's overview into overview(); a failure into error().
    void loadOverview(QObject *context = nullptr, Done done = {});
    // Any member's overview, handed over without touching the link's state; none on failure.
    void overviewFor(const std::string &id, QObject *context,
                     std::function<void(std::optional<MemberOverview>)> done);
    // The selected member's cards into cards(), in the units in force when they arrive.
    void loadCards(QObject *context = nullptr, Done done = {});
    // One metric's history of the selected member, in display units; `from` is a first day.
    void loadSeries(const std::string &key, const std::optional<std::string> &from,
                    QObject *context, Result<MetricSeries> done);
    void loadWorkouts(const std::string &id, QObject *context, Result<MemberWorkouts> done);
    // A page of 1,000 heart-rate points of a workout from `offset`.
    void loadWorkoutHeartRate(const std::string &id, const std::string &workoutID,
                              const std::optional<std::string> &source, std::int64_t offset,
                              QObject *context, Result<WorkoutHeartRate> done);
    // The name goes as typed; a failure into error(), success refreshes.
    void rename(const std::string &id, const std::string &name, QObject *context = nullptr,
                Done done = {});
    void deleteMember(const std::string &id, QObject *context = nullptr, Failure done = {});
    void loadTrash(QObject *context = nullptr, Done done = {});
    // Puts a deleted member back and selects it (unless an import holds the selection).
    void restore(const TrashEntry &entry, QObject *context = nullptr, Failure done = {});
    void purge(const TrashEntry &entry, QObject *context = nullptr, Failure done = {});
    // What an archive holds, for the selected member.
    void inspectImport(const std::string &path, QObject *context, Result<ImportPreview> done);
    void startImport(const std::string &path, bool routes, QObject *context, Failure done);
    // Asks the receiver to stop the selected member's import; `done` learns whether the request
    // failed (without a selected member nothing is sent and it reports no failure).
    void cancelImport(QObject *context = nullptr, Failure done = {});

    // --- what tests and view tests change

    // The receiver program shipped with the app; none when there is none.
    void setBundledReceiver(std::optional<std::string> path)
    {
        m_bundledReceiver = std::move(path);
    }
    // The systemd user unit whose ExecStart tells whether the service runs the installed copy.
    void setServiceUnitPath(std::string path) { m_unitPath = std::move(path); }
    const std::string &serviceUnitPath() const { return m_unitPath; }
    // Where start-up decisions are written (the app log by default).
    void setLog(std::function<void(const std::string &)> log) { m_log = std::move(log); }
    void setPingSchedule(int attempts, std::chrono::milliseconds interval);
    void setInstallTimeout(std::chrono::milliseconds timeout) { m_installTimeout = timeout; }
    void setResubscribePauses(std::chrono::milliseconds first, std::chrono::milliseconds longest);
    void setClock(Clock clock) { m_clock = std::move(clock); }
    const Clock &clock() const { return m_clock; }

    // What a status reply, a failed status request and a batch of events do; public so tests
    // can drive the views and the event table without a receiver.
    void applyStatus(const Status &status);
    void applyStatusFailure(const QString &message);
    void handleEvents(const std::vector<std::pair<std::string, nlohmann::json>> &events);

Q_SIGNALS:
    void serviceRunningChanged();
    void statusChanged();
    void sessionChanged();
    void overviewChanged();
    void cardsChanged();
    // transfer() or transfers()
    void transferChanged();
    void importJobChanged();
    void trashChanged();
    void selectionChanged();
    void errorChanged();
    void lastEventChanged();
    void pairedCountChanged();
    // The start-up sequence of the first start() has made its last step.
    void startupFinished();

private:
    // One control request on a connection of its own, decoded on the worker; the reply comes
    // back on the GUI thread.
    template <class T, class Decode>
    void call(ControlProtocol::Command command, nlohmann::json args, Decode decode,
              std::function<void(LinkReply<T>)> done);
    // A reply about the selected member, applied only while that member is still selected;
    // without one, `field` is emptied and nothing is sent.
    template <class T>
    void loadForSelected(ControlProtocol::Command command, std::optional<T> &field,
                         void (ReceiverLink::*changed)(),
                         std::function<void(const std::string &, T)> apply, Done done);
    void callIgnoringReply(ControlProtocol::Command command, nlohmann::json args,
                           std::function<void(std::optional<QString>)> done);

    void ensureRunningAndRefresh();
    void installThenServe(Done done);
    void schedulePoll();
    void subscribeEvents();
    void scheduleOverview();
    void reloadOverviewIn(double seconds);
    void askAgainIfReckonedBeforeUpload(const std::string &member, double generatedAt);
    void sendSessionNew(nlohmann::json args, Failure done);
    std::optional<std::string> selectedMemberID() const;

    void setServiceRunning(bool running);
    void setError(std::optional<QString> error);
    void setSelectedID(std::optional<std::string> id);
    void storeTransfer(const std::string &id, LiveTransfer transfer);
    LiveTransfer clamped(LiveTransfer transfer) const;
    // Takes the member's import state unless it is older than the one held; false when refused.
    bool takeImportJob(const std::string &member, std::optional<ImportStatus> job,
                       bool fromOverview);

    std::string m_dataRoot;
    AppPreferences *m_preferences;
    std::unique_ptr<LinkWorker> m_worker;
    std::unique_ptr<LinkEventReader> m_events;
    Clock m_clock;
    std::function<void(const std::string &)> m_log;
    std::optional<std::string> m_bundledReceiver;
    std::string m_unitPath;

    bool m_serviceRunning = false;
    Status m_status;
    std::optional<SessionInfo> m_session;
    std::optional<MemberOverview> m_overview;
    std::optional<MetricCards> m_cards;
    std::optional<LiveTransfer> m_transfer;
    std::optional<ImportStatus> m_importJob;
    std::string m_importJobMember; // whose import m_importJob is
    std::map<std::string, LiveTransfer> m_transfers;
    std::vector<TrashEntry> m_trash;
    std::optional<double> m_lastOverviewAt;
    bool m_overviewPending = false;
    // The member and the time of the last upload event of the selection, until an overview
    // reckoned after it is in.
    std::optional<std::pair<std::string, double>> m_uploadSeen;
    std::optional<std::string> m_selectedID;
    std::optional<QString> m_error;
    std::optional<std::string> m_lastEvent;
    int m_pairedCount = 0;
    bool m_started = false;
    bool m_backgroundStopped = false;

    // Status replies are numbered as sent; one older than the newest applied is dropped.
    std::uint64_t m_statusSent = 0;
    std::uint64_t m_statusApplied = 0;
    // Events of a replaced subscription are dropped.
    std::uint64_t m_subscription = 0;

    int m_pingAttempts = 40;
    std::chrono::milliseconds m_pingInterval{250};
    std::chrono::milliseconds m_installTimeout{60000};
    std::chrono::milliseconds m_firstResubscribePause{500};
    std::chrono::milliseconds m_longestResubscribePause{10000};
};

} // namespace cindervale
