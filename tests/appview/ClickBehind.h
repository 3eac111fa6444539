#pragma once

#include "QtWait.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <QtTest/QtTest>
#include <functional>
#include <gtest/gtest.h>

namespace cindervale::test
{

// A left click near the bottom left of the window behind a sheet or a modal box (the sidebar of
// the main window), as the window system answers it: the click reaches the window, which Qt
// drops when a modal box blocks it, and the window is activated. Then the holder has the
// keyboard back, and the key goes where a keyboard sends it: to the window with the focus.
inline void clickBehindThenPress(QWidget &behind, QWidget &holder, Qt::Key key)
{
    // The window behind counts its activations.
    class Activations : public QObject
    {
    public:
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            if (event->type() == QEvent::WindowActivate)
                ++count;
            return false;
        }
    } activations;
    behind.installEventFilter(&activations);
    QTest::mouseClick(behind.windowHandle(), Qt::LeftButton, {}, QPoint(40, behind.height() - 40));
    behind.activateWindow();
    const bool activated = waitFor([&] { return activations.count > 0; }, 5000);
    behind.removeEventFilter(&activations);
    ASSERT_TRUE(activated);
    ASSERT_TRUE(waitFor([&] { return holder.isActiveWindow(); }, 2000));
    ASSERT_TRUE(QGuiApplication::focusWindow());
    QTest::keyClick(QGuiApplication::focusWindow(), key);
}

// Does that to the modal box named `box` once it is up, from a timer: for a box that runs its
// own event loop. A box the key left open is closed after a while, so that the test goes on to
// fail rather than wait for ever.
class PressAfterClickBehind
{
public:
    PressAfterClickBehind(QWidget &behind, const QString &box, Qt::Key key)
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, &behind, box, key] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog || dialog->objectName() != box || !dialog->isActiveWindow())
                return;
            m_timer.stop();
            ++m_pressed;
            QPointer<QWidget> pressed(dialog);
            clickBehindThenPress(behind, *dialog, key);
            QTimer::singleShot(5000, dialog, [this, pressed] {
                if (pressed && pressed->isVisible()) {
                    m_stuck = true;
                    pressed->close();
                }
            });
        });
        m_timer.start();
    }
    int pressed() const { return m_pressed; }
    // The key did not close the box.
    bool stuck() const { return m_stuck; }

private:
    QTimer m_timer;
    int m_pressed = 0;
    bool m_stuck = false;
};

} // namespace cindervale::test
