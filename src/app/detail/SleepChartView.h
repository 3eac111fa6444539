#pragma once

#include "app/core/SleepChartSpec.h"

#include <QChartView>
#include <optional>
#include <string>

class QFrame;
class QGraphicsLineItem;

namespace cindervale
{

class ChartTooltip;
class SleepBarsItem;

// The sleep metric's clock chart: one column per night on a category axis, the nights' sleep
// segments as floating bars drawn by an item of its own over a reversed clock axis (Qt Charts
// has no floating bars), the night under the pointer written as the hover, and the hovered
// night's rule and tooltip inside the plot.
class SleepChartView : public QChartView
{
    Q_OBJECT

public:
    explicit SleepChartView(QWidget *parent = nullptr);

    // Draws the nights of the range; `hovered` is the night under the pointer.
    void draw(const std::vector<SeriesPipeline::Bucket> &buckets,
              const std::vector<SleepSegment> &segments, const std::optional<std::string> &hovered,
              const QString &unit);

    const SleepChartSpec::Chart &spec() const { return m_spec; }
    QFrame *tooltip() const;
    // Where a column's middle and a clock hour stand in the view.
    QPointF position(double column, double hours) const;

Q_SIGNALS:
    // The night under the pointer, none when it left the columns.
    void hoverChanged(std::optional<std::string> night);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;

private:
    void redraw();
    void placeTooltip();

    SleepChartSpec::Chart m_spec;
    std::optional<SleepChartSpec::Tip> m_tip;
    ChartTooltip *m_tooltip;
    QGraphicsLineItem *m_rule = nullptr;
    SleepBarsItem *m_bars = nullptr;
};

} // namespace cindervale
