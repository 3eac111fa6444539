/*
 * Builds the detail sheet for one medical indicator and the chart inside it. Indicators that
 * Medical::numeric rejects get a scrolling list of every result. Numeric ones get statistics
 * tiles, a MedicalChart and the reference range caption. The latest result's note follows, and a
 * Done button closes the sheet. MedicalChart converts result dates from seconds to the
 * milliseconds its date axis uses, draws a reference band, a line and one dot series per tone, and
 * fits a value scale from ticks(); pointer movement sets a hover time that placeSelection turns
 * into a rule at the nearest result plus a freshly built medicalTooltip.
 */
#include "app/medical/MedicalDetailSheet.h"

#include "app/core/AppTexts.h"
#include "app/core/MetricDetail.h"
#include "app/core/PlainChartSpec.h"
#include "app/kit/Accessible.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/TextStyle.h"

#include <QDateTime>
#include <QGraphicsLineItem>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QtCharts/QAreaSeries>
#include <QtCharts/QCategoryAxis>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <cmath>

namespace cindervale
{

using TextStyle::faded;
using TextStyle::Font;
using TextStyle::qs;
using Name = NamedColor::Name;

namespace
{

// Result dates are seconds since 1970 and QDateTimeAxis works in milliseconds, so every x
// coordinate passes through here.
qreal msecs(double seconds)
{
    return seconds * 1000.0;
}

// Round tick values that cover [lo, hi], about five of them.
std::vector<double> ticks(double lo, double hi)
{
    // An empty or inverted span is widened by one on each side, so a single value v gets ticks
    // from around v−1 to v+1 instead of a zero step.
    if (!(hi > lo)) {
        lo -= 1;
        hi += 1;
    }
    // The step is the first of 1, 2, 2.5, 5 or 10 times the power of ten below raw that covers a
    // fifth of the span: for lo 3 and hi 17, raw is 2.8, magnitude 1 and step 5.
    const double raw = (hi - lo) / 5;
    const double magnitude = std::pow(10, std::floor(std::log10(raw)));
    double step = magnitude;
    for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
        if (m * magnitude >= raw) {
            step = m * magnitude;
            break;
        }
    std::vector<double> out;
    // Starts at the multiple of step at or below lo and stops at the first tick reaching hi,
    // giving 0, 5, 10, 15, 20 in that example; at most 20 ticks are made, and a tick within a
    // billionth of a step of zero is written as exactly 0 so its label shows no tiny negative.
    for (double v = std::floor(lo / step) * step; out.size() < 20; v += step) {
        out.push_back(std::abs(v) < step * 1e-9 ? 0 : v);
        if (v >= hi - step * 1e-9)
            break;
    }
    return out;
}

QColor toneColor(MedicalSource::Tone tone, const QWidget *widget)
{
    // A point without a recognised tone, and any tone not listed, takes the accent colour.
    switch (tone) {
    case MedicalSource::Tone::normal:
        return NamedColor::of(Name::systemGreen, widget);
    case MedicalSource::Tone::abnormal:
        return NamedColor::of(Name::systemRed, widget);
    case MedicalSource::Tone::none:
        break;
    }
    return NamedColor::of(Name::accent, widget);
}

QColor flagColor(const std::string &flag, const QWidget *widget)
{
    // Only abnormal flags are red; every other flag, including one with no tone, is green.
    return NamedColor::of(MedicalSource::tone(flag) == MedicalSource::Tone::abnormal
                              ? Name::systemRed
                              : Name::systemGreen,
                          widget);
}

class TooltipFrame : public QFrame
{
public:
    using QFrame::QFrame;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // The rectangle is inset by half a pixel so the one-pixel border falls on whole pixels
        // instead of blurring across two.
        paintRounded(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6,
                     palette().color(QPalette::Window),
                     QPen(NamedColor::of(Name::separator, this), 1));
    }
};

// A statistics tile: title, value and date (a blank line without one).
QWidget *tile(const QString &title, const QString &value, const QString &date, QWidget *parent)
{
    class Tile : public QWidget
    {
    public:
        using QWidget::QWidget;

    protected:
        void paintEvent(QPaintEvent *) override
        {
            QPainter p(this);
            paintRounded(p, QRectF(rect()), 8, NamedColor::primary(this, 0.04));
        }
    };
    auto *t = new Tile(parent);
    auto *column = new QVBoxLayout(t);
    column->setContentsMargins(10, 6, 10, 6);
    column->setSpacing(2);
    column->addWidget(TextStyle::label(title, Font::caption, t, Name::secondaryLabel));
    QLabel *v = TextStyle::label(value, Font::title3, t, Name::label, false, QFont::DemiBold);
    v->setObjectName(QStringLiteral("medical.tile.value"));
    column->addWidget(v);
    // A single space keeps the date line's height, so tiles with and without a date stand equally
    // tall in their row.
    column->addWidget(TextStyle::label(date.isEmpty() ? QStringLiteral(" ") : date, Font::caption2,
                                       t, Name::tertiaryLabel));
    t->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    return t;
}

// Every result as a row, the latest first, under a count line.
QWidget *textList(const MedicalIndicator &indicator, QWidget *parent)
{
    auto *list = new QWidget(parent);
    list->setObjectName(QStringLiteral("medical.detail.list"));
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    column->addWidget(TextStyle::label(
        AppTexts::text("medical.detail.count",
                       {QString::number(static_cast<qulonglong>(indicator.points.size()))}),
        Font::caption, list, Name::secondaryLabel));
    auto *rowsWidget = new QWidget(list);
    auto *rows = new QVBoxLayout(rowsWidget);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Walks the points from the back, so the last stored result is the first row.
    for (auto it = indicator.points.rbegin(); it != indicator.points.rend(); ++it) {
        auto *row = new QWidget(rowsWidget);
        row->setObjectName(QStringLiteral("medical.detail.row"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 5, 0, 5);
        line->setSpacing(12);
        QLabel *date = TextStyle::label(qs(it->date), Font::callout, row, Name::secondaryLabel);
        // A fixed width lines the result column up across rows whatever the date's text.
        date->setFixedWidth(100);
        line->addWidget(date, 0, Qt::AlignBaseline);
        // A result with no raw text shows a dash rather than an empty cell.
        QLabel *raw = TextStyle::label(it->raw.empty() ? QStringLiteral("—") : qs(it->raw),
                                       Font::callout, row, Name::label, false, QFont::Medium);
        raw->setObjectName(QStringLiteral("medical.detail.raw"));
        line->addWidget(raw, 0, Qt::AlignBaseline);
        line->addStretch(1);
        if (!it->flag.empty()) {
            QLabel *flag = TextStyle::label(qs(it->flag), Font::caption, row, Name::label, false,
                                            QFont::DemiBold);
            TextStyle::setColor(flag, flagColor(it->flag, row));
            line->addWidget(flag, 0, Qt::AlignBaseline);
        }
        rows->addWidget(row);
        rows->addWidget(TextStyle::divider(rowsWidget, 0.5));
    }
    // The stretch keeps a short list at the top of the scroll area rather than spread over its
    // height.
    rows->addStretch(1);
    auto *scroll = new QScrollArea(list);
    scroll->setWidget(rowsWidget);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Both the rows and the viewport leave their backgrounds unpainted so the sheet shows through
    // the scroll area.
    rowsWidget->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    column->addWidget(scroll, 1);
    return list;
}

} // namespace

QWidget *medicalTooltip(const MedicalPoint &point, const std::string &unit, QWidget *parent)
{
    auto *frame = new TooltipFrame(parent);
    frame->setObjectName(QStringLiteral("medical.tooltip"));
    auto *column = new QVBoxLayout(frame);
    column->setContentsMargins(8, 5, 8, 5);
    column->setSpacing(2);
    column->addWidget(
        TextStyle::label(qs(point.date), Font::caption2, frame, Name::secondaryLabel));
    auto *value = new QHBoxLayout;
    value->setSpacing(3);
    value->addWidget(
        TextStyle::label(point.value ? MetricDetail::fmt(*point.value) : QStringLiteral("—"),
                         Font::callout, frame, Name::label, false, QFont::DemiBold),
        0, Qt::AlignBaseline);
    if (!unit.empty())
        value->addWidget(TextStyle::label(qs(unit), Font::caption2, frame, Name::secondaryLabel), 0,
                         Qt::AlignBaseline);
    value->addStretch(1);
    column->addLayout(value);
    // The reference line appears when either bound of the point exists, unlike the chart's band,
    // which needs both of the indicator's bounds.
    if (point.refLow || point.refHigh)
        column->addWidget(
            TextStyle::label(AppTexts::text("medical.detail.ref", {Medical::refText(point)}),
                             Font::caption2, frame, Name::secondaryLabel));
    if (!point.flag.empty()) {
        QLabel *flag = TextStyle::label(qs(point.flag), Font::caption2, frame);
        TextStyle::setColor(flag, flagColor(point.flag, frame));
        column->addWidget(flag);
    }
    if (!point.note.empty()) {
        QLabel *note =
            TextStyle::label(qs(point.note), Font::caption2, frame, Name::tertiaryLabel, true);
        // The note wraps within 240 pixels, so a long note makes the tooltip taller, not wider.
        note->setMaximumWidth(240);
        column->addWidget(note);
    }
    // Sizing now gives the frame a width before it is shown; placeSelection reads that width to
    // centre it over the rule.
    frame->adjustSize();
    return frame;
}

MedicalChart::MedicalChart(MedicalIndicator indicator, QWidget *parent)
    : QChartView(new QChart, parent), m_indicator(std::move(indicator)),
      m_points(Medical::chartPoints(m_indicator))
{
    setObjectName(QStringLiteral("medical.chart"));
    setAccessibleName(QString::fromStdString(m_indicator.displayName()));
    Accessible::setChart(this);
    setRenderHint(QPainter::Antialiasing);
    setMinimumHeight(260);
    setMouseTracking(true);
    // Built with its chart: a chart set later leaves the default one to its caller.
    QChart *chart = this->chart();
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(4, 4, 4, 4));
    setBackgroundBrush(Qt::NoBrush);
    setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; border: none }"));

    auto *dates = new QDateTimeAxis;
    auto *values = new QCategoryAxis;
    chart->addAxis(dates, Qt::AlignBottom);
    chart->addAxis(values, Qt::AlignLeft);
    const QColor secondary = NamedColor::of(Name::secondaryLabel, this);
    dates->setGridLineColor(faded(secondary, 0.12));
    values->setGridLineColor(faded(secondary, 0.2));
    dates->setLabelsColor(secondary);
    values->setLabelsColor(secondary);
    dates->setLinePenColor(faded(secondary, 0.2));
    values->setLinePenColor(faded(secondary, 0.2));
    dates->setFormat(QStringLiteral("yyyy-MM-dd"));
    values->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);

    auto attach = [&](QAbstractSeries *series) {
        chart->addSeries(series);
        series->attachAxis(dates);
        series->attachAxis(values);
    };

    const Medical::Bounds bounds = Medical::bounds(m_indicator);
    double lo = 0;
    double hi = 1;
    bool any = false;
    // The first value taken sets both lo and hi, so the initial 0 and 1 survive only when there
    // are no points; results without a value count as 0, as they are drawn.
    auto take = [&](double v) {
        lo = any ? std::min(lo, v) : v;
        hi = any ? std::max(hi, v) : v;
        any = true;
    };
    for (const auto &cp : m_points)
        take(cp.point->value.value_or(0));
    // The band spans the first to the last result's date at the indicator's bounds, and those
    // bounds join lo and hi so the band stays on the scale.
    if (!m_points.empty() && bounds.low && bounds.high) {
        take(*bounds.low);
        take(*bounds.high);
        // The band does not own its edges.
        auto *upper = new QLineSeries(chart);
        auto *lower = new QLineSeries(chart);
        upper->append(msecs(m_points.front().date), *bounds.high);
        upper->append(msecs(m_points.back().date), *bounds.high);
        lower->append(msecs(m_points.front().date), *bounds.low);
        lower->append(msecs(m_points.back().date), *bounds.low);
        auto *band = new QAreaSeries(upper, lower);
        QColor green = NamedColor::of(Name::systemGreen, this);
        band->setBrush(faded(green, 0.07));
        band->setPen(Qt::NoPen);
        attach(band);
    }

    std::vector<std::pair<double, double>> line;
    for (const auto &cp : m_points)
        line.emplace_back(msecs(cp.date), cp.point->value.value_or(0));
    auto *series = new QLineSeries;
    // The result pairs go through PlainChartSpec::monotone with 16, and the pairs it returns are
    // what the line draws; the dots below still mark the results themselves.
    for (const auto &[x, y] : PlainChartSpec::monotone(line, 16))
        series->append(x, y);
    series->setPen(QPen(faded(NamedColor::of(Name::accent, this), 0.6), 1.5));
    attach(series);

    // One scatter series per tone, each holding just the points whose flag maps to that tone, so a
    // dot's colour follows its flag.
    for (auto tone :
         {MedicalSource::Tone::none, MedicalSource::Tone::normal, MedicalSource::Tone::abnormal}) {
        auto *dots = new QScatterSeries;
        dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
        dots->setMarkerSize(12);
        dots->setColor(toneColor(tone, this));
        dots->setBorderColor(toneColor(tone, this));
        for (const auto &cp : m_points)
            if (MedicalSource::tone(cp.point->flag) == tone)
                dots->append(msecs(cp.date), cp.point->value.value_or(0));
        attach(dots);
    }

    // The scales fit the results (and the band) with a little room; an empty chart shows a day.
    if (m_points.empty()) {
        const QDateTime now = QDateTime::currentDateTime();
        dates->setRange(now.addDays(-1), now);
    } else {
        const double first = m_points.front().date;
        const double last = m_points.back().date;
        // The padding is 5% of the span or three days, whichever is more: results ten days apart
        // get three days on either side, since 5% is half a day.
        const double pad = std::max((last - first) * 0.05, 86400.0 * 3);
        dates->setRange(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs(first - pad))),
                        QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs(last + pad))));
        // Few results get few date ticks: two results give four, and three or more give five.
        dates->setTickCount(std::min<int>(5, static_cast<int>(m_points.size()) + 2));
    }
    // The value axis labels each round tick at its own value and runs from the first tick to the
    // last, so the lowest and highest values sit inside the scale.
    const std::vector<double> marks = ticks(lo, hi);
    for (double v : marks)
        values->append(MetricDetail::fmt(v), v);
    values->setStartValue(marks.front());
    values->setRange(marks.front(), marks.back());

    // The rule is a child of the chart item, drawn above the series, and stays hidden until a
    // hover selects a result.
    m_rule = new QGraphicsLineItem(chart);
    m_rule->setPen(QPen(faded(secondary, 0.5), 1));
    m_rule->setZValue(10);
    m_rule->hide();
}

const MedicalPoint *MedicalChart::selected() const
{
    // No hover, or no index from Medical::nearest, gives a null pointer.
    const auto index = Medical::nearest(m_points, m_hover);
    return index ? m_points[*index].point : nullptr;
}

void MedicalChart::setHover(std::optional<double> hover)
{
    // Every call, even with the same value, repositions the rule and rebuilds the tooltip.
    m_hover = hover;
    placeSelection();
}

void MedicalChart::placeSelection()
{
    // The previous tooltip is deleted on every call, so at most one exists, and a call with no
    // nearest result leaves none.
    delete m_tooltip;
    m_tooltip = nullptr;
    const auto index = Medical::nearest(m_points, m_hover);
    if (!index) {
        m_rule->hide();
        return;
    }
    const Medical::ChartPoint &cp = m_points[*index];
    const QRectF plot = chart()->plotArea();
    // Only the x of the mapped position is used; the rule runs the full height of the plot area.
    const QPointF at = chart()->mapToPosition(QPointF(msecs(cp.date), 0));
    m_rule->setLine(at.x(), plot.top(), at.x(), plot.bottom());
    m_rule->show();
    m_tooltip = medicalTooltip(*cp.point, m_indicator.unit, this);
    const QPoint top = mapFromScene(QPointF(at.x(), plot.top()));
    const QRect bounds = mapFromScene(plot).boundingRect();
    // The tooltip is centred on the rule and then kept within the plot's left and right edges in
    // view coordinates; std::max keeps the upper limit at or above the lower one when the tooltip
    // is wider than the plot, as std::clamp requires.
    int x = top.x() - m_tooltip->width() / 2;
    x = std::clamp(x, bounds.left(), std::max(bounds.left(), bounds.right() - m_tooltip->width()));
    const int y = std::max(0, bounds.top() + 4);
    m_tooltip->move(x, y);
    m_tooltip->show();
}

void MedicalChart::mouseMoveEvent(QMouseEvent *event)
{
    // Only positions inside the plot area select, and the hover is the axis x turned back from
    // milliseconds into seconds; leaving the plot clears the hover only when one is set, so moving
    // over the margins rebuilds nothing.
    const QPointF scene = mapToScene(event->position().toPoint());
    if (chart()->plotArea().contains(scene))
        setHover(chart()->mapToValue(scene).x() / 1000.0);
    else if (m_hover)
        setHover(std::nullopt);
    QChartView::mouseMoveEvent(event);
}

void MedicalChart::leaveEvent(QEvent *event)
{
    setHover(std::nullopt);
    QChartView::leaveEvent(event);
}

void MedicalChart::resizeEvent(QResizeEvent *event)
{
    // The base class resizes the chart first, so the plot area that placeSelection reads is the
    // new one.
    QChartView::resizeEvent(event);
    if (m_hover)
        placeSelection();
}

MedicalDetailSheet::MedicalDetailSheet(const MedicalIndicator &indicator, QWidget *window)
    : Sheet(window, QSize(720, 640), true), m_indicator(indicator)
{
    setObjectName(QStringLiteral("medical.detail"));
    passOutsideClickOn();
    QWidget *page = content();
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);

    auto *header = new QVBoxLayout;
    header->setSpacing(2);
    QLabel *title = TextStyle::label(qs(m_indicator.displayName()), Font::title2, page, Name::label,
                                     false, QFont::Bold);
    title->setObjectName(QStringLiteral("medical.detail.title"));
    setWindowTitle(title->text());
    header->addWidget(title);
    // The subtitle joins category and unit with a dot, leaving out whichever is empty.
    QStringList sub;
    if (!m_indicator.category.empty())
        sub << qs(m_indicator.category);
    if (!m_indicator.unit.empty())
        sub << qs(m_indicator.unit);
    header->addWidget(TextStyle::label(sub.join(QStringLiteral(" · ")), Font::caption, page,
                                       Name::tertiaryLabel));
    column->addLayout(header);

    // Indicators Medical::numeric rejects get the text list, which takes all spare height; numeric
    // ones get the chart, with statistics tiles only for two or more results and a short caption
    // otherwise.
    if (!Medical::numeric(m_indicator)) {
        column->addWidget(textList(m_indicator, page), 1);
    } else {
        auto *numeric = new QVBoxLayout;
        numeric->setSpacing(12);
        if (m_indicator.points.size() <= 1) {
            numeric->addWidget(TextStyle::label(AppTexts::text("medical.detail.once"),
                                                Font::caption, page, Name::secondaryLabel));
        } else {
            const Medical::Stats s = Medical::stats(m_indicator);
            auto *tiles = new QHBoxLayout;
            tiles->setSpacing(10);
            tiles->addWidget(tile(AppTexts::text("medical.detail.highest"),
                                  MetricDetail::fmt(*s.highest->value), qs(s.highest->date), page));
            tiles->addWidget(tile(AppTexts::text("medical.detail.lowest"),
                                  MetricDetail::fmt(*s.lowest->value), qs(s.lowest->date), page));
            tiles->addWidget(tile(AppTexts::text("medical.detail.average"),
                                  MetricDetail::fmt(*s.average), QString(), page));
            tiles->addWidget(tile(AppTexts::text("medical.detail.times"),
                                  AppTexts::groupedNumber(static_cast<std::int64_t>(s.count)),
                                  QString(), page));
            numeric->addLayout(tiles);
        }
        // The chart is built for every numeric indicator, even one with a single result, and takes
        // the column's spare height.
        m_chart = new MedicalChart(m_indicator, page);
        numeric->addWidget(m_chart, 1);
        const Medical::Bounds b = Medical::bounds(m_indicator);
        // The range caption needs both bounds, as the chart's band does.
        if (b.low && b.high) {
            QLabel *range =
                TextStyle::label(AppTexts::text("medical.detail.refRange",
                                                {MetricDetail::fmt(*b.low),
                                                 MetricDetail::fmt(*b.high), qs(m_indicator.unit)}),
                                 Font::caption, page, Name::secondaryLabel);
            range->setObjectName(QStringLiteral("medical.detail.refRange"));
            numeric->addWidget(range);
        }
        column->addLayout(numeric, 1);
    }

    // Only the latest result's note is shown, and only when it is not empty.
    const MedicalPoint *last = m_indicator.latest();
    if (last && !last->note.empty()) {
        auto *section = new QVBoxLayout;
        section->setSpacing(8);
        section->addWidget(
            TextStyle::label(AppTexts::text("medical.detail.note"), Font::headline, page));
        QLabel *note =
            TextStyle::label(qs(last->note), Font::callout, page, Name::secondaryLabel, true);
        note->setObjectName(QStringLiteral("medical.detail.noteText"));
        section->addWidget(note);
        column->addLayout(section);
    }

    auto *bottom = new QHBoxLayout;
    bottom->addStretch(1);
    auto *done = new QPushButton(AppTexts::text("common.done"), page);
    done->setObjectName(QStringLiteral("medical.detail.done"));
    // Done closes the sheet and is its default button.
    connect(done, &QPushButton::clicked, this, &QWidget::close);
    setDefaultButton(done);
    bottom->addWidget(done);
    column->addLayout(bottom);
}

} // namespace cindervale
