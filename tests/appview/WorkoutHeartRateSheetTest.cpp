/*
 * Tests the heart-rate sheet of one workout against a FakeReceiver. Its member.workout_heart_rate
 * handler returns fixture pages built from the requested id, offset and optional source. Each test
 * opens the sheet for p_mum's first fixture workout inside a shown host widget, then polls the
 * sheet's chart, page label, buttons and source picker as replies arrive. The tests cover paging,
 * choosing a source, Return closing the sheet from the table, a failure, a change of member, an
 * empty page, and fitting in both languages.
 */
#include "app/workouts/WorkoutHeartRateSheet.h"

#include "FakeReceiver.h"
#include "Screenshot.h"
#include "ViewFixture.h"
#include "WorkoutsFixture.h"
#include "app/core/AppTexts.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <nlohmann/json.hpp>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

class HeartRateSheetTest : public ViewFixture
{
protected:
    HeartRateSheetTest() : m_fake(m_dir / "root")
    {
        m_fake.setMembers(
            {FakeReceiver::member("p_mum", "Mum"), FakeReceiver::member("p_dad", "Dad")});
        // A source goes to the fixture only when the request carries one; otherwise nullopt asks
        // for the workout's own source.
        m_fake.on("member.workout_heart_rate", [](const json &args) {
            std::optional<std::string> source;
            if (args.contains("source"))
                source = args.at("source").get<std::string>();
            return json(heartRateFixture(args.at("id").get<std::string>(),
                                         args.at("offset").get<std::int64_t>(), source));
        });
    }
    void SetUp() override
    {
        AppTexts::forceLanguage(AppLanguage::en);
        // The link is given both members and p_mum is selected before any sheet opens, so the
        // sheet's member is the selected one.
        m_link.applyStatus(membersNamed({{"p_mum", "Mum"}, {"p_dad", "Dad"}}));
        m_link.select("p_mum");
        m_host.resize(900, 700);
        m_host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&m_host));
    }
    void TearDown() override { AppTexts::forceLanguage(std::nullopt); }

    WorkoutHeartRateSheet *open()
    {
        // The sheet is parented to m_host, so Qt deletes it with the host if a test does not close
        // it.
        auto *sheet = new WorkoutHeartRateSheet(m_link, "p_mum",
                                                workoutsFixture("p_mum").workouts[0], &m_host);
        sheet->present();
        return sheet;
    }
    static void choose(QComboBox *picker, int index)
    {
        picker->setCurrentIndex(index);
        // setCurrentIndex does not emit activated, so it is emitted by hand to make the change
        // reach the sheet as a user's pick would.
        Q_EMIT picker->activated(index);
    }

    FakeReceiver m_fake;
    QWidget m_host;
};

} // namespace

TEST_F(HeartRateSheetTest, OpensAtItsSizeChartsSegmentsApartAndPages)
{
    QPointer<WorkoutHeartRateSheet> sheet = open();
    EXPECT_EQ(sheet->size(), QSize(880, 740));
    ASSERT_TRUE(waitFor([&] { return sheet->chart() != nullptr; }));
    EXPECT_EQ(sheet->chart()->lineCount(), 2);
    // The first page holds 1000 of the 1500 fixture samples and shows as 1–1000; the next page
    // shows as 1001–1500.
    EXPECT_EQ(sheet->pageLabel()->text(), QStringLiteral("1–1000 of 1500"));
    EXPECT_FALSE(sheet->previousButton()->isEnabled());
    ASSERT_TRUE(sheet->nextButton()->isEnabled());
    // The picker shows the workout's own source among the offered ones.
    EXPECT_EQ(sheet->sourcePicker()->currentData().toString(), QStringLiteral("Apple Watch"));
    EXPECT_EQ(sheet->sourcePicker()->count(), 2);

    QTest::mouseClick(sheet->nextButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] {
        // The label is checked for null on every poll, since the page may be rebuilt while the
        // reply is applied.
        return sheet->pageLabel() &&
               sheet->pageLabel()->text() == QStringLiteral("1001–1500 of 1500");
    }));
    EXPECT_FALSE(sheet->nextButton()->isEnabled());
    EXPECT_TRUE(sheet->previousButton()->isEnabled());
    // Request 0 was the first page. Request 1 is the next page, at offset 1000 with limit 1000,
    // and has no source because the workout's own source was still chosen.
    auto asked = m_fake.requests("member.workout_heart_rate");
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].args.at("offset"), 1000);
    EXPECT_EQ(asked[1].args.at("limit"), 1000);
    EXPECT_EQ(asked[1].args.at("id"), "p_mum");
    EXPECT_FALSE(asked[1].args.contains("source"));
    EXPECT_EQ(asked[1].args.at("workout_id"), workoutsFixture("p_mum").workouts[0].workout_id());

    // A chosen source starts again at its first page.
    const int phone = sheet->sourcePicker()->findData(QStringLiteral("iPhone"));
    ASSERT_GE(phone, 0);
    choose(sheet->sourcePicker(), phone);
    // The third request is the one the chosen source set off.
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.workout_heart_rate") == 3u; }));
    asked = m_fake.requests("member.workout_heart_rate");
    EXPECT_EQ(asked[2].args.at("source"), "iPhone");
    EXPECT_EQ(asked[2].args.at("offset"), 0);
    ASSERT_TRUE(waitFor([&] {
        return sheet->sourcePicker() &&
               sheet->sourcePicker()->currentData().toString() == QStringLiteral("iPhone");
    }));
    // Return is Done, also while the sample table has the focus.
    ASSERT_TRUE(waitFor([&] { return sheet->findChild<QTableWidget *>() != nullptr; }));
    QTableWidget *table = sheet->findChild<QTableWidget *>();
    table->setFocus();
    // Giving the table a current cell makes sure Return reaches a table with a selection, not an
    // empty one.
    table->setCurrentCell(2, 1);
    QTest::keyClick(table, Qt::Key_Return);
    // The QPointer turns null only once the sheet object is deleted, so this waits for the close
    // to finish.
    ASSERT_TRUE(waitFor([&] { return sheet.isNull(); }));
}

TEST_F(HeartRateSheetTest, AFailureWithoutAKeptPageShowsAndAnotherMemberStopsTheSheet)
{
    // Every heart-rate request now fails with this message, so no page is ever kept.
    m_fake.fail("member.workout_heart_rate", "no such workout");
    QPointer<WorkoutHeartRateSheet> sheet = open();
    ASSERT_TRUE(waitFor([&] { return sheet->model().error().has_value(); }));
    auto *error = sheet->findChild<QLabel *>(QStringLiteral("workouts.hrError"));
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->text().contains(QStringLiteral("no such workout")));

    m_link.select("p_dad");
    // shown reports memberChanged once another member is selected.
    EXPECT_EQ(sheet->model().shown(std::string("p_dad")),
              WorkoutHeartRateModel::Shown::memberChanged);
    const auto before = m_fake.count("member.workout_heart_rate");
    QApplication::processEvents();
    // Processing events after the change sends no new request.
    EXPECT_EQ(m_fake.count("member.workout_heart_rate"), before);
    sheet->close();
    ASSERT_TRUE(waitFor([&] { return sheet.isNull(); }));
}

TEST_F(HeartRateSheetTest, APageWithoutSamplesSaysSoWithRoomAboveAndBelow)
{
    // This handler replaces the constructor's one for this test only, and answers with a page that
    // has no samples and zero counts.
    m_fake.on("member.workout_heart_rate", [](const json &args) {
        WorkoutHeartRate page = heartRateFixture(args.at("id").get<std::string>(), 0, std::nullopt);
        page.samples.clear();
        page.pagination.returned_count = 0;
        page.pagination.total_count = 0;
        page.pagination.has_more = false;
        page.pagination.next_offset = std::nullopt;
        return json(page);
    });
    QPointer<WorkoutHeartRateSheet> sheet = open();
    ASSERT_TRUE(waitFor([&] { return sheet->pageLabel() != nullptr; }));
    settle(*sheet);
    const auto *empty = sheet->findChild<QLabel *>(QStringLiteral("workouts.hrEmpty"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(sheet->chart(), nullptr);
    // With no samples, both ends of the range and the total show as 0.
    EXPECT_EQ(sheet->pageLabel()->text(), QStringLiteral("0–0 of 0"));
    // 30 above and below the text, besides the column's 14 between its items.
    const QRect text = empty->geometry();
    int above = 0;
    // above ends up as the lowest bottom edge among visible siblings that lie wholly above the
    // text. Qt's bottom() is top + height − 1, so the gap is top − bottom − 1. For example, a
    // sibling ending at 99 and text starting at 144 leave a gap of 44, which equals 30 + 14.
    for (const QWidget *w : empty->parentWidget()->findChildren<QWidget *>())
        if (w != empty && w->isVisible() && w->geometry().bottom() < text.top())
            above = std::max(above, w->geometry().bottom());
    EXPECT_GE(text.top() - above - 1, 30 + 14);
    // The same gap is measured below the text, up to the top of the previous button.
    EXPECT_GE(sheet->previousButton()->geometry().top() - text.bottom() - 1, 30 + 14);
    sheet->close();
}

// At the main window's default size the page fits the sheet in either language: the table takes
// the room the rest leaves, nothing scrolls and the pager row is whole at the bottom.
TEST_F(HeartRateSheetTest, FitsWithThePagerInSightInBothLanguages)
{
    // The host is given the window's default size before each language's sheet is opened.
    m_host.resize(1180, 820);
    for (AppLanguage language : {AppLanguage::en, AppLanguage::zh}) {
        SCOPED_TRACE(language == AppLanguage::zh ? "zh" : "en");
        AppTexts::forceLanguage(language);
        QPointer<WorkoutHeartRateSheet> sheet = open();
        ASSERT_TRUE(waitFor([&] { return sheet->chart() != nullptr; }));
        settle(*sheet);
        EXPECT_EQ(sheet->size(), QSize(880, 740));
        const auto *scroll = sheet->findChild<QScrollArea *>();
        const auto *samples = sheet->findChild<QTableWidget *>(QStringLiteral("workouts.hrTable"));
        ASSERT_TRUE(scroll && samples);
        // A hidden vertical scroll bar means the whole content fits in the sheet's scroll area
        // without scrolling.
        EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
        EXPECT_GE(samples->height(), samples->minimumHeight());
        for (QWidget *pager : std::initializer_list<QWidget *>{
                 sheet->pageLabel(), sheet->previousButton(), sheet->nextButton()}) {
            ASSERT_TRUE(pager);
            // A visible region equal to the widget's rect means no part of the pager is clipped or
            // covered.
            EXPECT_EQ(pager->visibleRegion().boundingRect(), pager->rect());
            // The widget's bottom edge, mapped into the viewport, must not pass the viewport's
            // height.
            EXPECT_LE(pager->mapTo(scroll->viewport(), QPoint(0, pager->height())).y(),
                      scroll->viewport()->height());
        }
        // layoutFaults returns an empty list when it finds nothing wrong with the sheet's layout.
        EXPECT_EQ(layoutFaults(*sheet), std::vector<std::string>{});
        sheet->close();
    }
}
