#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <chrono>
#include <functional>
#include <optional>

class QAbstractButton;
class QWidget;

namespace cindervale
{

// When a view builds its widgets anew. Each refresh names the shape it needs (which widgets
// exist: a step, the keys of a list, an arrangement); while the shape stays, the view only
// changes the texts, values and states of the widgets it has, so a press, a scroll position or a
// state of the view's own outlives the refresh. Another shape builds anew, but never while a
// button of the old widgets is held down: the refresh comes again after its release and click.
class ShapeKeeper : public QObject
{
public:
    enum class Verdict
    {
        keep,  // update the widgets there are
        build, // build new ones for the shape
        wait,  // leave everything as it is until a held button is released
    };

    ShapeKeeper(std::function<void()> refresh, QObject *parent);

    // The verdict for the shape needed now; `built` holds the widgets of the shape built last.
    // A build verdict takes the shape as built.
    Verdict check(const QString &shape, const QWidget *built);
    // The next check builds, whatever its shape (the look changed, say).
    void forget() { m_shape.reset(); }

private:
    std::function<void()> m_refresh;
    std::optional<QString> m_shape;
    QPointer<QAbstractButton> m_held;
};

// Takes a widget that a refresh no longer shows out of its window at once, so that nothing finds
// it any more, and deletes it once the event being handled is over: a click may be running in it.
void dispose(QWidget *widget);

// The button under `widget` that is held down, if any.
QAbstractButton *heldButton(const QWidget *widget);

// Runs `recolour` once `widget` took another look (light or dark): after the new palette reached
// every widget under it too, which a palette does only after telling their parent, so that what
// `recolour` sets or builds takes the new colours. Several changes at once run it once.
void followLook(QWidget *widget, std::function<void()> recolour);

// How often texts that depend on the time ("3 days ago", days left) are worked out again.
inline constexpr std::chrono::seconds clockTick{1};

// Runs `tick` every `interval` while `widget` is shown (and once when it is shown again), so that
// texts which depend on the time follow the clock; `widget` owns the timer.
void followClock(QWidget *widget, std::chrono::milliseconds interval, std::function<void()> tick);

} // namespace cindervale
