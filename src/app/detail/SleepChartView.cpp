/*
 * Draws the sleep clock chart: SleepChartView builds a sleep chart spec from the buckets, segments
 * and hovered night, keeps the selected night's tooltip content, and redraws; a child
 * SleepBarsItem paints the grid, clock labels, night labels and bars straight from the view's
 * spec. Both go through `position`, which maps a fractional column and a clock hour into the plot,
 * with the earliest hour at the top. The bars item repaints whenever the plot area changes, and
 * redraw reserves chart margins for the labels it paints outside the plot. Mouse moves run
 * `position`'s mapping backwards to a fractional column and emit the night that
 * SleepChartSpec::nightAt picks.
 */
#include "app/detail/SleepChartView.h"

#include "app/kit/CardFonts.h"
#include "app/kit/ChartTooltip.h"
#include "app/kit/Dot.h"
#include "app/kit/Palette.h"

#include <QChart>
#include <QGraphicsItem>
#include <QGraphicsLineItem>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace cindervale
{

namespace
{

// A bar spans 70% of its column, centred on the column's middle, leaving 15% free on each side.
constexpr double barWidth = 0.7; // of a column

} // namespace

// The clock chart's plot: grid lines every two hours, the nights' bars in the segments' order in
// their stages' colours, the clock labels on the right and the night labels below. Qt Charts 6.4
// cuts a category axis' labels to an equal share of its length, so they are painted here, and a
// label that would overlap the one before is left out.
class SleepBarsItem : public QGraphicsItem
{
public:
    SleepBarsItem(SleepChartView *view, QGraphicsItem *parent) : QGraphicsItem(parent), m_view(view)
    {}

    // boundingRect follows the chart's rect, so geometry change is announced before the repaint is
    // asked for.
    void refresh()
    {
        prepareGeometryChange();
        update();
    }
    // The whole chart rect is claimed so the labels painted right of and below the plot are
    // repainted too.
    QRectF boundingRect() const override { return m_view->chart()->rect(); }
    void paint(QPainter *painter, const QStyleOptionGraphicsItem *, QWidget *) override
    {
        const SleepChartSpec::Chart &spec = m_view->spec();
        const QRectF plot = m_view->chart()->plotArea();
        const QColor secondary = NamedColor::of(NamedColor::Name::secondaryLabel, m_view);
        const QFont caption = CardFonts::from(m_view->font()).caption;
        const QFontMetricsF metrics(caption);
        painter->save();
        painter->setFont(caption);
        QColor grid = secondary;
        grid.setAlphaF(0.2f);
        // Starting far above the plot lets the first clock label always be drawn; a label is
        // skipped when it would start within one line height of the last one drawn, so with a
        // 14-point line and the last at y 100, a tick at 110 loses its label and one at 115 keeps
        // it.
        qreal lastLabel = -1e9;
        for (double tick : spec.ticks) {
            // The grid line is drawn for every tick, even when its label is missing or skipped.
            const qreal y = m_view->position(0, tick).y();
            painter->setPen(QPen(grid, 1));
            painter->drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
            const auto label = SleepChartSpec::clockLabel(tick);
            if (!label || y - metrics.height() < lastLabel)
                continue;
            painter->setPen(secondary);
            // The label stands labelGap right of the plot, lowered by half the cap height so it
            // centres on its grid line.
            painter->drawText(QPointF(plot.right() + labelGap, y + metrics.capHeight() / 2),
                              *label);
            lastLabel = y;
        }
        qreal lastRight = -1e9;
        for (std::size_t i = 0; i < spec.nights.size(); ++i) {
            const auto label = SleepChartSpec::nightLabel(spec.nights, i);
            if (!label)
                continue;
            const qreal width = metrics.horizontalAdvance(*label);
            // A night label is centred under its column but clamped to stay within the plot's
            // width, and dropped when it would start less than 4 points after the last drawn label
            // ends.
            const qreal left = std::clamp(m_view->position(double(i), spec.lo).x() - width / 2,
                                          plot.left(), plot.right() - width);
            if (left < lastRight + 4)
                continue;
            painter->setPen(secondary);
            painter->drawText(QPointF(left, plot.bottom() + labelGap + metrics.ascent()), *label);
            lastRight = left + width;
        }
        // Clipping starts only after the labels, which lie outside the plot, so just the bars are
        // cut to the plot.
        painter->setClipRect(plot);
        painter->setPen(Qt::NoPen);
        for (const SleepChartSpec::Bar &bar : spec.bars) {
            // Column 2's bar runs from x 1.65 to 2.35 and from its start hour to its end hour;
            // normalized keeps the rectangle's width and height positive whichever corner comes
            // first.
            const QPointF from =
                m_view->position(static_cast<double>(bar.column) - barWidth / 2, bar.from);
            const QPointF to =
                m_view->position(static_cast<double>(bar.column) + barWidth / 2, bar.to);
            QColor color = NamedColor::resolve(SleepStages::color(bar.stage), m_view);
            // The stage colour's alpha is replaced by the bar's opacity.
            color.setAlphaF(static_cast<float>(bar.opacity));
            painter->setBrush(color);
            painter->drawRect(QRectF(from, to).normalized());
        }
        painter->restore();
    }

    // The room the labels take right of and below the plot.
    static QMargins labelRoom(const QFont &font)
    {
        const QFontMetrics metrics(CardFonts::from(font).caption);
        // The right margin fits a five-character clock label plus a gap on each side; the bottom
        // fits one line of night labels plus two gaps.
        return {0, 0, metrics.horizontalAdvance(QStringLiteral("00:00")) + 2 * labelGap,
                metrics.height() + 2 * labelGap};
    }

private:
    static constexpr int labelGap = 4;
    SleepChartView *m_view;
};

SleepChartView::SleepChartView(QWidget *parent)
    : DetailChartView(QStringLiteral("detail.sleepChart"), parent)
{
    // As a child of the chart the item lives in the chart's scene; its z value keeps it above the
    // chart's other items.
    m_bars = new SleepBarsItem(this, chart());
    m_bars->setZValue(50);
    connect(chart(), &QChart::plotAreaChanged, this, [this] { m_bars->refresh(); });
}

void SleepChartView::draw(const std::vector<SeriesPipeline::Bucket> &buckets,
                          const std::vector<SleepSegment> &segments,
                          const std::optional<std::string> &hovered, const QString &unit)
{
    m_spec = SleepChartSpec::build(buckets, segments, hovered);
    m_tip = SleepChartSpec::selectedTip(m_spec, buckets, segments, unit);
    redraw();
}

QPointF SleepChartView::position(double column, double hours) const
{
    const QRectF plot = chart()->plotArea();
    // At least one column is assumed so an empty spec does not divide by zero; with 4 columns in a
    // 400-point plot, column 0's middle is 50 points from the left.
    const double columns = static_cast<double>(std::max<std::size_t>(1, m_spec.nights.size()));
    const double x = plot.left() + (column + 0.5) / columns * plot.width();
    const double span = m_spec.hi - m_spec.lo;
    // Reversed: the earliest hour at the top.
    const double y = plot.top() + (span > 0 ? (hours - m_spec.lo) / span : 0) * plot.height();
    return {x, y};
}

void SleepChartView::redraw()
{
    const QColor secondary = NamedColor::of(NamedColor::Name::secondaryLabel, this);
    const CardFonts fonts = CardFonts::from(font());
    // The top margin of 4 is added to the room the painted labels need.
    chart()->setMargins(QMargins(0, 4, 0, 0) + SleepBarsItem::labelRoom(font()));
    m_bars->refresh();

    QColor ruleColor = secondary;
    ruleColor.setAlphaF(0.35f);
    m_rule->setPen(QPen(ruleColor, 1, Qt::SolidLine, Qt::FlatCap));

    m_tooltip->setPalette(palette());
    m_tooltip->clear();
    // The tooltip holds the head lines, then, if there are stages, a divider and one row per stage
    // with its dot, name and duration, then the naps line.
    if (m_tip) {
        for (const DetailTexts::TipLine &line : m_tip->head)
            m_tooltip->addLine(line);
        if (!m_tip->stages.empty()) {
            // The divider is a 1-point frame filled with the separator colour, with 2 points of
            // space above and below.
            auto *divider = new QFrame(m_tooltip);
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            QPalette p = divider->palette();
            p.setColor(QPalette::Window, NamedColor::of(NamedColor::Name::separator, this));
            divider->setPalette(p);
            m_tooltip->addSpacing(2);
            m_tooltip->addWidget(divider);
            m_tooltip->addSpacing(2);
        }
        for (const SleepChartSpec::StageRow &row : m_tip->stages) {
            auto *line = new QWidget(m_tooltip);
            auto *h = new QHBoxLayout(line);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(5);
            h->addWidget(new Dot(6, NamedColor::resolve(SleepStages::color(row.stage), this), line),
                         0, Qt::AlignVCenter);
            const auto text = [&](const QString &t, const QColor &color) {
                auto *label = new QLabel(t, line);
                label->setFont(fonts.caption2);
                QPalette p = label->palette();
                p.setColor(QPalette::WindowText, color);
                label->setPalette(p);
                h->addWidget(label, 0, Qt::AlignVCenter);
            };
            text(row.name, secondary);
            h->addSpacing(10);
            // The stretch pushes each duration to the right edge, lining durations up under each
            // other.
            h->addStretch(1);
            text(row.duration, palette().color(QPalette::WindowText));
            m_tooltip->addWidget(line);
        }
        if (m_tip->naps)
            m_tooltip->addLine(*m_tip->naps);
    }
    placeTooltip();
}

void SleepChartView::placeTooltip()
{
    std::optional<qreal> x;
    // The rule and tooltip follow the selected column's middle; with no selection they are placed
    // with no x.
    if (m_spec.selected)
        x = position(static_cast<double>(*m_spec.selected), m_spec.lo).x();
    // Beside the rule: over it, the box would hide the top of the night it tells about.
    m_tooltip->place(this, m_rule, x, true);
}

void SleepChartView::mouseMoveEvent(QMouseEvent *event)
{
    QChartView::mouseMoveEvent(event);
    const QPointF scene = mapToScene(event->position().toPoint());
    const QRectF plot = chart()->plotArea();
    // A zero-width plot is rejected here, since the division below would fail.
    if (!plot.contains(scene) || plot.width() <= 0) {
        Q_EMIT hoverChanged(std::nullopt);
        return;
    }
    // This is position's x mapping reversed: with 4 columns in a 400-point plot, a pointer 150
    // points in gives 1.5 × 4 / 4... precisely 150 / 400 × 4 − 0.5 = 1.0, column 1's middle.
    const double columns = static_cast<double>(m_spec.nights.size());
    Q_EMIT hoverChanged(
        SleepChartSpec::nightAt(m_spec, (scene.x() - plot.left()) / plot.width() * columns - 0.5));
}

void SleepChartView::pointerLeft()
{
    Q_EMIT hoverChanged(std::nullopt);
}

} // namespace cindervale
