#pragma once

#include <functional>
#include <vector>

class QWidget;

namespace cindervale::KeyboardReach
{

// A control the app paints itself (a card, a row, a painted button) answers the keyboard as it
// answers the mouse: Tab and Shift+Tab stop at it, a ring in the accent colour shows around it
// while the keyboard put the focus there, and Space, Return and Enter press it: `press`, or a
// button's click. A control that is no button is read as a button that can be pressed.
// `radius` is the one of the control's corners.
void reach(QWidget *control, double radius, std::function<void()> press = {});

// A part shown only while the pointer is over its owner (a card's pin, a member's actions) shows
// too while the keyboard's focus is on the owner or in the part, and Tab and Shift+Tab reach it
// while it is hidden: `focusWithin` hears when the focus comes or goes, and the owner shows the
// part accordingly.
void revealOnFocus(QWidget *part, QWidget *owner, std::function<void(bool)> focusWithin);

// The controls of a window that Tab reaches, in reading order: its parts top to bottom and, side
// by side, left to right; within a part, its controls the same way, a control before what lies
// inside it. Hidden parts count only where they show on focus.
std::vector<QWidget *> tabStops(QWidget *window);

// Moves the keyboard's focus in the window to the control after the focused one (or the one
// before it), round at the ends, and scrolls it into sight; false when the window has none.
bool moveFocus(QWidget *window, bool forward);

} // namespace cindervale::KeyboardReach
