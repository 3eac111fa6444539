#pragma once

#include <QColor>
#include <QPen>
#include <QRectF>
#include <QWidget>
#include <functional>

class QPainter;

namespace cindervale
{

// A rounded rectangle filled with the colour and, given an edge, outlined with it, antialiased.
void paintRounded(QPainter &painter, const QRectF &rect, qreal radius, const QColor &fill,
                  const QPen &edge = Qt::NoPen);
// The same as a capsule: the radius is half the height.
void paintCapsule(QPainter &painter, const QRectF &rect, const QColor &fill);

// A box that paints a rounded fill behind its children, in the colour `fill` gives at each paint,
// so that it follows the appearance.
class RoundedFill : public QWidget
{
public:
    using Color = std::function<QColor(const QWidget *)>;

    RoundedFill(qreal radius, Color fill, QWidget *parent);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    qreal m_radius;
    Color m_fill;
};

} // namespace cindervale
