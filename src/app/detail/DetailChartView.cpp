#include "app/detail/DetailChartView.h"

#include "app/kit/Accessible.h"
#include "app/kit/ChartTooltip.h"

#include <QChart>
#include <QGraphicsLineItem>
#include <QPainter>

namespace cindervale
{

DetailChartView::DetailChartView(const QString &name, QWidget *parent)
    : QChartView(new QChart, parent), m_tooltip(new ChartTooltip(this)),
      m_rule(new QGraphicsLineItem(chart()))
{
    setObjectName(name);
    Accessible::setChart(this);
    setRenderHint(QPainter::Antialiasing);
    setMouseTracking(true);
    chart()->legend()->hide();
    chart()->setBackgroundVisible(false);
    chart()->setMargins(QMargins(0, 4, 0, 0));
    setFrameShape(QFrame::NoFrame);
    setBackgroundBrush(Qt::NoBrush);
    viewport()->setAutoFillBackground(false);
    m_rule->setZValue(100);
    m_rule->hide();
    connect(chart(), &QChart::plotAreaChanged, this, [this] { placeTooltip(); });
    m_tooltip->installEventFilter(this);
}

DetailChartView::~DetailChartView()
{
    // The chart outlives this part of the view: nothing of it may call back into a chart that
    // is gone.
    disconnect(chart(), nullptr, this, nullptr);
}

QFrame *DetailChartView::tooltip() const
{
    return m_tooltip;
}

void DetailChartView::leaveEvent(QEvent *event)
{
    QChartView::leaveEvent(event);
    pointerLeft();
}

void DetailChartView::resizeEvent(QResizeEvent *event)
{
    QChartView::resizeEvent(event);
    placeTooltip();
}

bool DetailChartView::eventFilter(QObject *watched, QEvent *event)
{
    // A line of the tooltip that changed its size after the box was placed (a font, a wrap).
    if (watched == m_tooltip && event->type() == QEvent::LayoutRequest && m_tooltip->isVisible())
        placeTooltip();
    return QChartView::eventFilter(watched, event);
}

bool DetailChartView::event(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        redraw();
    return QChartView::event(event);
}

} // namespace cindervale
