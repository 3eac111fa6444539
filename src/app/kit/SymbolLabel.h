#pragma once

#include "app/kit/TextStyle.h"

#include <QColor>
#include <QLabel>
#include <string_view>

namespace cindervale
{

// A label showing a bundled symbol `size` points square in the colour, at the label's pixel ratio.
QLabel *symbolLabel(std::string_view symbol, const QColor &color, int size, QWidget *parent);
// The label shows that symbol now (another one, or the same in the colours of a new appearance).
void setSymbol(QLabel *label, std::string_view symbol, const QColor &color, int size);

// A symbol as tall as a line of the text, followed by the text (object name "text"), both in the
// colour and starting at the top.
QWidget *symbolText(std::string_view symbol, const QString &text, TextStyle::Size size,
                    const QColor &color, QWidget *parent, bool wrap = true);

} // namespace cindervale
