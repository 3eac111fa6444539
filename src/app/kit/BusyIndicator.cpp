/*
 * Turns an arc around a ring: while shown with animations on, a 60 ms timer moves the start angle
 * on by 30 degrees and repaints, and paintEvent draws a faint full ring with a 100-degree arc from
 * that angle.
 */
#include "app/kit/BusyIndicator.h"

#include "app/kit/Palette.h"
#include "app/kit/SmallViews.h"

#include <QPainter>
#include <QTimer>

namespace cindervale
{

BusyIndicator::BusyIndicator(int size, QWidget *parent)
    : QWidget(parent), m_size(size), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("busy"));
    setFixedSize(size, size);
    m_timer->setInterval(60);
    connect(m_timer, &QTimer::timeout, this, [this] {
        // 30 degrees every 60 ms is a full turn in 12 ticks, 0.72 s; the modulo keeps the angle
        // within 0 to 330.
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent *)
{
    // With animations off the timer never starts and the arc stays at its first angle of 90.
    if (PulseDot::animationsEnabled())
        m_timer->start();
}

void BusyIndicator::hideEvent(QHideEvent *)
{
    m_timer->stop();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // At least 1.5, else an eighth of the size: 20 gives 2.5; the ring is inset by the pen so the
    // stroke stays inside the widget.
    const qreal pen = std::max(1.5, m_size / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(NamedColor::of(NamedColor::Name::quaternaryLabel, this), pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(NamedColor::of(NamedColor::Name::secondaryLabel, this), pen, Qt::SolidLine,
                        Qt::RoundCap));
    // Qt counts arc angles in sixteenths of a degree, counterclockwise; the negated angle turns
    // the arc clockwise as it grows.
    painter.drawArc(ring, -m_angle * 16, 100 * 16);
}

} // namespace cindervale
