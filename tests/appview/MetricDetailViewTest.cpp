/*
 * Tests the metric detail sheet. Each test loads a series from a fake source, then checks which of
 * the view's showings comes up: loading, chart, empty range, empty history, error or event list.
 * It also checks how the view picks and changes the range, how pointing at a chart shows a
 * tooltip, and how the home pane opens the sheet from a card. The first fixture hands a
 * `FakeSeries` to the view: the replies pushed onto it answer the requests in turn, and `asked`
 * records each request. The second fixture runs the home pane over a `ReceiverLink` to a
 * `FakeReceiver` and counts the calls it receives.
 */
#include "app/detail/MetricDetailView.h"

#include "CardsFixture.h"
#include "FakeReceiver.h"
#include "ManualLinkClock.h"
#include "QtPrinters.h"
#include "Screenshot.h"
#include "SeriesFixture.h"
#include "ViewFixture.h"
#include "app/cards/MetricCardGrid.h"
#include "app/cards/MetricCardsView.h"
#include "app/core/AppTexts.h"
#include "app/core/MetricCardStyle.h"
#include "app/core/Stamp.h"
#include "app/detail/EventListView.h"
#include "app/detail/PlainChartView.h"
#include "app/detail/SleepChartView.h"
#include "app/home/HomePane.h"
#include "app/kit/Sheet.h"

#include <QAbstractButton>
#include <QFrame>
#include <QGraphicsView>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtCharts/QAreaSeries>

using namespace cindervale;
using namespace cindervale::test;
using Span = MetricDetail::Span;
using Showing = MetricDetailView::Showing;

namespace
{

// Forces English texts, makes `p_mum` a member named Mum, and builds steps series for the tests
// below.
class MetricDetailViewTest : public ViewFixture
{
protected:
    void SetUp() override
    {
        // Expected strings such as "%1 entries" and the `md.trend` title are English texts.
        // `TearDown` sets the language back to `nullopt`, so later tests see the default language
        // again.
        AppTexts::forceLanguage(AppLanguage::en);
        // The member must be known to the link before any view for `p_mum` is built.
        m_link.applyStatus(membersNamed({{"p_mum", "Mum"}}));
    }
    void TearDown() override { AppTexts::forceLanguage(std::nullopt); }

    // A summed StepCount series. The first test gives the year's reply a `since` and the history
    // reply none.
    MetricSeries steps(std::vector<SeriesPoint> points, std::optional<std::string> since)
    {
        MetricSeries s;
        s.key = "StepCount";
        s.agg = "sum";
        s.points = std::move(points);
        s.since = std::move(since);
        return s;
    }

    // One moment shared by the generated points and by the expected request window of a test.
    const double m_now = nowSeconds();
    // The pushed replies answer the view's requests in turn; `asked` keeps every request with its
    // `from`, key and member.
    FakeSeries m_series;
};

} // namespace

// The first request covers one year, the second the whole history (no `from`) for the same member.
// The sheet then shows the 900-point history on the 30-day range.
TEST_F(MetricDetailViewTest, TheSheetLoadsTheYearThenTheHistoryAndChangesRange)
{
    // The year's reply is pushed first, then the history reply; they answer the view's two
    // requests in that order.
    m_series.push(steps(dailyPoints(m_now, 365, 0, 8000, true), "2000-01-01"));
    m_series.push(steps(dailyPoints(m_now, 900, 0, 8000, true), std::nullopt));
    // `present` builds the view inside a `Sheet` over the window and returns that sheet.
    Sheet *sheet = MetricDetailView::present(&window(), "StepCount", "p_mum", m_series.source(),
                                             DisplayUnits::System::metric);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), MetricDetailView::sheetSize);
    auto *view = sheet->findChild<MetricDetailView *>();
    ASSERT_TRUE(view);
    // No reply has been handled yet, so the view still shows loading.
    EXPECT_EQ(view->showing(), Showing::loading);
    // Waits for both requests and for the 900-point history to have replaced the year's 365 points
    // in the state.
    ASSERT_TRUE(waitFor([&] {
        return m_series.asked.size() == 2 && view->state().series() &&
               view->state().series()->points.size() == 900;
    }));
    EXPECT_EQ(m_series.asked[0].from, MetricDetail::windowStart(Span::y1, m_now));
    EXPECT_FALSE(m_series.asked[1].from);
    EXPECT_EQ(m_series.asked[1].memberID, "p_mum");
    EXPECT_EQ(view->showing(), Showing::chart);
    // The 30-day range is the one chosen, with one bar per day: 30 bars.
    EXPECT_TRUE(view->rangeButton(Span::d30)->isChecked());
    EXPECT_EQ(view->chart()->spec().bars.size(), 30u);
    EXPECT_TRUE(view->chart()->spec().includeZero);
    // The bars take the app's accent colour, not the colour of the metric's card.
    const QColor accent = NamedColor::of(NamedColor::Name::accent, view);
    // Without this guard the count below could not tell an accent bar from a card-coloured one.
    ASSERT_NE(accent.rgb(), NamedColor::accentOr(MetricCardStyle::color("StepCount"), view).rgb());
    // The bars are drawn as `QAreaSeries`; counts those whose brush has the accent colour.
    int accentBars = 0;
    for (QAbstractSeries *series : view->chart()->chart()->series())
        if (auto *bars = qobject_cast<QAreaSeries *>(series))
            accentBars += bars->brush().color().rgb() == accent.rgb();
    EXPECT_GT(accentBars, 0);

    // Pointing at the chart shows a rule and a tooltip; another range clears it.
    view->setHover(view->chart()->spec().x1 - 86400);
    // Hovering one day before the chart's `x1` makes the tooltip visible.
    EXPECT_TRUE(view->chart()->tooltip()->isVisible());
    // A real click on the 1-year button, so the button's own signal path sets the range.
    QTest::mouseClick(view->rangeButton(Span::y1), Qt::LeftButton);
    EXPECT_EQ(view->state().range(), Span::y1);
    EXPECT_FALSE(view->hover());
    EXPECT_FALSE(view->chart()->tooltip()->isVisible());
    // Over a year the bars are weeks: 52 to 54 of them, depending on where the week boundaries
    // fall.
    EXPECT_GE(view->chart()->spec().bars.size(), 52u); // weeks
    EXPECT_LE(view->chart()->spec().bars.size(), 54u);

    // Return is the Done button.
    QTest::keyClick(view, Qt::Key_Return);
    // Waits because the sheet goes hidden only once the event loop has run.
    EXPECT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
}

// Covers the three messages: empty range, empty history and a failed load.
TEST_F(MetricDetailViewTest, EmptyRangeEmptySeriesAndFailure)
{
    // Last recorded two months ago: the 30-day range is empty and links to the whole history.
    m_series.push(steps(dailyPoints(m_now, 10, 60), std::nullopt));
    // Built directly rather than through `present`, at the sheet's size.
    MetricDetailView view("StepCount", "p_mum", m_series.source(), DisplayUnits::System::metric);
    view.resize(MetricDetailView::sheetSize);
    view.show();
    view.load();
    ASSERT_TRUE(waitFor([&] { return view.state().series().has_value(); }));
    EXPECT_EQ(view.state().range(), Span::all); // too few points for any shorter range
    // Forcing the 30-day range leaves nothing to draw, so the empty-range message and its link
    // come up.
    view.setRange(Span::d30);
    EXPECT_EQ(view.showing(), Showing::emptyRange);
    ASSERT_TRUE(view.lastAtLink()->isVisible());
    // The messages keep their own heights right under the trend's title; the room left is at the
    // bottom, above Done.
    const auto expectRoomAtTheBottom = [](MetricDetailView &sheet, const char *message,
                                          int height) {
        // Wrapped texts take their heights over several event-loop turns, so the geometry is read
        // only once it has settled.
        settle(sheet);
        // Each message box is found by the object name passed in as `message`.
        const auto *box = sheet.findChild<QWidget *>(QString::fromLatin1(message));
        ASSERT_TRUE(box && box->isVisible());
        EXPECT_EQ(box->height(), height);
        QLabel *title = nullptr;
        for (QLabel *label : sheet.findChildren<QLabel *>())
            if (label->text() == AppTexts::text("md.trend"))
                title = label;
        ASSERT_TRUE(title);
        const int top = box->mapTo(&sheet, QPoint(0, 0)).y();
        // The box starts at most 60 px below the title, and at least 120 px stay free between its
        // bottom and the Done button.
        EXPECT_LE(top - title->geometry().bottom(), 60);
        EXPECT_GE(sheet.doneButton()->y() - (top + height), 120);
    };
    // The empty-range box is 260 px high; the empty-history box checked below is 200 px.
    expectRoomAtTheBottom(view, "detail.empty", 260);
    // The link switches the range back to the whole history, and the chart returns.
    QTest::mouseClick(view.lastAtLink(), Qt::LeftButton);
    EXPECT_EQ(view.state().range(), Span::all);
    EXPECT_EQ(view.showing(), Showing::chart);

    // A reply without points gives `emptyAll`. Here `load` comes before `show`, and the view still
    // reaches that showing.
    m_series.push(steps({}, std::nullopt));
    MetricDetailView nothing("StepCount", "p_mum", m_series.source(), DisplayUnits::System::metric);
    nothing.load();
    nothing.resize(MetricDetailView::sheetSize);
    nothing.show();
    ASSERT_TRUE(waitFor([&] { return nothing.showing() == Showing::emptyAll; }));
    expectRoomAtTheBottom(nothing, "detail.emptyAll", 200);

    // The next request fails with this message, so the view shows its error.
    m_series.fail("no receiver");
    MetricDetailView failed("StepCount", "p_mum", m_series.source(), DisplayUnits::System::metric);
    failed.load();
    ASSERT_TRUE(waitFor([&] { return failed.showing() == Showing::error; }));
}

// A list metric shows its events as rows, and the list scrolls only when there are more than 20
// rows.
TEST_F(MetricDetailViewTest, AListMetricShowsItsEventsWithNotesAndScrollsOnlyAboveTwenty)
{
    // 20 and 21 sit on either side of the scroll threshold; 3 and 25 lie well inside each side.
    for (int count : {3, 20, 21, 25}) {
        SCOPED_TRACE(count);
        // Each pass pushes the reply for its own new view.
        m_series.push(ecgRecordings(m_now, count));
        MetricDetailView view("ecg", "p_mum", m_series.source(), DisplayUnits::System::metric);
        view.resize(MetricDetailView::sheetSize);
        view.show();
        view.load();
        ASSERT_TRUE(waitFor([&] { return view.showing() == Showing::events; }));
        EventListView *list = view.eventList();
        ASSERT_TRUE(list->isVisible());
        EXPECT_EQ(list->header()->text(), QStringLiteral("%1 entries").arg(count));
        const auto rows = list->rowLabels();
        ASSERT_EQ(rows.size(), static_cast<std::size_t>(count));
        EXPECT_EQ(list->dividers(), count); // the last row has one too
        // Time, duration and the phone's classification, in the receiver's order.
        ASSERT_EQ(rows[1].size(), 3u);
        EXPECT_EQ(rows[1][0]->text(),
                  QString::fromStdString(Stamp::seconds(view.state().series()->events->at(1).at)));
        EXPECT_EQ(rows[1][1]->text(), AppTexts::text("md.ecgDur", {"30"}));
        EXPECT_EQ(rows[1][2]->text(), QStringLiteral("Atrial Fibrillation"));
        EXPECT_EQ(rows[0][2]->text(), QStringLiteral("Sinus Rhythm"));
        EXPECT_EQ(list->scrolls(), count > 20);
        EXPECT_EQ(list->scrollArea()->isVisible(), count > 20);
        // Every row stands in full inside the sheet, or inside the scrolling part of it.
        QWidget *frame = count > 20 ? list->scrollArea()->widget() : &view;
        EXPECT_TRUE(frame->rect().contains(
            QRect(rows.back()[0]->mapTo(frame, QPoint(0, 0)), rows.back()[0]->size())));
    }

    // A reload with the same events keeps the rows and the scroll position.
    m_series.push(ecgRecordings(m_now, 25));
    MetricDetailView view("ecg", "p_mum", m_series.source(), DisplayUnits::System::metric);
    view.resize(MetricDetailView::sheetSize);
    view.show();
    view.load();
    ASSERT_TRUE(waitFor([&] { return view.showing() == Showing::events; }));
    QScrollBar *bar = view.eventList()->scrollArea()->verticalScrollBar();
    // The scroll range exists only after the list has been laid out, so this waits for it.
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0; }));
    bar->setValue(bar->maximum());
    QLabel *first = view.eventList()->rowLabels()[0][0];
    // Feeds the list the very events it already shows, with an empty string as the third argument.
    view.eventList()->setEvents("ecg", *view.state().series()->events, QString());
    // The same label object means the rows were kept, not rebuilt.
    EXPECT_EQ(view.eventList()->rowLabels()[0][0], first);
    EXPECT_EQ(bar->value(), bar->maximum());

    // Other events take the place of the old rows, out of the scroll view and back into it.
    for (int count : {3, 22}) {
        // 3 events take the list out of scrolling; 22 put it back.
        view.eventList()->setEvents("ecg", *ecgRecordings(m_now, count).events, QString());
        EXPECT_EQ(view.eventList()->rowLabels().size(), static_cast<std::size_t>(count));
        EXPECT_EQ(view.eventList()->scrolls(), count > 20);
    }
}

// Opening a card's detail from the home pane asks the feed's source for that metric.
TEST_F(MetricDetailViewTest, ACardOpensTheSheetOfItsMetric)
{
    auto *pane = qobject_cast<HomePane *>(window().pane());
    ASSERT_TRUE(pane);
    // Only the third part of the feed, the series source, is given here.
    pane->setFeed({{}, {}, m_series.source()});
    m_series.push(steps(dailyPoints(m_now, 40), std::nullopt));
    Sheet *sheet = pane->openDetail("StepCount");
    ASSERT_TRUE(sheet);
    // While one detail sheet is open, a second `openDetail` returns null.
    EXPECT_FALSE(pane->openDetail("HeartRate")); // one at a time
    // Like the window's other sheets it drops from under the toolbar.
    EXPECT_EQ(sheet->placement().top(), window().centralWidget()->mapToGlobal(QPoint(0, 0)).y());
    ASSERT_TRUE(waitFor([&] { return m_series.asked.size() == 1; }));
    EXPECT_EQ(m_series.asked[0].key, "StepCount");
    // Closed so no sheet is left open after the test.
    sheet->close();
}

// Sleep on the 30-day range uses the clock chart, hovered with a real mouse move.
TEST_F(MetricDetailViewTest, ASleepMetricByDayShowsTheClockChartAndItsTooltip)
{
    m_series.push(sleepNights(m_now, 120));
    MetricDetailView view("SleepAnalysis", "p_mum", m_series.source(),
                          DisplayUnits::System::metric);
    view.resize(MetricDetailView::sheetSize);
    view.show();
    // Waits until the view is shown on screen, so the chart has real geometry when the pointer
    // position is mapped to the viewport.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    view.load();
    ASSERT_TRUE(waitFor([&] { return view.showing() == Showing::chart; }));
    // Sleep also starts on the 30-day range.
    EXPECT_EQ(view.state().range(), Span::d30);
    ASSERT_TRUE(view.showsSleepClock());
    SleepChartView *chart = view.sleepChart();
    EXPECT_TRUE(chart->isVisible());
    // The plain chart is hidden while the sleep clock shows.
    EXPECT_FALSE(view.chart()->isVisible());
    // 29 nights of the range and the nap afternoon of today, which has no night yet.
    ASSERT_EQ(chart->spec().nights.size(), 30u);
    EXPECT_FALSE(chart->spec().bars.empty());
    EXPECT_FALSE(chart->tooltip()->isVisible());

    // The pointer over a column hovers its night: the rule and the tooltip come.
    const std::size_t column = 12;
    // The scene point of column 12, halfway between `lo` and `hi`, mapped into the viewport's
    // coordinates.
    const QPoint over = chart->mapFromScene(
        chart->position(double(column), (chart->spec().lo + chart->spec().hi) / 2));
    QMouseEvent move(QEvent::MouseMove, over, chart->viewport()->mapToGlobal(over), Qt::NoButton,
                     Qt::NoButton, Qt::NoModifier);
    // A `QGraphicsView` gets mouse events through its viewport, so the move is sent there.
    QApplication::sendEvent(chart->viewport(), &move);
    EXPECT_EQ(view.hoverNight(), chart->spec().nights[column]);
    EXPECT_EQ(chart->spec().selected, column);
    ASSERT_TRUE(chart->tooltip()->isVisible());
    // The tooltip stays fully inside the chart's rectangle.
    EXPECT_TRUE(chart->rect().contains(chart->tooltip()->geometry()));
    const auto texts = chart->tooltip()->findChildren<QLabel *>();
    // True when any tooltip label contains `text`.
    const auto shows = [&texts](const QString &text) {
        return std::any_of(texts.begin(), texts.end(),
                           [&text](QLabel *l) { return l->text().contains(text); });
    };
    EXPECT_TRUE(shows(QString::fromStdString(chart->spec().nights[column])));
    EXPECT_TRUE(shows(AppTexts::text("md.sleep.deep")));

    // Leaving the chart takes the tooltip away; a year's nights go by week on the plain chart.
    QEvent leave(QEvent::Leave);
    // Leave goes to the chart widget itself; it clears the hovered night and hides the tooltip.
    QApplication::sendEvent(chart, &leave);
    EXPECT_FALSE(view.hoverNight());
    EXPECT_FALSE(chart->tooltip()->isVisible());
    // A night is hovered first, so the check below shows that the range change clears it.
    view.setHoverNight(chart->spec().nights[3]);
    view.setRange(Span::y1);
    EXPECT_FALSE(view.hoverNight());
    EXPECT_FALSE(view.showsSleepClock());
    EXPECT_TRUE(view.chart()->isVisible());
    EXPECT_FALSE(chart->isVisible());
}

namespace
{

// The data tab over a link that talks to a fake receiver whose member "p_mum" has the fixture's
// cards and a steps history.
class CardsThroughTheLink : public testing::Test
{
protected:
    // Runs in the constructor, after every member below has been built.
    CardsThroughTheLink()
    {
        AppTexts::forceLanguage(AppLanguage::en);
        m_fake.setMembers({FakeReceiver::member("p_mum", "Mum")});
        // No bundled receiver, a silent log and the manual clock. The link then talks only to the
        // fake.
        m_link.setBundledReceiver(std::nullopt);
        m_link.setLog([](const std::string &) {});
        m_link.setClock(m_clock.clock());
        MetricCards cards = cardsFixture(true);
        cards.person_id = "p_mum";
        // Every `member.cards` request is answered with the fixture's cards, tagged as `p_mum`'s.
        m_fake.reply("member.cards", cards);
    }
    ~CardsThroughTheLink() override { AppTexts::forceLanguage(std::nullopt); }

    // Members are built in this order: the directory first, then the fake at `root`, the settings
    // file in the directory, the preferences over it, and last the link over the same `root` and
    // preferences.
    TempDir m_dir;
    FakeReceiver m_fake{m_dir / "root"};
    ManualLinkClock m_clock;
    QSettings m_settings{QString::fromStdString((m_dir / "settings.ini").string()),
                         QSettings::IniFormat};
    AppPreferences m_preferences{m_settings};
    ReceiverLink m_link{(m_dir / "root").string(), &m_preferences};
};

} // namespace

TEST_F(CardsThroughTheLink, TheOverviewBringsTheCardsAndACardItsHistory)
{
    HomePane pane(m_link, &m_preferences, nullptr, nullptr);
    pane.resize(1000, 1400);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    bool done = false;
    // The refresh's callback is only the first step; the cards view loads after it, hence the
    // second wait.
    m_link.refresh(nullptr, [&] { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(waitFor([&] { return !pane.cardsView()->loading(); }));
    // The overview asks for the cards exactly once.
    EXPECT_EQ(m_fake.count("member.cards"), 1u);
    EXPECT_TRUE(pane.cardsView()->todayGrid()->cardView("StepCount"));

    MetricSeries steps;
    steps.key = "StepCount";
    steps.agg = "sum";
    steps.points = dailyPoints(nowSeconds(), 40);
    // Set before the sheet opens, so the sheet's first `member.series` request finds its reply.
    m_fake.reply("member.series", steps);
    Sheet *sheet = pane.openDetail("StepCount");
    ASSERT_TRUE(sheet);
    auto *view = sheet->findChild<MetricDetailView *>();
    ASSERT_TRUE(waitFor([&] { return view->showing() == Showing::chart; }));
    // Exactly one series request reaches the receiver.
    EXPECT_EQ(m_fake.count("member.series"), 1u);
    sheet->close();
}
