/*
 * Keeps one running instance per data root and owns what the app's windows share: the settings,
 * the preferences built on them, the receiver link and the tab router. listen() either claims the
 * instance socket or asks the instance already on it to show its window, and launch() starts the
 * link, installs the bundled helper and shows the window. The main window is made lazily by
 * showMainWindow(), reused by every later call and by "show" requests on the socket, and deleted
 * with the controller.
 */
#include "app/shell/AppController.h"

#include "app/core/AppPreferences.h"
#include "app/core/BootLog.h"
#include "app/core/HelperInstall.h"
#include "app/core/InstanceSocket.h"
#include "app/core/MainTab.h"
#include "app/core/ReceiverLink.h"
#include "app/shell/MainWindow.h"
#include "platform/ReceiverError.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QSettings>
#include <QTimer>
#include <filesystem>

namespace cindervale
{

namespace
{

constexpr int instanceTimeoutMs = 2000;
constexpr int activateDelayMs = 400;
const QByteArray showCommand = QByteArrayLiteral("show\n");

// An empty path gives the user-scope INI settings under the app's own name; any other path is
// opened as that INI file.
std::unique_ptr<QSettings> openSettings(const QString &path)
{
    if (path.isEmpty())
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("Cindervale"),
                                           QStringLiteral("Cindervale"));
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace

// Each initialiser uses members set before it: preferences read *m_settings, and the link takes
// m_dataRoot and the preferences.
AppController::AppController(std::string dataRoot, const QString &settingsPath, QObject *parent)
    : QObject(parent), m_dataRoot(std::move(dataRoot)), m_settings(openSettings(settingsPath)),
      m_preferences(std::make_unique<AppPreferences>(*m_settings)),
      m_link(new ReceiverLink(m_dataRoot, m_preferences.get(), this)),
      m_router(new MainTabRouter(this))
{
    // Closing the last window leaves the process running, so a later "show" on the socket can
    // bring a window back.
    QApplication::setQuitOnLastWindowClosed(false);
    bootLog("App.init");
}

AppController::~AppController()
{
    // The window is made without a parent, so nothing else deletes it.
    delete m_window;
}

// Returns true once connected, even if the write or the answer then times out; false only when no
// server accepts within 2000 ms.
bool AppController::signalRunningInstance(const std::string &dataRoot)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(instanceSocketPath(dataRoot)));
    if (!socket.waitForConnected(instanceTimeoutMs))
        return false;
    socket.write(showCommand);
    socket.waitForBytesWritten(instanceTimeoutMs);
    // The first instance answers once it has taken the request.
    socket.waitForReadyRead(instanceTimeoutMs);
    return true;
}

bool AppController::listen()
{
    std::error_code ignored;
    std::filesystem::create_directories(m_dataRoot, ignored);
    const QString path = QString::fromStdString(instanceSocketPath(m_dataRoot));
    m_server = new QLocalServer(this);
    // Only the current user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // A failed listen means either a live instance, which is asked to show itself so this one can
    // stop, or a dead one's socket file.
    if (!m_server->listen(path)) {
        // A socket file left by an instance that died: nobody answers on it.
        if (signalRunningInstance(m_dataRoot))
            return false;
        // The stale file is removed and listening retried once.
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Drains every pending connection, since one signal can stand for several.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // A partial line waits for the next readyRead.
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == showCommand) {
                    showMainWindow();
                    bringMainWindowToFront();
                }
                // Any complete line, "show" or not, gets "ok" and the connection closes, which
                // frees the socket through deleteLater.
                socket->write("ok\n");
                socket->disconnectFromServer();
            });
        }
    });
    return true;
}

void AppController::launch()
{
    bootLog("applicationDidFinishLaunching · windows=" +
            std::to_string(QApplication::topLevelWidgets().size()));
    // On the first launch showMainWindow() below calls start() again, as it makes the window.
    m_link->start();
    installMcp();
    showMainWindow();
    // After 400 ms logs the window count and the main title ("nil" without a window), then raises
    // the window.
    QTimer::singleShot(activateDelayMs, this, [this] {
        const auto windows = QApplication::topLevelWidgets();
        QString title = QStringLiteral("nil");
        if (m_window)
            title = m_window->windowTitle();
        bootLog(QStringLiteral("activate · windows=%1 main=%2").arg(windows.size()).arg(title));
        bringMainWindowToFront();
    });
}

// A missing bundled helper or a failed install is only logged; launch goes on.
void AppController::installMcp()
{
    try {
        auto source = HelperInstall::bundled(HelperInstall::mcpName);
        if (!source)
            throw ReceiverError("找不到随 app 分发的 cindervale-mcp");
        HelperInstall::install(*source,
                               HelperInstall::installedPath(HelperInstall::mcpName, m_dataRoot));
    } catch (const ReceiverError &e) {
        bootLog("MCP 安装失败:" + e.message());
    }
}

MainWindow *AppController::mainWindow() const
{
    return m_window;
}

// Shows the existing window or makes one; mainWindowShown is emitted on every call.
MainWindow *AppController::showMainWindow()
{
    if (!m_window) {
        m_window = new MainWindow(*m_link, *m_router, m_preferences.get());
        // The window's start-up task, each time a new one comes on screen.
        bootLog("MainWindow.task");
        m_link->start();
    }
    m_window->show();
    Q_EMIT mainWindowShown(m_window);
    return m_window;
}

void AppController::bringMainWindowToFront()
{
    if (!m_window)
        return; // this never opens a window itself
    m_window->raise();
    m_window->activateWindow();
}

} // namespace cindervale
