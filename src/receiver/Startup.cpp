#include "receiver/Startup.h"

#include "control/ControlClient.h"
#include "control/ControlProtocol.h"
#include "platform/Host.h"
#include "platform/Memory.h"
#include "platform/Process.h"
#include "platform/ReceiverError.h"
#include "platform/UserFolders.h"
#include "receiver/ControlCommands.h"
#include "receiver/ControlServer.h"
#include "receiver/HTTPServer.h"
#include "receiver/LaunchAgent.h"
#include "receiver/OfflineImport.h"
#include "receiver/Options.h"
#include "receiver/PortFile.h"
#include "receiver/ReceiverService.h"
#include "store/LegacyDataRoot.h"
#include "store/Logger.h"
#include "store/Roster.h"
#include "wire/PairSession.h"
#include "wire/QRCode.h"

#include <asio.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <sys/stat.h>
#include <vector>

namespace cindervale
{

namespace
{

namespace stdfs = std::filesystem;

constexpr double bindTimeout = 8.0;
// How long a clean stop lets a take-back under way go on: a stopped receiver is not started
// again by the login service, and until it is, readers would see the member half taken back.
// systemd kills a unit 90 s after asking it to stop.
constexpr double takeBackAtStop = 60.0;
// How soon a run left open by a process that is gone (an import-zip killed, say) is finished.
constexpr double staleImportsEvery = 15.0;
constexpr const char *anotherReceiver = "另一份接收服务";

void print(const std::string &text)
{
    std::fputs(text.c_str(), stdout);
}

Logger::Level levelOf(char mark)
{
    switch (mark) {
    case '.':
        return Logger::Level::debug;
    case '!':
        return Logger::Level::error;
    default:
        return Logger::Level::info;
    }
}

// Pretty JSON for the client subcommands; nothing when it has no text form.
std::string prettyJSON(const nlohmann::json &value)
{
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception &) {
        return "{}";
    }
}

// The long-running receiver: the objects built at start-up live as long as the process.
class Receiver
{
public:
    explicit Receiver(Options options) : m_opts(std::move(options)) {}

    // Returns only when the receiver could not start (or another one already runs).
    int serve();

private:
    void printInvite(const std::string &header = {});
    void sessionRotated();
    [[noreturn]] void stopOnSignal(int number);
    std::map<std::string, std::string> currentTxt() const;

    Options m_opts;
    stdfs::path m_root;
    std::shared_ptr<Logger> m_log;
    std::shared_ptr<Roster> m_roster;
    std::shared_ptr<PairSession> m_session;
    std::unique_ptr<ReceiverService> m_service;
    std::unique_ptr<ControlCommands> m_commands;
    std::string m_serviceName;
    std::unique_ptr<ControlServer> m_control;
    std::unique_ptr<HTTPServer> m_server;
    std::mutex m_printLock; // invites are printed from start-up and from rotations on any thread
    asio::io_context m_mainLoop;
};

int Receiver::serve()
{
    // Before any thread: a service that lives for weeks keeps little of what a large request
    // freed (a short import-zip keeps the allocator's own ways, which are faster).
    memory::holdLittleFree();
    // Phones, control clients and databases share one descriptor table; a default soft limit of
    // 1024 would let a local client holding many connections starve the rest.
    process::raiseOpenFileLimit();
    m_root = m_opts.dataRoot;
    const std::string &defaultRoot = ControlProtocol::defaultDataRoot();
    const std::optional<std::string> migrationNote = LegacyDataRoot::migrate(
        m_opts.dataRoot, defaultRoot, LegacyDataRoot::olderRoots(defaultRoot, UserFolders::home()));

    const stdfs::path logPath =
        m_opts.logPath ? stdfs::path(*m_opts.logPath) : m_root / "receiver.log";
    m_log = std::make_shared<Logger>(
        logPath, m_opts.verbose ? Logger::Level::debug : Logger::Level::info, true);
    m_log->info("Cindervale 接收服务启动 · dataRoot=" + m_opts.dataRoot);
    if (migrationNote)
        m_log->info(*migrationNote);

    try {
        stdfs::create_directories(m_root);
    } catch (const stdfs::filesystem_error &e) {
        m_log->error("数据目录不可用(盘没挂载?):" + m_opts.dataRoot + " —— " + e.what());
        return 1;
    }

    m_roster = std::make_shared<Roster>(m_root / "members.json", m_log);
    try {
        m_roster->load();
    } catch (const std::exception &e) {
        // A roster that cannot be trusted must never be replaced by an empty one.
        m_log->error(e.what());
        return 1;
    }
    if (m_opts.adoptLegacy) {
        try {
            m_roster->adoptLegacy(*m_opts.adoptLegacy);
        } catch (const std::exception &e) {
            m_log->error("认领老库失败:" + ReceiverService::plainDescription(e));
        }
    }

    m_session = std::make_shared<PairSession>(PairInvite::Intent::first);
    m_service = std::make_unique<ReceiverService>(m_roster, m_session, m_opts.dataRoot,
                                                  m_opts.allowUI, m_log);
    m_serviceName = bonjourServiceName(Host::shortHostName());
    m_service->setServiceName(m_serviceName);

    m_commands = std::make_unique<ControlCommands>(*m_service);
    m_control = std::make_unique<ControlServer>(
        ControlProtocol::socketPath(m_opts.dataRoot), m_log,
        [this](const ControlRequest &request) { return m_commands->control(request); });
    try {
        m_control->start();
    } catch (const std::exception &e) {
        const std::string message = e.what();
        if (message.find(anotherReceiver) != std::string::npos) {
            // Status 0, so that the login agent does not restart this copy over and over.
            m_log->info("已有一份接收服务在跑,本次退出:" + message);
            return 0;
        }
        m_log->error("控制通道起不来:" + message);
        return 1;
    }
    // Only now, as the one receiver of this data root: another one's imports are not ours.
    m_service->importer().removeAbandonedStaged();
    m_service->openStores();

    auto sink = [log = m_log](char mark, const std::string &text, bool fromPeer) {
        if (fromPeer)
            log->fromPeer(levelOf(mark), text);
        else
            log->write(levelOf(mark), text);
    };
    m_server = std::make_unique<HTTPServer>(
        [this](HTTPRequest request) { return m_service->handle(std::move(request)); }, sink,
        PortFile::preferredPort(m_opts), m_serviceName, currentTxt());
    m_server->setScreen([this](const HTTPRequest &head) { return m_service->screen(head); });
    if (m_opts.httpLimits)
        m_server->setLimits(HTTPLimits::parse(*m_opts.httpLimits));
    try {
        m_server->startAndWait(bindTimeout);
    } catch (const std::exception &e) {
        m_log->error(std::string("起不来:") + e.what());
        m_control->stop();
        return 1;
    }
    const std::uint16_t port = m_server->port();
    m_service->setPort(port);
    PortFile::write(m_root, port);
    // A take-back left by a process that is gone is finished beside the phones, not before them.
    m_service->startFinishingStaleImports(staleImportsEvery);

    m_service->setOnSessionRotated([this] { sessionRotated(); });
    m_service->setOnEvent([this](const ControlEvent &event) { m_control->broadcast(event); });

    m_log->info("监听 http://" + Host::lanIP() + ":" + std::to_string(port) +
                "  Bonjour=" + m_serviceName + " sid=" + m_session->sid());
    std::string names;
    for (const Member &member : m_roster->members())
        names += (names.empty() ? "" : "、") + member.name;
    m_log->info("成员:" + (names.empty() ? std::string("(还没有)") : names));
    if (m_opts.showQR)
        printInvite();
    else
        m_log->info("要配新手机:前台跑一次并加 --show-qr,或用 App 出码");

    asio::signal_set signals(m_mainLoop, SIGTERM, SIGINT);
    signals.async_wait([this](const asio::error_code &ec, int number) {
        if (!ec)
            stopOnSignal(number);
    });
    auto work = asio::make_work_guard(m_mainLoop);
    m_mainLoop.run();
    return 0;
}

std::map<std::string, std::string> Receiver::currentTxt() const
{
    return txtRecord(m_session->sid(), m_service->displayName());
}

void Receiver::printInvite(const std::string &header)
{
    std::lock_guard lock(m_printLock);
    const PairSession::Snapshot session = m_session->snapshot();
    const std::string link = m_service->inviteURL(session);
    std::string out = header;
    if (auto picture = QRCode::ascii(link, 2))
        out += "\n" + *picture + "\n";
    out += "[i] 配对链接: " + link + "\n";
    out += "[i] 6 位配对码: " + session.code + "   (相机不可用时在 app 里手输)\n";
    print(out);

    auto png = QRCode::pngData(link, 10);
    if (!png)
        return;
    const stdfs::path picturePath = m_root / "pair.png";
    {
        std::ofstream file(picturePath, std::ios::binary | std::ios::trunc);
        if (!file.write(png->data(), static_cast<std::streamsize>(png->size())))
            return;
    }
    if (m_opts.openQR)
        Host::openFile(picturePath.string());
}

void Receiver::sessionRotated()
{
    // The advertisement always names the current session, so phones can tell a stale invite.
    m_server->setService(m_serviceName, currentTxt());
    if (m_opts.showQR)
        printInvite("\n[i] 换新码:\n");
}

void Receiver::stopOnSignal(int number)
{
    m_log->info("收到信号 " + std::to_string(number) + ",退出");
    // A running import is cancelled and its take-back finished, before the handles close; what
    // a gone process left is finished by the next start.
    m_service->stopFinishingStaleImports();
    m_service->importer().stop(takeBackAtStop);
    m_service->closeAll();
    m_server->stop();
    m_control->stop();
    // The process ends without destructors: a sync time the roster held back is saved here.
    try {
        m_roster->flush();
    } catch (const std::exception &e) {
        m_log->error("退出前保存名册失败:" + std::string(e.what()));
    }
    std::fflush(nullptr);
    // Handlers may still wait on a dialog; nothing of theirs needs to finish.
    std::_Exit(0);
}

int clientRequest(const Options &opts, const std::string &command)
{
    ControlClient client(ControlProtocol::socketPath(opts.dataRoot));
    nlohmann::json args = nlohmann::json::object();
    for (const auto &[key, value] : opts.ctlArgs)
        args[key] = value;
    try {
        print(prettyJSON(client.request(command, args)) + "\n");
    } catch (const std::exception &e) {
        die(e.what(), 1);
    }
    return 0;
}

// The running program itself, so the service starts this very file whatever PATH found it by.
std::string ownExecutable(const char *argv0)
{
    std::error_code ec;
    const stdfs::path self = stdfs::read_symlink("/proc/self/exe", ec);
    if (!ec && !self.empty())
        return self.string();
    return argv0 ? argv0 : "";
}

int installAgent(const Options &opts, const char *argv0)
{
    try {
        const LaunchAgent::Installed installed =
            LaunchAgent::install(ownExecutable(argv0), opts.dataRoot);
        print("已安装:" + installed.agentPath + "\n");
        print("日志:" + installed.outputPath + "(启动前的失败)与 " + opts.dataRoot +
              "/receiver.log(运行日志)\n");
    } catch (const std::exception &e) {
        die("安装失败:" + std::string(e.what()), 1);
    }
    return 0;
}

int uninstallAgent()
{
    try {
        LaunchAgent::uninstall();
    } catch (const std::exception &e) {
        die("卸载失败:" + std::string(e.what()), 1);
    }
    print("已卸载 " + std::string(LaunchAgent::label) + "\n");
    return 0;
}

int watchEvents(const Options &opts)
{
    ControlClient client(ControlProtocol::socketPath(opts.dataRoot));
    try {
        client.subscribe([](const ControlEvent &event) {
            print("[" + event.name + "] " + prettyJSON(event.data) + "\n");
        });
    } catch (const std::exception &e) {
        die(e.what(), 1);
    }
}

} // namespace

void die(const std::string &message, int code)
{
    std::fflush(stdout);
    std::fputs((message + "\n").c_str(), stderr);
    std::fflush(stderr);
    std::exit(code);
}

int receiverMain(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    ::umask(077);
    // Peers that hang up must not end the process through a write.
    std::signal(SIGPIPE, SIG_IGN);

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    Options opts;
    try {
        opts = Options::parse(arguments, ControlProtocol::defaultDataRoot());
    } catch (const std::exception &e) {
        die(e.what(), 2);
    }

    if (opts.command == "install")
        return installAgent(opts, argc > 0 ? argv[0] : nullptr);
    if (opts.command == "uninstall")
        return uninstallAgent();
    if (opts.command == "import-zip")
        return OfflineImport::run(opts);
    if (opts.command == "status")
        return clientRequest(opts, "status");
    if (opts.command == "ctl")
        return clientRequest(opts, opts.ctlCommand.value_or(""));
    if (opts.command == "events")
        return watchEvents(opts);
    return Receiver(std::move(opts)).serve();
}

} // namespace cindervale
