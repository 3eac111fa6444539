#pragma once

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <functional>

class QMessageBox;
class QWidget;

namespace cindervale
{

// While a sheet or a modal dialog (the holder) is up over a window, the holder keeps the
// keyboard. A click on the window behind makes the window system activate that window, even
// when Qt blocks its input, and a blocked window drops the keys it gets: so the keyboard goes
// back to the holder as soon as the window behind is activated, and Return and Escape that still
// reach the window behind click the holder's default and escape buttons.
class KeyboardKeeper : public QObject
{
public:
    // `window` is the window behind; none means every other window of the app (a dialog modal
    // to the whole app). The keeper lives as long as the holder.
    KeyboardKeeper(QWidget *holder, QWidget *window);
    ~KeyboardKeeper() override;

    void setDefaultButton(QAbstractButton *button) { m_defaultButton = button; }
    QAbstractButton *defaultButton() const { return m_defaultButton; }
    void setEscapeButton(QAbstractButton *button) { m_escapeButton = button; }
    // What Escape does while no escape button is set.
    void setEscapeAction(std::function<void()> action) { m_escapeAction = std::move(action); }
    // Return and Escape pressed inside the holder too click the buttons, wherever the focus is
    // (a table, a chart, a picker). A dialog leaves its own keys to itself: Return there clicks
    // the button that has the focus.
    void setKeysInsideToo() { m_keysInsideToo = true; }
    // Stops keeping the keyboard, as the holder closes.
    void release();

    // Whether the object is a widget of the window behind.
    bool isBehind(QObject *object) const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool clicksKeyButton(QObject *watched, QEvent *event) const;
    void takeKeyboardBack();

    QWidget *m_holder;
    QPointer<QWidget> m_window;
    QPointer<QAbstractButton> m_defaultButton;
    QPointer<QAbstractButton> m_escapeButton;
    std::function<void()> m_escapeAction;
    bool m_wholeApp;
    bool m_keysInsideToo = false;
};

// A message box keeps the keyboard over the window it is modal to: its default and escape
// buttons, as set on the box (set both before this), answer Return and Escape after a click
// behind it; when it goes, the keyboard goes back to the control that had it.
void keepKeyboard(QMessageBox *box);
// A notice's one button, "common.done": Return and Escape both answer it, after a click behind
// the box too.
void addDoneButton(QMessageBox *box);

// A side window (Settings, About) closes with Escape and the desktop's Close keys (Ctrl+W), as a
// window manager would let it close; without one these are the keyboard's only way.
void closeWithKeys(QWidget *window);
// A side window opens with the keyboard on its first control in reading order, not on the one
// the toolkit made first.
void startAtFirstControl(QWidget *window);

} // namespace cindervale
