#pragma once

#include "app/kit/Palette.h"

#include <QFont>
#include <QLabel>
#include <QString>
#include <string>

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

constexpr double ratio(Font style)
{
    switch (style) {
    case Font::title2:
        return 17.0 / 13;
    case Font::title3:
        return 15.0 / 13;
    case Font::headline:
    case Font::body:
        return 1.0;
    case Font::callout:
        return 12.0 / 13;
    case Font::caption:
        return 10.0 / 13;
    case Font::caption2:
        break;
    }
    return 9.5 / 13;
}

// The side rooms (the access and sync logs, settings, about, the update banner) size their text
// as plain ratios of the window's font, a little larger than the text styles.
namespace Side
{
inline constexpr double title = 2.0;
inline constexpr double headline = 1.1;
inline constexpr double callout = 0.95;
inline constexpr double caption = 0.85;
} // namespace Side

// The member rooms (the pairing pane, the import and delete sheets, the sidebar's family) size
// their text as plain ratios too; their headline is the body size in bold.
namespace Member
{
inline constexpr double caption2 = 0.8;
inline constexpr double caption = 0.85;
inline constexpr double callout = 0.95;
inline constexpr double body = 1.0;
inline constexpr double title3 = 1.25;
inline constexpr double title2 = 1.45;
inline constexpr double title = 1.8;
} // namespace Member

// A size of text: one of the text styles, or a plain ratio of the widget's font size.
class Size
{
public:
    constexpr Size(Font style)
        : m_ratio(TextStyle::ratio(style)), m_headline(style == Font::headline)
    {}
    constexpr Size(double ratio) : m_ratio(ratio) {}

    constexpr double ratio() const { return m_ratio; }
    // A headline is semibold unless another weight is asked for.
    constexpr QFont::Weight weight(QFont::Weight asked) const
    {
        return m_headline && asked == QFont::Normal ? QFont::DemiBold : asked;
    }

private:
    double m_ratio;
    bool m_headline = false;
};

QFont font(const QFont &base, Size size, QFont::Weight weight = QFont::Normal);
// The system's fixed-width font at that size of the base font.
QFont monospaced(const QFont &base, Size size);

// The scale at which text `needed` wide fits `available`: 1 when it fits, never below `minimum`.
qreal fitScale(qreal needed, qreal available, qreal minimum = 0.6);
// The font at that scale of its size.
QFont scaled(QFont font, qreal factor);

// A label in a size and a named colour; a wrapping label's height follows the width it gets, as
// many lines as its text needs.
QLabel *label(const QString &text, Size size, QWidget *parent,
              NamedColor::Name color = NamedColor::Name::label, bool wrap = false,
              QFont::Weight weight = QFont::Normal);
// How a text that may hold a name of any length keeps to the width its label gets: wrapped, and
// within a word where the word alone is wider than the line, or cut with "…" on one line (the
// whole text then in the tooltip).
enum class Fit
{
    wrap,
    elide,
};
QLabel *label(const QString &text, Size size, QWidget *parent, NamedColor::Name color, Fit fit,
              QFont::Weight weight = QFont::Normal);
void setColor(QWidget *widget, const QColor &color);
// The named colour as the widget's parent shows it (the widget itself when it has none); kept in
// step with palette changes by the caller.
void setColor(QWidget *widget, NamedColor::Name color);
// A text's colour as label() gives it, for a label that changes it in place: the label colour is
// the palette's own text colour, inherited; another is set as setColor() sets it.
void setTextColor(QWidget *widget, NamedColor::Name color);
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
