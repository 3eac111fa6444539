/*
 * Saves screenshots of the windows, panes and sheets. Every test loops over the four looks:
 * Chinese and English, each light and dark. For each look it builds the view with fixture data and
 * brings it to the state to be shown. `picture` then settles the layout, fails the test on any
 * layout fault, and saves the image under a name made of the view and the look. Tests that use the
 * main window delete it at the end of each look, before the next look's language and palette take
 * effect.
 */
#include "CardsFixture.h"
#include "ChartPointer.h"
#include "FakeReceiver.h"
#include "MedicalFixture.h"
#include "ScreenshotFixture.h"
#include "SeriesFixture.h"
#include "ViewFixture.h"
#include "WorkoutsFixture.h"
#include "app/cards/MetricCardGrid.h"
#include "app/cards/MetricCardView.h"
#include "app/cards/MetricCardsView.h"
#include "app/core/AppTexts.h"
#include "app/core/Stamp.h"
#include "app/detail/MetricDetailView.h"
#include "app/detail/PlainChartView.h"
#include "app/detail/SleepChartView.h"
#include "app/home/HomePane.h"
#include "app/home/SessionItems.h"
#include "app/kit/LinkButton.h"
#include "app/kit/Palette.h"
#include "app/kit/Sheet.h"
#include "app/kit/SmallViews.h"
#include "app/medical/MedicalDetailSheet.h"
#include "app/medical/MedicalPane.h"
#include "app/medical/MedicalViews.h"
#include "app/members/PairingPane.h"
#include "app/workouts/WorkoutHeartRateSheet.h"
#include "app/workouts/WorkoutPane.h"
#include "app/workouts/WorkoutRow.h"

#include <QDir>
#include <QPainter>
#include <nlohmann/json.hpp>

using namespace cindervale;
using namespace cindervale::test;

// The status names the family first; then a status failure reading "down" is applied on top of it.
TEST_F(Screenshots, MainWindowWithMembersAndTheServiceDown)
{
    for (const Look &l : looks) {
        look(l);
        m_link.applyStatus(family(l.language));
        m_link.applyStatusFailure(QStringLiteral("down"));
        MainWindow &w = window();
        save(picture(w, nullptr), QStringLiteral("main-") + QString::fromLatin1(l.name));
        // Frees this look's window before the next look is applied.
        delete m_window.data();
    }
}

// No status is applied, so the window has no members.
TEST_F(Screenshots, MainWindowWithoutMembers)
{
    for (const Look &l : looks) {
        look(l);
        MainWindow &w = window();
        save(picture(w, nullptr), QStringLiteral("empty-") + QString::fromLatin1(l.name));
        delete m_window.data();
    }
}

TEST_F(Screenshots, PairingSheetOverTheWindow)
{
    // The fake answers the link at the fixture's root, so the pairing sheet can load its session.
    FakeReceiver fake(m_dir / "root");
    for (const Look &l : looks) {
        look(l);
        m_link.applyStatus(family(l.language));
        MainWindow &w = window();
        // Asking the router for the pair tab is what brings up the pairing sheet.
        m_router.request(MainTab::pair);
        ASSERT_TRUE(w.pairingSheet());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(w.pairingSheet()));
        // The receiver's session, as the sheet loads it on coming up.
        auto *qr = w.pairingSheet()->findChild<QrPicture *>();
        ASSERT_TRUE(qr);
        // The picture is taken only once the QR code has arrived.
        ASSERT_TRUE(waitFor([&] { return qr->hasCode(); }));
        save(picture(w, w.pairingSheet()),
             QStringLiteral("pairing-") + QString::fromLatin1(l.name));
        delete m_window.data();
    }
}

// A gallery of small views laid out in one column, with no main window.
TEST_F(Screenshots, SmallViews)
{
    for (const Look &l : looks) {
        look(l);
        QWidget gallery;
        gallery.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&gallery);
        column->setContentsMargins(20, 20, 20, 20);
        column->setSpacing(12);
        auto *badges = new QHBoxLayout;
        // A fixed now, so the badges do not depend on the clock.
        const double now = 1714523400;
        const std::string last = "2024-04-01 08:00:00 +0800";
        // The same last stamp seen at now, 100 days later and 500 days later. One critical badge
        // is built directly, and one freshness badge takes 0 as its first argument.
        for (auto badge : {StatusBadge::freshness(10, last, now),
                           StatusBadge::freshness(10, last, now + 100 * 86400),
                           StatusBadge::freshness(10, last, now + 500 * 86400),
                           StatusBadge{StatusBadge::Kind::critical, QStringLiteral("critical")},
                           StatusBadge::freshness(0, last, now)})
            badges->addWidget(new StatusBadgeView(badge, &gallery));
        badges->addWidget(new PulseDot(NamedColor::of(NamedColor::Name::systemGreen, &gallery)));
        badges->addStretch(1);
        column->addLayout(badges);
        auto *panel = new Panel(std::nullopt, false, &gallery);
        panel->contentLayout()->addWidget(new KV(AppTexts::text("win.tab.sessions"),
                                                 QStringLiteral("2024-05-01 08:30:00"),
                                                 QStringLiteral("iPhone"), panel));
        // Ten types, so the "10" in the row's title matches the map. They include a type the app
        // may not know, `NewHealthType`.
        std::map<std::string, std::int64_t> types{{"StepCount", 12345},
                                                  {"HeartRate", 3210},
                                                  {"ActiveEnergyBurned", 2210},
                                                  {"SleepAnalysis", 42},
                                                  {"DistanceWalkingRunning", 880},
                                                  {"BodyMass", 3},
                                                  {"RestingHeartRate", 31},
                                                  {"OxygenSaturation", 96},
                                                  {"FlightsClimbed", 12},
                                                  {"NewHealthType", 7}};
        panel->contentLayout()->addWidget(
            new KVRow(AppTexts::text("home.allItems", {QStringLiteral("10")}),
                      new SessionItems(types), panel));
        column->addWidget(panel);
        auto *tinted =
            new Panel(NamedColor::of(NamedColor::Name::systemOrange, &gallery), false, &gallery);
        tinted->contentLayout()->addWidget(
            new LinkButton(AppTexts::text("home.allItems", {QStringLiteral("10")}), tinted));
        column->addWidget(tinted);
        column->addStretch(1);
        // A fixed size, so each look's picture has the same frame.
        gallery.resize(560, 330);
        gallery.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&gallery));
        save(picture(gallery, nullptr),
             QStringLiteral("smallviews-") + QString::fromLatin1(l.name));
    }
}

TEST_F(Screenshots, CardsGridWithPins)
{
    const MetricCards cards = cardsFixture(true);
    // The overview's stamp is two hours before the current time.
    const MemberOverview overview = overviewFor(
        cards, AppleFormat::stampParser().format(static_cast<double>(std::time(nullptr)) - 7200));
    // Pins three metrics for `p_mum` before any window is built for the looks.
    m_preferences.setHomeSpecial(QStringLiteral("p_mum"),
                                 {"HeartRate", "SleepAnalysis", "StepCount"});
    for (const Look &l : looks) {
        look(l);
        m_link.applyStatus(family(l.language));
        m_link.select("p_mum");
        MainWindow &w = window();
        auto *pane = qobject_cast<HomePane *>(w.pane());
        ASSERT_TRUE(pane);
        pane->showData(overview, cards);
        // The older cards are opened too, so they appear in the pictures.
        pane->cardsView()->setOlderOpen(true);
        QApplication::processEvents();
        // The pointer over a card shows its pin button.
        hover(pane->cardsView()->todayGrid()->cardView("ActiveEnergyBurned"));
        save(picture(w, nullptr), QStringLiteral("cards-") + QString::fromLatin1(l.name));
        // All of the page, beyond the window's height.
        auto *page = pane->findChild<QWidget *>(QStringLiteral("home.page"));
        ASSERT_TRUE(page);
        // Grows the page to its height for its width, so the picture holds the whole page and not
        // only the window's part of it.
        page->resize(page->width(), page->heightForWidth(page->width()));
        save(picture(*page, nullptr), QStringLiteral("cards-page-") + QString::fromLatin1(l.name));
        // A day later: nothing of today, the box in its place.
        MetricCards dayLater = cards;
        // Ages every card by one day, clamping negative ages to 0 first: age 0 becomes 1, -1
        // becomes 1, and 3 becomes 4. Nothing is left for today.
        for (MetricCard &card : dayLater.cards)
            card.age = std::max(card.age, std::int64_t(0)) + 1;
        pane->showData(overview, dayLater);
        ASSERT_TRUE(pane->cardsView()->emptyToday()->isVisible());
        save(picture(w, nullptr), QStringLiteral("cards-no-today-") + QString::fromLatin1(l.name));
        delete m_window.data();
    }
}

TEST_F(Screenshots, MedicalPaneEmptyAndWithRecords)
{
    for (const Look &l : looks) {
        look(l);
        const QString name = QString::fromLatin1(l.name);
        m_link.applyStatus(family(l.language));
        m_link.select("p_mum");
        MainWindow &w = window();
        m_router.request(MainTab::medical);
        auto *empty = qobject_cast<MedicalPane *>(w.pane());
        ASSERT_TRUE(empty);
        // The window's medical tab over the link reaches the empty state before its picture is
        // taken.
        ASSERT_TRUE(waitFor([&] { return empty->shown() == MedicalPane::Shown::empty; }));
        save(picture(w, nullptr), QStringLiteral("medical-empty-") + name);
        delete m_window.data();

        // A pinned item, given as fields separated by the `\x1f` character.
        m_preferences.setMedicalSpecial(QStringLiteral("p_mum"), {QStringLiteral("谷丙转氨酶\x1f"
                                                                                 "ALT\x1fU/L")});
        // This pane is built directly over the fixture's medical source rather than inside the
        // window.
        MedicalPane pane(m_link, &m_preferences, std::make_shared<FixtureMedicalSource>());
        pane.resize(1000, 1000);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        ASSERT_TRUE(waitFor([&] { return pane.shown() == MedicalPane::Shown::loaded; }));
        const std::pair<MedicalItemsPanel::Mode, const char *> modes[] = {
            {MedicalItemsPanel::Mode::cards, "cards"},
            {MedicalItemsPanel::Mode::byGroup, "group"},
            {MedicalItemsPanel::Mode::byCount, "count"}};
        // One picture per items-panel mode, each after the events from the mode change have been
        // handled.
        for (const auto &[mode, modeName] : modes) {
            pane.itemsPanel()->setMode(mode);
            QApplication::processEvents();
            save(picture(pane, nullptr), QStringLiteral("medical-") +
                                             QString::fromLatin1(modeName) + QStringLiteral("-") +
                                             name);
        }
        const MedicalData data = FixtureMedicalSource::data("Mum");
        // The first indicator of this group opens a detail sheet with a chart, which is hovered at
        // one day.
        pane.open(data.indicators.at("血常规")[0]);
        ASSERT_TRUE(pane.detailSheet());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.detailSheet()));
        pane.detailSheet()->chart()->setHover(*AppleFormat::dayParser().parse("2023-06-18"));
        save(picture(pane, pane.detailSheet()), QStringLiteral("medical-detail-chart-") + name);
        // Opening the other group's first indicator gives a detail sheet saved as a list.
        pane.open(data.indicators.at("尿常规")[0]);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.detailSheet()));
        save(picture(pane, pane.detailSheet()), QStringLiteral("medical-detail-list-") + name);
        pane.detailSheet()->close();
    }
}

TEST_F(Screenshots, WorkoutHeartRateSheetWithTwoSegments)
{
    FakeReceiver fake(m_dir / "root");
    // Each heart-rate request is answered with the fixture built from the request's `id` and
    // `offset`.
    fake.on("member.workout_heart_rate", [](const nlohmann::json &args) {
        return nlohmann::json(heartRateFixture(
            args.at("id").get<std::string>(), args.at("offset").get<std::int64_t>(), std::nullopt));
    });
    for (const Look &l : looks) {
        look(l);
        m_link.applyStatus(family(l.language));
        m_link.select("p_mum");
        MainWindow &w = window();
        // The sheet for the fixture's first workout, made a child of the window.
        auto *sheet =
            new WorkoutHeartRateSheet(m_link, "p_mum", workoutsFixture("p_mum").workouts[0], &w);
        sheet->present();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        // Waits until the sheet has built its chart from the reply.
        ASSERT_TRUE(waitFor([&] { return sheet->chart() != nullptr; }));
        QApplication::processEvents(); // the new page's layout settles the scroll bar
        save(picture(w, sheet),
             QStringLiteral("workouts-heartrate-") + QString::fromLatin1(l.name));
        sheet->close();
        delete m_window.data();
    }
}

TEST_F(Screenshots, MetricDetailSheets)
{
    const double now = nowSeconds();
    // Only the key and the points are set on these series.
    const auto series = [](const char *key, std::vector<SeriesPoint> points) {
        MetricSeries s;
        s.key = key;
        s.points = std::move(points);
        return s;
    };
    // Steps with goals, a pointed-at day; heart rate with an unworn and a half-worn day; resting
    // heart rate as a smooth line; the weekly, dot, sparse and step charts and the sleep by week,
    // each pointed at; a range without data; a metric without any; ECG recordings as a list, a
    // short one and one that scrolls.
    auto steps = dailyPoints(now, 30, 0, 8000, true);
    auto heart = dailyPoints(now, 60, 0, 72);
    heart[40].w = 2;
    heart[50].w = 6;
    heart[50].wl = 12;
    auto resting = dailyPoints(now, 120, 0, 58);
    auto workouts = dailyPoints(now, 60, 0, 40);
    // Splits each day's value 50/30/20. Day 0 gets Walking, Running and Elliptical; day 1 gets
    // Walking, Cycling and Yoga.
    for (std::size_t i = 0; i < workouts.size(); ++i) {
        const double v = workouts[i].v;
        workouts[i].parts =
            std::map<std::string, double>{{"Walking", v * 0.5},
                                          {i % 3 == 0 ? "Running" : "Cycling", v * 0.3},
                                          {i % 4 == 0 ? "Elliptical" : "Yoga", v * 0.2}};
    }
    // Blood oxygen between 95 and 99 %, each day with its low and high.
    auto oxygen = dailyPoints(now, 40, 0, 97);
    for (std::size_t i = 0; i < oxygen.size(); ++i) {
        // `(i*3)%5` cycles 0, 3, 1, 4, 2, giving 95, 98, 96, 99, 97. The low is 2 below the value;
        // the high is 1 above it, capped at 100.
        oxygen[i].v = 95 + static_cast<double>((i * 3) % 5);
        oxygen[i].lo = oxygen[i].v - 2;
        oxygen[i].hi = std::min(oxygen[i].v + 1, 100.0);
    }
    // A weighing every fourth day, a little over or under 68 kg.
    const auto days = dailyPoints(now, 90, 0, 68);
    std::vector<SeriesPoint> weights;
    // Days 0, 4, …, 88 give 23 weighings. Each weight is 68 + 0.3·((i·3)%7) − 0.9: day 0 gives
    // 67.1, day 4 (12%7 = 5) gives 68.6, and all weights lie between 67.1 and 68.9.
    for (std::size_t i = 0; i < days.size(); i += 4) {
        weights.push_back(days[i]);
        weights.back().v = 68 + 0.3 * static_cast<double>((i * 3) % 7) - 0.9;
    }
    // Walking steadiness that changes once a week.
    auto steadiness = dailyPoints(now, 40, 0, 90);
    for (std::size_t i = 0; i < steadiness.size(); ++i)
        steadiness[i].v = 86 + 2 * static_cast<double>((i / 7) % 4);
    // A missing range leaves the range the view chose itself; `hover` says whether the chart is
    // pointed at before the picture.
    const struct
    {
        const char *name;
        MetricSeries series;
        std::optional<MetricDetail::Span> range;
        bool hover;
    } cases[] = {
        {"steps", series("StepCount", steps), std::nullopt, true},
        {"heart", series("HeartRate", heart), std::nullopt, true},
        {"resting", series("RestingHeartRate", resting), std::nullopt, true},
        {"weekly", series("WalkingSpeed", dailyPoints(now, 40, 0, 4.6)), MetricDetail::Span::d30,
         true},
        {"dots", series("OxygenSaturation", oxygen), MetricDetail::Span::d30, true},
        {"sparse", series("BodyMass", weights), MetricDetail::Span::d90, true},
        {"step", series("AppleWalkingSteadiness", steadiness), MetricDetail::Span::d30, true},
        {"workouts", series("workouts", workouts), std::nullopt, true},
        {"sleep", sleepNights(now, 30), std::nullopt, true},
        {"sleep-weeks", sleepNights(now, 200), MetricDetail::Span::y1, true},
        {"empty", series("BodyMass", dailyPoints(now, 5, 80, 68)), MetricDetail::Span::d30, false},
        {"empty-all", series("BodyMass", {}), std::nullopt, false},
        {"ecg-3", ecgRecordings(now, 3), std::nullopt, false},
        {"ecg-25", ecgRecordings(now, 25), std::nullopt, false},
    };
    for (const Look &l : looks) {
        look(l);
        m_link.applyStatus(family(l.language));
        MainWindow &w = window();
        for (const auto &c : cases) {
            FakeSeries source;
            source.push(c.series);
            // Each case gets a source of its own, holding the single reply for its sheet.
            Sheet *sheet = MetricDetailView::present(&w, c.series.key, "p_mum", source.source(),
                                                     DisplayUnits::System::metric);
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
            auto *view = sheet->findChild<MetricDetailView *>();
            ASSERT_TRUE(view);
            // The range is set only once the series is in the state.
            ASSERT_TRUE(waitFor([&] { return view->state().series().has_value(); }));
            if (c.range)
                view->setRange(*c.range);
            // Pointed at as a person points: once the sheet stands settled.
            settle(*sheet);
            // The sleep clock is pointed at the tenth night from the end; any other chart at 9.5
            // days before its `x1`.
            if (c.hover && view->showsSleepClock())
                pointAtNight(view->sleepChart(), view->sleepChart()->spec().nights.size() - 10);
            else if (c.hover)
                pointAtDate(view->chart(), view->chart()->spec().x1 - 9.5 * 86400);
            save(picture(w, sheet), QStringLiteral("detail-") + QString::fromLatin1(c.name) +
                                        QLatin1Char('-') + QString::fromLatin1(l.name));
            sheet->close();
            // Lets the close be handled before the next case's sheet is presented.
            QApplication::processEvents();
        }
        delete m_window.data();
    }
}

TEST_F(Screenshots, WorkoutsTabWithAnExpandedRow)
{
    FakeReceiver fake(m_dir / "root");
    // Every workouts request is answered with the fixture for the requested member.
    fake.on("member.workouts", [](const nlohmann::json &args) {
        return nlohmann::json(workoutsFixture(args.at("id").get<std::string>()));
    });
    for (const Look &l : looks) {
        look(l);
        m_link.applyStatus(family(l.language));
        m_link.select("p_mum");
        MainWindow &w = window();
        m_router.request(MainTab::workouts);
        auto *pane = qobject_cast<WorkoutPane *>(w.pane());
        ASSERT_TRUE(pane);
        ASSERT_TRUE(waitFor([&] { return !pane->rows().empty(); }));
        // The first row's details are opened, so the picture shows an expanded row.
        pane->rows()[0]->setDetailsExpanded(true);
        QApplication::processEvents();
        save(picture(w, nullptr), QStringLiteral("workouts-") + QString::fromLatin1(l.name));
        // All of the page, beyond the window's height.
        QWidget *page = pane->scrollArea()->widget();
        // Grows the scroll area's page to its full height, so the whole list fits in the picture.
        page->resize(page->width(), page->heightForWidth(page->width()));
        save(picture(*page, nullptr),
             QStringLiteral("workouts-page-") + QString::fromLatin1(l.name));
        delete m_window.data();
    }
}
