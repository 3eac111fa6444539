/*
 * Turns a chart spec built from the range's buckets into Qt Charts series on a date-time x axis
 * and a category y axis, both made once and kept for the view's whole life. `draw` rebuilds the
 * spec and the selected bucket's rule position and tooltip lines, then `redraw` deletes every
 * series and makes new ones from the spec's areas, bars, rules, lines and points, retunes the axes
 * and places the tooltip. `fitDomain` runs at the end of each redraw and again whenever the plot
 * area changes, because the domain depends on the plot's size in points. Spec times are seconds
 * and the axis takes milliseconds, so every x passes through `ms`, and mouse moves divide by 1000
 * to emit the hovered date.
 */
#include "app/detail/PlainChartView.h"

#include "app/core/MetricDetail.h"
#include "app/kit/CardFonts.h"
#include "app/kit/ChartTooltip.h"
#include "app/kit/Palette.h"

#include <QAreaSeries>
#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFrame>
#include <QGraphicsLineItem>
#include <QLineSeries>
#include <QMouseEvent>
#include <QPainter>
#include <QScatterSeries>
#include <cmath>
#include <map>
#include <tuple>

namespace cindervale
{

namespace
{

using namespace PlainChartSpec;

// The spec's x values are seconds since 1970 and the date-time axis works in milliseconds, so one
// day of 86400 s becomes 86,400,000.
qreal ms(double seconds)
{
    return seconds * 1000.0;
}

// The accent tone takes the given accent, gray a fixed gray, any other tone the secondary label
// colour; the paint's opacity then multiplies the colour's own alpha, so alpha 0.5 with opacity
// 0.4 ends at 0.2.
QColor paintColor(const Paint &paint, const QColor &accent, const QWidget *widget)
{
    QColor c = paint.tone == Tone::accent ? accent
               : paint.tone == Tone::gray
                   ? QColor(142, 142, 147)
                   : NamedColor::of(NamedColor::Name::secondaryLabel, widget);
    c.setAlphaF(static_cast<float>(c.alphaF() * paint.opacity));
    return c;
}

// The points a curve is drawn through: steps are made of corners, the rest as given.
QList<QPointF> curvePoints(const Line &line)
{
    QList<QPointF> out;
    // Monotone curves come back already smoothed as points; only their x is converted here.
    if (line.curve == Curve::monotone) {
        for (const auto &[x, y] : PlainChartSpec::monotone(line.points))
            out.append({ms(x), y});
        return out;
    }
    for (std::size_t i = 0; i < line.points.size(); ++i) {
        const auto [x, y] = line.points[i];
        // From the second point on, a step curve adds two corners at the jump's x, first at the
        // previous y and then at the new y, so the line runs flat and rises vertically. stepCentre
        // jumps halfway: points at x 0 and 10 get corners at 5. stepEnd jumps at the new point's
        // own x.
        if (i > 0 && (line.curve == Curve::stepCentre || line.curve == Curve::stepEnd)) {
            const auto [px, py] = line.points[i - 1];
            const double at = line.curve == Curve::stepCentre ? (px + x) / 2 : x;
            out.append({ms(at), py});
            out.append({ms(at), y});
        }
        out.append({ms(x), y});
    }
    return out;
}

} // namespace

PlainChartView::PlainChartView(QWidget *parent)
    : DetailChartView(QStringLiteral("detail.chart"), parent), m_x(new QDateTimeAxis),
      m_y(new QCategoryAxis)
{
    m_x->setTickCount(6);
    // Labels sit on their values, so each tick appended in redraw labels its own height rather
    // than a band between bounds.
    m_y->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    // The chart owns its axes from here on.
    chart()->addAxis(m_x, Qt::AlignBottom);
    chart()->addAxis(m_y, Qt::AlignRight);
    // The domain's padding is measured in points, so it must be refitted whenever the plot area is
    // resized.
    connect(chart(), &QChart::plotAreaChanged, this, &PlainChartView::fitDomain);
}

void PlainChartView::draw(const std::vector<SeriesPipeline::Bucket> &buckets,
                          SeriesPipeline::Gran gran, std::optional<std::size_t> selected,
                          std::string_view key, const QString &unit)
{
    // The tip and rule are cleared first so that no selection, or a selected index past the end,
    // leaves no stale rule or tooltip from the last draw.
    m_spec = PlainChartSpec::build(buckets, gran, selected, key);
    m_tip.clear();
    m_ruleX.reset();
    if (selected && *selected < buckets.size()) {
        const auto s = PlainChartSpec::span(buckets[*selected], gran);
        // The rule stands at the middle of the selected bucket's span: a span from 0 to 86400 s
        // puts it at 43200.
        m_ruleX = (s.first + s.second) / 2;
        m_tip = DetailTexts::tooltip(buckets[*selected], gran, key, unit);
    }
    redraw();
}

void PlainChartView::redraw()
{
    QChart *c = chart();
    // QChart deletes the removed series, and with an area series go its edge series, which are its
    // children.
    c->removeAllSeries();
    const QColor accent = NamedColor::of(NamedColor::Name::accent, this);
    std::vector<QAbstractSeries *> all;

    for (const Area &area : m_spec.areas) {
        // An area series does not own its edges: they live as its children.
        auto *series = new QAreaSeries;
        auto *upper = new QLineSeries(series);
        auto *lower = new QLineSeries(series);
        for (const Area::Edge &e : area.edges) {
            upper->append(ms(e.x), e.hi);
            lower->append(ms(e.x), e.lo);
        }
        series->setUpperSeries(upper);
        series->setLowerSeries(lower);
        series->setPen(Qt::NoPen);
        series->setBrush(paintColor(area.paint, accent, this));
        all.push_back(series);
    }
    // Bars of one colour share a stepped area between their base and their top.
    std::map<std::tuple<int, int, int>, std::pair<QLineSeries *, QLineSeries *>> bars;
    for (const Bar &bar : m_spec.bars) {
        const std::tuple<int, int, int> look{
            bar.category ? static_cast<int>(*bar.category) : -1, static_cast<int>(bar.paint.tone),
            static_cast<int>(std::lround(bar.paint.opacity * 100))};
        auto &[upper, lower] = bars[look];
        if (!upper) {
            auto *series = new QAreaSeries;
            upper = new QLineSeries(series);
            lower = new QLineSeries(series);
            series->setUpperSeries(upper);
            series->setLowerSeries(lower);
            series->setPen(Qt::NoPen);
            QColor color = bar.category
                               ? NamedColor::resolve(WorkoutCats::color(*bar.category), this)
                               : paintColor(bar.paint, accent, this);
            // For a workout category the category colour's alpha is replaced by the paint's
            // opacity, not multiplied as paintColor does.
            if (bar.category)
                color.setAlphaF(static_cast<float>(bar.paint.opacity));
            series->setBrush(color);
            all.push_back(series);
        }
        // A small gap keeps neighbouring bars apart.
        const double gap = (bar.x1 - bar.x0) * 0.12;
        for (double x : {bar.x0 + gap, bar.x1 - gap}) {
            upper->append(ms(x), bar.base);
            lower->append(ms(x), bar.base);
        }
        // Both base points were appended, and the two tops are now inserted before the last one,
        // giving base-left, top-left, top-right, base-right: a rectangle outline. The lower edge
        // gets the same x's at base height, so both edges keep equal counts and the area between
        // bars is zero.
        upper->insert(upper->count() - 1, QPointF(ms(bar.x0 + gap), bar.v));
        upper->insert(upper->count() - 1, QPointF(ms(bar.x1 - gap), bar.v));
        lower->insert(lower->count() - 1, QPointF(ms(bar.x0 + gap), bar.base));
        lower->insert(lower->count() - 1, QPointF(ms(bar.x1 - gap), bar.base));
    }
    for (const Rule &rule : m_spec.rules) {
        auto *series = new QLineSeries;
        // A rule is a two-point vertical line from lo to hi at its x.
        series->append(ms(rule.x), rule.lo);
        series->append(ms(rule.x), rule.hi);
        series->setPen(
            QPen(paintColor(rule.paint, accent, this), rule.width, Qt::SolidLine, Qt::FlatCap));
        all.push_back(series);
    }
    for (const Line &line : m_spec.lines) {
        auto *series = new QLineSeries;
        series->append(curvePoints(line));
        QPen pen(paintColor(line.paint, accent, this), line.width, Qt::SolidLine, Qt::FlatCap);
        if (line.dashed)
            pen.setDashPattern({4 / line.width, 3 / line.width});
        series->setPen(pen);
        all.push_back(series);
    }
    // Points of one look share a scatter series.
    std::map<std::tuple<int, int, int, bool>, QScatterSeries *> scatters;
    const QColor hollowFill = NamedColor::of(NamedColor::Name::controlBackground, this);
    for (const Point &p : m_spec.points) {
        const auto lookKey = std::tuple{static_cast<int>(p.paint.tone),
                                        static_cast<int>(std::lround(p.paint.opacity * 100)),
                                        static_cast<int>(std::lround(p.size)), p.hollow};
        auto &series = scatters[lookKey];
        if (!series) {
            series = new QScatterSeries;
            series->setMarkerShape(QScatterSeries::MarkerShapeCircle);
            const QColor color = paintColor(p.paint, accent, this);
            if (p.hollow) {
                // A hollow point is filled with the control background and drawn with a ring pen
                // in its colour, its marker ringPen smaller than a filled point's.
                series->setMarkerSize(pointDiameter(p) - ringPen);
                series->setBrush(hollowFill);
                series->setPen(QPen(color, ringPen));
            } else {
                series->setMarkerSize(pointDiameter(p));
                series->setBrush(color);
                series->setPen(Qt::NoPen);
            }
            all.push_back(series);
        }
        series->append(ms(p.x), p.y);
    }

    // The axes stay for the chart's life and change in place: an axis taken out of a chart leaves
    // its labels and grid on screen until the event loop deletes them, at the places of the
    // layout they were last given.
    m_x->setFormat(m_spec.x1 - m_spec.x0 > 200 * 86400.0 ? QStringLiteral("yyyy-MM")
                                                         : QStringLiteral("MM-dd"));
    m_values = PlainChartSpec::valueAxis(m_spec);
    // Every old category label is removed and one per tick is appended at its value with the
    // tick's formatted text.
    for (const QString &label : m_y->categoriesLabels())
        m_y->remove(label);
    for (double tick : m_values.ticks)
        m_y->append(MetricDetail::fmt(tick), tick);
    // The domain is fitted here, after m_values is set, because fitDomain reads it.
    fitDomain();
    const QColor secondary = NamedColor::of(NamedColor::Name::secondaryLabel, this);
    const CardFonts fonts = CardFonts::from(font());
    for (QAbstractAxis *axis :
         {static_cast<QAbstractAxis *>(m_x), static_cast<QAbstractAxis *>(m_y)}) {
        axis->setLabelsColor(secondary);
        axis->setLinePen(Qt::NoPen);
        axis->setLabelsFont(fonts.caption);
    }
    QColor xGrid = secondary;
    xGrid.setAlphaF(0.12f);
    m_x->setGridLineColor(xGrid);
    QColor yGrid = secondary;
    yGrid.setAlphaF(0.2f);
    m_y->setGridLineColor(yGrid);
    // The series are added only after the axes are set, and each is attached to both axes so it
    // shares their ranges.
    for (QAbstractSeries *series : all) {
        c->addSeries(series);
        series->attachAxis(m_x);
        series->attachAxis(m_y);
    }

    // The selection: a rule over the whole plot and the tooltip above it.
    QColor ruleColor = secondary;
    ruleColor.setAlphaF(0.5f);
    m_rule->setPen(QPen(ruleColor, 1, Qt::SolidLine, Qt::FlatCap));

    m_tooltip->setPalette(palette());
    m_tooltip->clear();
    for (const DetailTexts::TipLine &line : m_tip)
        m_tooltip->addLine(line);
    // The tooltip is placed last, after its lines are filled and the domain is fitted, since the
    // rule's x is mapped through the chart.
    placeTooltip();
}

void PlainChartView::fitDomain()
{
    // The room the marks need at the plot's edges is in points: it follows the plot's size.
    const QSizeF plot = chart()->plotArea().size();
    const PlainChartSpec::Domain d =
        PlainChartSpec::domain(m_spec, m_values, plot.width(), plot.height());
    // Seconds are turned into milliseconds and truncated to whole milliseconds for QDateTime.
    m_x->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms(d.x0))),
                  QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(ms(d.x1))));
    m_y->setRange(d.y0, d.y1);
}

void PlainChartView::placeTooltip()
{
    std::optional<qreal> x;
    // With no selection the tooltip is placed with no x.
    if (m_ruleX)
        x = chart()->mapToPosition(QPointF(ms(*m_ruleX), 0)).x();
    m_tooltip->place(this, m_rule, x);
}

void PlainChartView::mouseMoveEvent(QMouseEvent *event)
{
    QChartView::mouseMoveEvent(event);
    // The pointer is mapped into the scene; outside the plot the hover is cleared, inside the
    // chart value's x is turned from milliseconds back into seconds.
    const QPointF scene = mapToScene(event->position().toPoint());
    if (!chart()->plotArea().contains(scene)) {
        Q_EMIT hoverChanged(std::nullopt);
        return;
    }
    const QPointF value = chart()->mapToValue(scene);
    Q_EMIT hoverChanged(value.x() / 1000.0);
}

// Leaving the view clears the hover just as leaving the plot does.
void PlainChartView::pointerLeft()
{
    Q_EMIT hoverChanged(std::nullopt);
}

} // namespace cindervale
