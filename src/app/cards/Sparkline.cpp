/*
 * Paints a card's sparkline from slots that setCard computes once, and from a shape rebuilt from
 * the current width and height on every paint, so a resize needs no new data. Layers are drawn in
 * a fixed order: bars, range strokes, the line, then dots. Dots therefore sit on top of everything
 * else. setDimmed lowers the opacity of the whole drawing at once.
 */
#include "app/cards/Sparkline.h"

#include "app/kit/Palette.h"

#include <QPainter>
#include <QPainterPath>

namespace cindervale
{

Sparkline::Sparkline(QWidget *parent) : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents); // clicks belong to the card
}

void Sparkline::setCard(const MetricCard &card, MetricInfo::Chart chart, std::string_view today,
                        std::optional<std::uint32_t> color)
{
    m_slots = SparklineGeometry::slots(card.spark, today);
    m_chart = chart;
    m_color = color;
    update();
}

void Sparkline::setDimmed(bool dimmed)
{
    // An unchanged value returns early, so repeated calls with the same flag schedule no repaint.
    if (m_dimmed == dimmed)
        return;
    m_dimmed = dimmed;
    update();
}

std::optional<SparklineShape> Sparkline::shape() const
{
    return SparklineGeometry::shape(m_slots, m_chart, width(), height());
}

void Sparkline::paintEvent(QPaintEvent *)
{
    auto shape = this->shape();
    // No shape means nothing is painted, so whatever lies behind the widget stays visible.
    if (!shape)
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (m_dimmed)
        painter.setOpacity(0.75);
    const QColor accent = NamedColor::accentOr(m_color, this);
    const QColor grey = NamedColor::primary(this, 0.18);
    using Fill = SparklineShape::Bar::Fill;

    for (const SparklineShape::Bar &bar : shape->bars) {
        QPainterPath path;
        path.addRoundedRect(bar.rect, bar.radius, bar.radius);
        switch (bar.fill) {
        case Fill::stub:
        // Stub and grey bars get the same grey fill.
        case Fill::grey:
            painter.fillPath(path, grey);
            break;
        case Fill::solid:
            painter.fillPath(path, accent);
            break;
        case Fill::outlined: {
            // Outlined bars get the accent at 30% alpha inside and a full-strength, 1.5-wide
            // accent stroke around them.
            QColor faint = accent;
            faint.setAlphaF(0.3f);
            painter.fillPath(path, faint);
            painter.strokePath(path, QPen(accent, 1.5));
            break;
        }
        }
    }

    QPen range(grey, 5, Qt::SolidLine, Qt::RoundCap, Qt::MiterJoin);
    range.setMiterLimit(10);
    painter.setPen(range);
    for (const QLineF &line : shape->ranges)
        painter.drawLine(line);

    if (!shape->path.empty()) {
        painter.setPen(QPen(grey, 1.5));
        painter.setBrush(Qt::NoBrush);
        painter.drawPolyline(shape->path.data(), static_cast<int>(shape->path.size()));
    }

    const bool band = shape->kind == SparklineShape::Kind::band;
    const QColor hollow = NamedColor::of(NamedColor::Name::controlBackground, this);
    for (const SparklineShape::Dot &dot : shape->dots) {
        // Band dots are filled with no outline, the newest in the accent colour. Other kinds get
        // hollow dots, filled with the control background colour and outlined, with a thicker 2.0
        // accent ring on the newest.
        if (band) {
            painter.setPen(Qt::NoPen);
            painter.setBrush(dot.newest ? accent : NamedColor::primary(this, 0.4));
        } else {
            painter.setBrush(hollow);
            painter.setPen(dot.newest ? QPen(accent, 2.0)
                                      : QPen(NamedColor::primary(this, 0.3), 1.4));
        }
        painter.drawEllipse(dot.center, dot.radius, dot.radius);
    }
}

} // namespace cindervale
