/*
 * Lets a holder (a sheet or a message box) keep the keyboard over the window behind it. Each
 * keeper filters every event of the application. When a window behind is activated, the keeper
 * hands the keyboard back to the holder once the activation is over. Return and Escape that reach
 * the window behind, or the holder when asked, click the default or escape button. The keeper is
 * the holder's child and stops filtering on release() or when destroyed.
 */
#include "app/kit/KeyboardKeeper.h"

#include "app/core/AppTexts.h"
#include "app/kit/FocusPlace.h"
#include "app/kit/KeyboardReach.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

namespace cindervale
{

KeyboardKeeper::KeyboardKeeper(QWidget *holder, QWidget *window)
    : QObject(holder), m_holder(holder), m_window(window), m_wholeApp(!window)
{
    // On the application, the filter also sees keys sent to a window whose input Qt blocks.
    qApp->installEventFilter(this);
}

KeyboardKeeper::~KeyboardKeeper()
{
    release();
}

void KeyboardKeeper::release()
{
    qApp->removeEventFilter(this);
}

bool KeyboardKeeper::isBehind(QObject *object) const
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget)
        return false;
    QWidget *top = widget->window();
    if (top == m_holder)
        return false;
    if (!m_wholeApp)
        return top == m_window;
    // Modal to the whole app: every window but the holder's own (its file dialog, say).
    for (QWidget *w = top; w; w = w->parentWidget())
        if (w == m_holder)
            return false;
    // A tooltip or popup becoming active is never counted as behind, so it does not pull the
    // keyboard back.
    return top->windowType() != Qt::ToolTip && top->windowType() != Qt::Popup;
}

bool KeyboardKeeper::clicksKeyButton(QObject *watched, QEvent *event) const
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget)
        return false;
    const bool inside = widget->window() == m_holder;
    if (!(inside && m_keysInsideToo) && !isBehind(widget))
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    // Only bare keys count; the keypad flag is masked off so keypad Enter counts like Return.
    if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return false;
    QAbstractButton *button = nullptr;
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        button = m_defaultButton;
    } else if (key->key() == Qt::Key_Escape) {
        button = m_escapeButton;
        // Escape with no escape button runs the action and is swallowed.
        if (!button && m_escapeAction) {
            m_escapeAction();
            return true;
        }
    } else {
        return false;
    }
    if (!button)
        return false;
    // A disabled or hidden button is not clicked, yet the key is still swallowed so it never
    // reaches the blocked window.
    if (button->isEnabled() && button->isVisible())
        button->click();
    return true;
}

void KeyboardKeeper::takeKeyboardBack()
{
    // After the activation has run its course. A modal dialog other than the holder (a sheet's
    // file dialog) keeps the keyboard meanwhile.
    QTimer::singleShot(0, this, [this] {
        QWidget *active = QApplication::activeWindow();
        QWidget *modal = QApplication::activeModalWidget();
        // Taken back only while the holder shows, the active window is behind it, and no other
        // modal widget is up.
        if (m_holder->isVisible() && active && isBehind(active) && (!modal || modal == m_holder))
            m_holder->activateWindow();
    });
}

bool KeyboardKeeper::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::WindowActivate:
        if (auto *widget = qobject_cast<QWidget *>(watched);
            widget && widget->isWindow() && isBehind(widget))
            takeKeyboardBack();
        return false;
    case QEvent::KeyPress:
        return clicksKeyButton(watched, event);
    default:
        return false;
    }
}

void keepKeyboard(QMessageBox *box)
{
    // A box shown with exec() is modal to the whole app.
    QWidget *parent = box->parentWidget();
    // A window-modal box with a parent guards only that parent's window; otherwise null makes the
    // keeper cover the whole app.
    QWidget *behind =
        box->windowModality() == Qt::WindowModal && parent ? parent->window() : nullptr;
    auto *keeper = new KeyboardKeeper(box, behind);
    keeper->setDefaultButton(box->defaultButton());
    keeper->setEscapeButton(box->escapeButton());
    // Filtering ends when the box finishes; the keeper object itself lives on as the box's child.
    QObject::connect(box, &QDialog::finished, keeper, &KeyboardKeeper::release);
    returnFocusOnClose(box);
}

void addDoneButton(QMessageBox *box)
{
    QPushButton *done = box->addButton(AppTexts::text("common.done"), QMessageBox::AcceptRole);
    done->setObjectName(QStringLiteral("common.done"));
    box->setDefaultButton(done);
    box->setEscapeButton(done);
    keepKeyboard(box);
}

void closeWithKeys(QWidget *window)
{
    // The platform's Close bindings plus Ctrl+W and Escape, each added only if missing.
    QList<QKeySequence> keys = QKeySequence::keyBindings(QKeySequence::Close);
    for (const QKeySequence &key :
         {QKeySequence(Qt::CTRL | Qt::Key_W), QKeySequence(Qt::Key_Escape)})
        if (!keys.contains(key))
            keys.push_back(key);
    auto *close = new QShortcut(window);
    close->setKeys(keys);
    QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
}

namespace
{

class FirstControl : public QObject
{
public:
    explicit FirstControl(QWidget *window) : QObject(window), m_window(window)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Laid out by now: the first control is the first in reading order.
        if (watched == m_window && event->type() == QEvent::Show && !event->spontaneous())
            KeyboardReach::focusFirst(m_window);
        return false;
    }

private:
    QWidget *m_window;
};

} // namespace

void startAtFirstControl(QWidget *window)
{
    // The window owns the filter as its parent, so no pointer is kept.
    new FirstControl(window);
}

} // namespace cindervale
