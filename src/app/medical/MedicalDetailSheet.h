#pragma once

#include "app/core/MedicalData.h"
#include "app/kit/Sheet.h"

#include <QtCharts/QChartView>
#include <optional>

class QGraphicsLineItem;

namespace cindervale
{

// The chart of an indicator's results: the reference band, the results as a line with dots in
// their flag's colour, and, while the pointer is over it, a rule at the nearest result with its
// tooltip.
class MedicalChart : public QChartView
{
    Q_OBJECT

public:
    explicit MedicalChart(MedicalIndicator indicator, QWidget *parent = nullptr);

    // The selected position on the time axis (seconds since 1970), as the pointer sets it.
    void setHover(std::optional<double> hover);
    std::optional<double> hover() const { return m_hover; }
    // The result the rule stands at; none without a selection.
    const MedicalPoint *selected() const;
    QWidget *tooltip() const { return m_tooltip; }

protected:
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeSelection();

    MedicalIndicator m_indicator;
    std::vector<Medical::ChartPoint> m_points;
    std::optional<double> m_hover;
    QGraphicsLineItem *m_rule;
    QWidget *m_tooltip = nullptr;
};

// One indicator's history in a 720 × 640 sheet: header, statistics with the chart and the
// reference range (or the list of text results), and the latest note.
class MedicalDetailSheet : public Sheet
{
    Q_OBJECT

public:
    MedicalDetailSheet(const MedicalIndicator &indicator, QWidget *window);

    MedicalChart *chart() const { return m_chart; }

private:
    MedicalIndicator m_indicator;
    MedicalChart *m_chart = nullptr;
};

// The tooltip of one result of an indicator with that unit.
QWidget *medicalTooltip(const MedicalPoint &point, const std::string &unit, QWidget *parent);

} // namespace cindervale
