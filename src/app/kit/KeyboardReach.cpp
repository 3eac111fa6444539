#include "app/kit/KeyboardReach.h"

#include "app/kit/Accessible.h"
#include "app/kit/FocusPlace.h"
#include "app/kit/Palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTimer>
#include <QVariant>
#include <algorithm>

namespace cindervale::KeyboardReach
{

namespace
{

constexpr int ringWidth = 3;
constexpr char revealProperty[] = "cv.revealOnFocus";

// The ring around a control with the keyboard's focus: a widget beside it in its parent, so that
// it lies outside the control's edge as focus rings do, cut where the parent ends.
class FocusRing : public QWidget
{
public:
    FocusRing(QWidget *control, double radius)
        : QWidget(control->parentWidget()), m_control(control), m_radius(radius)
    {
        setObjectName(QStringLiteral("focusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFocusPolicy(Qt::NoFocus);
        hide();
    }

    void follow()
    {
        QWidget *parent = parentWidget();
        if (!m_control || !parent)
            return;
        const QRect around =
            m_control->geometry().adjusted(-ringWidth, -ringWidth, ringWidth, ringWidth);
        setGeometry(around & parent->rect());
        m_offset = around.topLeft() - geometry().topLeft();
        raise();
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_control)
            return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor colour = NamedColor::of(NamedColor::Name::accent, this);
        colour.setAlphaF(0.6f);
        painter.setPen(QPen(colour, ringWidth));
        painter.setBrush(Qt::NoBrush);
        // Just outside the control's edge, its corners rounded to match.
        const double half = ringWidth / 2.0;
        const QRectF edge =
            QRectF(QPointF(m_offset), QSizeF(m_control->size()))
                .adjusted(ringWidth - half, ringWidth - half, ringWidth + half, ringWidth + half);
        const double radius = m_radius + half;
        painter.drawRoundedRect(edge, radius, radius);
    }

private:
    QPointer<QWidget> m_control;
    double m_radius;
    QPoint m_offset;
};

bool pressKey(const QKeyEvent *key)
{
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    return key->key() == Qt::Key_Space || key->key() == Qt::Key_Return ||
           key->key() == Qt::Key_Enter;
}

// Keeps a control's ring and keys.
class Reach : public QObject
{
public:
    Reach(QWidget *control, double radius, std::function<void()> press)
        : QObject(control), m_control(control), m_radius(radius), m_press(std::move(press))
    {
        control->installEventFilter(this);
    }
    ~Reach() override { delete m_ring.data(); }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::Move:
        case QEvent::Resize:
        case QEvent::ParentChange:
            showRing();
            return false;
        case QEvent::KeyPress: {
            // A button presses with Space itself, and with Return by the application's rule.
            const auto *key = static_cast<QKeyEvent *>(event);
            if (qobject_cast<QAbstractButton *>(m_control) || !pressKey(key))
                return false;
            if (!key->isAutoRepeat() && m_press && m_control->isEnabled())
                m_press();
            return true;
        }
        case QEvent::KeyRelease:
            return !qobject_cast<QAbstractButton *>(m_control) &&
                   pressKey(static_cast<QKeyEvent *>(event));
        default:
            return false;
        }
    }

private:
    void showRing()
    {
        // Where the keyboard moved the focus, as the style marks its own controls.
        const bool shown = m_control->hasFocus() && m_control->isVisible() &&
                           m_control->parentWidget() &&
                           m_control->window()->testAttribute(Qt::WA_KeyboardFocusChange);
        if (!shown) {
            if (m_ring)
                m_ring->hide();
            return;
        }
        // Made once the control has its place: a ring of its own is never a window.
        if (!m_ring)
            m_ring = new FocusRing(m_control, m_radius);
        else if (m_ring->parentWidget() != m_control->parentWidget())
            m_ring->setParent(m_control->parentWidget());
        m_ring->follow();
        m_ring->show();
    }

    QWidget *m_control;
    double m_radius;
    std::function<void()> m_press;
    QPointer<FocusRing> m_ring;
};

// Follows the focus for a part shown on focus.
class Reveal : public QObject
{
public:
    Reveal(QWidget *part, QWidget *owner, std::function<void(bool)> focusWithin)
        : QObject(part), m_part(part), m_owner(owner), m_focusWithin(std::move(focusWithin))
    {
        connect(qApp, &QApplication::focusChanged, this,
                [this](QWidget *, QWidget *now) { set(holds(now)); });
    }

    void set(bool within)
    {
        if (within == m_within)
            return;
        m_within = within;
        m_focusWithin(within);
    }

private:
    bool holds(const QWidget *focus) const
    {
        return focus && (focus == m_owner || focus == m_part || m_part->isAncestorOf(focus));
    }

    QWidget *m_part;
    QWidget *m_owner;
    std::function<void(bool)> m_focusWithin;
    bool m_within = false;
};

Reveal *revealOf(const QWidget *widget)
{
    return static_cast<Reveal *>(widget->property(revealProperty).value<QObject *>());
}

// The buttons of a row of exclusive choices the button is one of (joined segments, radio
// buttons), itself included; empty for a button of no such row.
QList<QAbstractButton *> choicesOf(const QAbstractButton *button)
{
    if (!button->isCheckable())
        return {};
    if (const QButtonGroup *group = button->group())
        return group->exclusive() ? group->buttons() : QList<QAbstractButton *>{};
    QList<QAbstractButton *> row;
    if (button->autoExclusive() && button->parentWidget())
        for (QAbstractButton *sibling :
             button->parentWidget()->findChildren<QAbstractButton *>(Qt::FindDirectChildrenOnly))
            if (sibling->autoExclusive() && sibling->isCheckable() && !sibling->group())
                row.push_back(sibling);
    return row;
}

// A row of exclusive choices is one stop, at the chosen one (the first while none is), from
// either side. The toolkit moves its own stop to the one last focused, which Shift+Tab reaches
// from the row's other end.
bool isRowStop(const QAbstractButton *button, const QList<QAbstractButton *> &row)
{
    const QAbstractButton *stop = nullptr;
    for (const QAbstractButton *choice : row) {
        if (choice->isHidden() || !choice->isEnabled())
            continue;
        if (choice->isChecked())
            return choice == button;
        if (!stop)
            stop = choice;
    }
    return stop == button;
}

bool takesTab(const QWidget *w)
{
    if (!w->isEnabled() || w->focusProxy())
        return false;
    if (const auto *button = qobject_cast<const QAbstractButton *>(w))
        if (const QList<QAbstractButton *> row = choicesOf(button); row.size() > 1)
            return w->focusPolicy() != Qt::NoFocus && isRowStop(button, row);
    return (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus;
}

// Siblings in reading order: rows top to bottom, each row left to right. A widget belongs to the
// row of the one above it when it starts above that one's middle.
void sortForReading(std::vector<QWidget *> &widgets, Qt::LayoutDirection direction)
{
    std::stable_sort(widgets.begin(), widgets.end(), [](const QWidget *a, const QWidget *b) {
        return a->geometry().top() < b->geometry().top();
    });
    for (auto row = widgets.begin(); row != widgets.end();) {
        const QRect first = (*row)->geometry();
        const int middle = first.top() + first.height() / 2;
        auto end = std::find_if(row + 1, widgets.end(), [middle](const QWidget *w) {
            return w->geometry().top() >= middle;
        });
        std::stable_sort(row, end, [direction](const QWidget *a, const QWidget *b) {
            return direction == Qt::RightToLeft ? a->geometry().right() > b->geometry().right()
                                                : a->geometry().left() < b->geometry().left();
        });
        row = end;
    }
}

void collect(const QWidget *parent, std::vector<QWidget *> &stops)
{
    std::vector<QWidget *> children;
    for (QObject *object : parent->children()) {
        auto *child = qobject_cast<QWidget *>(object);
        if (child && !child->isWindow() && (!child->isHidden() || revealOf(child)))
            children.push_back(child);
    }
    sortForReading(children, parent->layoutDirection());
    for (QWidget *child : children) {
        const bool stop = takesTab(child);
        if (stop)
            stops.push_back(child);
        const std::size_t inside = stops.size();
        collect(child, stops);
        // A scroll area is a stop of its own only where nothing in it is one: the keys that
        // scroll reach it from the control in it that has the focus.
        if (stop && qobject_cast<QScrollArea *>(child) && stops.size() > inside)
            stops.erase(stops.begin() + static_cast<std::ptrdiff_t>(inside) - 1);
    }
}

// Scrolls every scroll area around the control, the innermost first, so that it shows.
void bringIntoSight(QWidget *control)
{
    for (QWidget *w = control->parentWidget(); w; w = w->parentWidget())
        if (auto *scroll = qobject_cast<QScrollArea *>(w))
            scroll->ensureWidgetVisible(control);
}

// Once what is pending has been laid out: a control just built or moved has no place yet.
void bringIntoSightSoon(QWidget *control)
{
    QTimer::singleShot(0, control, [control] { bringIntoSight(control); });
}

// Whether the widget is the content of a scroll area: its moves are scrolls.
bool isScrolledContent(const QWidget *widget)
{
    const QWidget *viewport = widget->parentWidget();
    const auto *scroll = viewport ? qobject_cast<QScrollArea *>(viewport->parentWidget()) : nullptr;
    return scroll && scroll->widget() == widget;
}

// Follows the control with the keyboard's focus and the widgets around it.
class FocusInSight : public QObject
{
public:
    FocusInSight() : QObject(qApp) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (auto *widget = qobject_cast<QWidget *>(watched); widget && widget->hasFocus())
                follow(widget, static_cast<QFocusEvent *>(event)->reason());
            return false;
        case QEvent::Move:
        case QEvent::Resize:
            if (auto *widget = qobject_cast<QWidget *>(watched);
                widget && m_focus && (widget == m_focus || widget->isAncestorOf(m_focus)))
                moved(widget, event->type());
            return false;
        default:
            return false;
        }
    }

private:
    void follow(QWidget *widget, Qt::FocusReason reason)
    {
        m_focus = widget;
        switch (reason) {
        case Qt::MouseFocusReason:
            m_keyboard = false;
            break;
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
        case Qt::ShortcutFocusReason:
        case Qt::OtherFocusReason:
            m_keyboard = true;
            bringIntoSightSoon(widget);
            break;
        default:
            // Back to a window, out of a popup: the control is where the person left it. A click
            // that activates the window must not find the content moved under it.
            break;
        }
        m_inSight = !widget->visibleRegion().isEmpty();
    }

    void moved(QWidget *widget, QEvent::Type type)
    {
        if (type == QEvent::Move && isScrolledContent(widget)) {
            // A scroll: the person may look elsewhere, and the control stays where it is.
            m_inSight = !m_focus->visibleRegion().isEmpty();
            return;
        }
        if (m_keyboard && m_inSight)
            bringIntoSightSoon(m_focus);
    }

    QPointer<QWidget> m_focus;
    bool m_keyboard = false;
    bool m_inSight = false;
};

// Return and Enter press a focused button as Space does. Application filters run last installed
// first: a sheet's or an alert's keeper, made later, answers Return with its default button
// before this sees it.
class ReturnPresses : public QObject
{
public:
    ReturnPresses() : QObject(qApp) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::KeyPress)
            return false;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) ||
            (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
            return false;
        auto *button = qobject_cast<QAbstractButton *>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !pressedBySpaceAlone(button))
            return false;
        if (!key->isAutoRepeat())
            button->click();
        return true;
    }

private:
    static bool pressedBySpaceAlone(const QAbstractButton *button)
    {
        // A check box or a radio button is a choice, not a press: Return stays its window's.
        if (qobject_cast<const QCheckBox *>(button) || qobject_cast<const QRadioButton *>(button))
            return false;
        // A dialog's push buttons answer Return themselves, as their dialog has them do.
        const auto *push = qobject_cast<const QPushButton *>(button);
        return !push || !(push->autoDefault() || push->isDefault());
    }
};

void keepFocusInSight()
{
    static const QPointer<FocusInSight> keeper = new FocusInSight;
    Q_UNUSED(keeper);
}

} // namespace

void reach(QWidget *control, double radius, std::function<void()> press)
{
    installKeyboardRules();
    control->setFocusPolicy(Qt::TabFocus);
    if (!qobject_cast<QAbstractButton *>(control)) {
        Accessible::setRole(control, QAccessible::Button);
        Accessible::setPress(control, press);
    }
    new Reach(control, radius, std::move(press));
}

void revealOnFocus(QWidget *part, QWidget *owner, std::function<void(bool)> focusWithin)
{
    auto *reveal = new Reveal(part, owner, std::move(focusWithin));
    part->setProperty(revealProperty, QVariant::fromValue<QObject *>(reveal));
}

void stopRevealing(QWidget *part)
{
    delete revealOf(part);
    part->setProperty(revealProperty, QVariant());
}

bool showsOnFocus(const QWidget *part)
{
    return revealOf(part) != nullptr;
}

std::vector<QWidget *> tabStops(QWidget *window)
{
    std::vector<QWidget *> stops;
    collect(window, stops);
    return stops;
}

bool moveFocus(QWidget *window, bool forward)
{
    const std::vector<QWidget *> stops = tabStops(window);
    if (stops.empty())
        return false;
    const auto count = static_cast<std::ptrdiff_t>(stops.size());
    // The stop that holds the focus: the focused control, or the one it is a part of.
    std::ptrdiff_t at = -1;
    for (QWidget *w = window->focusWidget(); w && w != window && at < 0; w = w->parentWidget())
        if (auto found = std::find(stops.begin(), stops.end(), w); found != stops.end())
            at = found - stops.begin();
    const std::ptrdiff_t next =
        at < 0 ? (forward ? 0 : count - 1) : (at + (forward ? 1 : count - 1)) % count;
    focus(stops[static_cast<std::size_t>(next)],
          forward ? Qt::TabFocusReason : Qt::BacktabFocusReason);
    return true;
}

void focus(QWidget *control, Qt::FocusReason reason)
{
    for (QWidget *w = control; w && !w->isWindow(); w = w->parentWidget())
        if (Reveal *reveal = revealOf(w); reveal && w->isHidden())
            reveal->set(true);
    control->setFocus(reason);
    // A control in a window without the keyboard takes the focus only once the window is active.
    bringIntoSightSoon(control);
}

bool focusFirst(QWidget *part)
{
    const std::vector<QWidget *> stops = tabStops(part);
    if (stops.empty())
        return false;
    focus(stops.front());
    return true;
}

void focusInPlace(QWidget *control, bool keepInSight)
{
    for (QWidget *w = control; w && !w->isWindow(); w = w->parentWidget())
        if (Reveal *reveal = revealOf(w); reveal && w->isHidden())
            reveal->set(true);
    control->setFocus(Qt::ActiveWindowFocusReason);
    if (keepInSight)
        bringIntoSightSoon(control);
}

void installKeyboardRules()
{
    static const bool installed = [] {
        keepFocusInSight();
        keepFocusInPlace();
        new ReturnPresses;
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace cindervale::KeyboardReach
