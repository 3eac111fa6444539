#pragma once

#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <functional>

class QScreen;
class QWidget;

namespace cindervale::ScreenFit
{

// The room windows get on the screen that shows `widget`: its available area, without the
// desktop's panels and docks.
QRect room(const QWidget *widget);

// The window system's frame around a top-level window (none before it has one).
QMargins frameOf(const QWidget *window);

// `wanted` cut to the room's size where it is larger, then moved the least that puts it inside.
QRect inside(QRect wanted, const QRect &room);

// Where a window of that size (frame included) opens over another: centred on it, inside the
// room of its screen; inside the room of the primary screen when there is none.
QRect centredOver(QSize size, const QWidget *over);

// Keeps a top-level window inside the room of its screen: calls `fit` each time the window is
// shown (the first time and when it comes back), moves to another screen, the room of its screen
// changes, or the window system gives it a frame of another size (its title bar comes after the
// first show). A window the user moves or sizes is left where it is put.
class Keeper : public QObject
{
public:
    Keeper(QWidget *window, std::function<void()> fit);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void fitNow();
    void fitSoon();
    void watchScreen(QScreen *screen);

    QWidget *m_window;
    std::function<void()> m_fit;
    QMargins m_frame;
    bool m_handleWatched = false;
    bool m_pending = false;
    QMetaObject::Connection m_room;
};

} // namespace cindervale::ScreenFit
