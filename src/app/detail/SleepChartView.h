#pragma once

#include "app/core/SleepChartSpec.h"
#include "app/detail/DetailChartView.h"

#include <optional>
#include <string>

namespace cindervale
{

class SleepBarsItem;

// The sleep metric's clock chart: one column per night on a category axis, the nights' sleep
// segments as floating bars drawn by an item of its own over a reversed clock axis (Qt Charts
// has no floating bars), the night under the pointer written as the hover, and the hovered
// night's rule and tooltip inside the plot.
class SleepChartView : public DetailChartView
{
    Q_OBJECT

public:
    explicit SleepChartView(QWidget *parent = nullptr);

    // Draws the nights of the range; `hovered` is the night under the pointer.
    void draw(const std::vector<SeriesPipeline::Bucket> &buckets,
              const std::vector<SleepSegment> &segments, const std::optional<std::string> &hovered,
              const QString &unit);

    const SleepChartSpec::Chart &spec() const { return m_spec; }
    // Where a column's middle and a clock hour stand in the view.
    QPointF position(double column, double hours) const;

Q_SIGNALS:
    // The night under the pointer, none when it left the columns.
    void hoverChanged(std::optional<std::string> night);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void redraw() override;
    void placeTooltip() override;
    void pointerLeft() override;

private:
    SleepChartSpec::Chart m_spec;
    std::optional<SleepChartSpec::Tip> m_tip;
    SleepBarsItem *m_bars = nullptr;
};

} // namespace cindervale
