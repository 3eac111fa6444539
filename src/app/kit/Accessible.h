#pragma once

#include <QAccessible>
#include <functional>

class QAbstractScrollArea;
class QComboBox;
class QLabel;
class QString;
class QWidget;

namespace cindervale::Accessible
{

// How a screen reader meets a widget the app builds itself: a sheet as a dialog and a side window
// as a window (both named by their titles), a painted card or row as a button, a painted count as
// text. Set it before the widget is shown.
void setRole(QWidget *widget, QAccessible::Role role);

// What the screen reader's press action does on a widget that is no button of the toolkit's.
void setPress(QWidget *widget, std::function<void()> press);

// A chart view is one stop of Tab, read as a chart by its accessible name (which its owner
// gives it); its drawing area, which the toolkit lets take the focus for the view, is no stop of
// its own.
void setChart(QAbstractScrollArea *view);

// A widget's name and description as a screen reader reads them. Each is set only when it
// changes: set again, even unchanged, it reaches the screen reader as news, which a refresh in
// place must not make of the control with the focus.
void setName(QWidget *widget, const QString &name);
void setDescription(QWidget *widget, const QString &description);

// A picker with its label beside it: a screen reader finds the label as the picker's, and the
// picker's open list is named by the label's text.
void labelPicker(QComboBox *picker, QLabel *label);

// A popup of a widget (a popover under its button): while it is up, the screen reader finds it as
// the widget's last child, and the widget as its parent, instead of a window of its own that the
// application's list leaves out.
void setPopup(QWidget *owner, QWidget *popup);

} // namespace cindervale::Accessible
