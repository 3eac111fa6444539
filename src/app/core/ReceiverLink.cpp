#include "app/core/ReceiverLink.h"

#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/BootLog.h"
#include "app/core/HelperInstall.h"
#include "app/core/LinkEventReader.h"
#include "app/core/LinkWorker.h"
#include "app/core/LiveSync.h"
#include "app/core/ReceiverLinkCall.h"
#include "control/LaunchAgentFiles.h"
#include "platform/Process.h"
#include "platform/Utf8Text.h"

#include <QDateTime>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <tuple>

namespace cindervale
{

using nlohmann::json;
using Command = ControlProtocol::Command;

namespace
{

constexpr double pollSeconds = 30;
constexpr double overviewThrottleSeconds = 6;
// How long the receiver answers every overview request with one reckoning of the database, and
// a moment past it.
constexpr double overviewReckoningSeconds = 8;
constexpr double overviewReckoningMargin = 0.25;
// A transfer reported for later than now (a clock set back) counts from at most this far ahead.
constexpr double futureMargin = 2.0;
// Where a report stands in its job's course: the receiver moves a job through its stages in
// order, to one end, and the bytes read and records seen only grow.
auto importCourse(const ImportStatus &job)
{
    const auto stage = job.finished() ? ImportStatus::Stage::done : job.stage;
    return std::tuple(static_cast<int>(stage), job.bytes_done, job.records_seen);
}

const char *const missingReceiver = "找不到随 app 分发的接收服务可执行文件";

ReceiverLink::Clock systemClock(QObject *context)
{
    return {[] { return static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0; },
            [context](double seconds, std::function<void()> task) {
                const auto ms = static_cast<long long>(std::ceil(std::max(seconds, 0.0) * 1000));
                QTimer::singleShot(std::chrono::milliseconds(ms), context, std::move(task));
            }};
}

struct Installed
{
    std::optional<HelperInstall::Outcome> outcome; // none: the copy failed
    std::string error;
    bool unitPointsToBin = false;
};

// Copies the shipped program into the data root unless the copy there is the same, and reads
// which program the service unit starts.
Installed installReceiverBinary(const std::string &root, const std::optional<std::string> &shipped,
                                const std::string &unitPath)
{
    Installed installed;
    const std::string destination = HelperInstall::installedPath(HelperInstall::receiverName, root);
    if (!shipped) {
        installed.error = missingReceiver;
    } else {
        try {
            installed.outcome = HelperInstall::install(*shipped, destination);
        } catch (const std::exception &e) {
            installed.error = e.what();
        }
    }
    installed.unitPointsToBin = HelperInstall::launchAgentPointsToBin(unitPath, destination);
    return installed;
}

struct LaunchPlan
{
    std::string root;
    std::optional<std::string> shipped;
    bool install = false;
    std::chrono::milliseconds installTimeout;
    int pingAttempts = 0;
    std::chrono::milliseconds pingInterval;
};

// The receiver's "install", waited for with a time-out, or "serve" in a session of its own; then
// pings until it answers. None when it answers, else why not.
std::optional<std::string> launchReceiver(const LaunchPlan &plan)
{
    const std::string installed =
        HelperInstall::installedPath(HelperInstall::receiverName, plan.root);
    const std::optional<std::string> program =
        process::isExecutable(installed) ? std::optional(installed) : plan.shipped;
    if (!program)
        return missingReceiver;
    if (plan.install) {
        // Output and errors through one pipe, read only while the program runs: a daemon it
        // leaves behind may keep the pipe open for good.
        auto result = process::run(*program, {"install", "--data-root", plan.root},
                                   plan.installTimeout, process::Capture::outputAndErrors);
        if (!result.started)
            return "启动不了 " + *program;
        if (result.timedOut)
            return "install 超过 " + std::to_string(plan.installTimeout.count()) + " 毫秒没有结束";
        if (result.exitCode != 0) {
            // Passed on as it came, line ends and all; output that is not UTF-8 counts as none.
            std::string output =
                utf8::valid(result.output) ? std::move(result.output) : std::string();
            return !output.empty() ? output : "退出码 " + std::to_string(result.exitCode);
        }
    } else if (!process::spawnDetached(*program, {"serve", "--data-root", plan.root})) {
        return "启动不了 " + *program;
    }
    for (int attempt = 0; attempt < plan.pingAttempts; ++attempt) {
        if (ControlClient::isRunning(plan.root))
            return std::nullopt;
        std::this_thread::sleep_for(plan.pingInterval);
    }
    return "接收服务起来了但控制通道连不上";
}

} // namespace

ReceiverLink::ReceiverLink(std::string dataRoot, AppPreferences *preferences, QObject *parent)
    : QObject(parent), m_dataRoot(std::move(dataRoot)), m_preferences(preferences),
      m_worker(std::make_unique<LinkWorker>(this)), m_clock(systemClock(this)),
      m_log([](const std::string &line) { bootLog(line); }),
      m_bundledReceiver(HelperInstall::bundled(HelperInstall::receiverName)),
      m_unitPath(LaunchAgent::unitPath())
{
    if (m_preferences)
        if (auto stored = m_preferences->selectedMemberID())
            m_selectedID = stored->toStdString();
}

ReceiverLink::~ReceiverLink() = default;

void ReceiverLink::setPingSchedule(int attempts, std::chrono::milliseconds interval)
{
    m_pingAttempts = attempts;
    m_pingInterval = interval;
}

void ReceiverLink::setResubscribePauses(std::chrono::milliseconds first,
                                        std::chrono::milliseconds longest)
{
    m_firstResubscribePause = first;
    m_longestResubscribePause = longest;
}

// --- start-up and polling

void ReceiverLink::start()
{
    if (m_started) {
        refresh();
        return;
    }
    m_started = true;
    ensureRunningAndRefresh();
    subscribeEvents();
    schedulePoll();
}

void ReceiverLink::stopBackgroundWork()
{
    m_backgroundStopped = true;
    ++m_subscription; // whatever the reader still hands over is dropped
    m_events.reset();
}

void ReceiverLink::schedulePoll()
{
    if (m_backgroundStopped)
        return;
    // Each cycle waits for its refresh before the next pause, so polls never overlap.
    m_clock.after(pollSeconds, [this] {
        if (!m_backgroundStopped)
            refresh(nullptr, [this] { schedulePoll(); });
    });
}

void ReceiverLink::ensureRunningAndRefresh()
{
    const std::string root = m_dataRoot;
    const std::optional<std::string> shipped = m_bundledReceiver;
    const std::string unitPath = m_unitPath;
    auto copy = [this, root, shipped, unitPath](std::function<void(Installed)> next) {
        m_worker->run<Installed>([=] { return installReceiverBinary(root, shipped, unitPath); },
                                 std::move(next));
    };
    auto finished = [this] { Q_EMIT startupFinished(); };
    auto refreshThenFinish = [this, finished] { refresh(nullptr, finished); };
    auto whenAnswering = [this, copy, finished, refreshThenFinish] {
        if (m_status.busy.value_or(false)) {
            m_log("接收服务正忙,升级推迟到下次启动");
            finished();
            return;
        }
        copy([this, finished, refreshThenFinish](Installed installed) {
            if (!installed.outcome) {
                m_log("接收服务装到固定路径失败:" + installed.error);
                finished();
                return;
            }
            const bool replaced = *installed.outcome == HelperInstall::Outcome::replaced;
            // The running receiver is the current program, and the service starts it from the
            // data root.
            if (!replaced && installed.unitPointsToBin) {
                finished();
                return;
            }
            m_log(std::string("接收服务换新:replaced=") + (replaced ? "true" : "false") +
                  " launchdPointsToBin=" + (installed.unitPointsToBin ? "true" : "false"));
            installThenServe(refreshThenFinish);
        });
    };
    auto whenSilent = [this, copy, refreshThenFinish] {
        copy([this, refreshThenFinish](Installed installed) {
            if (!installed.outcome)
                m_log("接收服务装到固定路径失败:" + installed.error);
            installThenServe(refreshThenFinish);
        });
    };
    m_worker->run<bool>([root] { return ControlClient::isRunning(root); },
                        [this, whenAnswering, whenSilent](bool answered) {
                            if (answered)
                                refresh(nullptr, whenAnswering);
                            else
                                whenSilent();
                        });
}

void ReceiverLink::installThenServe(Done done)
{
    startReceiver(true, nullptr, [this, done](std::optional<QString> failure) {
        if (!failure) {
            done();
            return;
        }
        m_log("install 没成功,改为直接启动:" + failure->toStdString());
        startReceiver(false, nullptr, [this, done](std::optional<QString> serveFailure) {
            if (serveFailure)
                m_log("接收服务启动失败:" + serveFailure->toStdString());
            done();
        });
    });
}

void ReceiverLink::startReceiver(bool install, QObject *context, Failure done)
{
    const LaunchPlan plan{m_dataRoot,       m_bundledReceiver, install,
                          m_installTimeout, m_pingAttempts,    m_pingInterval};
    m_worker->run<std::optional<std::string>>(
        [plan] { return launchReceiver(plan); },
        [this, done = guarded(context, std::move(done))](std::optional<std::string> failure) {
            if (failure) {
                const QString text = QString::fromStdString(*failure);
                setError(text);
                done(text);
                return;
            }
            refresh(nullptr, [this, done] {
                subscribeEvents();
                done(std::nullopt);
            });
        });
}

void ReceiverLink::refresh(QObject *context, Done done)
{
    const std::uint64_t sequence = ++m_statusSent;
    call<Status>(
        Command::status, json::object(), decoded<Status>,
        [this, sequence, done = guarded(context, std::move(done))](LinkReply<Status> reply) {
            // A reply overtaken by a newer one that was already applied is stale.
            if (sequence < m_statusApplied) {
                done();
                return;
            }
            m_statusApplied = sequence;
            if (!reply.ok()) {
                applyStatusFailure(reply.error);
                done();
                return;
            }
            applyStatus(*reply.value);
            loadSession(nullptr, [this, done] {
                loadTrash(nullptr, [this, done] { loadOverview(nullptr, done); });
            });
        });
}

void ReceiverLink::applyStatus(const Status &status)
{
    m_status = status;
    Q_EMIT statusChanged();
    setServiceRunning(true);
    setError(std::nullopt);
    // A selection that names no current member moves to the first member, or to none.
    const bool named =
        m_selectedID && std::any_of(m_status.members.begin(), m_status.members.end(),
                                    [&](const MemberInfo &m) { return m.id == *m_selectedID; });
    if (!named)
        setSelectedID(m_status.members.empty() ? std::nullopt
                                               : std::optional(m_status.members.front().id));
}

void ReceiverLink::applyStatusFailure(const QString &message)
{
    setServiceRunning(false);
    setError(message);
}

void ReceiverLink::setServiceRunning(bool running)
{
    if (m_serviceRunning == running)
        return;
    m_serviceRunning = running;
    Q_EMIT serviceRunningChanged();
}

void ReceiverLink::setError(std::optional<QString> error)
{
    if (m_error == error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

// --- the selection

void ReceiverLink::setSelectedID(std::optional<std::string> id)
{
    const bool changed = m_selectedID != id;
    m_selectedID = std::move(id);
    // Written on every assignment, also of the value it already holds.
    if (m_preferences)
        m_preferences->setSelectedMemberID(
            m_selectedID ? std::optional(QString::fromStdString(*m_selectedID)) : std::nullopt);
    if (changed)
        Q_EMIT selectionChanged();
}

std::optional<ReceiverLink::MemberInfo> ReceiverLink::selectedMember() const
{
    const auto &members = m_status.members;
    if (m_selectedID)
        for (const MemberInfo &member : members)
            if (member.id == *m_selectedID)
                return member;
    if (members.empty())
        return std::nullopt;
    return members.front();
}

std::optional<std::string> ReceiverLink::selectedMemberID() const
{
    auto member = selectedMember();
    return member ? std::optional(member->id) : std::nullopt;
}

bool ReceiverLink::select(const std::string &id)
{
    // While an import runs the selection stays where it is.
    if (importing() && m_selectedID != id)
        return false;
    if (m_selectedID == id)
        return true;
    setSelectedID(id);
    m_overview.reset();
    m_cards.reset();
    auto it = m_transfers.find(id);
    m_transfer = it == m_transfers.end() ? std::nullopt : std::optional(it->second);
    Q_EMIT overviewChanged();
    Q_EMIT cardsChanged();
    Q_EMIT transferChanged();
    loadOverview();
    return true;
}

bool ReceiverLink::importing() const
{
    return m_importJob && !m_importJob->finished();
}

bool ReceiverLink::isSyncing(const std::string &id, double now) const
{
    auto it = m_transfers.find(id);
    return it != m_transfers.end() && LiveSync::isLive(it->second, now);
}

bool ReceiverLink::isSyncing(const std::string &id) const
{
    return isSyncing(id, m_clock.now());
}

std::optional<QString> ReceiverLink::deleteBlocker(const std::string &id) const
{
    QString name;
    for (const MemberInfo &member : m_status.members)
        if (member.id == id) {
            name = QString::fromStdString(member.name);
            break;
        }
    if (importing() && selectedMemberID() == id)
        return AppTexts::text("members.del.importing", {name});
    if (isSyncing(id))
        return AppTexts::text("members.del.syncing", {name});
    return std::nullopt;
}

LiveTransfer ReceiverLink::clamped(LiveTransfer transfer) const
{
    transfer.at = std::min(transfer.at, m_clock.now() + futureMargin);
    return transfer;
}

void ReceiverLink::storeTransfer(const std::string &id, LiveTransfer transfer)
{
    m_transfers[id] = std::move(transfer);
}

bool ReceiverLink::takeImportJob(const std::string &member, std::optional<ImportStatus> job,
                                 bool fromOverview)
{
    // An overview computed before an event but read after it, or an event handed over after an
    // overview computed later, must not roll the member's import back: once ended, it would show
    // as running again with nothing to end it.
    if (job && m_importJob && m_importJobMember == member) {
        const ImportStatus &held = *m_importJob;
        if (job->started_at == held.started_at && job->file == held.file) {
            if (importCourse(*job) < importCourse(held))
                return false;
        } else if (fromOverview && job->started_at < held.started_at) {
            // The overview's job ended before the held one started. Events come in order, so
            // theirs is the receiver's current job even when a clock set back makes it look older.
            return false;
        }
    }
    m_importJob = std::move(job);
    m_importJobMember = member;
    return true;
}

// --- events

void ReceiverLink::subscribeEvents()
{
    if (m_backgroundStopped)
        return;
    // The old reader is woken and ends; anything it still hands over is dropped by number.
    m_events.reset();
    const std::uint64_t subscription = ++m_subscription;
    auto inbox = m_worker->inbox();
    // Events that arrive together are handled as one batch: at most one refresh for them.
    struct Batch
    {
        std::mutex lock;
        std::vector<std::pair<std::string, json>> events;
    };
    auto batch = std::make_shared<Batch>();
    LinkEventReader::Handlers handlers;
    handlers.event = [this, inbox, batch, subscription](ControlEvent event) {
        std::lock_guard lock(batch->lock);
        batch->events.emplace_back(std::move(event.name), std::move(event.data));
        if (batch->events.size() > 1)
            return; // a hand-over is already on its way
        inbox->post([this, batch, subscription] {
            std::vector<std::pair<std::string, json>> events;
            {
                std::lock_guard taking(batch->lock);
                events.swap(batch->events);
            }
            if (subscription == m_subscription)
                handleEvents(events);
        });
    };
    handlers.subscribed = [this, inbox, subscription](bool afterFailure) {
        // Events may have been missed while the receiver was away.
        if (afterFailure)
            inbox->post([this, subscription] {
                if (subscription == m_subscription)
                    refresh();
            });
    };
    m_events = std::make_unique<LinkEventReader>(ControlProtocol::socketPath(m_dataRoot),
                                                 std::move(handlers), m_firstResubscribePause,
                                                 m_longestResubscribePause);
}

void ReceiverLink::handleEvents(const std::vector<std::pair<std::string, json>> &events)
{
    if (events.empty())
        return;
    m_lastEvent = events.back().first;
    Q_EMIT lastEventChanged();
    bool refreshAfter = false;
    for (const auto &[name, rawData] : events) {
        const json &data = rawData.is_object() ? rawData : json::object();
        std::optional<std::string> personID;
        if (auto it = data.find("person_id"); it != data.end() && it->is_string())
            personID = it->get<std::string>();
        const auto selected = selectedMemberID();
        const bool concernsSelected = !personID || (selected && *selected == *personID);

        if (name == "ingested") {
            std::optional<LiveTransfer> transfer;
            if (auto it = data.find("transfer"); it != data.end()) {
                try {
                    transfer = clamped(decoded<LiveTransfer>(*it));
                } catch (const std::exception &) {
                    // a transfer that does not decode is left out; the reload still comes
                }
            }
            if (transfer) {
                if (personID)
                    storeTransfer(*personID, *transfer);
                if (concernsSelected)
                    m_transfer = transfer;
                Q_EMIT transferChanged();
            }
            if (concernsSelected) {
                if (selected)
                    m_uploadSeen = {{*selected, m_clock.now()}};
                scheduleOverview();
            }
        } else if (name == "import.progress") {
            if (!concernsSelected)
                continue;
            std::optional<ImportStatus> job;
            try {
                job = decoded<ImportStatus>(data);
            } catch (const std::exception &) {
                continue;
            }
            if (!takeImportJob(personID ? *personID : selected.value_or(""), std::move(job), false))
                continue;
            Q_EMIT importJobChanged();
            if (m_importJob->finished())
                loadOverview();
        } else if (name == "paired") {
            ++m_pairedCount;
            Q_EMIT pairedCountChanged();
            refreshAfter = true;
        } else {
            refreshAfter = true;
        }
    }
    if (refreshAfter)
        refresh();
}

void ReceiverLink::scheduleOverview()
{
    const double now = m_clock.now();
    const double wait =
        m_lastOverviewAt ? overviewThrottleSeconds - (now - *m_lastOverviewAt) : 0.0;
    if (wait <= 0) {
        loadOverview();
        return;
    }
    reloadOverviewIn(wait);
}

void ReceiverLink::reloadOverviewIn(double seconds)
{
    if (m_overviewPending)
        return;
    m_overviewPending = true;
    m_clock.after(seconds, [this] {
        m_overviewPending = false;
        loadOverview();
    });
}

void ReceiverLink::askAgainIfReckonedBeforeUpload(const std::string &member, double generatedAt)
{
    if (!m_uploadSeen || m_uploadSeen->first != member)
        return;
    const double uploadAt = m_uploadSeen->second;
    // Once per upload: whatever the next reply holds, it is the receiver's latest.
    m_uploadSeen.reset();
    if (generatedAt >= uploadAt)
        return;
    // The receiver shares one reckoning of a member's records for its first seconds, so a reload
    // right after an upload may still get the counts from before it (a new member's first
    // upload, just after pairing reckoned it empty): asked again once that reckoning is too old
    // to be shared.
    reloadOverviewIn(std::max(generatedAt + overviewReckoningSeconds - m_clock.now(), 0.0) +
                     overviewReckoningMargin);
}

} // namespace cindervale
