#pragma once

#include "app/shell/Palette.h"

#include <QFont>
#include <QLabel>
#include <QString>
#include <string>

class QBoxLayout;

namespace cindervale::TextStyle
{

// The platform's text styles, scaled from the body size (13 points) of the widget's font.
enum class Font
{
    title2,
    title3,
    headline,
    body,
    callout,
    caption,
    caption2,
};

QFont font(Font style, const QFont &base, QFont::Weight weight = QFont::Normal);

// A label in a text style and a named colour; a wrapping label's height follows the width it
// gets, as many lines as its text needs.
QLabel *label(const QString &text, Font style, QWidget *parent,
              NamedColor::Name color = NamedColor::Name::label, bool wrap = false,
              QFont::Weight weight = QFont::Normal);
void setColor(QWidget *widget, const QColor &color);
// Text that can be selected with the mouse.
void selectable(QLabel *label);

inline QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}
// The colour at that fraction of its opacity.
QColor faded(QColor color, qreal opacity);

// A one-point line in the separator colour at an opacity.
QWidget *divider(QWidget *parent, qreal opacity = 1.0);

} // namespace cindervale::TextStyle
