/*
 * Gives labels the app's text styles. font scales a base font by each style's ratio to a 13-point
 * body and turns a normal-weight headline into DemiBold. label builds a plain-text QLabel in that
 * font and a named colour. setColor, faded and divider supply text colours, translucent colours
 * and a thin separator.
 */
#include "app/workouts/TextStyle.h"

#include <QPainter>

namespace cindervale::TextStyle
{

namespace
{

// One pixel high. It reads the separator colour at each paint, so it follows palette changes.
class Divider : public QWidget
{
public:
    Divider(QWidget *parent, qreal opacity) : QWidget(parent), m_opacity(opacity)
    {
        setFixedHeight(1);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(
            rect(), faded(NamedColor::of(NamedColor::Name::separator, this), m_opacity));
    }

private:
    qreal m_opacity;
};

// Ratios to a 13-point body. On a 13-point base title2 gives 17 points; on 10 points it gives
// about 13.08. caption2 falls through to the 9.5/13 return.
qreal scale(Font style)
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

} // namespace

QFont font(Font style, const QFont &base, QFont::Weight weight)
{
    QFont f = base;
    // A font sized in pixels reports pointSizeF as -1, so it is scaled from 10 points instead.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    f.setPointSizeF(size * scale(style));
    // Only a headline asked for at Normal becomes DemiBold; any explicit weight is kept.
    if (style == Font::headline && weight == QFont::Normal)
        weight = QFont::DemiBold;
    f.setWeight(weight);
    return f;
}

QLabel *label(const QString &text, Font style, QWidget *parent, NamedColor::Name color, bool wrap,
              QFont::Weight weight)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    // The parent's font is the base when there is a parent, so the style scales from the parent's
    // size.
    l->setFont(font(style, parent ? parent->font() : l->font(), weight));
    // The default label colour is left to the palette; only other named colours are set.
    if (color != NamedColor::Name::label)
        setColor(l, NamedColor::of(color, parent ? parent : l));
    // The label's own size policy stays: word wrap gives it height-for-width, so layouts give
    // it the height of its lines at the width it gets (a policy set here would drop that).
    if (wrap)
        l->setWordWrap(true);
    return l;
}

void setColor(QWidget *widget, const QColor &color)
{
    QPalette p = widget->palette();
    p.setColor(QPalette::WindowText, color);
    // Both roles are set, so the colour holds whether the widget draws with WindowText or Text.
    p.setColor(QPalette::Text, color);
    widget->setPalette(p);
}

void selectable(QLabel *label)
{
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QColor faded(QColor color, qreal opacity)
{
    // The alpha is multiplied, not replaced: a colour at 0.5 faded by 0.4 ends at 0.2.
    color.setAlphaF(color.alphaF() * opacity);
    return color;
}

QWidget *divider(QWidget *parent, qreal opacity)
{
    return new Divider(parent, opacity);
}

} // namespace cindervale::TextStyle
