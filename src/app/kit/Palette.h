#pragma once

#include "app/core/ChartPalette.h"

#include <QColor>
#include <cstdint>
#include <optional>

class QPalette;
class QWidget;

namespace cindervale
{

// The named colours the views use, each with a light and a dark value. Dark is inferred from the
// lightness of the palette's window colour; the accent is the palette's highlight.
namespace NamedColor
{

enum class Name
{
    label,
    secondaryLabel,
    tertiaryLabel,
    quaternaryLabel,
    separator,
    controlBackground,
    material,
    systemRed,
    systemOrange,
    systemGreen,
    systemBlue,
    burntOrange,
    accent,
};

bool isDark(const QPalette &palette);
QColor color(Name name, const QPalette &palette);
// The colour as the widget's palette gives it now.
QColor of(Name name, const QWidget *widget);

// An opaque colour written 0xRRGGBB.
QColor rgb(std::uint32_t value);
// A fixed chart colour in the widget's appearance now.
QColor resolve(const LightDark &pair, const QWidget *widget);
// A metric's accent colour (0xRRGGBB), or the secondary label colour without one.
QColor accentOr(std::optional<std::uint32_t> value, const QWidget *widget);
// The primary text colour (opaque) at an opacity.
QColor primary(const QWidget *widget, qreal opacity);

// A palette in the light or the dark appearance (Fusion's colours), for screenshots and tests.
QPalette palette(bool dark);

} // namespace NamedColor

} // namespace cindervale
