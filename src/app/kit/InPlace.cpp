/*
 * Helpers for views rebuilt in place. ShapeKeeper decides whether a new shape needs a rebuild, and
 * holds the rebuild back while a button in the current view is pressed. dispose takes a widget out
 * at once and deletes it later. The followers run a callback on a widget's show, hide or palette
 * changes; each is parented to its widget and goes with it.
 */
#include "app/kit/InPlace.h"

#include <QAbstractButton>
#include <QEvent>
#include <QTimer>
#include <QWidget>

namespace cindervale
{

ShapeKeeper::ShapeKeeper(std::function<void()> refresh, QObject *parent)
    : QObject(parent), m_refresh(std::move(refresh))
{}

ShapeKeeper::Verdict ShapeKeeper::check(const QString &shape, const QWidget *built)
{
    // m_shape changes only on a build, so after a wait the next check still sees the difference
    // and builds.
    if (m_shape == shape)
        return Verdict::keep;
    if (QAbstractButton *held = built ? heldButton(built) : nullptr) {
        // Connecting only for a newly held button keeps repeated checks during one press from
        // stacking connections; the single-shot connection drops after the first release.
        if (held != m_held) {
            m_held = held;
            // Queued: the button's click comes first, then the view catches up.
            connect(
                held, &QAbstractButton::released, this,
                [this] {
                    m_held.clear();
                    m_refresh();
                },
                static_cast<Qt::ConnectionType>(Qt::QueuedConnection | Qt::SingleShotConnection));
        }
        return Verdict::wait;
    }
    m_shape = shape;
    return Verdict::build;
}

void dispose(QWidget *widget)
{
    if (!widget)
        return;
    // Hiding and unparenting take the widget out of its window at once. deleteLater defers the
    // deletion to the event loop, so handlers still running on the widget finish first.
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
}

QAbstractButton *heldButton(const QWidget *widget)
{
    for (QAbstractButton *button : widget->findChildren<QAbstractButton *>())
        if (button->isDown())
            return button;
    return nullptr;
}

namespace
{

// A timer that runs while its widget is shown.
class ClockFollower : public QObject
{
public:
    ClockFollower(QWidget *widget, std::chrono::milliseconds interval, std::function<void()> tick)
        : QObject(widget), m_timer(new QTimer(this)), m_tick(std::move(tick))
    {
        m_timer->setInterval(interval);
        connect(m_timer, &QTimer::timeout, this, [this] { m_tick(); });
        widget->installEventFilter(this);
        // A widget already shown never receives a Show event, so the timer starts here; otherwise
        // the filter starts it.
        if (widget->isVisible())
            m_timer->start();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            m_timer->start();
            m_tick(); // what changed while it was away
        } else if (event->type() == QEvent::Hide) {
            m_timer->stop();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QTimer *m_timer;
    std::function<void()> m_tick;
};

class LookFollower : public QObject
{
public:
    LookFollower(QWidget *widget, std::function<void()> recolour)
        : QObject(widget), m_recolour(std::move(recolour))
    {
        widget->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // m_pending merges several palette changes that arrive before the event loop turns into
        // one recolour call, run after them.
        if (event->type() == QEvent::PaletteChange && !m_pending) {
            m_pending = true;
            QTimer::singleShot(0, this, [this] {
                m_pending = false;
                m_recolour();
            });
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_recolour;
    bool m_pending = false;
};

} // namespace

void followLook(QWidget *widget, std::function<void()> recolour)
{
    // The follower is parented to the widget and deleted with it; no handle is returned.
    new LookFollower(widget, std::move(recolour));
}

void followClock(QWidget *widget, std::chrono::milliseconds interval, std::function<void()> tick)
{
    new ClockFollower(widget, interval, std::move(tick));
}

} // namespace cindervale
