#pragma once

#include <QChartView>

class QFrame;
class QGraphicsLineItem;

namespace cindervale
{

class ChartTooltip;

// What the detail sheet's charts share: a chart view on the sheet's own background that follows
// the pointer, with the selection's rule and tooltip; a chart draws itself again on a change of
// appearance and places its tooltip again when its size or the tooltip's content changes.
class DetailChartView : public QChartView
{
public:
    QFrame *tooltip() const;

protected:
    DetailChartView(const QString &name, QWidget *parent);
    ~DetailChartView() override;

    virtual void redraw() = 0;
    virtual void placeTooltip() = 0;
    // The pointer left the chart.
    virtual void pointerLeft() = 0;

    void leaveEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

    ChartTooltip *m_tooltip;
    QGraphicsLineItem *m_rule;
};

} // namespace cindervale
