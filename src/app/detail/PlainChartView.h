#pragma once

#include "app/core/DetailTexts.h"
#include "app/core/PlainChartSpec.h"
#include "app/core/SeriesPipeline.h"
#include "app/detail/DetailChartView.h"

#include <functional>
#include <optional>

class QCategoryAxis;
class QDateTimeAxis;
class QFrame;

namespace cindervale
{

// The plain chart of the detail sheet: draws a chart spec with Qt Charts (bars as stepped areas,
// one series per colour; bands as areas between low and high; curves precomputed), writes the
// date under the pointer as the hover, and shows the selected bucket's rule and tooltip inside
// the plot.
class PlainChartView : public DetailChartView
{
    Q_OBJECT

public:
    explicit PlainChartView(QWidget *parent = nullptr);

    // Draws the buckets of the range; `selected` is the bucket under the pointer.
    void draw(const std::vector<SeriesPipeline::Bucket> &buckets, SeriesPipeline::Gran gran,
              std::optional<std::size_t> selected, std::string_view key, const QString &unit);

    const PlainChartSpec::Chart &spec() const { return m_spec; }

Q_SIGNALS:
    // The date under the pointer (seconds since 1970), none when it left the chart.
    void hoverChanged(std::optional<double> date);

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void redraw() override;
    void placeTooltip() override;
    void pointerLeft() override;

private:
    void fitDomain();

    PlainChartSpec::Chart m_spec;
    PlainChartSpec::Axis m_values;
    std::vector<DetailTexts::TipLine> m_tip;
    std::optional<double> m_ruleX;
    QDateTimeAxis *m_x;
    QCategoryAxis *m_y;
};

} // namespace cindervale
