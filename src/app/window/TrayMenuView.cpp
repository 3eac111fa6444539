/*
 * Fills the tray menu from the link's current state. rebuild collects the service flag, the
 * members, the import flag and the selection into a TrayMenu::State, asks TrayMenu::entries for
 * the lines, and turns each line into a separator or an action. Actions are wired either to the
 * link or to the open and quit callbacks. menu() creates the menu on first use and hooks
 * aboutToShow to rebuild, so each opening shows fresh state. showIcon attaches that menu to a tray
 * icon, once, and only when the desktop has a tray.
 */
#include "app/window/TrayMenuView.h"

#include "app/core/ReceiverLink.h"
#include "app/core/TrayMenu.h"
#include "app/kit/ElidedLabel.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"

#include <QApplication>
#include <QDateTime>
#include <QMenu>
#include <QSystemTrayIcon>
#include <map>

namespace cindervale
{

TrayMenuView::TrayMenuView(ReceiverLink &link, std::function<void(MainTab)> open,
                           std::function<void()> quit, QObject *parent)
    : QObject(parent), m_link(link), m_open(std::move(open)), m_quit(std::move(quit))
{}

// The menu has no Qt parent and is owned through m_menu alone. Building it calls rebuild, which
// calls menu() again; by then m_menu is set, so the inner call just returns it.
QMenu *TrayMenuView::menu()
{
    // Made on first use: a menu is a top-level widget, and the launch counts its windows.
    if (!m_menu) {
        m_menu = std::make_unique<QMenu>();
        m_menu->setObjectName(QStringLiteral("trayMenu"));
        connect(m_menu.get(), &QMenu::aboutToShow, this, &TrayMenuView::rebuild);
        rebuild();
    }
    return m_menu.get();
}

// Defined here, where QMenu is a complete type, so the unique_ptr can delete it.
TrayMenuView::~TrayMenuView() = default;

void TrayMenuView::showIcon()
{
    // A second call does nothing once an icon exists. Without a tray no icon is made, and the menu
    // is not built either.
    if (m_icon || !QSystemTrayIcon::isSystemTrayAvailable())
        return;
    m_icon = new QSystemTrayIcon(this);
    m_icon->setIcon(
        Symbols::icon("MenuBarIcon", QApplication::palette().color(QPalette::WindowText), 22));
    m_icon->setContextMenu(menu());
    m_icon->show();
}

void TrayMenuView::rebuild()
{
    // Going through menu() means a call before first use creates the menu. That creation runs
    // rebuild itself, so the menu is then filled twice in a row.
    QMenu *target = menu();
    // A menu is as wide as its widest line: a long name is cut, and shown whole in its tooltip.
    TrayMenu::State state;
    state.serviceRunning = m_link.serviceRunning();
    // Maps member id to the full name, only for names that elidedName shortened.
    std::map<std::string, QString> cut;
    for (const auto &member : m_link.status().members) {
        const QString name = QString::fromStdString(member.name);
        const QString shown = elidedName(name, target->font());
        state.members.push_back({member.id, shown.toStdString(), member.last_sync_at});
        if (shown != name)
            cut[member.id] = name;
    }
    state.importing = m_link.importing();
    if (auto selected = m_link.selectedMember())
        state.selectedID = selected->id;

    target->clear();
    // clear() removes the previous actions, so no stale entry or connection remains from the last
    // opening.
    target->setToolTipsVisible(true);
    // Milliseconds turned into fractional seconds for entries, e.g. 1700000000123 ms becomes
    // 1700000000.123.
    const double now = static_cast<double>(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
    for (const TrayMenu::Entry &entry : TrayMenu::entries(state, now)) {
        if (entry.kind == TrayMenu::Entry::Kind::divider) {
            target->addSeparator();
            continue;
        }
        QAction *action = target->addAction(TrayMenu::actionText(entry.title));
        action->setEnabled(entry.enabled);
        switch (entry.action) {
        case TrayMenu::Action::none:
            break;
        case TrayMenu::Action::startReceiver:
            // Started once, without the service; the outcome shows in the window's banner.
            connect(action, &QAction::triggered, this, [this] { m_link.startReceiver(false, {}); });
            break;
        case TrayMenu::Action::openPair:
            connect(action, &QAction::triggered, this, [this] { m_open(MainTab::pair); });
            break;
        case TrayMenu::Action::selectMember:
            // operator[] inserts an empty string for a name that was not cut, so a whole name gets
            // an empty tooltip.
            action->setToolTip(cut[entry.memberID]);
            // The id is copied into the lambda, so each action keeps the member it was built for
            // after entries is gone.
            connect(action, &QAction::triggered, this, [this, id = entry.memberID] {
                m_link.select(id);
                m_open(MainTab::data);
            });
            break;
        case TrayMenu::Action::openData:
            connect(action, &QAction::triggered, this, [this] { m_open(MainTab::data); });
            break;
        case TrayMenu::Action::quit:
            action->setShortcut(QKeySequence::Quit);
            connect(action, &QAction::triggered, this, [this] { m_quit(); });
            break;
        }
    }
}

} // namespace cindervale
