/*
 * Maps each named colour to a light and a dark value, choosing one by the lightness of the
 * palette's window colour. The accent has no fixed pair; it is taken from the palette's highlight.
 * Every lookup that takes a widget resolves against that widget's palette, or against the
 * application palette when the widget is null. The file also turns 0xRRGGBB integers into opaque
 * colours and builds complete light and dark palettes for use outside the system theme.
 */
#include "app/kit/Palette.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace cindervale::NamedColor
{

namespace
{

// The two values one name takes, in the light and in the dark appearance.
struct Pair
{
    QColor light;
    QColor dark;
};

// Accent has no entry here, and color() never asks for it.
Pair pair(Name name)
{
    switch (name) {
    case Name::label:
        return {QColor(0, 0, 0, 217), QColor(255, 255, 255, 217)};
    case Name::secondaryLabel:
        return {QColor(0, 0, 0, 128), QColor(255, 255, 255, 140)};
    case Name::tertiaryLabel:
        return {QColor(0, 0, 0, 66), QColor(255, 255, 255, 64)};
    case Name::quaternaryLabel:
        return {QColor(0, 0, 0, 46), QColor(255, 255, 255, 41)};
    case Name::separator:
        return {QColor(0, 0, 0, 26), QColor(255, 255, 255, 26)};
    case Name::controlBackground:
        return {QColor(255, 255, 255), QColor(30, 30, 30)};
    case Name::material:
        return {QColor(246, 246, 246), QColor(44, 44, 46)};
    case Name::systemRed:
        return {QColor(255, 59, 48), QColor(255, 69, 58)};
    case Name::systemOrange:
        return {QColor(255, 149, 0), QColor(255, 159, 10)};
    case Name::systemGreen:
        return {QColor(40, 205, 65), QColor(50, 215, 75)};
    case Name::systemBlue:
        return {QColor(0, 122, 255), QColor(10, 132, 255)};
    case Name::burntOrange:
        // The same value in both appearances.
        return {QColor::fromRgbF(0.85f, 0.42f, 0.20f), QColor::fromRgbF(0.85f, 0.42f, 0.20f)};
    case Name::accent:
        break;
    }
    // Reached for accent and yields two default, invalid colours.
    return {};
}

} // namespace

bool isDark(const QPalette &palette)
{
    // Lightness runs from 0 to 255. The dark palette's window (40, 40, 42) has a lightness of
    // about 41 and counts as dark; the light one at 236 does not.
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor color(Name name, const QPalette &palette)
{
    if (name == Name::accent)
        return palette.color(QPalette::Highlight);
    const Pair values = pair(name);
    // The pair's alpha is kept, so label text is translucent black or white rather than an opaque
    // grey.
    return isDark(palette) ? values.dark : values.light;
}

QColor of(Name name, const QWidget *widget)
{
    return color(name, widget ? widget->palette() : QApplication::palette());
}

QColor rgb(std::uint32_t value)
{
    // Only the low 24 bits are kept, and alpha is forced to full: 0x12345678 becomes the opaque
    // colour with red 0x34, green 0x56 and blue 0x78.
    return QColor::fromRgb(static_cast<QRgb>(0xFF000000u | (value & 0xFFFFFFu)));
}

QColor resolve(const LightDark &pair, const QWidget *widget)
{
    const QPalette &p = widget ? widget->palette() : QApplication::palette();
    // Passes whether the palette is dark to the pair's own resolve, and reads the result as
    // 0xRRGGBB.
    return rgb(pair.resolve(isDark(p)));
}

QColor accentOr(std::optional<std::uint32_t> value, const QWidget *widget)
{
    return value ? rgb(*value) : of(Name::secondaryLabel, widget);
}

QColor primary(const QWidget *widget, qreal opacity)
{
    const QPalette &p = widget ? widget->palette() : QApplication::palette();
    QColor c = p.color(QPalette::WindowText);
    // The new alpha replaces the text colour's own: an opacity of 0.5 gives alpha 0.5 whatever the
    // palette had.
    c.setAlphaF(static_cast<float>(opacity));
    return c;
}

QPalette palette(bool dark)
{
    if (!dark) {
        // Built from a button colour, from which Qt derives the other roles; only these few are
        // overridden.
        QPalette light(QColor(236, 236, 236));
        light.setColor(QPalette::Base, Qt::white);
        light.setColor(QPalette::Highlight, QColor(0, 122, 255));
        light.setColor(QPalette::HighlightedText, Qt::white);
        return light;
    }
    // The dark palette sets each role it needs explicitly on top of a default palette.
    QPalette p;
    const QColor window(40, 40, 42);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, QColor(235, 235, 235));
    p.setColor(QPalette::Base, QColor(30, 30, 30));
    p.setColor(QPalette::AlternateBase, QColor(46, 46, 48));
    p.setColor(QPalette::Text, QColor(235, 235, 235));
    p.setColor(QPalette::Button, QColor(58, 58, 60));
    p.setColor(QPalette::ButtonText, QColor(235, 235, 235));
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Light, QColor(70, 70, 72));
    p.setColor(QPalette::Midlight, QColor(60, 60, 62));
    p.setColor(QPalette::Mid, QColor(45, 45, 47));
    p.setColor(QPalette::Dark, QColor(20, 20, 20));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(10, 132, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, QColor(58, 58, 60));
    p.setColor(QPalette::ToolTipText, QColor(235, 235, 235));
    p.setColor(QPalette::PlaceholderText, QColor(255, 255, 255, 110));
    p.setColor(QPalette::Link, QColor(10, 132, 255));
    // Only the Disabled group of the text roles changes, to translucent white.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, QColor(255, 255, 255, 90));
    return p;
}

} // namespace cindervale::NamedColor
