#pragma once

#include <QByteArray>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>
#include <vector>

namespace cindervale
{

// Where a control with the keyboard's focus stands in its window, so that the focus finds its way
// back there after that part of the window was built anew: to the control itself while it lives;
// else to the one at the same place (the same kinds and names of widgets from the window down to
// it, each the same one among its like siblings); else to the control that stands for the same
// thing (its kind and name, read the same or under the same named parts: a link, a metric's pin,
// a workout's row), looked for in the nearest part of that place that is still there first and
// wider from there; else, in that nearest part, to the control nearest to where it stood.
class FocusPlace
{
public:
    FocusPlace() = default;
    explicit FocusPlace(QWidget *control);
    // The place of the control that has the focus in `part`'s window, when it lies in `part`.
    static FocusPlace within(const QWidget *part);

    bool isEmpty() const { return m_path.empty(); }
    QWidget *window() const { return m_window; }
    // The control it was taken from, while it lives.
    QWidget *control() const { return m_control; }
    // The control at the place now, if the window has one there or near it.
    QWidget *find() const;
    // Gives that control the focus, in sight; the window takes it when it next has the keyboard.
    void restore() const;

private:
    struct Step
    {
        QByteArray kind;
        QString name;
        int index;
        QRect at; // the control's rectangle in this step's widget
    };

    QWidget *sameControl(QWidget *part, const std::vector<QWidget *> &stops) const;

    QPointer<QWidget> m_window;
    QPointer<QWidget> m_control;
    std::vector<Step> m_path;
    QRect m_atWindow; // the control's rectangle in the window
    QString m_spoken; // what a screen reader read it as
};

// Gives the keyboard back to the control that had it when `holder` (a sheet, an alert, a side
// window) came up, however the holder goes (a button, Return, Escape, a click outside): the
// opener's window becomes the active one again if the holder had the keyboard, and the control, or
// the one now at its place, takes the focus in sight.
void returnFocusOnClose(QWidget *holder);

// From now on, a part of a window that is hidden, replaced or deleted while the keyboard's focus
// is in it (a reload, a sync, an event, a change of mode) never sends the focus on to the
// window's first control: once the window has been built anew and laid out, the focus is at its
// place (above), the scroll areas around it where they were, unless something gave the focus
// elsewhere meanwhile. Once for the application; later calls do nothing.
void keepFocusInPlace();

} // namespace cindervale
