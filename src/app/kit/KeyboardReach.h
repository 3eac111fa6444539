#pragma once

#include <QtCore/qnamespace.h>
#include <functional>
#include <vector>

class QWidget;

namespace cindervale::KeyboardReach
{

// A control the app paints itself (a card, a row, a painted button) answers the keyboard as it
// answers the mouse: Tab and Shift+Tab stop at it, a ring in the accent colour shows around it
// while the keyboard put the focus there, and Space, Return and Enter press it: `press`, or a
// button's click (as every button's, below). A control that is no button is read as a button that
// can be pressed. `radius` is the one of the control's corners.
void reach(QWidget *control, double radius, std::function<void()> press = {});

// A part shown only while the pointer is over its owner (a card's pin, a member's actions) shows
// too while the keyboard's focus is on the owner or in the part, and Tab and Shift+Tab reach it
// while it is hidden: `focusWithin` hears when the focus comes or goes, and the owner shows the
// part accordingly.
void revealOnFocus(QWidget *part, QWidget *owner, std::function<void(bool)> focusWithin);
// The owner calls this as it goes, while it is still whole: the focus that leaves with the part
// then calls nothing back.
void stopRevealing(QWidget *part);

// Whether the part shows while the keyboard's focus is on its owner or in it.
bool showsOnFocus(const QWidget *part);

// The controls of a window that Tab reaches, in reading order: its parts top to bottom and, side
// by side, left to right; within a part, its controls the same way, a control before what lies
// inside it. Hidden parts count only where they show on focus.
std::vector<QWidget *> tabStops(QWidget *window);

// Moves the keyboard's focus in the window to the control after the focused one (or the one
// before it), round at the ends, and scrolls it into sight; false when the window has none.
bool moveFocus(QWidget *window, bool forward);

// Gives the control the keyboard's focus as Tab gives it: a part shown only on focus shows, and
// the scroll areas around the control bring it into sight once it is laid out.
void focus(QWidget *control, Qt::FocusReason reason = Qt::OtherFocusReason);

// Gives the first control Tab reaches in `part` the focus, as focus() does; false when it has none.
bool focusFirst(QWidget *part);

// Gives the control the focus where it stands, as a window given the keyboard back does: the
// scroll areas around it stay where they are, unless `keepInSight` asks them to bring it into
// sight should it be out of it.
void focusInPlace(QWidget *control, bool keepInSight);

// The keyboard's rules for the whole application, from now on:
// - the control that the keyboard moved the focus to stays in sight in every scroll area around
//   it: when it takes the focus, and when it moves or grows while in sight (cards pinned above it,
//   its rows built anew); a focus the pointer gave is left where it is;
// - a part built anew under the focus keeps the focus at its place (keepFocusInPlace);
// - Return and Enter press a push button, a link or a header that has the focus, as Space does,
//   where its window binds them to nothing else (a sheet's or a dialog's default button), so that
//   no button waits for Space alone.
// Once for the application; later calls do nothing.
void installKeyboardRules();

} // namespace cindervale::KeyboardReach
