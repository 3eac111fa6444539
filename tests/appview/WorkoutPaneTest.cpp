/*
 * Tests the workouts pane against a FakeReceiver that returns fixture workouts for the requested
 * member and fixture heart-rate pages. The pane is built either through the main window's tab
 * router or on its own, through shownPane. Tests then wait until the pane's list holds data or an
 * error. The tests check that filters work on the reply already held without asking the receiver
 * again. They also cover expanding a row and paging its heart-rate sheet, dropping replies for a
 * member no longer selected, building rows in batches while scrolling, the failure and no-member
 * states, and rewriting values when the units change.
 */
#include "app/workouts/WorkoutPane.h"

#include "FakeReceiver.h"
#include "ViewFixture.h"
#include "WorkoutsFixture.h"
#include "app/core/AppTexts.h"
#include "app/window/SettingsWindow.h"
#include "app/workouts/WorkoutHeartRateSheet.h"
#include "app/workouts/WorkoutRow.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <nlohmann/json.hpp>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

// findChildren searches recursively by default, so this returns the texts of every label below the
// widget, nested ones included.
QStringList labelTexts(const QWidget *widget)
{
    QStringList texts;
    for (const QLabel *l : widget->findChildren<QLabel *>())
        texts << l->text();
    return texts;
}

class WorkoutPaneTest : public ViewFixture
{
protected:
    WorkoutPaneTest() : m_fake(m_dir / "root")
    {
        m_fake.setMembers(
            {FakeReceiver::member("p_mum", "Mum"), FakeReceiver::member("p_dad", "Dad")});
        m_fake.on("member.workouts", [](const json &args) {
            return json(workoutsFixture(args.at("id").get<std::string>()));
        });
        m_fake.on("member.workout_heart_rate", [](const json &args) {
            return json(heartRateFixture(args.at("id").get<std::string>(),
                                         args.at("offset").get<std::int64_t>(), std::nullopt));
        });
    }
    void SetUp() override
    {
        AppTexts::forceLanguage(AppLanguage::en);
        m_link.applyStatus(membersNamed({{"p_mum", "Mum"}, {"p_dad", "Dad"}}));
    }
    void TearDown() override { AppTexts::forceLanguage(std::nullopt); }

    // Returns once the list holds data or an error. EXPECT is used so the pane is still returned
    // when a wait fails.
    std::unique_ptr<WorkoutPane> shownPane()
    {
        auto pane = std::make_unique<WorkoutPane>(m_link, &m_preferences);
        pane->resize(1000, 900);
        pane->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
        EXPECT_TRUE(waitFor([&] { return pane->list().data() || pane->list().error(); }));
        return pane;
    }
    static void choose(QComboBox *picker, int index)
    {
        picker->setCurrentIndex(index);
        Q_EMIT picker->activated(index);
    }

    FakeReceiver m_fake;
};

} // namespace

TEST_F(WorkoutPaneTest, TheWorkoutsTabLoadsAndFiltersWithoutAskingAgain)
{
    MainWindow &w = window();
    // Asking the router for the workouts tab makes the main window show the WorkoutPane as its
    // pane.
    m_router.request(MainTab::workouts);
    auto *pane = qobject_cast<WorkoutPane *>(w.pane());
    ASSERT_TRUE(pane);
    ASSERT_TRUE(waitFor([&] { return pane->list().data().has_value(); }));
    // The last 90 days up to today; the run dated after today is left out.
    ASSERT_EQ(pane->rows().size(), 4u);
    EXPECT_EQ(pane->rows()[0]->findChild<QLabel *>(QStringLiteral("workouts.rowTitle"))->text(),
              QStringLiteral("Outdoor Running"));
    EXPECT_EQ(pane->findChild<QLabel *>(QStringLiteral("workouts.records"))->text(),
              QStringLiteral("4 workouts"));

    // Every activity code once, sorted by code.
    QComboBox *activity = pane->activityPicker();
    // There are five entries: item 0 clears the activity filter, and items 1 to 4 are the activity
    // codes.
    ASSERT_EQ(activity->count(), 5);
    EXPECT_EQ(activity->itemData(1).toString(), QStringLiteral("Cycling"));
    EXPECT_EQ(activity->itemData(3).toString(), QStringLiteral("Running"));
    // Index 3 is Running, and only one listed workout in the last 90 days has that activity.
    choose(activity, 3);
    ASSERT_TRUE(waitFor([&] { return pane->rows().size() == 1u; }));
    EXPECT_EQ(pane->list().activity, "Running");

    // The whole history has no end: the run dated after today shows too.
    choose(pane->periodPicker(), 3);
    ASSERT_TRUE(waitFor([&] { return pane->list().period == WorkoutList::Period::all; }));
    EXPECT_EQ(pane->rows().size(), 2u);
    choose(pane->activityPicker(), 0);
    // Index 3 of the environment picker leaves one workout, a walk, once the activity filter is
    // cleared.
    choose(pane->environmentPicker(), 3);
    ASSERT_TRUE(
        waitFor([&] { return pane->rows().size() == 1u && pane->list().activity.empty(); }));
    EXPECT_EQ(pane->rows()[0]->workout().activity_type, "Walking");
    // All the filtering so far used the single reply fetched when the tab opened.
    EXPECT_EQ(m_fake.count("member.workouts"), 1u);

    // Refresh asks again and keeps the filters.
    pane->refresh();
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.workouts") == 2u; }));
    EXPECT_EQ(pane->list().period, WorkoutList::Period::all);
    // The environment chosen at index 3 is the unspecified value, and it is still in place after
    // the refresh.
    EXPECT_EQ(pane->list().environment, WorkoutEnvironment::unspecified);
}

TEST_F(WorkoutPaneTest, ExpandsARowWithItsHumidityNoteAndPagesTheHeartRateSheet)
{
    auto pane = shownPane();
    ASSERT_FALSE(pane->rows().empty());
    WorkoutRow *row = pane->rows()[0];
    EXPECT_FALSE(row->details()->isVisible());
    QTest::mouseClick(row->toggle(), Qt::LeftButton);
    // A mouse click on the toggle shows the details at once, while the chevron's turn is awaited
    // separately.
    EXPECT_TRUE(row->details()->isVisible());
    // The chevron turns to point down.
    EXPECT_TRUE(waitFor([&] { return row->chevronAngle() == 90; }));
    QWidget *note = row->findChild<QWidget *>(QStringLiteral("workouts.humidityNote"));
    ASSERT_TRUE(note);
    const QStringList texts = labelTexts(note);
    EXPECT_TRUE(texts.contains(AppTexts::text("workouts.humidityVerifyNote")));

    // The details' layout settles before the button can be hit.
    ASSERT_TRUE(waitFor([&] { return !row->heartRateButton()->geometry().isEmpty(); }));
    QTest::mouseClick(row->heartRateButton(), Qt::LeftButton);
    // heartRateSheet returns the sheet that the button opened from this row.
    WorkoutHeartRateSheet *sheet = row->heartRateSheet();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(880, 740));
    ASSERT_TRUE(waitFor([&] { return sheet->chart() != nullptr; }));
    EXPECT_EQ(sheet->chart()->lineCount(), 2);
    EXPECT_EQ(sheet->pageLabel()->text(), QStringLiteral("1–1000 of 1500"));
    EXPECT_FALSE(sheet->previousButton()->isEnabled());
    ASSERT_TRUE(sheet->nextButton()->isEnabled());
    QTest::mouseClick(sheet->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        return sheet->pageLabel() &&
               sheet->pageLabel()->text() == QStringLiteral("1001–1500 of 1500");
    }));
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    EXPECT_TRUE(sheet->previousButton()->isEnabled());
    const auto asked = m_fake.requests("member.workout_heart_rate");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].args.at("offset"), 1000);
    EXPECT_EQ(asked[1].args.at("limit"), 1000);
    EXPECT_FALSE(asked[1].args.contains("source"));
    EXPECT_EQ(asked[1].args.at("workout_id"), workoutsFixture("p_mum").workouts[0].workout_id());

    // Choosing a source goes back to its first page and names it.
    QComboBox *picker = sheet->sourcePicker();
    const int phone = picker->findData(QStringLiteral("iPhone"));
    ASSERT_GE(phone, 0);
    choose(picker, phone);
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.workout_heart_rate") == 3u; }));
    EXPECT_EQ(m_fake.requests("member.workout_heart_rate")[2].args.at("source"), "iPhone");
    EXPECT_EQ(m_fake.requests("member.workout_heart_rate")[2].args.at("offset"), 0);
    sheet->close();
}

TEST_F(WorkoutPaneTest, AReplyForAMemberNoLongerSelectedIsDropped)
{
    // A held request is parked until it is released, so the pane's first workouts request waits
    // here.
    m_fake.hold("member.workouts");
    auto pane = std::make_unique<WorkoutPane>(m_link, &m_preferences);
    pane->show();
    ASSERT_TRUE(waitFor([&] { return m_fake.parked("member.workouts") == 1u; }));
    // Selecting Dad asks for his workouts, and again once his overview arrives. Each request
    // goes on a connection of its own, so the overview waits until the first has arrived: the
    // fake then parks them in the order they were sent.
    m_fake.hold("member.overview");
    m_link.select("p_dad");
    ASSERT_TRUE(waitFor([&] { return m_fake.parked("member.workouts") == 2u; }));
    m_fake.hold("member.overview", false);
    // release returns true while a parked request remains, so this loop lets every held overview
    // through.
    while (m_fake.release("member.overview")) {
    }
    ASSERT_TRUE(waitFor([&] { return m_link.overview().has_value(); }));
    ASSERT_TRUE(waitFor([&] { return m_fake.parked("member.workouts") == 3u; }));
    std::vector<std::string> seen;
    // The handler is connected only after all three requests are parked, so it sees just the
    // updates that the releases below cause.
    QObject::connect(pane.get(), &WorkoutPane::updated, pane.get(), [&] {
        if (pane->list().data())
            seen.push_back(pane->list().data()->person_id);
    });
    // Mum's reply comes first and changes nothing, nor does Dad's superseded one; the last is
    // shown.
    ASSERT_TRUE(m_fake.release("member.workouts"));
    ASSERT_TRUE(m_fake.release("member.workouts"));
    // After the first two releases, no data arrives within 200 ms, which shows that both replies
    // were dropped.
    EXPECT_FALSE(waitFor([&] { return pane->list().data().has_value(); }, 200));
    ASSERT_TRUE(m_fake.release("member.workouts"));
    ASSERT_TRUE(waitFor([&] { return pane->list().data().has_value(); }));
    EXPECT_EQ(pane->list().data()->person_id, "p_dad");
    // Only one update carried data, and it was for p_dad.
    EXPECT_EQ(seen, std::vector<std::string>{"p_dad"});
}

TEST_F(WorkoutPaneTest, ALongListBuildsItsRowsAsItScrollsAndRowsKeepTheirOpenDetails)
{
    m_fake.on("member.workouts", [](const json &args) {
        MemberWorkouts m;
        m.person_id = args.at("id").get<std::string>();
        // Builds 100 walks at two per day: i / 2 gives the day, and odd i gets the morning time
        // while even i gets the evening time.
        for (int i = 0; i < 100; ++i) {
            WorkoutEntry w = workoutEntry("Walking", i / 2, true, 1.0);
            w.start = workoutStamp(i / 2, i % 2 ? "07:30:00" : "18:00:00");
            m.workouts.push_back(w);
        }
        return json(m);
    });
    auto pane = shownPane();
    // Only the first batch of rows is built when the list first shows.
    ASSERT_EQ(pane->rows().size(), WorkoutPane::rowBatch);
    pane->rows()[1]->setDetailsExpanded(true);
    QScrollBar *bar = pane->scrollArea()->verticalScrollBar();
    ASSERT_TRUE(waitFor([&] { return bar->maximum() > 0; }));
    // Scrolling to the end builds exactly one more batch.
    bar->setValue(bar->maximum());
    EXPECT_EQ(pane->rows().size(), 2 * WorkoutPane::rowBatch);

    // Another period rebuilds the list; the row still listed keeps its details open.
    choose(pane->periodPicker(), 3);
    ASSERT_TRUE(waitFor([&] { return pane->list().period == WorkoutList::Period::all; }));
    ASSERT_GE(pane->rows().size(), 2u);
    // Row 0 was never opened, so its closed state shows that the open state carried over for row 1
    // only.
    EXPECT_FALSE(pane->rows()[0]->detailsExpanded());
    EXPECT_TRUE(pane->rows()[1]->detailsExpanded());
    // The count covers all 100 workouts, even though only some of the rows are built.
    EXPECT_EQ(pane->findChild<QLabel *>(QStringLiteral("workouts.records"))->text(),
              QStringLiteral("100 workouts"));
}

TEST_F(WorkoutPaneTest, AFailureReplacesTheListAndNoMemberAsksNothing)
{
    auto pane = shownPane();
    ASSERT_FALSE(pane->rows().empty());
    // From here on, every workouts request fails with this message.
    m_fake.fail("member.workouts", "database is locked");
    pane->refresh();
    ASSERT_TRUE(waitFor([&] { return pane->list().error().has_value(); }));
    // The failure clears the rows rather than leaving the old list under the message.
    EXPECT_TRUE(pane->rows().empty());
    auto *failed = pane->findChild<QWidget *>(QStringLiteral("workouts.failed"));
    ASSERT_TRUE(failed);
    const QStringList texts = labelTexts(failed);
    EXPECT_TRUE(texts.contains(AppTexts::text("workouts.loadFailed")));
    EXPECT_TRUE(texts.join(QLatin1Char('\n')).contains(QStringLiteral("database is locked")));

    const std::size_t asked = m_fake.count("member.workouts");
    // An empty member list clears the error and shows the no-members text and the window title,
    // without sending any new workouts request.
    m_link.applyStatus(membersNamed({}));
    ASSERT_TRUE(waitFor([&] { return !pane->list().error(); }));
    EXPECT_FALSE(pane->findChild<QWidget *>(QStringLiteral("workouts.failed")));
    const QStringList shown = labelTexts(pane.get());
    EXPECT_TRUE(shown.contains(AppTexts::text("home.noMembers")));
    EXPECT_EQ(pane->findChild<QLabel *>(QStringLiteral("titleRow"))->text(),
              AppTexts::text("win.title"));
    EXPECT_EQ(m_fake.count("member.workouts"), asked);
}

TEST_F(WorkoutPaneTest, AUnitChangeInSettingsRewritesTheShownValuesInPlace)
{
    // Metric units are set first, so the values below start in km and °C.
    m_preferences.setUnitsSystem(QStringLiteral("metric"));
    auto pane = shownPane();
    ASSERT_FALSE(pane->rows().empty());
    WorkoutRow *first = pane->rows()[0];
    first->setDetailsExpanded(true);
    EXPECT_TRUE(labelTexts(first).contains(QStringLiteral("5 km")));
    EXPECT_TRUE(labelTexts(first).contains(QStringLiteral("21.5 °C")));
    const std::size_t asked = m_fake.count("member.workouts");

    SettingsWindow settings(m_preferences, {});
    // The settings window works on the same preferences as the pane, so clicking its "us" option
    // switches the units the pane reads.
    settings.option(QStringLiteral("us"))->click();
    // At once, with no reload: the same rows, open as they were.
    EXPECT_EQ(pane->rows()[0], first);
    EXPECT_TRUE(first->detailsExpanded());
    // 5 km × 0.621371 ≈ 3.107, which shows as 3.11 mi; 21.5 °C × 9 / 5 + 32 = 70.7 °F.
    EXPECT_TRUE(labelTexts(first).contains(QStringLiteral("3.11 mi")));
    EXPECT_TRUE(labelTexts(first).contains(QStringLiteral("70.7 °F")));
    EXPECT_TRUE(labelTexts(first).contains(QStringLiteral("157.48 ft")));
    EXPECT_TRUE(labelTexts(pane->findChild<QWidget *>(QStringLiteral("workouts.summary")))
                    .contains(QStringLiteral("20.57 mi")));
    // The request count is unchanged, so the new values came from rewriting the rows already
    // shown.
    EXPECT_EQ(m_fake.count("member.workouts"), asked);
}
