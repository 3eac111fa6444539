/*
 * A proxy of the platform style that draws each primitive as the base does and then, in a dark
 * palette, strokes an outline around check box and radio button indicators in the secondary label
 * colour; install wraps whatever style the application has.
 */
#include "app/kit/AppStyle.h"

#include "app/kit/Palette.h"

#include <QApplication>
#include <QPainter>
#include <QStyleOption>

namespace cindervale
{

AppStyle::AppStyle(const QString &base) : QProxyStyle(base) {}

void AppStyle::drawPrimitive(PrimitiveElement element, const QStyleOption *option,
                             QPainter *painter, const QWidget *widget) const
{
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    const bool box = element == PE_IndicatorCheckBox;
    // Any other element, or a light palette, keeps the base drawing alone.
    if ((!box && element != PE_IndicatorRadioButton) || !NamedColor::isDark(option->palette))
        return;
    QColor outline = NamedColor::color(NamedColor::Name::secondaryLabel, option->palette);
    // A disabled indicator gets its outline at half the alpha: 1.0 becomes 0.5.
    if (!(option->state & State_Enabled))
        outline.setAlphaF(outline.alphaF() * 0.5f);
    // Saved and restored so the pen, brush and hint set here do not leak into the caller's
    // painting.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing, true);
    painter->setPen(QPen(outline, 1));
    painter->setBrush(Qt::NoBrush);
    // On the indicator's own edge, half a pixel in, as the style draws it.
    const QRectF edge = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
    if (box)
        painter->drawRect(edge);
    else
        painter->drawEllipse(edge);
    painter->restore();
}

void AppStyle::install()
{
    // The base is made anew from the current style's name.
    QApplication::setStyle(new AppStyle(QApplication::style()->name()));
}

} // namespace cindervale
