#pragma once

#include "app/shell/Palette.h"

#include <QFont>
#include <QLabel>
#include <QUrl>
#include <functional>
#include <optional>

namespace cindervale
{

// Type sizes relative to the UI font, and labels in the named colours.
namespace TextStyle
{

inline constexpr double title = 2.0;
inline constexpr double headline = 1.1;
inline constexpr double callout = 0.95;
inline constexpr double caption = 0.85;

QFont font(const QFont &base, double scale, QFont::Weight weight = QFont::Normal);
QFont monospaced(const QFont &base, double scale);
// The label's text in the named colour; kept in step with palette changes by the caller.
void setColor(QWidget *widget, NamedColor::Name color);
QLabel *label(const QString &text, QWidget *parent, double scale = 1,
              std::optional<NamedColor::Name> color = std::nullopt,
              QFont::Weight weight = QFont::Normal);

} // namespace TextStyle

// Opens a web page in the user's browser; only https pages of the product's own host are
// opened, anything else is dropped. Tests put a recorder in place of the browser.
void openProductPage(const QUrl &url);
void setPageOpener(std::function<void(const QUrl &)> opener);

} // namespace cindervale
