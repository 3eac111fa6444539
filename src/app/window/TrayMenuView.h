#pragma once

#include "app/core/MainTab.h"

#include <QObject>
#include <functional>
#include <memory>
#include <string>

class QMenu;
class QSystemTrayIcon;

namespace cindervale
{

class ReceiverLink;

// The tray icon and its menu, rebuilt each time it opens from the link's state. It exists only
// where the desktop has a tray; without one the app stays reachable by launching it again.
class TrayMenuView : public QObject
{
    Q_OBJECT

public:
    // `open` brings up the main window on a tab; `quit` ends the app.
    TrayMenuView(ReceiverLink &link, std::function<void(MainTab)> open, std::function<void()> quit,
                 QObject *parent = nullptr);
    ~TrayMenuView() override;

    // Fills the menu afresh (also what opening it does).
    void rebuild();
    QMenu *menu();
    // Shows the icon when the desktop has a tray.
    void showIcon();

private:
    ReceiverLink &m_link;
    std::function<void(MainTab)> m_open;
    std::function<void()> m_quit;
    std::unique_ptr<QMenu> m_menu;
    QSystemTrayIcon *m_icon = nullptr;
};

} // namespace cindervale
