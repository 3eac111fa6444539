#pragma once

#include "control/ControlProtocol.h"
#include "control/ImportResults.h"
#include "control/MemberOverview.h"
#include "importer/ZipImportRunner.h"
#include "platform/Clock.h"
#include "platform/Crypto.h"
#include "platform/FairMutex.h"
#include "platform/Host.h"
#include "receiver/HTTPRequest.h"
#include "receiver/HTTPServer.h"
#include "receiver/Interaction.h"
#include "receiver/PeriodicTask.h"
#include "receiver/SerialQueue.h"
#include "receiver/UploadReplays.h"
#include "store/HealthStore.h"
#include "store/Roster.h"
#include "wire/PairFailure.h"
#include "wire/PairSession.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace cindervale
{

class Logger;

// What the service asks of the computer and of the person in front of it. Tests replace these.
struct ServiceEnvironment
{
    Clock clock = systemNow;
    std::function<Interaction::NameAnswer(const std::string &device)> askName;
    std::function<Interaction::ChoiceAnswer(const std::string &device,
                                            const std::vector<std::string> &names)>
        choosePerson;
    std::function<std::string()> displayName;
    std::function<std::string()> lanIP;
    std::function<std::string()> accountName;
    // Runs on the upload's write path just before the batch is stored; tests change the roster
    // there to reach the races a real receiver meets.
    std::function<void()> beforeStore;

    // The real dialogs and host facts.
    static ServiceEnvironment system();
};

// What the service needs to know of the export-import runner; the service's own runner answers
// unless tests put something else in its place.
struct ImportHooks
{
    std::function<bool()> running;
    std::function<std::optional<ImportStatus>(const std::string &memberID)> job;
    // An import of the member has been claimed and has not ended (it may have no job yet).
    std::function<bool(const std::string &memberID)> importing;
};

// The days a batch touches and its records' latest start, gathered as its parts go by, for the
// live transfer.
struct TransferSpan
{
    std::string dayFrom, dayTo; // empty while no day was seen
    std::string latest;         // of the records with a day

    // The day of a text of at least ten characters; false for a shorter one.
    bool addDay(std::string_view text);
    void addRecords(const std::vector<WireRecord> &records);
    // The days of the batch's items other than records.
    void addItems(const IngestPayload &payload);
};

// The receiver's one service object: store handles, caches, live transfers, pairing, and the
// phone-facing routes. Shared by reference between the listener's workers, the control server and
// the import runner.
//
// Locks: dbLock serialises every database write and guards the writer handles; readLock guards the
// read-only handles and the caches; liveLock guards the live transfers; pairLock is only ever
// tried. dbLock may be held while the roster's or the logger's lock is taken, never the other way
// round; dbLock and readLock are never held together; nothing else is locked under liveLock.
class ReceiverService final
{
    // The control commands work on the service's own state, as its other halves do.
    friend class ControlCommands;

public:
    // Windows of the live transfers, in seconds.
    static constexpr double sessionGap = 600.0;
    static constexpr double liveWindow = 15.0;
    static constexpr double endedWindow = 1.6;
    // Cache lifetimes, in seconds.
    static constexpr double overviewMaxAge = 8.0;
    static constexpr double cardsMaxAge = 600.0;
    // Pairing: one request per peer address every 5 s; addresses are forgotten after a minute,
    // and only so many are remembered at once (the oldest make room).
    static constexpr double pairInterval = 5.0;
    static constexpr double pairMemory = 60.0;
    static constexpr std::size_t pairPeersKept = 1024;
    // Six-digit codes, all peers together: after this many wrong codes within the window the code
    // road is closed for the lock time.
    static constexpr std::size_t wrongCodeLimit = 10;
    static constexpr double wrongCodeWindow = 60.0;
    static constexpr double codeLockTime = 60.0;
    // A pairing request is a few hundred bytes; anything much larger is refused unread.
    static constexpr std::size_t maxPairBody = 65536;

    ReceiverService(std::shared_ptr<Roster> roster, std::shared_ptr<PairSession> session,
                    std::string dataRoot, bool allowUI, std::shared_ptr<Logger> log,
                    ServiceEnvironment env = ServiceEnvironment::system());
    ~ReceiverService();
    ReceiverService(const ReceiverService &) = delete;
    ReceiverService &operator=(const ReceiverService &) = delete;

    // Set once by start-up.
    void setServiceName(std::string name);
    void setPort(std::uint16_t port);
    void setOnSessionRotated(std::function<void()> hook);
    void setOnEvent(std::function<void(const ControlEvent &)> hook);
    void setImportHooks(ImportHooks hooks);
    ZipImportRunner &importer() { return *m_importer; }

    std::string serviceName() const;
    std::uint16_t port() const { return m_port.load(); }
    const crypto::X25519PrivateKey &transportKey() const { return m_transportKey; }
    Roster &roster() { return *m_roster; }
    PairSession &session() { return *m_session; }
    Logger &log() { return *m_log; }
    const std::string &dataRoot() const { return m_dataRoot; }
    // The computer's display name as last read; never waits for the reading (a child process).
    std::string displayName() { return m_displayName->get(); }

    // Store handles. openStore needs dbLock held for as long as the handle is used, openReader
    // readLock. Both open on first use and throw when the database cannot be opened. Both read
    // the member again from the roster first and throw "成员已删除" when it is gone, so no road
    // creates or keeps open the database of a member who was deleted meanwhile.
    FairMutex &dbLock() { return m_dbLock; }
    std::mutex &readLock() { return m_readLock; }
    HealthStore &openStore(const Member &member);
    // The same for a member whose database exists; none when there is no file. It never makes
    // one: a look at the member's runs leaves a member without a database as it is.
    HealthStore *openExistingStore(const Member &member);
    HealthStore &openReader(const Member &member);
    // Opens the writer of every member whose database exists; takes dbLock itself.
    void openStores();
    // What a process that is gone (an import-zip, an earlier receiver) left open in a member's
    // database, and what this one left while it imports nothing there, is finished on a thread
    // of its own: at once, every `period` seconds after, and whenever a database is opened. A
    // take-back goes a step at a time under dbLock, so that uploads wait for one step at most.
    void startFinishingStaleImports(double period);
    // Stops between two steps; the next start (or the database's next import) goes on from there.
    void stopFinishingStaleImports();
    // One pass over every member, as the thread does it; false when `stopping` cut it short.
    bool finishStaleImports(const std::function<bool()> &stopping = [] { return false; });
    // Both take the locks themselves.
    void closeStore(const std::string &memberID);
    void closeAll();

    // The HTTP routes. Never throws: every failure is a reply. An upload is opened where its
    // body lies, so that it is never held twice.
    HTTPReply handle(HTTPRequest request);
    // What the routes decide from a request's head alone, before its body is read: unknown
    // routes and uploads without a usable token are answered at once; the rest go to their lane
    // with the most body their route takes (none for "/ping").
    HTTPAdmission screen(const HTTPRequest &head);
    // {"history": {...}} for a device that has a history hint, else an empty object.
    nlohmann::json historyField(const std::string &token);

    // Live transfers.
    LiveTransfer noteTransfer(const std::string &memberID, const std::string &phase,
                              const std::map<std::string, std::int64_t> &seen,
                              const TransferSpan &span);
    std::optional<LiveTransfer> endTransfer(const std::string &memberID);
    // The member's transfer while it is current, else none.
    std::optional<LiveTransfer> currentTransfer(const std::string &memberID);
    void forgetTransfer(const std::string &memberID);
    bool isBusy();

    // Overview and cards, cached; warmCards recomputes the cards in the background.
    MemberOverview overview(const Member &member);
    nlohmann::json cards(const Member &member);
    // One metric's series as a JSON object, cached per member until the database changes.
    nlohmann::json series(const Member &member, const std::string &key,
                          const std::optional<std::string> &from);
    // Whether series() would answer from the cache now (the data unchanged since it was stored).
    bool seriesCached(const Member &member, const std::string &key,
                      const std::optional<std::string> &from);
    void warmCards(const std::string &memberID);
    std::vector<std::string> memberSources(const Member &member);
    // Blocks until every background recomputation queued so far has finished.
    void waitForBackgroundWork();

    // Pairing.
    void rotateSession(std::optional<PairInvite::Intent> intent = std::nullopt);
    // From one snapshot, so sid, key and intent always belong to the same session.
    std::string inviteURL();
    std::string inviteURL(const PairSession::Snapshot &session);
    static HTTPReply refuse(PairFailure failure, const std::string &reason);
    // How many peer addresses the pairing rate limit remembers now; for tests.
    std::size_t rememberedPairPeers();

    // "message(\"...\")" for a plain ReceiverError, the error's own text for anything else: the
    // form the upload's log lines and its 503 reply use.
    static std::string plainDescription(const std::exception &error);

private:
    using Resolved = std::variant<Member, HTTPReply>;

    // With `create`, makes the database when it does not exist; without, gives none then.
    HealthStore *openStore(const Member &member, bool wakeStaleImports, bool create);

    // `digest` is the SHA-256 of the request's body, which becomes the plaintext.
    HTTPReply ingest(HTTPRequest &request, const std::string &digest);
    // The reply an upload sent again gets: the one it got the first time, or none.
    std::optional<HTTPReply> replayed(const std::string &token, const std::string &digest,
                                      const std::string &peer);
    // The refusal of an upload whose token has no member or no usable device key, or none.
    std::optional<HTTPReply> refuseUpload(const std::string &token, const std::string &peer);
    HTTPReply pair(const HTTPRequest &request);
    HTTPReply decidePairing(const std::string &device, const std::optional<std::string> &model,
                            const std::optional<std::string> &key,
                            const std::optional<std::string> &code, const std::string &deviceKey,
                            const std::string &peer);
    Resolved resolveMember(PairInvite::Intent intent, const std::string &device);
    Resolved chooseExistingMember(const std::string &device, bool evenForOne);
    Resolved createMember(const std::string &name);
    // Passes the rate limit and notes the time, or says no.
    bool admitPairRequest(const std::string &peer);
    // Whether six-digit codes are taken now; a wrong one is counted with noteWrongCode.
    bool codeRoadOpen();
    void noteWrongCode();
    // The hook and the event that follow every renewal of the session.
    void announceRotation();
    void prepareForReading(const Member &member, bool withStats);
    bool isCurrent(const LiveTransfer &transfer, double now) const;
    void emit(const ControlEvent &event);
    void info(const std::string &text);
    void error(const std::string &text);
    // A line caused by a request that proved nothing yet; thinned out under a flood.
    void peerInfo(const std::string &text);

    std::shared_ptr<Roster> m_roster;
    std::shared_ptr<PairSession> m_session;
    std::string m_dataRoot;
    std::shared_ptr<Logger> m_log;
    bool m_allowUI;
    ServiceEnvironment m_env;
    std::unique_ptr<DisplayNameCache> m_displayName;

    // Handed over in turn: an import or a take-back lets go between its steps, and a waiting
    // upload gets in before its next one.
    FairMutex m_dbLock;
    std::map<std::string, std::unique_ptr<HealthStore>> m_stores;

    struct OverviewEntry
    {
        double at = 0;
        MemberOverview ov;
    };
    struct SeriesEntry
    {
        std::int64_t version = 0;
        std::map<std::string, nlohmann::json> items;
    };
    struct CardsEntry
    {
        std::int64_t version = 0;
        std::string day;
        double at = 0;
        nlohmann::json obj;
    };
    std::mutex m_readLock;
    std::map<std::string, std::unique_ptr<HealthStore>> m_readers;
    std::map<std::string, OverviewEntry> m_overviewCache;
    std::map<std::string, SeriesEntry> m_seriesCache;
    std::map<std::string, CardsEntry> m_cardsCache;

    std::mutex m_liveLock;
    std::map<std::string, LiveTransfer> m_live;

    UploadReplays m_replays;

    ImportHooks m_import;

    std::mutex m_pairLock;
    std::mutex m_lastPairLock; // guards the three fields below
    std::map<std::string, double> m_lastPairAt;
    std::deque<double> m_wrongCodes; // times of the wrong codes in the window
    double m_codesLockedUntil = 0;

    crypto::X25519PrivateKey m_transportKey;

    mutable std::mutex m_setupLock; // the five fields below are set once, read from any thread
    std::string m_serviceName;
    std::atomic<std::uint16_t> m_port{0};
    std::function<void()> m_onSessionRotated;
    std::function<void(const ControlEvent &)> m_onEvent;

    // Declared late so that it stops, and its jobs finish, before anything they use goes away.
    SerialQueue m_cardsQueue;
    // Declared last: a running import is cancelled and waited for while the queue still takes
    // its card recomputation.
    std::unique_ptr<ZipImportRunner> m_importer;
    // After the runner: it is stopped before the runner goes, which it asks what is importing.
    std::unique_ptr<PeriodicTask> m_staleImports;
    std::map<std::string, std::string> m_staleImportErrors; // the last one logged, per member

    ZipImportRunner::Service importService();
};

} // namespace cindervale
