/*
 * Holds shared helpers and a base fixture for the view tests. membersNamed builds a link status
 * from id and name pairs, and hover and unhover send enter and leave events straight to a widget.
 * ViewFixture gives each test a temporary directory, an INI settings file in it, preferences on
 * those settings, a ReceiverLink on the directory's root folder, a tab router, and a main window
 * made on first use. The members are built in the order they are declared, so m_dir exists before
 * the settings and the link use its path.
 */
#pragma once

#include "QtWait.h"
#include "TempDir.h"
#include "app/core/AppPreferences.h"
#include "app/core/MainTab.h"
#include "app/core/ReceiverLink.h"
#include "app/window/MainWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QSettings>
#include <QTest>
#include <QTreeWidget>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace cindervale::test
{

// The members keep the order of the pairs given; an empty vector gives a status with no members.
inline ReceiverLink::Status membersNamed(const std::vector<std::pair<std::string, std::string>> &m)
{
    ReceiverLink::Status status;
    for (const auto &[id, name] : m) {
        ReceiverLink::MemberInfo member;
        member.id = id;
        member.name = name;
        status.members.push_back(member);
    }
    return status;
}

// The pointer enters or leaves a widget, as hovering sends it.
inline void hover(QWidget *widget)
{
    // The event's local and scene positions are both (5, 5), and the global position maps that
    // point to the screen.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), widget->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(widget, &enter);
}

inline void unhover(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(widget, &leave);
}

// A receiver link on a temporary data root with its own settings, a router and a main window.
class ViewFixture : public testing::Test
{
protected:
    ViewFixture()
        : m_settings(QString::fromStdString((m_dir / "settings.ini").string()),
                     QSettings::IniFormat),
          m_preferences(m_settings), m_link((m_dir / "root").string(), &m_preferences)
    {
        m_link.setBundledReceiver(std::nullopt);
    }
    // m_window is a QPointer, so if the window has already been deleted this deletes null and does
    // nothing.
    ~ViewFixture() override { delete m_window.data(); }

    // The first call creates, shows and waits for the window; later calls return the same window.
    // EXPECT is used rather than ASSERT because the function has to return a reference.
    MainWindow &window()
    {
        if (!m_window) {
            m_window = new MainWindow(m_link, m_router, &m_preferences);
            m_window->show();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        }
        return *m_window;
    }

    void clickRow(const SidebarKey &key, Qt::MouseButton button = Qt::LeftButton)
    {
        QTreeWidgetItem *item = window().rowFor(key);
        // In a void function, ASSERT_NE returns early, so a missing row never reaches
        // visualItemRect.
        ASSERT_NE(item, nullptr);
        QTreeWidget *sidebar = window().sidebar();
        const QRect rect = sidebar->visualItemRect(item);
        // visualItemRect is in viewport coordinates, so the click goes to the viewport at the
        // centre of the row.
        QTest::mouseClick(sidebar->viewport(), button, {}, rect.center());
    }

    TempDir m_dir;
    QSettings m_settings;
    AppPreferences m_preferences;
    ReceiverLink m_link;
    MainTabRouter m_router;
    QPointer<MainWindow> m_window;
};

} // namespace cindervale::test
