#include "app/kit/FocusPlace.h"

#include "app/kit/KeyboardReach.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QEvent>
#include <QFocusEvent>
#include <QScrollBar>
#include <algorithm>
#include <optional>
#include <utility>

namespace cindervale
{

namespace
{

// Hidden widgets count only where they show on focus: one hidden on its way out (an item view's
// old row widget, deleted later) is no longer at the place.
bool isLike(const QWidget *widget, const QByteArray &kind, const QString &name)
{
    return !widget->isWindow() && (!widget->isHidden() || KeyboardReach::showsOnFocus(widget)) &&
           widget->metaObject()->className() == kind && widget->objectName() == name;
}

// The child of `parent` that is the index-th of its kind and name, in the order they were made.
QWidget *likeChild(const QWidget *parent, const QByteArray &kind, const QString &name, int index)
{
    for (QObject *object : parent->children())
        if (auto *child = qobject_cast<QWidget *>(object); child && isLike(child, kind, name))
            if (index-- == 0)
                return child;
    return nullptr;
}

// What a screen reader reads a control as: its name and its description.
QString spokenAs(const QWidget *control)
{
    QString name = control->accessibleName();
    if (const auto *button = qobject_cast<const QAbstractButton *>(control);
        name.isEmpty() && button)
        name = button->text();
    const QString description = control->accessibleDescription();
    if (name.isEmpty() && description.isEmpty())
        return {};
    return name + QLatin1Char('\n') + description;
}

} // namespace

FocusPlace::FocusPlace(QWidget *control)
{
    if (!control || control->isWindow())
        return;
    m_window = control->window();
    m_control = control;
    m_spoken = spokenAs(control);
    const QRect own(QPoint(0, 0), control->size());
    m_atWindow = QRect(control->mapTo(m_window, QPoint(0, 0)), control->size());
    for (QWidget *w = control; w != m_window; w = w->parentWidget()) {
        const QByteArray kind = w->metaObject()->className();
        int index = 0;
        for (QObject *object : w->parentWidget()->children()) {
            if (object == w)
                break;
            if (auto *sibling = qobject_cast<QWidget *>(object);
                sibling && isLike(sibling, kind, w->objectName()))
                ++index;
        }
        m_path.push_back({kind, w->objectName(), index,
                          w == control ? own : QRect(control->mapTo(w, QPoint(0, 0)), own.size())});
    }
    std::reverse(m_path.begin(), m_path.end());
}

FocusPlace FocusPlace::within(const QWidget *part)
{
    QWidget *focus = part->window()->focusWidget();
    if (!focus || (focus != part && !part->isAncestorOf(focus)))
        return {};
    return FocusPlace(focus);
}

QWidget *FocusPlace::sameControl(QWidget *part, const std::vector<QWidget *> &stops) const
{
    const Step &own = m_path.back();
    // The named parts it stood in, nearest first.
    std::vector<const Step *> named;
    for (auto step = m_path.rbegin() + 1; step != m_path.rend(); ++step)
        if (!step->name.isEmpty())
            named.push_back(&*step);
    QWidget *best = nullptr;
    int bestScore = -1;
    for (QWidget *stop : stops) {
        if ((stop != part && !part->isAncestorOf(stop)) ||
            stop->metaObject()->className() != own.kind || stop->objectName() != own.name)
            continue;
        const bool readAlike = !m_spoken.isEmpty() && spokenAs(stop) == m_spoken;
        // A control without a name of its own is the same one only when it reads the same.
        if (own.name.isEmpty() && !readAlike)
            continue;
        int score = readAlike ? 1 : 0;
        std::size_t next = 0;
        for (const QWidget *w = stop->parentWidget(); w && w != m_window && next < named.size();
             w = w->parentWidget())
            if (w->objectName() == named[next]->name &&
                w->metaObject()->className() == named[next]->kind) {
                score += 2;
                ++next;
            }
        if (score > bestScore) {
            best = stop;
            bestScore = score;
        }
    }
    return best;
}

QWidget *FocusPlace::find() const
{
    if (!m_window)
        return nullptr;
    const std::vector<QWidget *> stops = KeyboardReach::tabStops(m_window);
    if (m_control && std::find(stops.begin(), stops.end(), m_control.data()) != stops.end())
        return m_control;
    // As far down the same place as the window still goes.
    QWidget *at = m_window;
    std::size_t depth = 0;
    for (const Step &step : m_path) {
        QWidget *next = likeChild(at, step.kind, step.name, step.index);
        if (!next)
            break;
        at = next;
        ++depth;
    }
    if (depth == m_path.size() && std::find(stops.begin(), stops.end(), at) != stops.end())
        return at;
    // The same control where the part it was in went (a card among today's now), the nearest
    // part first.
    for (QWidget *part = at; part; part = part->parentWidget()) {
        if (QWidget *same = sameControl(part, stops))
            return same;
        if (part == m_window)
            break;
    }
    // The control nearest to where it stood, in the nearest part that still has one.
    for (QWidget *part = at;; part = part->parentWidget(), --depth) {
        const QRect was = depth == 0 ? m_atWindow : m_path[depth - 1].at;
        QWidget *nearest = nullptr;
        qint64 least = 0;
        for (QWidget *stop : stops) {
            if (stop != part && !part->isAncestorOf(stop))
                continue;
            const QPoint gap =
                QRect(stop->mapTo(part, QPoint(0, 0)), stop->size()).center() - was.center();
            const qint64 distance = qint64(gap.x()) * gap.x() + qint64(gap.y()) * gap.y();
            if (!nearest || distance < least) {
                nearest = stop;
                least = distance;
            }
        }
        if (nearest || part == m_window)
            return nearest;
    }
}

void FocusPlace::restore() const
{
    if (QWidget *control = find())
        KeyboardReach::focus(control);
}

namespace
{

class FocusReturn : public QObject
{
public:
    explicit FocusReturn(QWidget *holder) : QObject(holder), m_holder(holder)
    {
        holder->installEventFilter(this);
        takePlace();
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != m_holder || event->spontaneous())
            return false;
        if (event->type() == QEvent::Show)
            takePlace();
        else if (event->type() == QEvent::Hide)
            giveBack();
        return false;
    }

private:
    void takePlace()
    {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->window() != m_holder)
            m_place = FocusPlace(focus);
    }

    void giveBack()
    {
        const FocusPlace place = std::exchange(m_place, {});
        QWidget *window = place.window();
        if (!window || !window->isVisible())
            return;
        // Another window that took the keyboard meanwhile keeps it.
        const QWidget *active = QApplication::activeWindow();
        if (active && active != m_holder && active != window)
            return;
        window->activateWindow();
        place.restore();
    }

    QWidget *m_holder;
    FocusPlace m_place;
};

} // namespace

void returnFocusOnClose(QWidget *holder)
{
    new FocusReturn(holder);
}

namespace
{

// Whether the control shows in every scroll area around it, by where it stands: it may be hidden
// on its way out already.
bool standsInSight(const QWidget *control)
{
    const QRect own(QPoint(0, 0), control->size());
    for (const QWidget *w = control->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (const auto *scroll = qobject_cast<const QAbstractScrollArea *>(w)) {
            const QWidget *viewport = scroll->viewport();
            if (!viewport->isAncestorOf(control))
                continue;
            const QRect shown(control->mapTo(viewport, QPoint(0, 0)), own.size());
            if (!viewport->rect().intersects(shown))
                return false;
        }
    return true;
}

// Keeps the keyboard's place in a window while a part of it is built anew.
class FocusKeeper : public QObject
{
public:
    FocusKeeper() : QObject(qApp) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Hide:
            if (auto *part = qobject_cast<QWidget *>(watched); part && !event->spontaneous())
                partHidden(part);
            [[fallthrough]];
        case QEvent::Show:
        case QEvent::LayoutRequest:
            if (m_pending && watched->isWidgetType() &&
                static_cast<QWidget *>(watched)->window() == m_pending->place.window())
                m_pending->settled = false;
            return false;
        case QEvent::FocusIn:
            if (auto *control = qobject_cast<QWidget *>(watched);
                control && control->hasFocus() && !control->isWindow()) {
                // Someone gave the focus on: nothing is left to put back.
                m_pending.reset();
                m_current = FocusPlace(control);
            }
            return false;
        case QEvent::FocusOut:
            if (static_cast<QFocusEvent *>(event)->reason() == Qt::OtherFocusReason &&
                !QApplication::focusWidget())
                focusDropped(watched);
            return false;
        default:
            return false;
        }
    }

    void customEvent(QEvent *event) override
    {
        if (event->type() != settleEvent() || !m_pending)
            return;
        // The new part is shown and laid out once a round of events went by that showed, hid
        // or laid out nothing in the window: its widgets are shown, and their layouts done, by
        // events that the building posted, and those by events they post in turn.
        if (!m_pending->settled && ++m_pending->rounds < maxRounds) {
            m_pending->settled = true;
            askAgain();
            return;
        }
        restore();
    }

private:
    struct Pending
    {
        FocusPlace place;
        bool inSight;
        std::vector<std::pair<QPointer<QAbstractScrollArea>, QPoint>> scrolls;
        bool settled = false;
        int rounds = 0;
    };

    // Enough for the deepest window, few enough that a window that never settles (an animation
    // that lays out anew) gets its focus back soon all the same.
    static constexpr int maxRounds = 64;

    static QEvent::Type settleEvent()
    {
        static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
        return type;
    }

    // After every event posted so far, those of the building included.
    void askAgain()
    {
        QCoreApplication::postEvent(this, new QEvent(settleEvent()), Qt::LowEventPriority);
    }

    // A part with the focus in it goes out of sight: the toolkit would pass the focus on to the
    // next control it finds, which, the part being hidden, is the window's first. It goes nowhere
    // until the window is built anew.
    void partHidden(QWidget *part)
    {
        QWidget *window = part->window();
        QWidget *focus = window->focusWidget();
        if (part->isWindow() || !window->isVisible() || !focus ||
            (focus != part && !part->isAncestorOf(focus)))
            return;
        keep(FocusPlace(focus), focus);
        focus->clearFocus();
    }

    // The control with the focus is being deleted (with the part it was in): its place is the
    // one it had when it took the focus.
    void focusDropped(QObject *watched)
    {
        QWidget *window = m_current.window();
        if (!window || !window->isVisible() || QApplication::activeWindow() != window ||
            watched != m_current.control())
            return;
        keep(m_current, m_current.control());
    }

    void keep(const FocusPlace &place, const QWidget *focus)
    {
        if (m_pending)
            return; // the first place of the round is where the person was
        Pending pending{place, standsInSight(focus), {}};
        for (QWidget *w = focus->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
            if (auto *scroll = qobject_cast<QAbstractScrollArea *>(w))
                pending.scrolls.emplace_back(scroll, QPoint(scroll->horizontalScrollBar()->value(),
                                                            scroll->verticalScrollBar()->value()));
        m_pending = std::move(pending);
        askAgain();
    }

    void restore()
    {
        const Pending pending = *std::exchange(m_pending, std::nullopt);
        QWidget *window = pending.place.window();
        if (!window || !window->isVisible() || window->focusWidget())
            return;
        for (const auto &[scroll, value] : pending.scrolls)
            if (scroll) {
                scroll->horizontalScrollBar()->setValue(value.x());
                scroll->verticalScrollBar()->setValue(value.y());
            }
        if (QWidget *control = pending.place.find())
            KeyboardReach::focusInPlace(control, pending.inSight);
    }

    FocusPlace m_current;
    std::optional<Pending> m_pending;
};

} // namespace

void keepFocusInPlace()
{
    static const QPointer<FocusKeeper> keeper = new FocusKeeper;
    Q_UNUSED(keeper);
}

} // namespace cindervale
