/*
 * Works out the available area of a widget's screen and the window system's frame margins, and
 * moves or shrinks rectangles to fit inside that area. Keeper watches one top-level window through
 * an event filter. On Show it calls fit at once. A screen change, a change in the screen's
 * available area, or a change in the frame's margins queues one deferred fit through fitSoon,
 * which m_pending keeps to one at a time. m_room holds the single connection to the current
 * screen.
 */
#include "app/kit/ScreenFit.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>

namespace cindervale::ScreenFit
{

QRect room(const QWidget *widget)
{
    QScreen *screen = widget ? widget->screen() : QGuiApplication::primaryScreen();
    // With no screen the room is empty, and inside() then leaves rectangles unchanged.
    return screen ? screen->availableGeometry() : QRect();
}

QMargins frameOf(const QWidget *window)
{
    const QRect frame = window->frameGeometry();
    const QRect inner = window->geometry();
    // Example: a frame top at 0 and a client top at 28 give a top margin of 28.
    return {inner.left() - frame.left(), inner.top() - frame.top(), frame.right() - inner.right(),
            frame.bottom() - inner.bottom()};
}

QRect inside(QRect wanted, const QRect &room)
{
    if (room.isEmpty())
        return wanted;
    // Shrinking first guarantees that each clamp's upper bound is not below its lower bound, which
    // std::clamp requires.
    wanted.setSize(wanted.size().boundedTo(room.size()));
    // right() is left + width - 1, hence the +1. Example: room 0..1919 and a width of 400 cap x at
    // 1520.
    const int x = std::clamp(wanted.x(), room.left(), room.right() + 1 - wanted.width());
    const int y = std::clamp(wanted.y(), room.top(), room.bottom() + 1 - wanted.height());
    wanted.moveTo(x, y);
    return wanted;
}

QRect centredOver(QSize size, const QWidget *over)
{
    QRect wanted(QPoint(0, 0), size);
    const QRect area = room(over);
    // With no window to centre over, the rectangle is centred on the primary screen's room.
    wanted.moveCenter(over ? over->frameGeometry().center() : area.center());
    return inside(wanted, area);
}

Keeper::Keeper(QWidget *window, std::function<void()> fit)
    : QObject(window), m_window(window), m_fit(std::move(fit))
{
    // Parented to the window, so the keeper is deleted with it.
    window->installEventFilter(this);
}

void Keeper::fitNow()
{
    m_pending = false;
    // A hidden window is skipped; the next Show fits it anyway.
    if (!m_window->isVisible())
        return;
    m_fit();
    // The margins recorded now are the baseline for later Move and Resize checks.
    m_frame = frameOf(m_window);
}

void Keeper::fitSoon()
{
    if (m_pending)
        return;
    m_pending = true;
    // Queued, so several triggers within one pass of the event loop produce one fit.
    QMetaObject::invokeMethod(this, &Keeper::fitNow, Qt::QueuedConnection);
}

void Keeper::watchScreen(QScreen *screen)
{
    // Drops the previous screen's connection so only the current screen is watched.
    disconnect(m_room);
    if (screen)
        m_room = connect(screen, &QScreen::availableGeometryChanged, this, &Keeper::fitSoon);
}

bool Keeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_window)
        return false;
    switch (event->type()) {
    case QEvent::Show:
        // The native window handle exists by the time of Show, and its signal is connected only
        // once.
        if (QWindow *handle = m_window->windowHandle(); handle && !m_handleWatched) {
            m_handleWatched = true;
            connect(handle, &QWindow::screenChanged, this, [this](QScreen *screen) {
                watchScreen(screen);
                fitSoon();
            });
            watchScreen(handle->screen());
        }
        // Before the window comes on screen: it never shows outside the room first.
        m_fit();
        m_frame = frameOf(m_window);
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // Only the margins are compared, so a move or resize by the user leaves them equal and
        // triggers no fit.
        if (m_window->isVisible() && frameOf(m_window) != m_frame)
            fitSoon();
        break;
    default:
        break;
    }
    // Events always continue to the window.
    return false;
}

} // namespace cindervale::ScreenFit
