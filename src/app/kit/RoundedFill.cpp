/*
 * Paints antialiased rounded rectangles and capsules. The RoundedFill widget calls its colour
 * function with itself at every paint, so the fill follows the palette in use at that moment.
 */
#include "app/kit/RoundedFill.h"

#include <QPainter>
#include <QPainterPath>

namespace cindervale
{

void paintRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                  const QPen &edge)
{
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(rect, radius, radius);
    painter.fillPath(shape, fill);
    // The outline is stroked after the fill so it lies on top, and is skipped for NoPen.
    if (edge.style() != Qt::NoPen)
        painter.strokePath(shape, edge);
}

void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill)
{
    // Example: a height of 20 gives a radius of 10, so the ends are half-circles.
    paintRounded(painter, rect, rect.height() / 2, fill);
}

RoundedFill::RoundedFill(qreal radius, Color fill, QWidget *parent)
    : QWidget(parent), m_radius(radius), m_fill(std::move(fill))
{}

void RoundedFill::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    paintRounded(painter, QRectF(rect()), m_radius, m_fill(this));
}

} // namespace cindervale
