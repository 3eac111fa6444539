/*
 * Drives the home pane as a widget on its own. Statuses go in through the link's applyStatus and
 * data through showData, and each test checks what the pane shows or stores. The fixture builds
 * the pane lazily, so a test can set preferences or a status before the first pane() call. drag
 * sends drag events straight to the pane and records what it saw in fields the tests read
 * afterwards. The service button and the sync-block tests use the fixture's main window, or a fake
 * receiver, for the parts the bare pane does not have.
 */
#include "app/home/HomePane.h"

#include "CardsFixture.h"
#include "FakeReceiver.h"
#include "ForcedLanguage.h"
#include "ManualLinkClock.h"
#include "QtPrinters.h"
#include "ViewFixture.h"
#include "app/cards/MetricCardGrid.h"
#include "app/cards/MetricCardView.h"
#include "app/cards/MetricCardsView.h"
#include "app/cards/MetricSpecialButton.h"
#include "app/core/AppTexts.h"
#include "app/core/ArchiveStaging.h"
#include "app/home/DevicesCard.h"
#include "app/home/ServiceStatusButton.h"
#include "app/members/ImportSheet.h"
#include "app/shell/LinkButton.h"
#include "app/shell/Palette.h"
#include "app/shell/Sheet.h"
#include "wire/AppleFormat.h"

#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <filesystem>
#include <fstream>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// The home pane alone, over a link without a receiver, fed the fixture's overview and cards.
class HomePaneTest : public ViewFixture
{
protected:
    test::ForcedLanguage m_english;

    HomePane &pane()
    {
        // Built on first use, so whatever preferences or status a test sets beforehand are in
        // place when the pane first lays itself out.
        if (!m_pane) {
            m_pane = std::make_unique<HomePane>(m_link, &m_preferences, &m_router, nullptr);
            // The first feed callback counts each load the pane asks for; the other two are left
            // empty.
            m_pane->setFeed({[this] { ++m_loads; }, {}, {}});
            m_pane->resize(1000, 1400);
            m_pane->show();
            // EXPECT rather than ASSERT, because this function must still return the pane.
            EXPECT_TRUE(QTest::qWaitForWindowExposed(m_pane.get()));
        }
        return *m_pane;
    }

    // Drags the files over the pane, then drops them or leaves.
    void drag(const QStringList &paths, bool drop)
    {
        // Lives on the stack; that works because sendEvent delivers each event before returning.
        QMimeData data;
        QList<QUrl> urls;
        for (const QString &path : paths)
            urls << QUrl::fromLocalFile(path);
        data.setUrls(urls);
        // Enter and drop use the same point, and no move event is sent between them.
        const QPointF at(200, 200);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&pane(), &enter);
        // Read before the leave or drop, because the tests show the hint is hidden again after
        // either one.
        m_accepted = enter.isAccepted();
        m_hintWhileOver = pane().dropHint()->isVisible();
        if (!drop) {
            QDragLeaveEvent leave;
            QApplication::sendEvent(&pane(), &leave);
            return;
        }
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&pane(), &dropped);
    }

    std::string file(const char *name)
    {
        const auto path = m_dir / name;
        // Two bytes only, not a readable archive. Calling again with the same name overwrites the
        // file.
        std::ofstream(path) << "PK";
        return path.string();
    }

    MetricCards m_cards = cardsFixture(true);
    // A fixed stamp, so nothing in these tests depends on today's date.
    MemberOverview m_overview = overviewFor(m_cards, "2024-05-07 09:00:00 +0800");
    std::unique_ptr<HomePane> m_pane;
    int m_loads = 0;
    bool m_accepted = false;
    bool m_hintWhileOver = false;
};

std::vector<std::string> keysOf(const MetricCardGrid *grid)
{
    std::vector<std::string> keys;
    for (const MetricCardView *view : grid->cardViews())
        keys.push_back(view->card().key);
    return keys;
}

} // namespace

TEST_F(HomePaneTest, InvitationSpinnerOrDashboard)
{
    // No members, no overview: the invitation, whose button asks for the pairing tab.
    EXPECT_TRUE(pane().invitation()->isVisible());
    EXPECT_FALSE(pane().spinner()->isVisible());
    EXPECT_FALSE(pane().dashboard()->isVisible());
    auto *pair = pane().invitation()->findChild<QPushButton *>(QStringLiteral("members.pairFirst"));
    ASSERT_TRUE(pair);
    QTest::mouseClick(pair, Qt::LeftButton);
    EXPECT_EQ(m_router.takePending(), MainTab::pair);

    // Members but no overview yet: the spinner.
    m_link.applyStatus(membersNamed({{"p_mum", "Mum"}}));
    EXPECT_FALSE(pane().invitation()->isVisible());
    EXPECT_TRUE(pane().spinner()->isVisible());

    pane().showData(m_overview, m_cards);
    EXPECT_TRUE(pane().dashboard()->isVisible());
    EXPECT_FALSE(pane().spinner()->isVisible());
    // An overview is shown whatever the member list says.
    m_link.applyStatus(membersNamed({}));
    EXPECT_TRUE(pane().dashboard()->isVisible());
    EXPECT_FALSE(pane().invitation()->isVisible());
}

TEST_F(HomePaneTest, OnePinnedMetricAndItsRemoval)
{
    // Stored before the pane exists, so the first showData already sees one pinned metric.
    m_preferences.setHomeSpecial(QStringLiteral("p_mum"), {QStringLiteral("HeartRate")});
    m_link.applyStatus(membersNamed({{"p_mum", "Mum"}}));
    pane().showData(m_overview, m_cards);
    ASSERT_TRUE(pane().pinnedPanel()->isVisible());
    EXPECT_EQ(keysOf(pane().pinnedGrid()), std::vector<std::string>{"HeartRate"});
    EXPECT_EQ(pane().pinnedCount()->text(), AppTexts::text("cards.count", {"1"}));

    // Pinning a metric without a card changes nothing, stored or shown.
    pane().toggleSpecial("BasalEnergyBurned");
    EXPECT_EQ(m_preferences.homeSpecial(QStringLiteral("p_mum")), QStringList{"HeartRate"});

    MetricCardView *card = pane().pinnedGrid()->cardView("HeartRate");
    ASSERT_TRUE(card);
    // Hovered first, as a pointer would be, before its pin button is clicked.
    hover(card);
    QTest::mouseClick(card->pinButton(), Qt::LeftButton);
    // Unpinning the only metric both hides the panel and leaves an empty stored list.
    EXPECT_FALSE(pane().pinnedPanel()->isVisible());
    EXPECT_TRUE(m_preferences.homeSpecial(QStringLiteral("p_mum")).isEmpty());
}

TEST_F(HomePaneTest, DroppedArchivesOpenTheImportSheetAndOtherFilesSayWhy)
{
    m_link.applyStatus(membersNamed({{"p_mum", "Mum"}}));
    pane().showData(m_overview, m_cards);

    // Over the pane the hint shows; leaving takes it away.
    drag({QString::fromStdString(file("Export.ZIP"))}, false);
    EXPECT_TRUE(m_accepted);
    EXPECT_TRUE(m_hintWhileOver);
    EXPECT_FALSE(pane().dropHint()->isVisible());

    // An XML file: no sheet, and the reason.
    drag({QString::fromStdString(file("export.xml"))}, true);
    EXPECT_FALSE(pane().dropHint()->isVisible());
    EXPECT_FALSE(pane().importSheet());
    ASSERT_TRUE(pane().dropRefusal());
    EXPECT_EQ(pane().dropRefusal()->informativeText(),
              AppTexts::text("home.drop.notZip", {QStringLiteral("export.xml")}));
    pane().dropRefusal()->close();

    // Capital letters are an archive all the same; of two, the first is offered.
    const std::string first = file("Export.ZIP");
    // Both names end in letters of any case, and only the first path is used.
    drag({QString::fromStdString(first), QString::fromStdString(file("other.zip"))}, true);
    Sheet *sheet = pane().importSheet();
    ASSERT_TRUE(sheet);
    auto *content = sheet->findChild<ImportSheet *>();
    ASSERT_TRUE(content);
    // The sheet goes for the dropped archive at once (a fake one, which it cannot read).
    ASSERT_TRUE(waitFor([&] { return content->error().has_value(); }));
    // Walks the staging folder recursively. Only Export.ZIP may be found: the refused XML file and
    // the second archive must not be copied in, and the name keeps its capitals.
    std::vector<std::string> staged;
    for (const auto &entry : std::filesystem::recursive_directory_iterator(
             ArchiveStaging::importsFolder(m_link.dataRoot())))
        if (entry.is_regular_file())
            staged.push_back(entry.path().filename().string());
    EXPECT_EQ(staged, std::vector<std::string>{"Export.ZIP"});
    sheet->close();

    // A drag without files is not taken.
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(&pane(), &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(HomePaneTest, ItemsCardListsRowsByGroupAndByCount)
{
    m_link.applyStatus(membersNamed({{"p_mum", "Mum"}}));
    MemberOverview overview = m_overview;
    // A kind missing from the catalog, with 7 records. It is expected to end up in the extra
    // group.
    overview.items.push_back({"NewHealthType", 7, std::nullopt});
    pane().showData(overview, m_cards);
    ItemsCard *items = pane().itemsCard();
    EXPECT_TRUE(items->rows().empty()); // the cards first
    items->cardsView()->setOlderOpen(true);
    items->modeButton(ItemsCard::Mode::cards)->click();
    EXPECT_TRUE(items->cardsView()->olderOpen()); // the same mode chosen again changes nothing

    items->modeButton(ItemsCard::Mode::byGroup)->click();
    EXPECT_EQ(items->subtitle(), AppTexts::text("home.items.sub"));
    const auto headers = items->headers();
    // One header per catalog group, plus the extra group for unknown kinds, which comes last.
    ASSERT_EQ(headers.size(), MetricCatalog::groups().size() + 1);
    EXPECT_EQ(headers.back(), AppTexts::text("home.items.extra"));
    // One row per catalog metric plus the unknown one, which sorts after all of them.
    EXPECT_EQ(items->rows().size(), MetricCatalog::all().size() + 1);
    EXPECT_EQ(items->rows().back()->key(), "NewHealthType");

    // The unknown kind: not openable, and its pin says why.
    ItemRowView *unknown = items->row("NewHealthType");
    EXPECT_FALSE(unknown->openable());
    EXPECT_FALSE(unknown->pinButton()->isEnabled());
    EXPECT_EQ(unknown->pinButton()->toolTip(), AppTexts::text("home.special.unsupported"));
    // A known kind without a card gets a different reason than an unknown kind.
    EXPECT_EQ(items->row("BasalEnergyBurned")->pinButton()->toolTip(),
              AppTexts::text("home.special.noCard"));

    // Hover passes from row to row even when the old row's leave comes late.
    ItemRowView *steps = items->row("StepCount");
    ItemRowView *energy = items->row("ActiveEnergyBurned");
    // The pointer enters steps, then energy, and only then does steps' leave arrive.
    hover(steps);
    hover(energy);
    unhover(steps);
    EXPECT_TRUE(energy->highlighted());
    EXPECT_FALSE(steps->highlighted());
    hover(unknown);
    // Rows that cannot be opened never take the highlight.
    EXPECT_FALSE(unknown->highlighted());

    // A click on an openable row opens its history; on the unknown kind nothing.
    QStringList opened;
    QObject::connect(&pane(), &HomePane::openRequested, [&](const QString &key) { opened << key; });
    QTest::mouseClick(unknown, Qt::LeftButton);
    QTest::mouseClick(steps, Qt::LeftButton);
    EXPECT_EQ(opened, QStringList{"StepCount"});
    // Closed so that no open sheet lies over the pane for the clicks that follow.
    if (Sheet *sheet = pane().detailSheet())
        sheet->close();

    items->modeButton(ItemsCard::Mode::byCount)->click();
    // Starting at the largest value lets the first row pass. The commas are stripped so that, for
    // example, "1,200" compares as 1200 and the rows must not rise.
    std::int64_t previous = std::numeric_limits<std::int64_t>::max();
    for (ItemRowView *row : items->rows()) {
        const auto count = row->countLabel()->text().remove(QLatin1Char(',')).toLongLong();
        EXPECT_LE(count, previous) << row->key();
        previous = count;
    }
    items->modeButton(ItemsCard::Mode::cards)->click();
    EXPECT_EQ(items->subtitle(), AppTexts::text("cards.justSynced", {"0"}));
    EXPECT_FALSE(items->cardsView()->olderOpen()); // the cards come back as they first show
}

TEST_F(HomePaneTest, DevicesCardRowsBarsAndRest)
{
    m_link.applyStatus(membersNamed({{"p_mum", "Mum"}}));
    MemberOverview overview = m_overview;
    // Mum's iPhone has two source names, one with a straight and one with a curly apostrophe, and
    // 1000 records. The Watch has 3 and the Scale 2.
    overview.devices = {{"Mum's iPhone", {"Mum's iPhone", "Mum’s iPhone"}, 1000, std::nullopt},
                        {"Watch", {}, 3, std::nullopt},
                        {"Scale", {}, 2, std::nullopt}};
    pane().showData(overview, m_cards);
    DevicesCard *devices = pane().devicesCard();
    const auto bars = devices->findChildren<DeviceBar *>(QStringLiteral("bar"));
    // Three sources but only two bars; the widest one fills its bar's full width.
    ASSERT_EQ(bars.size(), 2);
    EXPECT_DOUBLE_EQ(bars[0]->barWidth(), bars[0]->width());
    EXPECT_DOUBLE_EQ(bars[1]->barWidth(), 2.0);
    auto *merged = devices->findChild<QLabel *>(QStringLiteral("merged"));
    ASSERT_TRUE(merged);
    // The merged line counts the two names of Mum's iPhone.
    EXPECT_EQ(merged->text(), AppTexts::text("home.devices.merged", {"2"}));
    auto *rest = devices->findChild<QLabel *>(QStringLiteral("home.devices.rest"));
    ASSERT_TRUE(rest);
    // The Scale source has no bar and shows up in the rest line, which is filled with 1 and 2.
    EXPECT_EQ(rest->text(), AppTexts::text("home.devices.rest", {"1", "2"}));
}

TEST_F(HomePaneTest, DevicesCardBadgesAgeWithTheClockAndRowsStayForTheSameSources)
{
    ManualLinkClock clock;
    // A manual clock, so time can move on by days without the test waiting.
    m_link.setClock(clock.clock());
    m_link.applyStatus(membersNamed({{"p_mum", "Mum"}}));
    // One day, 86400 s, before the clock's now.
    const std::string yesterday = AppleFormat::stampParser().format(clock.now() - 86400);
    MemberOverview overview = m_overview;
    overview.devices = {{"Watch", {}, 30, yesterday}};
    pane().showData(overview, m_cards);
    auto *badge = pane().devicesCard()->findChild<StatusBadgeView *>();
    ASSERT_TRUE(badge);
    EXPECT_EQ(badge->badge().text, AppTexts::text("home.fresh"));

    // Three days on, with nothing else changing: the badge follows the clock.
    clock.advance(3 * 86400);
    EXPECT_TRUE(waitFor([&] {
        return badge->badge().text == StatusBadge::freshness(30, yesterday, clock.now()).text;
    }));
    // Yesterday plus the three days advanced gives four days ago.
    EXPECT_EQ(badge->badge().text, AppTexts::text("home.daysAgo", {"4"}));

    // A new count for the same source changes the row in place.
    overview.devices[0].count = 31;
    pane().showData(overview, m_cards);
    // The same badge object proves the row was updated, not rebuilt.
    EXPECT_EQ(pane().devicesCard()->findChild<StatusBadgeView *>(), badge);
    EXPECT_EQ(pane().devicesCard()->findChild<QLabel *>(QStringLiteral("count"))->text(),
              QStringLiteral("31"));
}

TEST_F(HomePaneTest, TheServiceButtonFollowsTheReceiverAndListsEveryCheck)
{
    // Taken from the fixture's main window, not from the bare pane.
    ServiceStatusButton *button = window().serviceStatus();
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    ServiceHealth::Probe probe;
    probe.exists = [](const std::string &) { return true; };
    probe.executable = [](const std::string &) { return true; };
    // Every path exists and is executable, and 50 << 30 bytes (50 GiB) are free, so every check
    // passes.
    probe.freeBytes = [](const std::string &) { return std::int64_t{50} << 30; };
    button->setProbe([probe] { return probe; });
    LinkStatus status;
    // A status with a port counts as the receiver answering.
    status.port = 8787;
    m_link.applyStatus(status);
    EXPECT_EQ(button->summary().title, AppTexts::text("svc.state.ok"));
    EXPECT_EQ(button->dotColor(), NamedColor::of(NamedColor::Name::systemGreen, button));

    // The receiver stops answering: red at once, with that check's detail.
    m_link.applyStatusFailure(QStringLiteral("gone"));
    EXPECT_EQ(button->summary().detail, AppTexts::text("svc.receiver.down"));
    EXPECT_EQ(button->dotColor(), NamedColor::of(NamedColor::Name::systemRed, button));

    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(button->popover());
    auto *checks = button->popover()->findChild<ServiceChecksView *>();
    ASSERT_TRUE(checks);
    // One row for each of the five checks, found by its object name.
    for (const char *id : {"svc.recv", "svc.root", "svc.auto", "svc.mcp", "svc.disk"})
        EXPECT_TRUE(checks->findChild<QWidget *>(QString::fromLatin1(id))) << id;
    auto *down = checks->findChild<QWidget *>(QStringLiteral("svc.recv"))
                     ->findChild<QLabel *>(QStringLiteral("detail"));
    EXPECT_EQ(down->text(), AppTexts::text("svc.receiver.down"));
    // A second press closes it.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !button->popover() || !button->popover()->isVisible(); }));
}

TEST_F(HomePaneTest, TheSyncBlocksButtonsOpenTheImportSheetAndTheSessions)
{
    // A member whose phone is still filling in older history, from a receiver that answers.
    FakeReceiver fake(m_dir / "root");
    fake.setMembers({FakeReceiver::member("p_mum", "Mum")});
    // Converted to JSON so the backfill block can be added. It is left unfinished, which makes the
    // pane show its import offer.
    nlohmann::json overview = m_overview;
    overview["backfill"] = {
        {"done", false}, {"frontier", "2021-03-01"}, {"earliest", "2016-09-12"}};
    fake.reply("member.overview", overview);
    fake.reply("member.cards", m_cards);
    bool done = false;
    // Same chain as the other fixtures: the status first, then the cards, then done.
    m_link.refresh(nullptr, [&] { m_link.loadCards(nullptr, [&] { done = true; }); });
    ASSERT_TRUE(waitFor([&] { return done; }));
    ASSERT_TRUE(m_link.overview() && m_link.cards());
    // The pane is built only after the link holds an overview and cards.
    pane();
    ASSERT_TRUE(waitFor([&] { return pane().dashboard()->isVisible(); }));

    // Both import offers open the import sheet at its first step, without a file.
    for (const char *name : {"bf.import", "home.importHistory"}) {
        auto *button = pane().findChild<QAbstractButton *>(QString::fromLatin1(name));
        ASSERT_TRUE(button) << name;
        ASSERT_TRUE(button->isVisible()) << name;
        QTest::mouseClick(button, Qt::LeftButton);
        Sheet *sheet = pane().importSheet();
        ASSERT_TRUE(sheet) << name;
        auto *content = sheet->findChild<ImportSheet *>();
        ASSERT_TRUE(content);
        EXPECT_EQ(content->step(), ImportSheetModel::Step::choose) << name;
        // Opened without an archive path, unlike the sheet a drop opens.
        EXPECT_FALSE(content->path()) << name;
        sheet->close();
    }

    // "Show all" under the last sync asks for the sessions tab.
    auto *all = pane().findChild<LinkButton *>(QStringLiteral("home.viewAll"));
    ASSERT_TRUE(all);
    // Nothing is pending before the click, so the tab that follows comes from it.
    EXPECT_FALSE(m_router.takePending());
    QTest::mouseClick(all, Qt::LeftButton);
    EXPECT_EQ(m_router.takePending(), MainTab::sessions);
}
