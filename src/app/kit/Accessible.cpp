/*
 * Keeps what the app says of a widget to a screen reader in a Traits object, a child of the widget
 * found through a dynamic property. Making the first Traits installs a factory that gives every
 * widget with traits an Interface. The Interface reads the traits at each call: a role in place of
 * the toolkit's, a press action, a shown popup as an extra last child, and an owner as the parent.
 * The name and description setters write only values that differ from the current ones.
 */
#include "app/kit/Accessible.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <optional>

namespace cindervale::Accessible
{

namespace
{

// The dynamic property that holds a widget's Traits pointer.
constexpr char traitsProperty[] = "cv.accessible";

// What the app says of a widget to a screen reader, kept with the widget.
class Traits : public QObject
{
public:
    // A child of its widget, so it is deleted with it.
    explicit Traits(QWidget *widget) : QObject(widget) {}

    std::optional<QAccessible::Role> role;
    std::function<void()> press;
    // QPointer turns a deleted popup or owner into null instead of a dangling pointer.
    QPointer<QWidget> popup; // of its owner
    QPointer<QWidget> owner; // of a popup
};

Traits *traitsOf(const QObject *object)
{
    // A widget without the property yields an empty variant and so a null pointer; only Traits
    // objects are ever stored under it.
    return static_cast<Traits *>(object->property(traitsProperty).value<QObject *>());
}

class Interface : public QAccessibleWidget
{
public:
    explicit Interface(QWidget *widget) : QAccessibleWidget(widget) {}

    QAccessible::Role role() const override
    {
        const Traits *t = traits();
        return t && t->role ? *t->role : QAccessibleWidget::role();
    }
    // The popup counts as one extra child only while it is visible.
    int childCount() const override { return QAccessibleWidget::childCount() + (popup() ? 1 : 0); }
    QAccessibleInterface *child(int index) const override
    {
        // The popup takes the index just after the widget's own children: with 3 of them, index 3.
        if (QWidget *shown = popup(); shown && index == QAccessibleWidget::childCount())
            return QAccessible::queryAccessibleInterface(shown);
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        if (QWidget *shown = popup(); shown && child && child->object() == shown)
            return QAccessibleWidget::childCount();
        return QAccessibleWidget::indexOfChild(child);
    }
    QAccessibleInterface *parent() const override
    {
        // A popup answers with its owner as parent instead of its own window.
        if (const Traits *t = traits(); t && t->owner)
            return QAccessible::queryAccessibleInterface(t->owner);
        return QAccessibleWidget::parent();
    }
    QStringList actionNames() const override
    {
        QStringList names = QAccessibleWidget::actionNames();
        // Offered only while the widget is enabled, and put first among the actions.
        if (const Traits *t = traits(); t && t->press && widget()->isEnabled())
            names.prepend(pressAction());
        return names;
    }
    void doAction(const QString &name) override
    {
        // The press action stops here even on a disabled widget, where it does nothing, instead of
        // reaching the base class.
        if (const Traits *t = traits(); t && t->press && name == pressAction()) {
            if (widget()->isEnabled())
                t->press();
            return;
        }
        QAccessibleWidget::doAction(name);
    }

private:
    const Traits *traits() const { return traitsOf(widget()); }
    QWidget *popup() const
    {
        const Traits *t = traits();
        return t && t->popup && t->popup->isVisible() ? t->popup.data() : nullptr;
    }
};

QAccessibleInterface *factory(const QString &, QObject *object)
{
    auto *widget = qobject_cast<QWidget *>(object);
    // Widgets without traits get null, leaving them to the toolkit's own interfaces.
    return widget && traitsOf(widget) ? new Interface(widget) : nullptr;
}

Traits &traits(QWidget *widget)
{
    if (Traits *t = traitsOf(widget))
        return *t;
    // A function-local static, so the factory is installed once, when the first traits are made.
    static const bool installed = [] {
        QAccessible::installFactory(factory);
        return true;
    }();
    Q_UNUSED(installed);
    auto *t = new Traits(widget);
    widget->setProperty(traitsProperty, QVariant::fromValue<QObject *>(t));
    // An interface asked for before has the toolkit's idea of the widget: the next is ours.
    if (QAccessibleInterface *made = QAccessible::queryAccessibleInterface(widget);
        made && !dynamic_cast<Interface *>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
    return *t;
}

} // namespace

void setName(QWidget *widget, const QString &name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

void setDescription(QWidget *widget, const QString &description)
{
    if (widget->accessibleDescription() != description)
        widget->setAccessibleDescription(description);
}

void setRole(QWidget *widget, QAccessible::Role role)
{
    traits(widget).role = role;
}

void setPress(QWidget *widget, std::function<void()> press)
{
    traits(widget).press = std::move(press);
}

void setChart(QAbstractScrollArea *view)
{
    setRole(view, QAccessible::Chart);
    // The drawing area hands its policy on to the view, whose focus it takes: the view's comes
    // after it.
    view->viewport()->setFocusPolicy(Qt::NoFocus);
    view->setFocusPolicy(Qt::StrongFocus);
}

void labelPicker(QComboBox *picker, QLabel *label)
{
    label->setBuddy(picker);
    // The list's name is the label's text at this call; a later change of the label does not reach
    // it.
    picker->view()->setAccessibleName(label->text());
}

void setPopup(QWidget *owner, QWidget *popup)
{
    // Both sides get traits, so the popup also gets an Interface and its parent agrees with the
    // owner's children.
    traits(owner).popup = popup;
    traits(popup).owner = owner;
}

} // namespace cindervale::Accessible
