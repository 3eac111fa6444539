#include "CardsFixture.h"
#include "FakeReceiver.h"
#include "ScreenshotFixture.h"
#include "WorkoutsFixture.h"
#include "app/home/HomePane.h"
#include "app/kit/Sheet.h"
#include "app/members/FamilySection.h"
#include "app/workouts/WorkoutRow.h"
#include "wire/AppleFormat.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QPushButton>
#include <ctime>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

// A family with data, workouts and a member in the trash, as a screen reader meets it.
class AccessibleNames : public Screenshots
{
protected:
    void SetUp() override
    {
        look(looks[2]); // en-light
        MetricCards cards = cardsFixture(true);
        const double now = static_cast<double>(std::time(nullptr));
        MemberOverview overview = overviewFor(cards, AppleFormat::stampParser().format(now - 7200));
        overview.person = "Mum";
        m_fake.setMembers(
            {FakeReceiver::member("p_mum", "Mum"), FakeReceiver::member("p_dad", "Dad")});
        m_fake.reply("member.overview", overview);
        m_fake.reply("member.cards", cards);
        m_fake.reply("member.trash", trashOf("p_gran", "Granny"));
        m_fake.on("member.workouts", [](const json &args) {
            return json(workoutsFixture(args.at("id").get<std::string>()));
        });
        bool done = false;
        m_link.refresh(nullptr, [&] { m_link.loadCards(nullptr, [&] { done = true; }); });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    // Every shown button of the window and every cell of its lists and tables says something.
    static void expectNamed(QWidget &window)
    {
        settle(window);
        for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
            if (!button->isVisible())
                continue;
            EXPECT_FALSE(
                QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty())
                << button->metaObject()->className() << " '" << button->objectName().toStdString()
                << "'";
        }
        for (QAbstractItemView *view : window.findChildren<QAbstractItemView *>()) {
            if (!view->isVisible())
                continue;
            QAccessibleInterface *list = QAccessible::queryAccessibleInterface(view);
            for (int i = 0; i < list->childCount(); ++i) {
                QAccessibleInterface *cell = list->child(i);
                if (cell->role() == QAccessible::ColumnHeader ||
                    cell->role() == QAccessible::RowHeader)
                    continue;
                EXPECT_FALSE(cell->text(QAccessible::Name).isEmpty())
                    << view->objectName().toStdString() << " cell " << i;
            }
        }
    }

    FakeReceiver m_fake{m_dir / "root"};
};

} // namespace

TEST_F(AccessibleNames, EveryButtonAndCellSaysWhatItIs)
{
    MainWindow &w = window();
    auto *pane = qobject_cast<HomePane *>(w.pane());
    ASSERT_TRUE(pane && waitFor([&] { return pane->dashboard()->isVisible(); }));
    w.trashRow()->findChild<QPushButton *>(QStringLiteral("trash.header"))->click();
    ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
    // The member's header cell is read as the member's name.
    QAccessibleInterface *sidebar = QAccessible::queryAccessibleInterface(w.sidebar());
    QStringList heard;
    for (int i = 0; i < sidebar->childCount(); ++i)
        heard << sidebar->child(i)->text(QAccessible::Name);
    EXPECT_TRUE(heard.contains(QStringLiteral("Mum")))
        << heard.join(QStringLiteral(", ")).toStdString();
    expectNamed(w);
    // And the sheets over it.
    for (Sheet *sheet : {pane->openDetail("HeartRate"), pane->openImport(std::nullopt)}) {
        ASSERT_TRUE(sheet && QTest::qWaitForWindowExposed(sheet));
        expectNamed(*sheet);
        sheet->close();
    }
    w.askDelete(m_link.status().members.at(0));
    ASSERT_TRUE(w.deleteSheet() && QTest::qWaitForWindowExposed(w.deleteSheet()));
    expectNamed(*w.deleteSheet());
    w.deleteSheet()->close();

    m_router.request(MainTab::workouts);
    ASSERT_TRUE(waitFor([&] { return w.tab() == MainTab::workouts; }));
    ASSERT_TRUE(waitFor([&] { return !w.findChildren<WorkoutRow *>().isEmpty(); }));
    const QList<WorkoutRow *> rows = w.findChildren<WorkoutRow *>();
    ASSERT_FALSE(rows.isEmpty());
    // Each row's "More figures" button, its text in a label of its own.
    auto *more = rows.front()->findChild<QAbstractButton *>(QStringLiteral("workouts.more"));
    ASSERT_TRUE(more);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(more)->text(QAccessible::Name),
              QStringLiteral("More figures"));
    expectNamed(w);

    for (MainTab tab : {MainTab::sessions, MainTab::log}) {
        m_router.request(tab);
        ASSERT_TRUE(waitFor([&] { return w.tab() == tab; }));
        expectNamed(w);
    }
    m_router.request(MainTab::pair);
    ASSERT_TRUE(w.pairingSheet() && QTest::qWaitForWindowExposed(w.pairingSheet()));
    expectNamed(*w.pairingSheet());
}
