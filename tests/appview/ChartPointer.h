#pragma once

#include "app/detail/PlainChartView.h"
#include "app/detail/SleepChartView.h"

#include <QApplication>
#include <QChart>
#include <QTest>

namespace cindervale::test
{

// The pointer moves onto a point of a chart's viewport through the window the chart is in, as a
// person moves it: the window finds the widget under it and sends the enter and move events.
inline void movePointer(QGraphicsView *chart, QPoint viewportPoint)
{
    QWidget *window = chart->window();
    QTest::mouseMove(window->windowHandle(), chart->viewport()->mapTo(window, viewportPoint));
    QApplication::processEvents();
}

// Over a date (seconds since 1970) of a plain chart, halfway down its plot.
inline void pointAtDate(PlainChartView *chart, double date)
{
    const QPointF scene(chart->chart()->mapToPosition(QPointF(date * 1000, 0)).x(),
                        chart->chart()->plotArea().center().y());
    movePointer(chart, chart->mapFromScene(scene));
}

// Over a night's column of the sleep clock, halfway down.
inline void pointAtNight(SleepChartView *chart, std::size_t column)
{
    const auto &spec = chart->spec();
    movePointer(chart,
                chart->mapFromScene(chart->position(double(column), (spec.lo + spec.hi) / 2)));
}

} // namespace cindervale::test
