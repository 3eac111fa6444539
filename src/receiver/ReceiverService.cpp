#include "receiver/ReceiverService.h"

#include "platform/Host.h"
#include "platform/ReceiverError.h"
#include "store/Logger.h"
#include "store/MemberTrash.h"
#include "wire/MacTransportKey.h"

#include <filesystem>
#include <typeinfo>
#include <utility>

namespace cindervale
{

namespace
{

crypto::X25519PrivateKey loadTransportKey(const std::string &dataRoot, Logger &log)
{
    try {
        return MacTransportKey::loadOrCreate(dataRoot);
    } catch (const std::exception &e) {
        // A key for this run only: phones paired now must pair again after a restart.
        log.error("传输密钥读写失败,本次用临时密钥:" + ReceiverService::plainDescription(e));
        return crypto::X25519PrivateKey::generate();
    }
}

} // namespace

ServiceEnvironment ServiceEnvironment::system()
{
    ServiceEnvironment env;
    env.askName = [](const std::string &device) { return Interaction::askName(device); };
    env.choosePerson = [](const std::string &device, const std::vector<std::string> &names) {
        return Interaction::choosePerson(device, names);
    };
    env.displayName = [] { return Host::displayName(); };
    env.lanIP = [] { return Host::lanIP(); };
    env.accountName = [] { return Host::accountFullName(); };
    return env;
}

ReceiverService::ReceiverService(std::shared_ptr<Roster> roster,
                                 std::shared_ptr<PairSession> session, std::string dataRoot,
                                 bool allowUI, std::shared_ptr<Logger> log, ServiceEnvironment env)
    : m_roster(std::move(roster)), m_session(std::move(session)), m_dataRoot(std::move(dataRoot)),
      m_log(std::move(log)), m_allowUI(allowUI), m_env(std::move(env)),
      m_transportKey(loadTransportKey(m_dataRoot, *m_log))
{
    // Whatever the caller left out comes from the real computer.
    ServiceEnvironment real = ServiceEnvironment::system();
    if (!m_env.clock)
        m_env.clock = real.clock;
    if (!m_env.askName)
        m_env.askName = real.askName;
    if (!m_env.choosePerson)
        m_env.choosePerson = real.choosePerson;
    if (!m_env.displayName)
        m_env.displayName = real.displayName;
    if (!m_env.lanIP)
        m_env.lanIP = real.lanIP;
    if (!m_env.accountName)
        m_env.accountName = real.accountName;
    // Status replies and the session object name the computer on the control server's thread.
    m_displayName = std::make_unique<DisplayNameCache>(m_env.displayName, m_env.clock);
    MemberTrash::purgeExpired(m_dataRoot, *m_log, m_env.clock);
    m_importer = std::make_unique<ZipImportRunner>(importService(), m_log);
    ZipImportRunner *runner = m_importer.get();
    m_import.running = [runner] { return runner->running(); };
    m_import.job = [runner](const std::string &id) { return runner->status(id); };
    m_import.importing = [runner](const std::string &id) { return runner->importing(id); };
}

ZipImportRunner::Service ReceiverService::importService()
{
    ZipImportRunner::Service s;
    s.dataRoot = m_dataRoot;
    s.clock = m_env.clock;
    // openStore re-reads the member under the writer lock, so an import never recreates the
    // database of a member deleted meanwhile ("成员已删除" fails the batch instead).
    auto underWriterLock = [this](const Member &member, auto &&write) {
        std::lock_guard lock(m_dbLock);
        try {
            return write(openStore(member));
        } catch (...) {
            m_stores.erase(member.id); // the next write gets a fresh connection
            throw;
        }
    };
    s.begin = [underWriterLock](const Member &member) {
        // What a process that is gone left open is finished a step at a time, as a take-back.
        while (!underWriterLock(member,
                                [](HealthStore &store) { return store.finishStaleImportStep(); })) {
        }
        return underWriterLock(member, [](HealthStore &store) { return store.beginImport(); });
    };
    s.store = [underWriterLock](const Member &member, std::int64_t run,
                                const IngestPayload &payload) {
        return underWriterLock(member, [&](HealthStore &store) {
            return store.ingestDetailed(payload, std::nullopt, run);
        });
    };
    s.finish = [underWriterLock](const Member &member, std::int64_t run,
                                 const std::optional<ImportLedger> &ledger) {
        underWriterLock(member, [&](HealthStore &store) {
            store.endImport(run, ledger);
            return 0;
        });
    };
    s.undoStep = [underWriterLock](const Member &member, std::int64_t run) {
        return underWriterLock(member,
                               [&](HealthStore &store) { return store.undoImportStep(run); });
    };
    s.transfer = [this](const std::string &memberID, const IngestOutcome &outcome,
                        const IngestPayload &payload) {
        TransferSpan span;
        if (payload.records)
            span.addRecords(*payload.records);
        noteTransfer(memberID, "zip", outcome.seen, span);
    };
    s.memberSources = [this](const Member &member) { return memberSources(member); };
    s.ended = [this](const std::string &memberID, bool completed) {
        {
            std::lock_guard lock(m_readLock);
            m_overviewCache.erase(memberID);
        }
        if (completed)
            warmCards(memberID);
    };
    s.emit = [this](const ControlEvent &event) { emit(event); };
    return s;
}

ReceiverService::~ReceiverService()
{
    stopFinishingStaleImports();
}

void ReceiverService::setServiceName(std::string name)
{
    std::lock_guard lock(m_setupLock);
    m_serviceName = std::move(name);
}

void ReceiverService::setPort(std::uint16_t port)
{
    m_port.store(port);
}

void ReceiverService::setOnSessionRotated(std::function<void()> hook)
{
    std::lock_guard lock(m_setupLock);
    m_onSessionRotated = std::move(hook);
}

void ReceiverService::setOnEvent(std::function<void(const ControlEvent &)> hook)
{
    std::lock_guard lock(m_setupLock);
    m_onEvent = std::move(hook);
}

void ReceiverService::setImportHooks(ImportHooks hooks)
{
    std::lock_guard lock(m_setupLock);
    m_import = std::move(hooks);
}

std::string ReceiverService::serviceName() const
{
    std::lock_guard lock(m_setupLock);
    return m_serviceName;
}

HealthStore &ReceiverService::openStore(const Member &member)
{
    return *openStore(member, true, true);
}

HealthStore *ReceiverService::openExistingStore(const Member &member)
{
    return openStore(member, true, false);
}

HealthStore *ReceiverService::openStore(const Member &member, bool wakeStaleImports, bool create)
{
    // The roster as it is now, not as the caller read it: a member deleted meanwhile must not get
    // an empty database at its old place.
    auto current = m_roster->member(member.id);
    if (!current)
        throw ReceiverError("成员已删除");
    auto found = m_stores.find(member.id);
    if (found != m_stores.end())
        return found->second.get();
    const bool missing = !std::filesystem::exists(current->dbPath);
    if (missing && !create)
        return nullptr;
    auto store = std::make_unique<HealthStore>(current->dbPath, missing, m_log, false);
    // What a process that is gone left open there is finished beside the phones' uploads.
    if (wakeStaleImports && m_staleImports)
        m_staleImports->wake();
    return m_stores.emplace(member.id, std::move(store)).first->second.get();
}

void ReceiverService::startFinishingStaleImports(double period)
{
    if (!m_staleImports)
        m_staleImports =
            std::make_unique<PeriodicTask>(period, [this](const std::function<bool()> &stopping) {
                finishStaleImports(stopping);
            });
}

void ReceiverService::stopFinishingStaleImports()
{
    if (m_staleImports)
        m_staleImports->stop();
}

bool ReceiverService::finishStaleImports(const std::function<bool()> &stopping)
{
    for (const Member &member : m_roster->members()) {
        std::error_code ec;
        if (!std::filesystem::exists(member.dbPath, ec))
            continue;
        for (bool done = false; !done;) {
            std::lock_guard lock(m_dbLock);
            if (stopping())
                return false;
            // The member's own import finishes what is left before it begins, and its own run
            // is not stale.
            if ((m_importer && m_importer->importing(member.id)) || !m_roster->member(member.id))
                break; // or deleted since the pass began
            try {
                // Never made here: a database exists once an upload or an import has made it.
                HealthStore *store = openStore(member, false, false);
                done = !store || store->finishStaleImportStep();
                m_staleImportErrors.erase(member.id);
            } catch (const std::exception &e) {
                // The data is served as it is; the next pass, or the member's next import, tries
                // again. Logged once while it keeps failing the same way.
                m_stores.erase(member.id);
                const std::string text = plainDescription(e);
                if (std::exchange(m_staleImportErrors[member.id], text) != text)
                    m_log->error("撤回上次没撤回完的导入失败:" + member.name + " —— " + text);
                break;
            }
        }
    }
    return true;
}

void ReceiverService::openStores()
{
    for (const Member &member : m_roster->members()) {
        std::error_code ec;
        if (!std::filesystem::exists(member.dbPath, ec))
            continue;
        std::lock_guard lock(m_dbLock);
        try {
            openStore(member);
        } catch (const std::exception &e) {
            m_log->error("打开成员的库失败:" + member.name + " —— " + plainDescription(e));
        }
    }
}

HealthStore &ReceiverService::openReader(const Member &member)
{
    auto current = m_roster->member(member.id);
    if (!current)
        throw ReceiverError("成员已删除");
    auto found = m_readers.find(member.id);
    if (found != m_readers.end())
        return *found->second;
    auto store = std::make_unique<HealthStore>(current->dbPath, false, m_log, true);
    return *m_readers.emplace(member.id, std::move(store)).first->second;
}

void ReceiverService::closeStore(const std::string &memberID)
{
    {
        std::lock_guard lock(m_dbLock);
        m_stores.erase(memberID);
    }
    std::lock_guard lock(m_readLock);
    m_readers.erase(memberID);
    m_overviewCache.erase(memberID);
    m_seriesCache.erase(memberID);
    m_cardsCache.erase(memberID);
}

void ReceiverService::closeAll()
{
    {
        std::lock_guard lock(m_dbLock);
        m_stores.clear();
    }
    std::lock_guard lock(m_readLock);
    m_readers.clear();
    m_overviewCache.clear();
    m_seriesCache.clear();
    m_cardsCache.clear();
}

std::string ReceiverService::plainDescription(const std::exception &error)
{
    if (typeid(error) != typeid(ReceiverError))
        return error.what();
    // Quoted as a string literal is, so that a quote in the text does not end it.
    std::string quoted;
    for (const char c : std::string_view(error.what())) {
        if (c == '"' || c == '\\')
            quoted += '\\';
        quoted += c;
    }
    return "message(\"" + quoted + "\")";
}

void ReceiverService::emit(const ControlEvent &event)
{
    std::function<void(const ControlEvent &)> hook;
    {
        std::lock_guard lock(m_setupLock);
        hook = m_onEvent;
    }
    if (!hook)
        return;
    try {
        hook(event);
    } catch (const std::exception &e) {
        m_log->error("事件发送失败(" + event.name + "):" + std::string(e.what()));
    }
}

void ReceiverService::info(const std::string &text)
{
    m_log->info(text);
}

void ReceiverService::error(const std::string &text)
{
    m_log->error(text);
}

void ReceiverService::peerInfo(const std::string &text)
{
    m_log->fromPeer(Logger::Level::info, text);
}

} // namespace cindervale
