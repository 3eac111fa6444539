#pragma once

#include "app/core/DetailTexts.h"

#include <QFrame>
#include <optional>

class QChartView;
class QGraphicsLineItem;
class QVBoxLayout;

namespace cindervale
{

// The hover tooltip of the detail sheet's charts: a column of lines on the window's background in
// a rounded frame with the separator's edge, standing at the top of the plot over its rule.
class ChartTooltip : public QFrame
{
public:
    explicit ChartTooltip(QWidget *parent);

    // Drops every line.
    void clear();
    // A line in its style: the label, the value with its unit, details, counts and warnings.
    void addLine(const DetailTexts::TipLine &line);
    // A row of the caller's own under the lines so far, and room between rows.
    void addWidget(QWidget *row);
    void addSpacing(int points);

    // Draws `rule` over the plot's height at the scene x and puts the box, at the size its lines
    // need, at the plot's top, centred on it (or `beside` it, where it would hide what the rule
    // points at) and kept inside the plot and the view; hides both without an x.
    void place(QChartView *view, QGraphicsLineItem *rule, std::optional<qreal> sceneX,
               bool beside = false);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVBoxLayout *m_column = nullptr;
};

} // namespace cindervale
