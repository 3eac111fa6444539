/*
 * Walks Qt's accessibility interfaces over the main window, its sheets and its tabs, checking what
 * a screen reader would announce. expectNamed requires a name on every visible button and on every
 * non-header cell of every visible list or table. heardFrom collects each interface's name and
 * description down the whole tree; the painted badges, metric cards, chart, trash buttons and
 * count labels must appear there. The fixture supplies a family with data, workouts and a member
 * in the trash.
 */
#include "FamilyFixture.h"
#include "app/cards/MetricCardView.h"
#include "app/core/AppTexts.h"
#include "app/detail/DetailChartView.h"
#include "app/home/HomePane.h"
#include "app/home/ItemsCard.h"
#include "app/home/SyncCards.h"
#include "app/kit/Sheet.h"
#include "app/kit/SmallViews.h"
#include "app/members/FamilySection.h"
#include "app/workouts/WorkoutRow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <algorithm>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// A family with data, workouts and a member in the trash, as a screen reader meets it.
class AccessibleNames : public FamilyWithData
{
protected:
    void SetUp() override
    {
        // The look is set before the base fixture's setup runs.
        look(looks[2]); // en-light
        FamilyWithData::SetUp();
    }

    // Every shown button of the window and every cell of its lists and tables says something.
    static void expectNamed(QWidget &window)
    {
        settle(window);
        for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
            // Hidden buttons are skipped, since a screen reader is not offered them.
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
                // Row and column headers are skipped; only data cells must carry a name.
                if (cell->role() == QAccessible::ColumnHeader ||
                    cell->role() == QAccessible::RowHeader)
                    continue;
                EXPECT_FALSE(cell->text(QAccessible::Name).isEmpty())
                    << view->objectName().toStdString() << " cell " << i;
            }
        }
    }

    // What a screen reader finds going down from the window: each interface's name, with its
    // description after a "|" when it has one.
    static QStringList heardFrom(QWidget &window)
    {
        QStringList heard;
        // A depth-first walk that uses an explicit stack. Children are popped in reverse order, so
        // the order of the list means nothing and callers test membership only. Null interfaces
        // and anything deeper than 40 levels are skipped, which keeps the walk finite.
        std::vector<std::pair<QAccessibleInterface *, int>> pending{
            {QAccessible::queryAccessibleInterface(&window), 0}};
        while (!pending.empty()) {
            auto [node, depth] = pending.back();
            pending.pop_back();
            if (!node || depth > 40)
                continue;
            const QString description = node->text(QAccessible::Description);
            // Each entry is the name, followed by "|" and the description when there is one, for
            // example "Erase “Granny”|Erase".
            heard << node->text(QAccessible::Name) +
                         (description.isEmpty() ? QString() : QStringLiteral("|") + description);
            for (int i = 0; i < node->childCount(); ++i)
                pending.emplace_back(node->child(i), depth + 1);
        }
        return heard;
    }
};

} // namespace

TEST_F(AccessibleNames, EveryButtonAndCellSaysWhatItIs)
{
    MainWindow &w = window();
    auto *pane = qobject_cast<HomePane *>(w.pane());
    // The dashboard has to be showing before the trash header exists to click.
    ASSERT_TRUE(pane && waitFor([&] { return pane->dashboard()->isVisible(); }));
    w.trashRow()->findChild<QPushButton *>(QStringLiteral("trash.header"))->click();
    ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
    // The member's header cell is read as the member's name.
    QAccessibleInterface *sidebar = QAccessible::queryAccessibleInterface(w.sidebar());
    QStringList heard;
    // Only the sidebar's direct children are read, which is where the member header cell sits.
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
    // The delete confirmation opens for the first member of the link's status.
    w.askDelete(m_link.status().members.at(0));
    ASSERT_TRUE(w.deleteSheet() && QTest::qWaitForWindowExposed(w.deleteSheet()));
    expectNamed(*w.deleteSheet());
    w.deleteSheet()->close();

    m_router.request(MainTab::workouts);
    ASSERT_TRUE(waitFor([&] { return w.tab() == MainTab::workouts; }));
    // The workouts tab fills its rows after the switch, so the check waits for at least one row.
    ASSERT_TRUE(waitFor([&] { return !w.findChildren<WorkoutRow *>().isEmpty(); }));
    const QList<WorkoutRow *> rows = w.findChildren<WorkoutRow *>();
    ASSERT_FALSE(rows.isEmpty());
    // Each row's "More figures" button, its text in a label of its own.
    auto *more = rows.front()->findChild<QAbstractButton *>(QStringLiteral("workouts.more"));
    ASSERT_TRUE(more);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(more)->text(QAccessible::Name),
              QStringLiteral("More figures"));
    // and which workout it belongs to.
    const QString whose =
        QAccessible::queryAccessibleInterface(more)->text(QAccessible::Description);
    // The description starts with the row's title and " · ", which ties the button to its own
    // workout.
    EXPECT_TRUE(whose.startsWith(
        rows.front()->findChild<QLabel *>(QStringLiteral("workouts.rowTitle"))->text() +
        QStringLiteral(" · ")))
        << whose.toStdString();
    expectNamed(w);

    // The sessions and log tabs are each checked once they are showing. The pairing sheet comes
    // last.
    for (MainTab tab : {MainTab::sessions, MainTab::log}) {
        m_router.request(tab);
        ASSERT_TRUE(waitFor([&] { return w.tab() == tab; }));
        expectNamed(w);
    }
    m_router.request(MainTab::pair);
    ASSERT_TRUE(w.pairingSheet() && QTest::qWaitForWindowExposed(w.pairingSheet()));
    expectNamed(*w.pairingSheet());
}

// Painted views say what they show: the status badges, the metric cards, the detail chart; and
// the trash entries' buttons, in a sidebar cell, are found by going down from the window.
TEST_F(AccessibleNames, PaintedViewsAndTheTrashButtonsAreHeard)
{
    MainWindow &w = window();
    auto *pane = qobject_cast<HomePane *>(w.pane());
    ASSERT_TRUE(pane && waitFor([&] { return pane->dashboard()->isVisible(); }));
    w.trashRow()->findChild<QPushButton *>(QStringLiteral("trash.header"))->click();
    ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
    settle(w);
    const QStringList heard = heardFrom(w);
    const auto expectHeard = [&](const QString &text) {
        EXPECT_TRUE(heard.contains(text))
            << text.toStdString() << " among " << heard.join(QStringLiteral(", ")).toStdString();
    };
    // Both trash buttons put the member's name in curly quotes. The restore description comes from
    // the texts, while the erase description is the word Erase.
    expectHeard(QStringLiteral("Restore “Granny”|") + AppTexts::text("trash.restoreFull"));
    expectHeard(QStringLiteral("Erase “Granny”|Erase"));

    // The badges of the pane on show, heard as their status.
    int badges = 0;
    const auto expectBadgesHeard = [&] {
        settle(w);
        const QStringList now = heardFrom(w);
        for (StatusBadgeView *badge : w.findChildren<StatusBadgeView *>()) {
            if (!badge->isVisible())
                continue;
            ++badges;
            EXPECT_FALSE(badge->badge().text.isEmpty());
            EXPECT_EQ(QAccessible::queryAccessibleInterface(badge)->text(QAccessible::Name),
                      badge->badge().text);
            // A badge's heard entry may carry a description after its text, so only the start is
            // matched.
            EXPECT_TRUE(std::any_of(now.begin(), now.end(), [&](const QString &h) {
                return h.startsWith(badge->badge().text);
            })) << badge->badge().text.toStdString();
        }
    };
    expectBadgesHeard();

    int cards = 0;
    for (MetricCardView *card : w.findChildren<MetricCardView *>()) {
        if (!card->isVisible())
            continue;
        ++cards;
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(card);
        // A card is read by its title. Its description starts with its label and contains the
        // trimmed text of every value run.
        EXPECT_EQ(read->text(QAccessible::Name), card->content().title);
        const QString shows = read->text(QAccessible::Description);
        for (const MetricCardContent::Run &run : card->content().value)
            EXPECT_TRUE(shows.contains(run.text.trimmed())) << shows.toStdString();
        EXPECT_TRUE(shows.startsWith(card->content().label)) << shows.toStdString();
        expectHeard(card->content().title + QStringLiteral("|") + shows);
    }
    EXPECT_GT(cards, 0);
    // Steps today, as the card shows it.
    auto *steps = w.findChild<MetricCardView *>(QStringLiteral("metric.card.StepCount"));
    ASSERT_TRUE(steps);
    EXPECT_EQ(QAccessible::queryAccessibleInterface(steps)->text(QAccessible::Name),
              QStringLiteral("Steps"));

    // The chart is read by the sheet's title, which must not be empty.
    Sheet *sheet = pane->openDetail("HeartRate");
    ASSERT_TRUE(sheet && QTest::qWaitForWindowExposed(sheet));
    auto *chart = sheet->findChild<DetailChartView *>();
    ASSERT_TRUE(chart);
    const QString title = sheet->findChild<QLabel *>(QStringLiteral("detail.title"))->text();
    EXPECT_FALSE(title.isEmpty());
    EXPECT_EQ(QAccessible::queryAccessibleInterface(chart)->text(QAccessible::Name), title);
    sheet->close();

    // The record kinds by count, each with its freshness badge.
    pane->itemsCard()->modeButton(ItemsMode::byCount)->click();
    ASSERT_TRUE(waitFor([&] { return !pane->itemsCard()->rows().empty(); }));
    expectBadgesHeard();
    EXPECT_GT(badges, 0);
}

// The big counts of the last sync and the totals are read as the number with what it counts,
// in either language.
TEST_F(AccessibleNames, TheCardsCountsAreReadWithWhatTheyCount)
{
    // Runs once with looks[0] and once with looks[2]. Each pass deletes its window at the end.
    for (const Look &l : {looks[0], looks[2]}) {
        SCOPED_TRACE(l.name);
        look(l);
        MainWindow &w = window();
        auto *pane = qobject_cast<HomePane *>(w.pane());
        ASSERT_TRUE(pane && waitFor([&] { return pane->dashboard()->isVisible(); }));
        settle(w);
        const QStringList heard = heardFrom(w);
        for (const char *name : {"home.total.records", "home.lastSync.count"}) {
            auto *count = w.findChild<CountLabel *>(QString::fromLatin1(name));
            ASSERT_TRUE(count) << name;
            // The spoken form is the grouped number, a space, and the records unit in the look's
            // language.
            const QString said = AppTexts::groupedNumber(count->value()) + QStringLiteral(" ") +
                                 AppTexts::text("home.unit.records");
            EXPECT_EQ(QAccessible::queryAccessibleInterface(count)->text(QAccessible::Name), said);
            EXPECT_TRUE(heard.contains(said)) << said.toStdString();
        }
        // A total above zero keeps the check from passing on an empty count.
        EXPECT_GT(w.findChild<CountLabel *>(QStringLiteral("home.total.records"))->value(), 0);
        delete m_window.data();
    }
}
