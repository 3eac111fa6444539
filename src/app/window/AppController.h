#pragma once

#include "app/core/MainTab.h"

#include <QObject>
#include <QPointer>
#include <memory>
#include <string>

class QLocalServer;
class QSettings;
class QWidget;

namespace cindervale
{

class AboutWindow;
class AppPreferences;
class MainTabRouter;
class MainWindow;
class ReceiverLink;
class SettingsWindow;
class TrayMenuView;
class UninstallFlow;
class UpdateChecker;

// The app itself: one instance per data root, the launch steps, the receiver link, the tab
// router and the main window, which it builds afresh whenever one is asked for and none is
// open. Closing the window never quits; Quit does.
class AppController : public QObject
{
    Q_OBJECT

public:
    // `settingsPath` empty: the user's own settings file.
    AppController(std::string dataRoot, const QString &settingsPath = {},
                  QObject *parent = nullptr);
    ~AppController() override;

    // Prepares the data root (private to the user when it is made); when it cannot be used, says
    // so with the folder and the reason on standard error, in the log where it can be written
    // and, with a display, in a dialog, and returns false.
    static bool prepareDataRoot(const std::string &dataRoot);

    // Asks the instance already running on the data root to show its main window; false when
    // none answers.
    static bool signalRunningInstance(const std::string &dataRoot);

    // Takes the instance socket; false when another instance holds it.
    bool listen();
    // The launch: the log lines, the receiver link, the MCP server copy, the main window and,
    // 0.4 s later, bringing it to the front.
    void launch();

    // The open main window, or a new one (its start-up task runs then).
    MainWindow *showMainWindow();
    MainWindow *mainWindow() const;

    // The commands of the app menu and the tray.
    AboutWindow *showAbout();
    // Opens About, then starts a check, also while one runs; About shows the outcome.
    void checkForUpdates();
    SettingsWindow *showSettings();
    void uninstall();
    // The main window on a tab, in front.
    void openTab(MainTab tab);

    ReceiverLink &link() { return *m_link; }
    MainTabRouter &router() { return *m_router; }
    UpdateChecker &updates() { return *m_updates; }
    TrayMenuView &tray() { return *m_tray; }
    AppPreferences &preferences() { return *m_preferences; }
    const std::string &dataRoot() const { return m_dataRoot; }

Q_SIGNALS:
    void mainWindowShown(MainWindow *window);

private:
    void installMcp();
    void bringMainWindowToFront();
    void addCommands(MainWindow &window);
    // A side window closes from the keyboard and gives the keyboard back when it goes.
    static void closeFromKeyboard(QWidget *side);
    void raise(QWidget *window);

    std::string m_dataRoot;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<AppPreferences> m_preferences;
    ReceiverLink *m_link;
    MainTabRouter *m_router;
    QLocalServer *m_server = nullptr;
    QPointer<MainWindow> m_window;
    UpdateChecker *m_updates;
    TrayMenuView *m_tray;
    QPointer<AboutWindow> m_about;
    QPointer<SettingsWindow> m_settingsWindow;
    QPointer<UninstallFlow> m_uninstall;
};

} // namespace cindervale
