#include "app/core/ReceiverLink.h"

#include "app/core/AppPreferences.h"
#include "app/core/BootLog.h"
#include "app/core/HelperInstall.h"
#include "control/ControlClient.h"
#include "platform/Process.h"

#include <QFutureWatcher>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

namespace cindervale
{

using nlohmann::json;

namespace
{

constexpr int pollIntervalMs = 30000;

// Runs `work` on the worker pool and hands its result to `done` on the context's thread; nothing
// is delivered once the context is gone.
template <class Result>
void inBackground(QObject *context, std::function<Result()> work, std::function<void(Result)> done)
{
    auto *watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done] {
        done(watcher->result());
        watcher->deleteLater();
    });
    watcher->setFuture(QtConcurrent::run(std::move(work)));
}

struct Reply
{
    std::optional<json> result;
    QString error;
};

Reply ask(const std::string &dataRoot, const std::string &cmd, const json &args)
{
    try {
        ControlClient client(ControlProtocol::socketPath(dataRoot));
        return {client.request(cmd, args), {}};
    } catch (const ReceiverError &e) {
        return {std::nullopt, QString::fromStdString(e.message())};
    } catch (const std::exception &e) {
        return {std::nullopt, QString::fromUtf8(e.what())};
    }
}

template <class T> std::optional<T> field(const json &object, const char *key)
{
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    try {
        return it->get<T>();
    } catch (const json::exception &) {
        return std::nullopt;
    }
}

struct Schedule
{
    int attempts;
    int intervalMs;
};

// Starts the installed receiver (or the shipped one when none is installed): "install", waited
// for, or "serve" in a session of its own; then waits for its control socket to answer.
std::optional<QString> launchReceiver(const std::string &root,
                                      const std::optional<std::string> &shipped, bool install,
                                      Schedule schedule)
{
    const std::string installed = HelperInstall::installedPath(HelperInstall::receiverName, root);
    const std::optional<std::string> program =
        process::isExecutable(installed) ? std::optional(installed) : shipped;
    if (!program)
        return QStringLiteral("找不到随 app 分发的接收服务可执行文件");
    if (install) {
        auto result = process::run(*program, {"install", "--data-root", root},
                                   std::chrono::seconds(60), process::Capture::outputAndErrors);
        if (!result.started || result.exitCode != 0) {
            QString output = QString::fromStdString(result.output).trimmed();
            return output.isEmpty() ? QStringLiteral("安装失败(退出码 %1)").arg(result.exitCode)
                                    : output;
        }
    } else if (!process::spawnDetached(*program, {"serve", "--data-root", root})) {
        return QStringLiteral("启动不了 ") + QString::fromStdString(*program);
    }
    for (int i = 0; i < schedule.attempts; ++i) {
        if (ControlClient::isRunning(root))
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(schedule.intervalMs));
    }
    return QStringLiteral("接收服务起来了但控制通道连不上");
}

// Keeps the receiver running: a receiver that answers is left alone; otherwise the shipped
// program is copied into the data root when it changed, installed as a service, and started once
// when that fails. None when it answers in the end, else why not.
std::optional<QString> ensureReceiver(const std::string &root,
                                      const std::optional<std::string> &shipped, Schedule schedule)
{
    if (ControlClient::isRunning(root))
        return std::nullopt;
    if (shipped) {
        try {
            HelperInstall::install(*shipped,
                                   HelperInstall::installedPath(HelperInstall::receiverName, root));
        } catch (const ReceiverError &e) {
            bootLog("接收服务安装失败:" + e.message());
        }
    }
    auto failure = launchReceiver(root, shipped, true, schedule);
    if (!failure)
        return std::nullopt;
    bootLog("install 没成功,改为直接启动:" + failure->toStdString());
    failure = launchReceiver(root, shipped, false, schedule);
    if (failure)
        bootLog("接收服务启动失败:" + failure->toStdString());
    return failure;
}

} // namespace

ReceiverLink::Status ReceiverLink::Status::fromJson(const json &result)
{
    Status status;
    if (!result.is_object())
        return status;
    status.port = field<std::int64_t>(result, "port").value_or(0);
    status.data_root_ok = field<bool>(result, "data_root_ok").value_or(true);
    auto members = result.find("members");
    if (members == result.end() || !members->is_array())
        return status;
    for (const json &m : *members) {
        if (!m.is_object())
            continue;
        auto id = field<std::string>(m, "id");
        if (!id)
            continue;
        status.members.push_back({*id, field<std::string>(m, "name").value_or(*id),
                                  field<std::string>(m, "db_path").value_or(""),
                                  field<double>(m, "last_sync_at")});
    }
    return status;
}

ReceiverLink::ReceiverLink(std::string dataRoot, AppPreferences *preferences, QObject *parent)
    : QObject(parent), m_dataRoot(std::move(dataRoot)), m_preferences(preferences),
      m_bundledReceiver(HelperInstall::bundled(HelperInstall::receiverName))
{
    if (m_preferences)
        if (auto stored = m_preferences->selectedMemberID())
            m_selectedID = stored->toStdString();
}

ReceiverLink::~ReceiverLink() = default;

std::optional<ReceiverLink::MemberInfo> ReceiverLink::selectedMember() const
{
    if (m_status.members.empty())
        return std::nullopt;
    if (m_selectedID)
        for (const MemberInfo &member : m_status.members)
            if (member.id == *m_selectedID)
                return member;
    return m_status.members.front();
}

bool ReceiverLink::select(const std::string &id)
{
    auto current = selectedMember();
    if (importing() && (!current || current->id != id))
        return false;
    if (current && current->id == id && m_selectedID == id)
        return true;
    setSelectedID(id);
    Q_EMIT selectionChanged();
    return true;
}

void ReceiverLink::setSelectedID(std::optional<std::string> id)
{
    m_selectedID = std::move(id);
    if (m_preferences)
        m_preferences->setSelectedMemberID(
            m_selectedID ? std::optional<QString>(QString::fromStdString(*m_selectedID))
                         : std::nullopt);
}

void ReceiverLink::start()
{
    if (m_started) {
        refresh();
        return;
    }
    m_started = true;
    const std::string root = m_dataRoot;
    const std::optional<std::string> shipped = m_bundledReceiver;
    const Schedule schedule{m_pingAttempts, m_pingIntervalMs};
    inBackground<std::optional<QString>>(
        this, [=] { return ensureReceiver(root, shipped, schedule); },
        [this](std::optional<QString>) { refresh(); });
    m_poll = new QTimer(this);
    m_poll->setInterval(pollIntervalMs);
    connect(m_poll, &QTimer::timeout, this, &ReceiverLink::refresh);
    m_poll->start();
}

void ReceiverLink::refresh()
{
    const std::string root = m_dataRoot;
    inBackground<Reply>(
        this, [root] { return ask(root, "status", json::object()); },
        [this](Reply reply) {
            if (reply.result)
                applyStatus(Status::fromJson(*reply.result));
            else
                applyStatusFailure(reply.error);
        });
}

void ReceiverLink::applyStatus(const Status &status)
{
    const std::size_t before = m_status.members.size();
    m_status = status;
    m_error.clear();
    // A selection naming a member who is gone moves to the first member, or to none.
    if (m_status.members.empty()) {
        if (m_selectedID)
            setSelectedID(std::nullopt);
    } else if (auto member = selectedMember(); !m_selectedID || member->id != *m_selectedID) {
        setSelectedID(member->id);
    }
    setServiceRunning(true);
    Q_EMIT statusChanged();
    if (before != m_status.members.size())
        Q_EMIT selectionChanged();
}

void ReceiverLink::applyStatusFailure(const QString &message)
{
    m_error = message;
    setServiceRunning(false);
}

void ReceiverLink::notePaired()
{
    ++m_pairedCount;
    Q_EMIT pairedCountChanged();
}

void ReceiverLink::setServiceRunning(bool running)
{
    if (m_serviceRunning == running)
        return;
    m_serviceRunning = running;
    Q_EMIT serviceRunningChanged();
}

void ReceiverLink::setPingSchedule(int attempts, int intervalMs)
{
    m_pingAttempts = attempts;
    m_pingIntervalMs = intervalMs;
}

void ReceiverLink::startReceiver(bool install, std::function<void(std::optional<QString>)> done)
{
    const std::string root = m_dataRoot;
    const std::optional<std::string> shipped = m_bundledReceiver;
    const Schedule schedule{m_pingAttempts, m_pingIntervalMs};
    inBackground<std::optional<QString>>(
        this, [=] { return launchReceiver(root, shipped, install, schedule); },
        [this, done](std::optional<QString> failure) {
            if (!failure)
                refresh();
            if (done)
                done(failure);
        });
}

void ReceiverLink::sendSessionNew(const char *intent)
{
    const std::string root = m_dataRoot;
    const std::string value = intent;
    inBackground<Reply>(
        this,
        [root, value] {
            return ask(root, "session.new", json{{"intent", value}});
        },
        [](Reply) {}); // a failure leaves the current session; the next status shows the state
}

void ReceiverLink::resetSession()
{
    sendSessionNew("first");
}

void ReceiverLink::newFamilySession()
{
    sendSessionNew("member");
}

} // namespace cindervale
