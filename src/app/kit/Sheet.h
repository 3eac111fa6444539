#pragma once

#include <QPointer>
#include <QWidget>

class QAbstractButton;
class QScrollArea;

namespace cindervale
{

class KeyboardKeeper;

// A sheet: a top-level window of a fixed size, placed top-centred over its window, under a main
// window's toolbar (it may reach past the window's edges), and following it. It grows taller only
// when its content could not fit otherwise. It stays inside the available area of its window's
// screen: moved in where it would stick out, and cut to the area where it is larger, its content
// then scrolling. While it is up the window behind takes no input and the sheet keeps the
// keyboard: a click on that window, which the window system answers by activating it, gives the
// keyboard back to the sheet. With `closeOnOutsideClick`, a left click on that window closes the
// sheet and is swallowed whole, its release included (or its press passed on, when asked). The
// sheet deletes itself when it closes. A screen reader meets it as a dialog named by its window
// title, which its owner sets to what the sheet's heading says; the keyboard starts at its first
// control and Tab goes round its controls in reading order; Escape closes it, and the keyboard
// goes back to the control that had it when the sheet opened.
class Sheet : public QWidget
{
    Q_OBJECT

public:
    Sheet(QWidget *window, QSize size, bool closeOnOutsideClick);
    ~Sheet() override;

    // The sheet's place over its window, in global coordinates, inside the screen's room.
    QRect placement() const;
    // Puts the sheet at its placement, at that size.
    void place();
    // The content area: the caller puts its layout here.
    QWidget *content() const { return m_content; }

    void present();
    // Return and Enter click the button wherever the focus is in the sheet (a table, a chart, a
    // picker), and in the window behind it, while the button is enabled and shown. A push button
    // is drawn as the default one unless told otherwise.
    void setDefaultButton(QAbstractButton *button, bool drawnAsDefault = true);
    QAbstractButton *defaultButton() const;
    // Escape clicks the button likewise.
    void setEscapeButton(QAbstractButton *button);
    // The left press that closes the sheet from outside goes on to the window as well.
    void passOutsideClickOn() { m_passOutsideClickOn = true; }
    // The sheet keeps its width and takes the height its content needs at that width (at least
    // `minimum`), now and whenever the content's layout changes.
    void followContentHeight(int minimum);

Q_SIGNALS:
    void dismissedByOutsideClick();
    void closed();

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    void paintEvent(QPaintEvent *event) override;

private:
    bool belongsToWindow(QObject *object) const;
    void fitContentHeight();
    void fitContentHeightSoon();
    void layOutContent();
    void focusFirstControl();
    void followFirstControl();

    QPointer<QWidget> m_window;
    QScrollArea *m_scroll;
    QWidget *m_content;
    QSize m_wanted; // the size the sheet takes where the screen has room for it
    bool m_closeOnOutsideClick;
    bool m_passOutsideClickOn = false;
    KeyboardKeeper *m_keeper;
    int m_height;          // the height given, or the least one while following the content
    bool m_follow = false; // the height follows what the content needs
    bool m_fitPending = false;
    // The control the sheet gave the focus to, while the focus is still there.
    QPointer<QWidget> m_start;
};

} // namespace cindervale
