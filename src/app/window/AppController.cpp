/*
 * Runs the app's life. The constructor builds settings, preferences, the receiver link, the tab
 * router, the update checker and the tray. `listen` claims the local socket for the data root, and
 * `launch` starts the link, the helper copy, the periodic update checks, the tray and the main
 * window. The main window, About and Settings are built on demand and tracked by QPointer, so one
 * that was closed and deleted is rebuilt on the next request. A second instance connects to the
 * socket and sends "show\n", and this one shows and raises its main window, then answers "ok\n".
 * At most one uninstall flow exists at a time.
 */
#include "app/window/AppController.h"

#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/BootLog.h"
#include "app/core/DataRoot.h"
#include "app/core/HelperInstall.h"
#include "app/core/InstanceSocket.h"
#include "app/core/MainTab.h"
#include "app/core/ReceiverLink.h"
#include "app/core/UpdateCheck.h"
#include "app/kit/FileManager.h"
#include "app/kit/FocusPlace.h"
#include "app/kit/KeyboardKeeper.h"
#include "app/kit/ScreenFit.h"
#include "app/kit/ToolTips.h"
#include "app/window/AboutWindow.h"
#include "app/window/DesktopMenu.h"
#include "app/window/MainWindow.h"
#include "app/window/SettingsWindow.h"
#include "app/window/TrayMenuView.h"
#include "app/window/UninstallFlow.h"
#include "platform/ReceiverError.h"

#include <QApplication>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTimer>
#include <cstdio>

namespace cindervale
{

namespace
{

// Each step of talking to a running instance (connect, write, wait for the answer) waits at most 2
// seconds.
constexpr int instanceTimeoutMs = 2000;
constexpr int activateDelayMs = 400;
// Compared with the whole line read, including its newline.
const QByteArray showCommand = QByteArrayLiteral("show\n");

// An empty path means the per-user INI file in the standard settings location; otherwise that file
// is used.
std::unique_ptr<QSettings> openSettings(const QString &path)
{
    if (path.isEmpty())
        return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                           QStringLiteral("Cindervale"),
                                           QStringLiteral("Cindervale"));
    return std::make_unique<QSettings>(path, QSettings::IniFormat);
}

} // namespace

// Members are initialised in declaration order, and each of these relies on one before it:
// preferences read `*m_settings`, and the link and checker take the preferences. The tray takes
// `*m_link`.
AppController::AppController(std::string dataRoot, const QString &settingsPath, QObject *parent)
    : QObject(parent), m_dataRoot(std::move(dataRoot)), m_settings(openSettings(settingsPath)),
      m_preferences(std::make_unique<AppPreferences>(*m_settings)),
      m_link(new ReceiverLink(m_dataRoot, m_preferences.get(), this)),
      m_router(new MainTabRouter(this)), m_updates(new UpdateChecker(*m_preferences, this)),
      m_tray(new TrayMenuView(
          *m_link, [this](MainTab tab) { openTab(tab); }, [] { QApplication::quit(); }, this))
{
    // The tray keeps the app running, so closing the last window must not quit.
    QApplication::setQuitOnLastWindowClosed(false);
    ToolTips::install();
    bootLog("App.init");
}

AppController::~AppController()
{
    // These windows are made without a parent, so the controller deletes them; a QPointer already
    // cleared by a close is null, and deleting null does nothing.
    delete m_window;
    delete m_about;
    delete m_settingsWindow;
}

bool AppController::prepareDataRoot(const std::string &dataRoot)
{
    // An empty optional means the root can be used; otherwise it holds the reason.
    const auto problem = DataRoot::prepare(dataRoot);
    if (!problem)
        return true;
    const QStringList args{QString::fromStdString(dataRoot), QString::fromStdString(*problem)};
    const QString message = AppTexts::text("dataRoot.unusable", args);
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    // The log line uses the `zh` text, filled with the same folder and reason.
    bootLogTo(
        dataRoot,
        AppTexts::fill(AppTexts::text("dataRoot.unusable", AppLanguage::zh), args).toStdString());
    const QString platform = QGuiApplication::platformName();
    // The offscreen and minimal platforms have no display to show a dialog on.
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        QMessageBox::critical(nullptr, AppTexts::text("dataRoot.title"), message);
    return false;
}

bool AppController::signalRunningInstance(const std::string &dataRoot)
{
    QLocalSocket socket;
    socket.connectToServer(QString::fromStdString(instanceSocketPath(dataRoot)));
    // No connection means no instance is listening; `listen` then treats the socket file as stale.
    if (!socket.waitForConnected(instanceTimeoutMs))
        return false;
    socket.write(showCommand);
    socket.waitForBytesWritten(instanceTimeoutMs);
    // The first instance answers once it has taken the request.
    socket.waitForReadyRead(instanceTimeoutMs);
    // A successful connection is enough for true, whether or not an answer came.
    return true;
}

bool AppController::listen()
{
    // The return value is ignored; an unusable root surfaces as a failed listen.
    DataRoot::prepare(m_dataRoot); // a root that cannot be used fails the listen below
    const QString path = QString::fromStdString(instanceSocketPath(m_dataRoot));
    m_server = new QLocalServer(this);
    // Only the current user may connect to the socket.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // If the path is taken and an instance answers on it, this one yields. If nobody answers, the
    // file is removed and the listen is tried once more.
    if (!m_server->listen(path)) {
        // A socket file left by an instance that died: nobody answers on it.
        if (signalRunningInstance(m_dataRoot))
            return false;
        QLocalServer::removeServer(path);
        if (!m_server->listen(path))
            return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // Each signal drains every pending connection, not just one.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Waits for a complete line; a partial one stays buffered for the next readyRead.
                if (!socket->canReadLine())
                    return;
                if (socket->readLine() == showCommand) {
                    showMainWindow();
                    bringMainWindowToFront();
                }
                // Any line gets the answer, so the other instance's wait for a reply returns.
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
    // The offer to add the app to the applications menu; the launch goes on after the answer.
    DesktopMenu::offerIfNeeded(*m_preferences);
    m_link->start();
    installMcp();
    m_updates->startPeriodicChecks();
    m_tray->showIcon();
    showMainWindow();
    // After 400 ms, logs how many top-level windows exist and the main window's title ("nil" when
    // there is none), then raises it.
    QTimer::singleShot(activateDelayMs, this, [this] {
        const auto windows = QApplication::topLevelWidgets();
        QString title = QStringLiteral("nil");
        if (m_window)
            title = m_window->windowTitle();
        bootLog(QStringLiteral("activate · windows=%1 main=%2").arg(windows.size()).arg(title));
        bringMainWindowToFront();
    });
}

void AppController::installMcp()
{
    try {
        // A missing bundled copy is thrown as a ReceiverError, so it is logged the same way as a
        // failed install and the launch goes on.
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

MainWindow *AppController::showMainWindow()
{
    if (!m_window) {
        // Created without a parent; the destructor or its own close disposes of it.
        m_window = new MainWindow(*m_link, *m_router, m_preferences.get(), m_updates);
        addCommands(*m_window);
        // The window's start-up task, each time a new one comes on screen.
        bootLog("MainWindow.task");
        m_link->start();
    }
    m_window->show();
    // Emitted on every call, not only when a window is built.
    Q_EMIT mainWindowShown(m_window);
    return m_window;
}

void AppController::addCommands(MainWindow &window)
{
    // Uses the menu bar's first menu if the window already made one, otherwise adds the app menu.
    // The menu's last action, taken as Quit, is the anchor the commands go before.
    QMenu *menu = window.menuBar()->actions().isEmpty()
                      ? window.menuBar()->addMenu(AppTexts::text("menu.app"))
                      : window.menuBar()->actions().first()->menu();
    QAction *quit = menu->actions().isEmpty() ? nullptr : menu->actions().last();
    // `insertAction` with a null anchor appends, which covers a menu that started empty.
    auto add = [&](const char *key, auto slot) {
        auto *action = new QAction(AppTexts::text(key), menu);
        action->setObjectName(QString::fromLatin1(key));
        connect(action, &QAction::triggered, this, slot);
        menu->insertAction(quit, action);
        return action;
    };
    add("about.menu", [this] { showAbout(); });
    add("about.checkUpdateMenu", [this] { checkForUpdates(); });
    QAction *settings = add("settings.menu", [this] { showSettings(); });
    // The platform's Settings key where it has one; X11 and Wayland desktops have none, so
    // Ctrl+, as most programs there use.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Preferences);
    if (keys.isEmpty())
        keys = {QKeySequence(Qt::CTRL | Qt::Key_Comma)};
    settings->setShortcuts(keys);
    // Marks the action as the preferences command, for platforms that place that command
    // themselves.
    settings->setMenuRole(QAction::PreferencesRole);
    // Resulting order: About, Check for Updates, Settings, separator, Uninstall, separator, then
    // the last action found earlier.
    menu->insertSeparator(quit);
    add("uninstall.menu", [this] { uninstall(); });
    menu->insertSeparator(quit);
}

void AppController::closeFromKeyboard(QWidget *side)
{
    // Without a window manager the keys are the only way to close it, and the keyboard goes back
    // to where it was in the main window; it opens on its first control.
    closeWithKeys(side);
    returnFocusOnClose(side);
    startAtFirstControl(side);
}

void AppController::raise(QWidget *window)
{
    // A side window opens over the main window, on its screen and inside the room there.
    if (!window->isVisible()) {
        // Placed only when hidden, so a window the user moved keeps its place; `adjustSize` runs
        // first so the centring uses its current size.
        window->adjustSize();
        // Centred over the main window only while that window is visible; otherwise no window is
        // passed.
        const QWidget *over = m_window && m_window->isVisible() ? m_window.data() : nullptr;
        window->move(ScreenFit::centredOver(window->size(), over).topLeft());
    }
    window->show();
    window->raise();
    window->activateWindow();
}

AboutWindow *AppController::showAbout()
{
    if (!m_about) {
        m_about = new AboutWindow(*m_updates);
        closeFromKeyboard(m_about);
    }
    raise(m_about);
    return m_about;
}

void AppController::checkForUpdates()
{
    // A check of its own even while another runs; About shows whichever outcome comes last.
    showAbout();
    m_updates->checkManually();
}

SettingsWindow *AppController::showSettings()
{
    if (!m_settingsWindow) {
        m_settingsWindow = new SettingsWindow(*m_preferences, [this] { m_link->loadCards(); });
        closeFromKeyboard(m_settingsWindow);
    }
    raise(m_settingsWindow);
    return m_settingsWindow;
}

void AppController::uninstall()
{
    // The QPointer clears itself when the flow is deleted, so a finished flow allows a new one.
    if (m_uninstall)
        return;
    UninstallFlow::Hooks hooks;
    hooks.stopLink = [this] { m_link->stopBackgroundWork(); };
    hooks.quit = [] { QApplication::quit(); };
    hooks.revealApp = [](std::function<void()> done) {
        revealInFileManager(QCoreApplication::applicationFilePath(), std::move(done));
    };
    hooks.bundled = HelperInstall::bundled(HelperInstall::receiverName);
    m_uninstall = new UninstallFlow(*m_link, m_dataRoot, std::move(hooks), this);
    // False means the person cancelled, and the flow is deleted at once. Otherwise it stays alive,
    // parented to the controller, while the steps and dialogs run.
    if (!m_uninstall->run(m_window))
        delete m_uninstall;
}

void AppController::openTab(MainTab tab)
{
    // The router gets the tab first; then the window is shown, built if needed, and raised.
    m_router->request(tab);
    showMainWindow();
    bringMainWindowToFront();
}

void AppController::bringMainWindowToFront()
{
    if (!m_window)
        return; // this never opens a window itself
    m_window->raise();
    m_window->activateWindow();
}

} // namespace cindervale
