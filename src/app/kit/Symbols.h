#pragma once

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <string_view>

namespace cindervale::Symbols
{

// A bundled monochrome symbol, tinted with the colour, `size` logical pixels square at the
// device pixel ratio. An unknown name gives an empty pixmap.
QPixmap pixmap(std::string_view name, const QColor &color, int size, qreal devicePixelRatio = 1);
// The icon; on a selected row (the highlight behind it) it takes `selectedColor` when given.
QIcon icon(std::string_view name, const QColor &color, int size = 16,
           const QColor &selectedColor = QColor());
bool exists(std::string_view name);

} // namespace cindervale::Symbols
