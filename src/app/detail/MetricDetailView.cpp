/*
 * Shows one metric in a sheet: a header, an About section when the catalog knows the key, and a
 * Trend section whose content follows the loading state. m_load (a DetailLoad) holds the range,
 * the series and any error. load starts a request, send hands it to the SeriesSource, and each
 * reply can yield a follow-up request that is sent in turn. Every change ends in refresh, which
 * picks one Showing state, makes exactly one matching widget of the Trend column visible, and
 * fills the range row, tiles, legends and chart. A pointer move only goes through refreshChart,
 * which redraws the chart and the category legend.
 */
#include "app/detail/MetricDetailView.h"

#include "app/core/AppTexts.h"
#include "app/core/DetailTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/SleepChartSpec.h"
#include "app/core/Stamp.h"
#include "app/detail/EventListView.h"
#include "app/detail/PlainChartView.h"
#include "app/detail/SleepChartView.h"
#include "app/kit/CardFonts.h"
#include "app/kit/LinkButton.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/Segments.h"
#include "app/kit/Sheet.h"
#include "wire/MetricCatalog.h"
#include "wire/MetricInfo.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace cindervale
{

using SeriesPipeline::Gran;
using Span = MetricDetail::Span;

namespace
{

// Recolours the label's text with the named colour resolved for that label.
void tint(QLabel *label, NamedColor::Name name)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, NamedColor::of(name, label));
    label->setPalette(p);
}

// A bare label with the given font and text colour, filled in later by its caller.
QLabel *label(const QFont &font, NamedColor::Name color, QWidget *parent)
{
    auto *l = new QLabel(parent);
    l->setFont(font);
    tint(l, color);
    return l;
}

// The segment caption of each range; the return after the switch gives an empty text for a value
// outside the four spans.
QString rangeKey(Span span)
{
    switch (span) {
    case Span::d30:
        return AppTexts::text("md.range.30");
    case Span::d90:
        return AppTexts::text("md.range.90");
    case Span::y1:
        return AppTexts::text("md.range.365");
    case Span::all:
        return AppTexts::text("md.range.all");
    }
    return {};
}

} // namespace

// One statistics tile: title, value with the unit, and a line under it, on a faint rounded box.
class StatTileView : public QWidget
{
public:
    // The value and the unit share one baseline-aligned row; the unit's stretch of 1 takes the
    // spare width, so the value stays at the left with its unit right behind it.
    explicit StatTileView(QWidget *parent) : QWidget(parent)
    {
        const CardFonts fonts = CardFonts::from(font());
        m_title = label(fonts.caption, NamedColor::Name::secondaryLabel, this);
        QFont value = fonts.title3Bold;
        value.setWeight(QFont::DemiBold);
        m_value = label(value, NamedColor::Name::label, this);
        m_unit = label(fonts.caption, NamedColor::Name::secondaryLabel, this);
        m_sub = label(fonts.caption2, NamedColor::Name::tertiaryLabel, this);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(10, 6, 10, 6);
        column->setSpacing(2);
        column->addWidget(m_title);
        auto *row = new QHBoxLayout;
        row->setSpacing(3);
        row->addWidget(m_value, 0, Qt::AlignBaseline);
        row->addWidget(m_unit, 1, Qt::AlignBaseline);
        column->addLayout(row);
        column->addWidget(m_sub);
    }

    // The unit shows only for a tile that asks for one. A tile with no sub line still gets a
    // single space, so its third line is never empty.
    void setTile(const DetailTexts::StatTile &tile, const QString &unit)
    {
        m_title->setText(tile.title);
        m_value->setText(tile.value);
        m_unit->setText(tile.unit ? unit : QString());
        m_sub->setText(tile.sub.value_or(QStringLiteral(" ")));
    }
    QString value() const { return m_value->text(); }
    QString title() const { return m_title->text(); }

protected:
    // The box is the primary colour at 4% opacity with a corner radius of 8.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintRounded(painter, QRectF(rect()), 8, NamedColor::primary(this, 0.04));
    }

private:
    QLabel *m_title;
    QLabel *m_value;
    QLabel *m_unit;
    QLabel *m_sub;
};

// The legend under the chart: each swatch drawn as its mark, then its caption.
class LegendView : public QWidget
{
public:
    // The fixed vertical policy keeps the legend at its one-line hint height however tall the body
    // grows.
    explicit LegendView(QWidget *parent) : QWidget(parent)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // An empty list hides the legend. updateGeometry lets the layout pick up the change, and
    // update repaints with the new entries and accent.
    void setEntries(std::vector<DetailTexts::LegendEntry> entries, QColor accent)
    {
        m_entries = std::move(entries);
        m_accent = accent;
        setVisible(!m_entries.empty());
        updateGeometry();
        update();
    }
    QSize sizeHint() const override
    {
        // The width of 400 is only a hint for the expanding policy; the height is one caption line
        // plus 4.
        return {400, QFontMetrics(CardFonts::from(font()).caption).height() + 4};
    }

protected:
    // Entries are laid out left to right: each caption starts 5 px right of its mark, and the next
    // mark starts 14 px after the caption. For example, a bar at x = 0 ends at 8, its caption
    // starts at 13, and a 40-px caption puts the next mark at 67.
    void paintEvent(QPaintEvent *) override
    {
        using DetailTexts::Swatch;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QFont caption = CardFonts::from(font()).caption;
        painter.setFont(caption);
        const QFontMetrics metrics(caption);
        const QColor secondary = NamedColor::of(NamedColor::Name::secondaryLabel, this);
        const QColor gray(142, 142, 147);
        const auto faded = [](QColor c, double a) {
            c.setAlphaF(static_cast<float>(a));
            return c;
        };
        const qreal mid = height() / 2.0;
        qreal x = 0;
        for (const auto &entry : m_entries) {
            QRectF frame;
            switch (entry.swatch) {
            case Swatch::bar:
            case Swatch::absentBar:
            case Swatch::partialBar: {
                frame = QRectF(x, mid - 6, 8, 12);
                // A plain bar is the accent at 0.85, an absent bar gray at 0.35, and a partial bar
                // the accent at 0.3; a colour given with the entry replaces any of these.
                QColor fill = entry.swatch == Swatch::bar         ? faded(m_accent, 0.85)
                              : entry.swatch == Swatch::absentBar ? faded(gray, 0.35)
                                                                  : faded(m_accent, 0.3);
                if (entry.color)
                    fill = NamedColor::resolve(*entry.color, this);
                paintRounded(painter, frame, 2, fill);
                break;
            }
            case Swatch::dash: {
                frame = QRectF(x, mid - 6, 18, 12);
                QPen pen(secondary, 1.5, Qt::CustomDashLine, Qt::FlatCap);
                // Qt measures dash patterns in pen widths, so dividing by the width of 1.5 gives
                // 4-px dashes with 3-px gaps.
                pen.setDashPattern({4 / 1.5, 3 / 1.5});
                painter.setPen(pen);
                painter.drawLine(QPointF(x, mid), QPointF(x + 18, mid));
                break;
            }
            case Swatch::dot:
                frame = QRectF(x, mid - 3.5, 7, 7);
                painter.setPen(Qt::NoPen);
                painter.setBrush(faded(m_accent, 0.35));
                painter.drawEllipse(frame);
                break;
            case Swatch::line: {
                frame = QRectF(x, mid - 1, 18, 2);
                paintRounded(painter, frame, 1, m_accent);
                break;
            }
            case Swatch::band: {
                frame = QRectF(x, mid - 5, 18, 10);
                paintRounded(painter, frame, 2, faded(m_accent, 0.15));
                break;
            }
            // Absent and partial dots are outlined rings, not filled discs. The frame is inset by
            // half the 1.5 pen, so the stroke stays inside the same 7-px box as a filled dot.
            case Swatch::absentDot:
            case Swatch::partialDot:
                frame = QRectF(x, mid - 3.5, 7, 7);
                painter.setBrush(Qt::NoBrush);
                painter.setPen(QPen(entry.swatch == Swatch::absentDot ? gray : m_accent, 1.5));
                painter.drawEllipse(frame.adjusted(0.75, 0.75, -0.75, -0.75));
                break;
            }
            x = frame.right() + 5;
            painter.setPen(secondary);
            // The baseline at mid plus half the ascent, less 1, centres the caption on the marks'
            // middle line.
            painter.drawText(QPointF(x, mid + metrics.ascent() / 2.0 - 1), entry.caption);
            x += metrics.horizontalAdvance(entry.caption) + 14;
        }
    }

private:
    std::vector<DetailTexts::LegendEntry> m_entries;
    QColor m_accent;
};

// Every widget is built once here; refresh only switches their visibility and fills their texts.
// The closing refresh shows the loading row, since no series has arrived yet.
MetricDetailView::MetricDetailView(std::string key, std::string memberID, SeriesSource source,
                                   DisplayUnits::System units, QWidget *parent)
    : QWidget(parent), m_key(std::move(key)), m_memberID(std::move(memberID)),
      m_source(std::move(source)), m_units(units), m_load(m_key)
{
    setObjectName(QStringLiteral("metric.detail"));
    const CardFonts fonts = CardFonts::from(font());
    const MetricInfo::Entry *info = MetricInfo::entry(m_key);
    const bool chinese = AppTexts::isChinese();

    auto *outer = m_outer = new QVBoxLayout(this);
    outer->setContentsMargins(22, 22, 22, 22);
    outer->setSpacing(14);

    // Header: the name and the key.
    auto *header = new QVBoxLayout;
    header->setSpacing(2);
    QFont title2 = fonts.title3Bold;
    // The name is 17/15 of the title3 size, so a 15-pt title3 gives a 17-pt name.
    title2.setPointSizeF(fonts.title3Bold.pointSizeF() * 17 / 15);
    auto *name = label(title2, NamedColor::Name::label, this);
    name->setText(metricName(m_key));
    name->setObjectName(QStringLiteral("detail.title"));
    auto *keyLabel = label(fonts.caption, NamedColor::Name::tertiaryLabel, this);
    keyLabel->setText(QString::fromStdString(m_key));
    header->addWidget(name);
    header->addWidget(keyLabel);
    outer->addLayout(header);

    // Each section is a headline over a column, appended to the outer layout in call order, so
    // About comes before Trend and both come before the Done row.
    const auto section = [&](const char *titleKey) {
        auto *column = new QVBoxLayout;
        column->setSpacing(8);
        auto *title = label(fonts.headline, NamedColor::Name::label, this);
        title->setText(AppTexts::text(titleKey));
        column->addWidget(title);
        outer->addLayout(column);
        return column;
    };
    // A key missing from MetricInfo gets no About section at all.
    if (info) {
        auto *about = section("md.about");
        auto *paragraph = label(fonts.callout, NamedColor::Name::label, this);
        paragraph->setWordWrap(true);
        paragraph->setText(QString::fromStdString(chinese ? info->zh : info->en));
        auto *agg = label(fonts.caption, NamedColor::Name::secondaryLabel, this);
        agg->setWordWrap(true);
        agg->setText(MetricDetail::aggText(info->agg));
        about->addWidget(paragraph);
        about->addWidget(agg);
    }

    // The Trend column stacks error, loading, empty-all, the event list and the loaded container;
    // each Showing state maps to exactly one of them.
    auto *trend = m_trend = section("md.trend");
    m_error = label(fonts.callout, NamedColor::Name::systemRed, this);
    m_error->setWordWrap(true);
    m_error->setObjectName(QStringLiteral("detail.error"));
    m_loading = label(font(), NamedColor::Name::secondaryLabel, this);
    m_loading->setText(AppTexts::text("md.loading"));
    m_loading->setAlignment(Qt::AlignCenter);
    m_loading->setMinimumHeight(300);
    m_loading->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_emptyAll = label(font(), NamedColor::Name::secondaryLabel, this);
    m_emptyAll->setText(AppTexts::text("md.emptyAll"));
    m_emptyAll->setAlignment(Qt::AlignCenter);
    m_emptyAll->setObjectName(QStringLiteral("detail.emptyAll"));
    m_emptyAll->setMinimumHeight(200);
    m_emptyAll->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    m_events = new EventListView(this);
    trend->addWidget(m_error);
    trend->addWidget(m_loading);
    trend->addWidget(m_emptyAll);
    trend->addWidget(m_events, 1);

    m_loaded = new QWidget(this);
    auto *loaded = new QVBoxLayout(m_loaded);
    loaded->setContentsMargins(0, 0, 0, 0);
    loaded->setSpacing(10);
    auto *rangeRow = new QHBoxLayout;
    m_ranges = new QButtonGroup(this);
    m_ranges->setExclusive(true);
    std::vector<Segment> ranges;
    // Each segment's id is the span's raw value, so a click maps back through spanFromRawValue; an
    // id that maps to no span is ignored.
    for (Span span : MetricDetail::allSpans)
        ranges.push_back(
            {static_cast<int>(span), rangeKey(span),
             QStringLiteral("detail.range.") + QString::number(static_cast<int>(span))});
    rangeRow->addLayout(segmentRow<QPushButton>(m_ranges, ranges, m_loaded));
    connect(m_ranges, &QButtonGroup::idClicked, this, [this](int id) {
        if (auto span = MetricDetail::spanFromRawValue(id))
            setRange(*span);
    });
    rangeRow->addStretch(1);
    m_caption = label(fonts.caption, NamedColor::Name::secondaryLabel, m_loaded);
    rangeRow->addWidget(m_caption);
    loaded->addLayout(rangeRow);

    m_waiting = label(font(), NamedColor::Name::secondaryLabel, m_loaded);
    m_waiting->setText(AppTexts::text("md.loading"));
    m_waiting->setAlignment(Qt::AlignCenter);
    m_waiting->setMinimumHeight(260);
    m_waiting->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    loaded->addWidget(m_waiting);

    m_empty = new QWidget(m_loaded);
    m_empty->setObjectName(QStringLiteral("detail.empty"));
    m_empty->setMinimumHeight(260);
    m_empty->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    auto *emptyColumn = new QVBoxLayout(m_empty);
    emptyColumn->setSpacing(6);
    emptyColumn->addStretch(1);
    auto *emptyText = label(font(), NamedColor::Name::secondaryLabel, m_empty);
    emptyText->setText(AppTexts::text("md.empty"));
    emptyColumn->addWidget(emptyText, 0, Qt::AlignHCenter);
    // The link sits under the empty-range text. Clicking it switches to the whole history, where
    // the latest point can be seen.
    m_lastAt = new LinkButton(QString(), m_empty);
    m_lastAt->setObjectName(QStringLiteral("detail.lastAt"));
    emptyColumn->addWidget(m_lastAt, 0, Qt::AlignHCenter);
    emptyColumn->addStretch(1);
    connect(m_lastAt, &QAbstractButton::clicked, this, [this] { setRange(Span::all); });
    loaded->addWidget(m_empty);

    m_body = new QWidget(m_loaded);
    auto *body = new QVBoxLayout(m_body);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    auto *tiles = new QHBoxLayout;
    tiles->setSpacing(10);
    // The tiles share the row evenly, each with stretch 1.
    for (auto &tile : m_tiles) {
        tile = new StatTileView(m_body);
        tiles->addWidget(tile, 1);
    }
    body->addLayout(tiles);
    m_naps = label(fonts.caption, NamedColor::Name::secondaryLabel, m_body);
    body->addWidget(m_naps);
    m_categories = new LegendView(m_body);
    body->addWidget(m_categories);
    m_chart = new PlainChartView(m_body);
    m_chart->setMinimumHeight(240);
    m_chart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    body->addWidget(m_chart, 1);
    // The plain chart reports the hovered date and the sleep chart the hovered night; each goes to
    // its own setter.
    connect(m_chart, &PlainChartView::hoverChanged, this, &MetricDetailView::setHover);
    // The chart takes the keyboard's focus: it is read by the sheet's title.
    m_chart->setAccessibleName(name->text());
    m_sleepChart = new SleepChartView(m_body);
    m_sleepChart->setMinimumHeight(240);
    m_sleepChart->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_sleepChart->hide();
    body->addWidget(m_sleepChart, 1);
    connect(m_sleepChart, &SleepChartView::hoverChanged, this, &MetricDetailView::setHoverNight);
    m_sleepChart->setAccessibleName(name->text());
    m_legend = new LegendView(m_body);
    body->addWidget(m_legend);
    loaded->addWidget(m_body, 1);

    m_footnote = label(fonts.caption, NamedColor::Name::tertiaryLabel, m_loaded);
    m_footnote->setWordWrap(true);
    loaded->addWidget(m_footnote);
    trend->addWidget(m_loaded, 1);

    // This stretch becomes the second-to-last item, right before the Done row, and refresh reaches
    // it as count() - 2.
    outer->addStretch(0);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_done = new QPushButton(AppTexts::text("common.done"), this);
    m_done->setObjectName(QStringLiteral("detail.done"));
    m_done->setDefault(true);
    buttons->addWidget(m_done);
    outer->addLayout(buttons);
    connect(m_done, &QPushButton::clicked, this, &MetricDetailView::doneClicked);
    refresh();
}

// The sheet deletes itself on close, and Done closes it. load runs only after present, so the
// sheet first shows its loading row and then asks for data.
Sheet *MetricDetailView::present(QWidget *window, std::string key, std::string memberID,
                                 SeriesSource source, DisplayUnits::System units)
{
    auto *sheet = new Sheet(window, sheetSize, true);
    sheet->setObjectName(QStringLiteral("metricDetailSheet"));
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(sheet->content());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *view = new MetricDetailView(std::move(key), std::move(memberID), std::move(source), units,
                                      sheet->content());
    layout->addWidget(view);
    connect(view, &MetricDetailView::doneClicked, sheet, &QWidget::close);
    sheet->setWindowTitle(metricName(view->m_key));
    sheet->setDefaultButton(view->doneButton());
    sheet->present();
    view->load();
    return sheet;
}

void MetricDetailView::load()
{
    // start may return no request; refresh runs either way to show the state m_load now holds.
    if (auto request = m_load.start(m_memberID, nowSeconds()))
        send(*request);
    refresh();
}

void MetricDetailView::send(const DetailLoad::Request &request)
{
    // Without a source the request is dropped and m_load gets no reply, so the loading row stays.
    if (!m_source)
        return; // nothing to ask yet: the loading row stays
    // The callback keeps its own copy of the request. A failure records the error; a series may
    // produce a follow-up request, which is sent before the state is shown.
    m_source(request.memberID, request.key, request.from, this,
             [this, request](std::optional<MetricSeries> series, QString error) {
                 if (!series) {
                     m_load.failure(request, error);
                     refresh();
                     return;
                 }
                 if (auto next = m_load.reply(request, std::move(*series), nowSeconds()))
                     send(*next);
                 refresh();
             });
}

// Picking the current range again still refreshes, but it keeps the hover.
void MetricDetailView::setRange(Span range)
{
    const bool changed = range != m_load.range();
    m_load.setRange(range);
    if (changed) { // no tooltip of the old range stays
        m_hover.reset();
        m_hoverNight.reset();
    }
    refresh();
}

// A redraw is skipped only when both the old and the new date exist and select the same bucket;
// for example, two dates in one weekly bucket give the same selection. Entering or leaving the
// chart always redraws.
void MetricDetailView::setHover(std::optional<double> date)
{
    if (date == m_hover)
        return;
    // The pointer moving within one bucket changes nothing drawn.
    const bool same = m_view && m_hover && date &&
                      SeriesPipeline::selected(m_view->buckets, m_hover) ==
                          SeriesPipeline::selected(m_view->buckets, date);
    m_hover = date;
    if (!same)
        refreshChart();
}

// Every change of the hovered night redraws the sleep chart.
void MetricDetailView::setHoverNight(std::optional<std::string> night)
{
    if (night == m_hoverNight)
        return;
    m_hoverNight = std::move(night);
    refreshChart();
}

// The sleep clock is used only for sleep metrics at day granularity, and only once a view exists.
bool MetricDetailView::showsSleepClock() const
{
    const MetricInfo::Entry *info = MetricInfo::entry(m_key);
    return info && info->chart == MetricInfo::Chart::sleep && m_view && m_view->gran == Gran::day;
}

QAbstractButton *MetricDetailView::rangeButton(Span span) const
{
    return m_ranges->button(static_cast<int>(span));
}

QAbstractButton *MetricDetailView::lastAtLink() const
{
    return m_lastAt;
}

// The checks run in order. An error wins even over a series, no series yet means loading, and no
// points and no events means empty-all. A list metric shows its events; anything else builds the
// range's SeriesView and shows waiting, an empty range or the chart. m_view is rebuilt only in
// that last branch, and the loaded part below only reads it in those three states.
void MetricDetailView::refresh()
{
    const MetricInfo::Entry *info = MetricInfo::entry(m_key);
    const auto &series = m_load.series();
    if (m_load.error())
        m_showing = Showing::error;
    else if (!series)
        m_showing = Showing::loading;
    else if (series->points.empty() && (!series->events || series->events->empty()))
        m_showing = Showing::emptyAll;
    else if (info && info->chart == MetricInfo::Chart::list)
        m_showing = Showing::events;
    else {
        m_view = SeriesPipeline::SeriesView::of(*series, m_key, m_load.range(), nowSeconds(),
                                                SeriesPipeline::localeFirstWeekday());
        m_showing = m_view->waiting           ? Showing::waiting
                    : m_view->buckets.empty() ? Showing::emptyRange
                                              : Showing::chart;
    }
    // The three loaded states share the range row and caption inside m_loaded.
    const bool loaded = m_showing == Showing::waiting || m_showing == Showing::emptyRange ||
                        m_showing == Showing::chart;
    m_error->setVisible(m_showing == Showing::error);
    m_error->setText(m_load.error().value_or(QString()));
    m_loading->setVisible(m_showing == Showing::loading);
    m_emptyAll->setVisible(m_showing == Showing::emptyAll);
    m_events->setVisible(m_showing == Showing::events);
    m_loaded->setVisible(loaded);
    // A chart or a long event list takes the height the sheet has left, reaching down to Done;
    // a message keeps its own height and leaves the room under it.
    const bool fills = m_showing == Showing::events || m_showing == Showing::chart;
    m_outer->setStretchFactor(m_trend, fills ? 1 : 0);
    m_outer->setStretch(m_outer->count() - 2, fills ? 0 : 1);

    const QString unit =
        QString::fromStdString(DisplayUnits::displayUnit(m_key, m_units, AppTexts::language()));
    // A list metric whose series has no event list gets an empty one, which still shows a count of
    // zero.
    if (m_showing == Showing::events)
        m_events->setEvents(m_key, series->events.value_or(std::vector<SeriesEvent>{}), unit);
    if (!loaded)
        return;

    // This keeps the segments in step when the range changes from outside them, as with the
    // last-reading link.
    if (auto *button = rangeButton(m_load.range()))
        button->setChecked(true);
    m_caption->setText(SeriesPipeline::granCaption(m_view->gran, m_view->sum));
    for (QWidget *chart : {static_cast<QWidget *>(m_chart), static_cast<QWidget *>(m_sleepChart)})
        chart->setAccessibleDescription(m_caption->text());
    m_waiting->setVisible(m_showing == Showing::waiting);
    m_empty->setVisible(m_showing == Showing::emptyRange);
    // The link names the day of the series' last point and appears only when the series has
    // points.
    m_lastAt->setVisible(!series->points.empty());
    if (!series->points.empty())
        m_lastAt->setText(
            AppTexts::text("md.lastAt", {QString::fromStdString(series->points.back().day)}));
    m_body->setVisible(m_showing == Showing::chart);
    const auto footnote = DetailTexts::footnote(*series, m_view->absent, m_view->partial, m_key);
    m_footnote->setVisible(footnote.has_value());
    m_footnote->setText(footnote.value_or(QString()));
    if (m_showing != Showing::chart)
        return;

    // Tile i fills the i-th view, in the order statTiles returns them.
    const auto tiles = DetailTexts::statTiles(m_view->valid, m_view->notToday.size(), m_key);
    for (std::size_t i = 0; i < tiles.size(); ++i)
        m_tiles[i]->setTile(tiles[i], unit);
    // The range's start in seconds limits both the nap summary and the sleep segments.
    const auto from = MetricDetail::windowStart(m_load.range(), nowSeconds());
    const auto naps = info && info->chart == MetricInfo::Chart::sleep
                          ? DetailTexts::napSummary(*series, from)
                          : std::nullopt;
    m_naps->setVisible(naps.has_value());
    m_naps->setText(naps.value_or(QString()));
    // Segments are worked out for every charted metric, but only the sleep clock draws them.
    m_segments = DetailTexts::sleepSegments(*series, m_key, from);
    const bool sleepClock = showsSleepClock();
    m_chart->setVisible(!sleepClock);
    m_sleepChart->setVisible(sleepClock);
    m_legend->setEntries(DetailTexts::legend(m_view->buckets, m_view->gran, m_key),
                         NamedColor::of(NamedColor::Name::accent, this));
    refreshChart();
}

// Does nothing outside the chart state. The sleep clock draws with the hovered night and fills the
// category legend from its own spec. The plain chart gets the bucket the hovered date selects.
// Only stacked metrics get category entries; the empty list hides the legend for the rest.
void MetricDetailView::refreshChart()
{
    if (m_showing != Showing::chart || !m_view)
        return;
    const QString unit =
        QString::fromStdString(DisplayUnits::displayUnit(m_key, m_units, AppTexts::language()));
    if (showsSleepClock()) {
        m_sleepChart->draw(m_view->buckets, m_segments, m_hoverNight, unit);
        m_categories->setEntries(SleepChartSpec::legend(m_sleepChart->spec()), QColor());
        return;
    }
    m_chart->draw(m_view->buckets, m_view->gran, SeriesPipeline::selected(m_view->buckets, m_hover),
                  m_key, unit);
    const MetricInfo::Entry *info = MetricInfo::entry(m_key);
    m_categories->setEntries(info && info->chart == MetricInfo::Chart::stacked
                                 ? DetailTexts::categoryLegend()
                                 : std::vector<DetailTexts::LegendEntry>{},
                             QColor());
}

} // namespace cindervale
