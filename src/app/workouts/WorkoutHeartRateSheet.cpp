/*
 * Shows one workout's heart rate in a sheet. It presents a page of samples from a chosen source as
 * a summary, a chart and a table, with a source picker and previous and next buttons.
 * WorkoutHeartRateModel holds the source, page, data and error. m_load is given that model and
 * callbacks for the selected member, for render, and for sending the request through
 * ReceiverLink::loadWorkoutHeartRate. reloadIfKeyChanged passes m_load a key built from the
 * selection and the overview's generated_at, and renders directly when nothing reloads. render
 * swaps in a message, a spinner, an error or the page view from detail. Picker and pager changes
 * reach the model through queued calls.
 */
#include "app/workouts/WorkoutHeartRateSheet.h"

#include "app/core/AppTexts.h"
#include "app/core/ReceiverLink.h"
#include "app/core/WorkoutTexts.h"
#include "app/kit/Accessible.h"
#include "app/kit/TextStyle.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTableWidget>
#include <QVBoxLayout>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>
#include <algorithm>
#include <map>

namespace cindervale
{

using TextStyle::Font;
using Name = NamedColor::Name;

namespace
{

// One colour for the lines, the dot fill and the dot border, so all segments read as one series.
const QColor pink(255, 45, 85);

QString number(double v)
{
    return WorkoutValue::number(v, 0, 2);
}

QString figure(std::optional<double> v)
{
    // An absent value shows the not-recorded text rather than a zero.
    return v ? number(*v) : AppTexts::text("workouts.notRecorded");
}

std::optional<std::string> selectedID(const ReceiverLink &link)
{
    const auto member = link.selectedMember();
    // With no member selected this is nullopt, which both the reload key and the model's shown
    // state receive.
    return member ? std::optional<std::string>(member->id) : std::nullopt;
}

std::optional<double> overviewAt(const ReceiverLink &link)
{
    // The overview's generated_at is part of the key, so a newly generated overview changes it.
    return link.overview() ? std::optional<double>(link.overview()->generated_at) : std::nullopt;
}

} // namespace

HeartRateChart::HeartRateChart(const std::vector<WorkoutHeartRatePoint> &samples, QWidget *parent)
    : QChartView(new QChart, parent)
{
    setObjectName(QStringLiteral("workouts.hrChart"));
    setAccessibleName(AppTexts::text("workouts.hrOpen"));
    Accessible::setChart(this);
    setRenderHint(QPainter::Antialiasing);
    setFixedHeight(220);
    setStyleSheet(QStringLiteral("QGraphicsView { background: transparent; border: none }"));
    // Built with its chart: a chart set later leaves the default one to its caller.
    QChart *chart = this->chart();
    // Hidden legend, no background and 2-pixel margins, so the plot fills the fixed height on the
    // sheet's own background.
    chart->legend()->hide();
    chart->setBackgroundVisible(false);
    chart->setMargins(QMargins(2, 2, 2, 2));
    auto *x = new QValueAxis;
    auto *y = new QValueAxis;
    const QColor secondary = NamedColor::of(Name::secondaryLabel, this);
    for (QValueAxis *axis : {x, y}) {
        axis->setLabelsColor(secondary);
        axis->setTitleBrush(secondary);
        QColor grid = secondary;
        // Grid and axis lines use the secondary label colour at 20% opacity.
        grid.setAlphaF(0.2);
        axis->setGridLineColor(grid);
        axis->setLinePenColor(grid);
        QFont f = axis->labelsFont();
        // Axis labels and titles are 80% of the view's font, e.g. 10.4 points on a 13-point font.
        f.setPointSizeF(font().pointSizeF() * 0.8);
        axis->setLabelsFont(f);
        axis->setTitleFont(f);
        axis->setLabelFormat(QStringLiteral("%.0f"));
    }
    x->setTitleText(AppTexts::text("workouts.hrElapsed"));
    y->setTitleText(AppTexts::text("workouts.bpm"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);

    // One line per segment, so a gap in the recording is never bridged.
    std::map<std::int64_t, QLineSeries *> lines;
    auto *dots = new QScatterSeries;
    dots->setMarkerShape(QScatterSeries::MarkerShapeCircle);
    dots->setMarkerSize(6);
    dots->setColor(pink);
    dots->setBorderColor(pink);
    // The defaults 0..1 survive only with no samples, since the first sample overwrites all four
    // through first.
    double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
    bool first = true;
    for (const WorkoutHeartRatePoint &s : samples) {
        const double minutes = s.elapsed_seconds / 60.0;
        // operator[] inserts a null entry the first time a segment appears, and the check below
        // fills it. A segment's samples need not be adjacent.
        QLineSeries *&line = lines[s.segment];
        if (!line) {
            line = new QLineSeries;
            line->setPen(QPen(pink, 1.5));
        }
        line->append(minutes, s.bpm);
        dots->append(minutes, s.bpm);
        xmin = first ? minutes : std::min(xmin, minutes);
        xmax = first ? minutes : std::max(xmax, minutes);
        ymin = first ? s.bpm : std::min(ymin, s.bpm);
        ymax = first ? s.bpm : std::max(ymax, s.bpm);
        first = false;
    }
    // std::map iterates by key, so lines are added in ascending segment order.
    for (auto &[segment, line] : lines) {
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    // One line per distinct segment, e.g. samples in segments 0, 0, 2 give 2 lines.
    m_lines = static_cast<int>(lines.size());
    chart->addSeries(dots);
    dots->attachAxis(x);
    dots->attachAxis(y);
    // The scales fit the samples; the heart-rate scale does not reach down to
    // zero.
    const double xpad = std::max((xmax - xmin) * 0.02, 0.5);
    const double ypad = std::max((ymax - ymin) * 0.08, 2.0);
    // The time scale is clamped at 0 so the padding never shows negative minutes.
    x->setRange(std::max(0.0, xmin - xpad), xmax + xpad);
    y->setRange(ymin - ypad, ymax + ypad);
    x->applyNiceNumbers();
    y->applyNiceNumbers();
}

// m_load receives three callbacks: the selected member's id, render to run after a load, and a
// loader that sends the request's member, workout, source and offset through the link with this
// sheet as context.
WorkoutHeartRateSheet::WorkoutHeartRateSheet(ReceiverLink &link, std::string memberID,
                                             WorkoutEntry workout, QWidget *window)
    : Sheet(window, QSize(880, 740), false), m_link(link),
      m_model(std::move(memberID), std::move(workout)),
      m_load(m_model, {[this] { return selectedID(m_link); }, [this] { render(); },
                       [this](const WorkoutHeartRateModel::Request &request, auto reply) {
                           m_link.loadWorkoutHeartRate(request.memberID, request.workoutID,
                                                       request.source, request.offset, this,
                                                       std::move(reply));
                       }})
{
    setObjectName(QStringLiteral("workouts.hrSheet"));
    setWindowTitle(AppTexts::text("workouts.hrOpen"));
    QWidget *page = content();
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    auto *title = new QHBoxLayout;
    title->addWidget(TextStyle::label(AppTexts::text("workouts.hrOpen"), Font::title2, page,
                                      Name::label, false, QFont::Bold));
    title->addStretch(1);
    auto *done = new QPushButton(AppTexts::text("common.done"), page);
    done->setObjectName(QStringLiteral("workouts.hrDone"));
    connect(done, &QPushButton::clicked, this, &QWidget::close);
    setDefaultButton(done);
    title->addWidget(done);
    column->addLayout(title);
    // The workout's start and end strings are shown exactly as received.
    column->addWidget(TextStyle::label(QString::fromStdString(m_model.workout().start) +
                                           QStringLiteral(" → ") +
                                           QString::fromStdString(m_model.workout().end),
                                       Font::caption, page));

    auto *scroll = new QScrollArea(page);
    scroll->setAccessibleName(AppTexts::text("workouts.hrOpen"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *inner = new QWidget(scroll);
    // m_body keeps the note at index 0, the shown view inserted at 1 and a stretch after it.
    // render relies on those positions.
    m_body = new QVBoxLayout(inner);
    m_body->setContentsMargins(0, 0, 0, 0);
    m_body->setSpacing(14);
    m_body->addWidget(TextStyle::label(AppTexts::text("workouts.hrNote"), Font::callout, inner,
                                       Name::secondaryLabel, true));
    m_body->addStretch(1);
    scroll->setWidget(inner);
    column->addWidget(scroll, 1);

    // Selection, status and overview changes all go through the key check; only a changed key
    // reloads.
    connect(&m_link, &ReceiverLink::selectionChanged, this,
            &WorkoutHeartRateSheet::reloadIfKeyChanged);
    connect(&m_link, &ReceiverLink::statusChanged, this,
            &WorkoutHeartRateSheet::reloadIfKeyChanged);
    connect(&m_link, &ReceiverLink::overviewChanged, this,
            &WorkoutHeartRateSheet::reloadIfKeyChanged);
    // Makes the first request, or renders at once if m_load starts nothing.
    reloadIfKeyChanged();
}

WorkoutHeartRateSheet::~WorkoutHeartRateSheet()
{
    // Any pending request is cancelled in the model before the sheet goes.
    m_model.cancel();
}

void WorkoutHeartRateSheet::reloadIfKeyChanged()
{
    const auto key = m_model.key(selectedID(m_link), overviewAt(m_link));
    // An unchanged key still shows the model as the selection now stands.
    if (!m_load.reloadIfChanged(key))
        render();
}

void WorkoutHeartRateSheet::render()
{
    // Deleting the old view also deletes the picker, pager, chart and page label inside it. Their
    // pointers are therefore cleared before the new view is built.
    delete m_shown;
    m_picker = nullptr;
    m_previous = nullptr;
    m_next = nullptr;
    m_chart = nullptr;
    m_pageLabel = nullptr;
    QWidget *inner = m_body->parentWidget();
    // Exactly one widget is built per state and becomes m_shown.
    switch (m_model.shown(selectedID(m_link))) {
    case WorkoutHeartRateModel::Shown::memberChanged:
        m_shown = TextStyle::label(AppTexts::text("workouts.hrMemberChanged"), Font::body, inner);
        break;
    case WorkoutHeartRateModel::Shown::page:
        m_shown = detail(*m_model.data(), inner);
        break;
    case WorkoutHeartRateModel::Shown::error: {
        QLabel *error =
            TextStyle::label(*m_model.error(), Font::body, inner, Name::secondaryLabel, true);
        TextStyle::selectable(error);
        error->setObjectName(QStringLiteral("workouts.hrError"));
        m_shown = error;
        break;
    }
    case WorkoutHeartRateModel::Shown::loading: {
        m_shown = new QWidget(inner);
        auto *row = new QHBoxLayout(m_shown);
        row->setContentsMargins(40, 40, 40, 40);
        auto *busy = new QProgressBar(m_shown);
        // A 0..0 range gives an indeterminate busy bar.
        busy->setRange(0, 0);
        busy->setTextVisible(false);
        busy->setFixedWidth(120);
        row->addStretch(1);
        row->addWidget(busy);
        row->addStretch(1);
        break;
    }
    }
    // A page takes the whole height, its table growing; anything else sits at the top.
    const bool page = m_model.shown(selectedID(m_link)) == WorkoutHeartRateModel::Shown::page;
    // After this insert, index 2 is the trailing stretch. A page takes stretch 1 and the spacer 0;
    // any other view takes 0 and the spacer 1, which pushes it to the top.
    m_body->insertWidget(1, m_shown, page ? 1 : 0);
    m_body->setStretch(2, page ? 0 : 1);
    // Emitted after every render, whichever state was shown.
    Q_EMIT updated();
}

// Builds the page view and points m_picker, m_chart, m_pageLabel, m_previous and m_next into it.
// Those widgets live only until the next render deletes the view.
QWidget *WorkoutHeartRateSheet::detail(const WorkoutHeartRate &page, QWidget *parent)
{
    auto *view = new QWidget(parent);
    view->setObjectName(QStringLiteral("workouts.hrPageView"));
    auto *column = new QVBoxLayout(view);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);

    auto *pickerRow = new QHBoxLayout;
    auto *pickerLabel = new QLabel(AppTexts::text("workouts.hrSource"), view);
    pickerRow->addWidget(pickerLabel);
    m_picker = new QComboBox(view);
    m_picker->setObjectName(QStringLiteral("workouts.hrSourcePicker"));
    Accessible::labelPicker(m_picker, pickerLabel);
    for (const std::string &source : m_model.sourceOptions())
        m_picker->addItem(WorkoutHeartRateModel::sourceLabel(source),
                          QString::fromStdString(source));
    // If pickerSource is not among the options, findData gives -1 and the picker shows no
    // selection.
    m_picker->setCurrentIndex(m_picker->findData(QString::fromStdString(m_model.pickerSource())));
    // activated fires only on a user's choice, not on the setCurrentIndex above. The work is
    // queued because reloading can render, which deletes this picker while its signal is still
    // being delivered.
    connect(m_picker, &QComboBox::activated, this, [this](int index) {
        const std::string source = m_picker->itemData(index).toString().toStdString();
        QMetaObject::invokeMethod(
            this,
            [this, source] {
                m_model.chooseSource(source);
                reloadIfKeyChanged();
            },
            Qt::QueuedConnection);
    });
    pickerRow->addWidget(m_picker);
    pickerRow->addStretch(1);
    column->addLayout(pickerRow);

    auto *figures = new QHBoxLayout;
    figures->setSpacing(24);
    figures->addWidget(TextStyle::label(
        AppTexts::text("workouts.hrSamples", {QString::number(page.summary.count)}), Font::callout,
        view));
    // Each figure is a caption over its value. An absent value reads as not recorded.
    auto value = [view](const char *title, std::optional<double> v) {
        auto *box = new QWidget(view);
        auto *stack = new QVBoxLayout(box);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(1);
        stack->addWidget(
            TextStyle::label(AppTexts::text(title), Font::caption, box, Name::secondaryLabel));
        stack->addWidget(TextStyle::label(figure(v), Font::callout, box));
        return box;
    };
    figures->addWidget(value("workouts.minimumHR", page.summary.min_bpm));
    figures->addWidget(value("workouts.maximumHR", page.summary.max_bpm));
    figures->addWidget(value("workouts.hrSampleMean", page.summary.sample_mean_bpm));
    figures->addStretch(1);
    column->addLayout(figures);

    if (page.samples.empty()) {
        // Padded by a layout: a label's own margins give way to its frame's when it is polished.
        auto *empty = new QVBoxLayout;
        empty->setContentsMargins(0, 30, 0, 30);
        QLabel *text = TextStyle::label(AppTexts::text("workouts.hrEmpty"), Font::body, view,
                                        Name::secondaryLabel);
        text->setObjectName(QStringLiteral("workouts.hrEmpty"));
        empty->addWidget(text);
        column->addLayout(empty);
    } else {
        m_chart = new HeartRateChart(page.samples, view);
        column->addWidget(m_chart);
        column->addWidget(TextStyle::label(AppTexts::text("workouts.hrGapNote"), Font::caption,
                                           view, Name::secondaryLabel, true));
        // One row per sample, with three columns: time, elapsed minutes and bpm.
        auto *table = new QTableWidget(static_cast<int>(page.samples.size()), 3, view);
        table->setObjectName(QStringLiteral("workouts.hrTable"));
        table->setHorizontalHeaderLabels({AppTexts::text("workouts.hrTime"),
                                          AppTexts::text("workouts.hrElapsed"),
                                          AppTexts::text("workouts.bpm")});
        table->verticalHeader()->hide();
        table->setEditTriggers(QAbstractItemView::NoEditTriggers);
        // Tab goes on to the pager; the arrows move through the samples.
        table->setTabKeyNavigation(false);
        table->setAccessibleName(AppTexts::text("workouts.hrOpen"));
        table->horizontalHeader()->setStretchLastSection(true);
        // The table takes the room the rest leaves, so the pager stays in sight in either
        // language; a few rows at the least. Its own preferred height would make the page
        // taller than the sheet, and the page scroll.
        table->setMinimumHeight(table->horizontalHeader()->sizeHint().height() +
                                4 * table->verticalHeader()->defaultSectionSize() +
                                2 * table->frameWidth());
        // Ignored vertically, so the layout's leftover height decides the table's size and not its
        // rows.
        table->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
        for (std::size_t i = 0; i < page.samples.size(); ++i) {
            const WorkoutHeartRatePoint &s = page.samples[i];
            const int row = static_cast<int>(i);
            table->setItem(row, 0, new QTableWidgetItem(QString::fromStdString(s.start)));
            // Elapsed time is shown in minutes, matching the chart's time scale.
            table->setItem(row, 1, new QTableWidgetItem(number(s.elapsed_seconds / 60.0)));
            table->setItem(row, 2, new QTableWidgetItem(number(s.bpm)));
        }
        table->resizeColumnToContents(0);
        column->addWidget(table, 1);
    }

    auto *pager = new QHBoxLayout;
    m_pageLabel = TextStyle::label(m_model.pageText(), Font::caption, view);
    m_pageLabel->setObjectName(QStringLiteral("workouts.hrPageText"));
    pager->addWidget(m_pageLabel);
    pager->addStretch(1);
    m_previous = new QPushButton(AppTexts::text("workouts.hrPrevious"), view);
    m_previous->setObjectName(QStringLiteral("workouts.hrPrevious"));
    m_previous->setEnabled(m_model.previousEnabled());
    m_previous->setAutoDefault(false);
    m_next = new QPushButton(AppTexts::text("workouts.hrNext"), view);
    m_next->setObjectName(QStringLiteral("workouts.hrNext"));
    m_next->setEnabled(m_model.nextEnabled());
    m_next->setAutoDefault(false);
    // Queued for the same reason as the picker: render would delete these buttons while they are
    // still emitting clicked.
    auto turn = [this](bool forward) {
        QMetaObject::invokeMethod(
            this,
            [this, forward] {
                if (forward)
                    m_model.next();
                else
                    m_model.previous();
                reloadIfKeyChanged();
            },
            Qt::QueuedConnection);
    };
    connect(m_previous, &QPushButton::clicked, this, [turn] { turn(false); });
    connect(m_next, &QPushButton::clicked, this, [turn] { turn(true); });
    pager->addWidget(m_previous);
    pager->addWidget(m_next);
    column->addLayout(pager);

    // The excluded-candidates note appears only when the page reports at least one.
    if (page.excluded_candidate_count > 0)
        column->addWidget(TextStyle::label(
            AppTexts::text("workouts.hrExcluded", {QString::number(page.excluded_candidate_count)}),
            Font::caption, view, Name::secondaryLabel));
    return view;
}

} // namespace cindervale
