/*
 * Tests that pointing at a metric detail chart shows a tooltip that fits inside the chart, gives
 * each label at least the size it needs, and says what its bucket's tooltip texts say. English is
 * forced for the whole fixture. Each test pushes a series into a fake source, presents the detail
 * sheet over the main window, waits for the chart, sets a range, and then moves the pointer
 * through the sheet's window. Expected texts are recomputed from a copy of the series with the
 * same pipeline and text functions. A last test checks that the axes show their labels once each
 * after a range change and a redraw.
 */
#include "ChartPointer.h"
#include "QtPrinters.h"
#include "Screenshot.h"
#include "SeriesFixture.h"
#include "ViewFixture.h"
#include "app/core/AppTexts.h"
#include "app/core/ChartPalette.h"
#include "app/core/DetailTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/MetricDetail.h"
#include "app/core/PlainChartSpec.h"
#include "app/core/Stamp.h"
#include "app/detail/MetricDetailView.h"
#include "app/detail/PlainChartView.h"
#include "app/detail/SleepChartView.h"
#include "app/kit/Sheet.h"

#include <QCategoryAxis>
#include <QChart>
#include <QFrame>
#include <QGraphicsTextItem>
#include <QLabel>
#include <QPointer>
#include <QSet>
#include <QTest>

using namespace cindervale;
using namespace cindervale::test;
using Span = MetricDetail::Span;
using Showing = MetricDetailView::Showing;

namespace
{

// A detail sheet over the main window, shown and settled, then pointed at as a person points:
// pointer moves through the sheet's window onto a chart.
class ChartTooltipTest : public ViewFixture
{
protected:
    void SetUp() override
    {
        // Forcing English here and clearing it in TearDown keeps the forced language from reaching
        // later tests.
        AppTexts::forceLanguage(AppLanguage::en);
        // The member the sheets are opened for must be known to the link.
        m_link.applyStatus(membersNamed({{"p_mum", "Mum"}}));
    }
    void TearDown() override
    {
        // The sheet pointer is null once the sheet is gone, so only a still-open sheet is closed.
        if (m_sheet)
            m_sheet->close();
        AppTexts::forceLanguage(std::nullopt);
    }

    // The key is kept for unit() and for recomputing buckets. The range is set only once the chart
    // is showing, and the sheet is settled so that geometry is final before any pointing.
    MetricDetailView *open(MetricSeries series, std::optional<Span> range = std::nullopt)
    {
        m_key = series.key;
        m_source.push(std::move(series));
        m_sheet = MetricDetailView::present(&window(), m_key, "p_mum", m_source.source(),
                                            DisplayUnits::System::metric);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_sheet));
        auto *view = m_sheet->findChild<MetricDetailView *>();
        EXPECT_TRUE(waitFor([&] { return view->showing() == Showing::chart; }));
        if (range)
            view->setRange(*range);
        settle(*m_sheet);
        return view;
    }

    QString unit() const
    {
        return QString::fromStdString(
            DisplayUnits::displayUnit(m_key, DisplayUnits::System::metric, AppLanguage::en));
    }

    FakeSeries m_source;
    std::string m_key;
    QPointer<Sheet> m_sheet;
};

// The tooltip of a chart stands whole inside it, with every line shown at the size it needs
// inside the box, and says each of the texts.
void expectFullTooltip(const QWidget *chart, const QFrame *tip, const QStringList &texts)
{
    ASSERT_TRUE(tip->isVisible());
    // The tip's geometry is relative to its parent and is compared with the chart's rect, so the
    // whole box must lie inside the chart.
    EXPECT_TRUE(chart->rect().contains(tip->geometry()))
        << tip->geometry().x() << "," << tip->geometry().y() << " " << tip->width() << "×"
        << tip->height();
    EXPECT_GE(tip->height(), tip->sizeHint().height());
    QStringList shown;
    for (const QLabel *label : tip->findChildren<QLabel *>()) {
        SCOPED_TRACE(label->text().toStdString());
        EXPECT_TRUE(label->isVisible());
        // Each label's rect is taken in the tip's coordinates so it can be checked against the
        // tip's rect.
        const QRect place(label->mapTo(tip, QPoint(0, 0)), label->size());
        EXPECT_TRUE(tip->rect().contains(place));
        EXPECT_GE(label->width(), label->minimumSizeHint().width());
        // A wrapping label needs the height its width asks for; any other label needs its size
        // hint's height.
        EXPECT_GE(label->height(), label->wordWrap() ? label->heightForWidth(label->width())
                                                     : label->sizeHint().height());
        if (label->isVisible())
            shown << label->text();
    }
    const QString all = shown.join(QLatin1Char('\n'));
    for (const QString &text : texts)
        EXPECT_TRUE(all.contains(text.toHtmlEscaped())) << text.toStdString() << " not in\n"
                                                        << all.toStdString();
}

MetricSeries series(std::string key, std::vector<SeriesPoint> points)
{
    MetricSeries s;
    s.key = std::move(key);
    s.points = std::move(points);
    return s;
}

// Each day's value is split 60 to 40 between walking and running. For example, 50 minutes gives 30
// walking and 20 running, so the tooltip lists workout categories.
std::vector<SeriesPoint> workoutMinutes(double now)
{
    auto points = dailyPoints(now, 40, 0, 40);
    for (SeriesPoint &p : points)
        p.parts = std::map<std::string, double>{{"Walking", p.v * 0.6}, {"Running", p.v * 0.4}};
    return points;
}

} // namespace

TEST_F(ChartTooltipTest, APointerOverEachPlainChartKindShowsTheWholeTooltipWhereItPoints)
{
    const double now = nowSeconds();
    auto heart = dailyPoints(now, 60, 0, 72);
    heart[50].w = 2; // an unworn day: its note wraps
    const auto goal = [](const SeriesPipeline::Bucket &b) { return b.goal.has_value(); };
    const auto flagged = [](const SeriesPipeline::Bucket &b) { return b.flag.has_value(); };
    const auto ranged = [](const SeriesPipeline::Bucket &b) {
        return b.lo && b.hi && *b.hi > *b.lo;
    };
    const auto any = [](const SeriesPipeline::Bucket &) { return true; };
    const auto week = [](const SeriesPipeline::Bucket &b) { return b.days > 1; };
    const struct
    {
        MetricSeries series;
        std::optional<Span> range;
        std::function<bool(const SeriesPipeline::Bucket &)> telling; // a bucket worth pointing at
        QString says;                                                // what its tooltip must say
    } cases[] = {
        {series("StepCount", dailyPoints(now, 40, 0, 8000, true)), Span::d30, goal,
         AppTexts::text("md.goal", {QStringLiteral("8,000")})},
        {series("HeartRate", heart), Span::d30, flagged, QString()},
        {series("HeartRate", dailyPoints(now, 40, 0, 72)), Span::d30, ranged, QString()},
        {series("RestingHeartRate", dailyPoints(now, 40, 0, 58)), Span::d30, any, QString()},
        {series("WalkingSpeed", dailyPoints(now, 40, 0, 4.5)), Span::d30, any, QString()},
        {series("OxygenSaturation", dailyPoints(now, 40, 0, 97)), Span::d30, ranged, QString()},
        {series("BodyMass", dailyPoints(now, 40, 0, 68)), Span::d30, any, QString()},
        {series("AppleWalkingSteadiness", dailyPoints(now, 40, 0, 90)), Span::d30, any, QString()},
        {series("workouts", workoutMinutes(now)), Span::d30, any,
         WorkoutCats::name(WorkoutCat::walk)},
        {sleepNights(now, 200), Span::y1, week, QString()},
        {series("SomethingNew", dailyPoints(now, 40, 0, 12)), Span::d30, ranged, QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.series.key);
        // open() takes the series by value, so a copy is kept here for recomputing the buckets the
        // view draws.
        const MetricSeries shown = c.series;
        MetricDetailView *view = open(c.series, c.range);
        // Even the year of sleep nights must show as a plain chart, not the sleep clock.
        ASSERT_FALSE(view->showsSleepClock());
        PlainChartView *chart = view->chart();
        ASSERT_TRUE(chart->isVisible());
        EXPECT_FALSE(chart->tooltip()->isVisible());
        // The buckets are rebuilt from the view's current range, so the test points where the view
        // drew them.
        const auto pipeline =
            SeriesPipeline::SeriesView::of(shown, m_key, view->state().range(), nowSeconds(),
                                           SeriesPipeline::localeFirstWeekday());
        const auto &buckets = pipeline.buckets;
        ASSERT_GE(buckets.size(), 3u);
        // The search runs backward and starts past the last bucket, so it finds the latest telling
        // bucket before the last one.
        const auto telling = std::find_if(buckets.rbegin() + 1, buckets.rend(), c.telling);
        ASSERT_NE(telling, buckets.rend());
        // This turns the reverse position into a forward index. With 30 buckets and a match at
        // rbegin() + 1, 30 - 1 - 1 gives 28.
        const auto tell = static_cast<std::size_t>(buckets.rend() - telling - 1);
        // Both ends, where the box must move inside the chart, and one that tells something.
        for (const std::size_t at : {std::size_t(0), buckets.size() - 1, tell}) {
            SCOPED_TRACE(at);
            const auto [from, to] = PlainChartSpec::span(buckets[at], pipeline.gran);
            const double middle = (from + to) / 2;
            // Pointing at a bucket's middle keeps the pointer clear of its neighbours' edges.
            pointAtDate(chart, middle);
            // The hover must pick exactly this bucket, or the expected texts would belong to
            // another one.
            ASSERT_EQ(SeriesPipeline::selected(buckets, view->hover()), at);
            QStringList texts;
            for (const auto &line :
                 DetailTexts::tooltip(buckets[at], pipeline.gran, m_key, unit())) {
                texts << line.text;
                if (!line.unit.isEmpty())
                    texts << line.unit;
            }
            // The case's own text is expected only over the telling bucket.
            if (at == tell && !c.says.isEmpty())
                texts << c.says;
            ASSERT_GE(texts.size(), 2); // the label and the value at least
            expectFullTooltip(chart, chart->tooltip(), texts);
            // Over its rule, unless that would push it out of the plot.
            const QRect box = chart->tooltip()->geometry();
            const QRectF plot = chart->chart()->plotArea();
            // The axis works in milliseconds, hence the factor of 1000, as in pointAtDate.
            const int rule =
                chart->mapFromScene(chart->chart()->mapToPosition(QPointF(middle * 1000, 0))).x();
            // The box is either centred on the rule within a pixel or pushed against a plot edge.
            EXPECT_TRUE(std::abs(box.center().x() - rule) <= 1 || box.left() <= plot.left() + 1 ||
                        box.x() + box.width() >= plot.right() - 1)
                << box.left() << ".." << box.right() << " rule " << rule;
        }
        // Closing each case's sheet makes the next open() present a fresh one.
        m_sheet->close();
        QApplication::processEvents();
    }
}

TEST_F(ChartTooltipTest, APointerOverTheSleepClockShowsTheNightWithItsStages)
{
    MetricDetailView *view = open(sleepNights(nowSeconds(), 40), Span::d30);
    ASSERT_TRUE(view->showsSleepClock());
    SleepChartView *chart = view->sleepChart();
    const auto &spec = chart->spec();
    // There must be enough nights for a first, a middle and a last full column to differ.
    ASSERT_GE(spec.nights.size(), 20u);
    EXPECT_FALSE(chart->tooltip()->isVisible());
    // The first night, one in the middle and the last full night.
    for (const std::size_t column :
         {std::size_t(0), spec.nights.size() / 2, spec.nights.size() - 2}) {
        SCOPED_TRACE(column);
        pointAtNight(chart, column);
        // The hovered night must be the column's own night, so the tooltip's date and stages
        // belong to it.
        ASSERT_EQ(view->hoverNight(), spec.nights[column]);
        expectFullTooltip(chart, chart->tooltip(),
                          {QString::fromStdString(spec.nights[column]), unit(),
                           SleepStages::name(SleepStage::core), SleepStages::name(SleepStage::deep),
                           SleepStages::name(SleepStage::rem)});
        // Each stage row: its dot, its name and its time, inside the box.
        const QRect box = chart->tooltip()->rect();
        // Every child, whether dot, name or time, must be visible and lie wholly inside the box.
        for (const QWidget *w : chart->tooltip()->findChildren<QWidget *>()) {
            EXPECT_TRUE(w->isVisible()) << w->metaObject()->className();
            EXPECT_TRUE(box.contains(QRect(w->mapTo(chart->tooltip(), QPoint(0, 0)), w->size())))
                << w->metaObject()->className();
        }
    }
    // Off the chart the tooltip goes.
    movePointer(chart, QPoint(chart->width() / 2, chart->height() + 40));
    EXPECT_FALSE(view->hoverNight());
    EXPECT_FALSE(chart->tooltip()->isVisible());
}

namespace
{

// What a chart's axes show: every visible text in its scene that says something (the legend is
// hidden).
QStringList shownTexts(const PlainChartView *chart)
{
    QStringList texts;
    for (const QGraphicsItem *item : chart->scene()->items())
        if (const auto *text = dynamic_cast<const QGraphicsTextItem *>(item);
            text && text->isVisible() && !text->toPlainText().isEmpty())
            texts << text->toPlainText();
    // Sorting makes the list's order independent of the scene's item order.
    texts.sort();
    return texts;
}

} // namespace

TEST_F(ChartTooltipTest, TheAxesShowTheirLabelsOnceWhateverTheChartShowedBefore)
{
    const double now = nowSeconds();
    MetricDetailView *view = open(series("HeartRate", dailyPoints(now, 120, 0, 72)), Span::d30);
    PlainChartView *chart = view->chart();
    // The count is taken when called, after the redraws, so it reflects the axes as they stand
    // then.
    const auto expected = [&] {
        QStringList texts;
        for (QAbstractAxis *axis : chart->chart()->axes())
            if (auto *values = qobject_cast<QCategoryAxis *>(axis))
                texts << values->categoriesLabels();
        return texts.size();
    };
    // Another range, other dates and values; then a pointer that redraws it once more.
    view->setRange(Span::d90);
    settle(*m_sheet);
    pointAtDate(chart, now - 20 * 86400);
    settle(*m_sheet);
    const QStringList shown = shownTexts(chart);
    EXPECT_EQ(shown.size(), expected() + 6) << shown.join(QLatin1Char(' ')).toStdString();
    // No text may appear twice, so labels from an earlier drawing must not be left in the scene.
    EXPECT_EQ(shown.size(), QSet<QString>(shown.begin(), shown.end()).size())
        << shown.join(QLatin1Char(' ')).toStdString();
}
