#include "app/kit/FocusPlace.h"

#include "app/kit/KeyboardReach.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>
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

} // namespace

FocusPlace::FocusPlace(QWidget *control)
{
    if (!control || control->isWindow())
        return;
    m_window = control->window();
    m_control = control;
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
        m_path.push_back({kind, w->objectName(), index});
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

QWidget *FocusPlace::find() const
{
    if (!m_window)
        return nullptr;
    const std::vector<QWidget *> stops = KeyboardReach::tabStops(m_window);
    if (m_control && std::find(stops.begin(), stops.end(), m_control.data()) != stops.end())
        return m_control;
    QWidget *at = m_window;
    for (const Step &step : m_path) {
        QWidget *next = likeChild(at, step.kind, step.name, step.index);
        if (!next)
            break;
        at = next;
    }
    for (QWidget *part = at; part; part = part->parentWidget()) {
        const auto first = std::find_if(stops.begin(), stops.end(), [part](const QWidget *stop) {
            return stop == part || part->isAncestorOf(stop);
        });
        if (first != stops.end())
            return *first;
        if (part == m_window)
            break;
    }
    return nullptr;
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

} // namespace cindervale
