/*
 * Tests the sync log pane against a fake receiver that serves a three-session member overview: a
 * phone sync, an archive import and an empty sync. The fixture sets the fake's member and reply,
 * and selectMum() applies the member status and loads the overview before the pane is built. The
 * tests check the title and empty state, each row's summary line and badge, and a refresh that
 * keeps the existing row widgets and scroll position. They also check that the refresh button
 * lines up with the list's column, and they take screenshots through the main window for every
 * look.
 */
#include "app/window/SyncLogPane.h"

#include "FakeReceiver.h"
#include "QtWait.h"
#include "Screenshot.h"
#include "ViewFixture.h"
#include "app/kit/SmallViews.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

SyncSession session(const std::string &start, const std::string &end, std::int64_t records)
{
    SyncSession s;
    s.start = start;
    s.end = end;
    // Bytes are 180 per record, so 12345 records give 2,222,100 bytes.
    s.bytes = records * 180;
    s.records = records;
    return s;
}

// The overview a receiver reports for the member: a phone sync with workouts and an ECG, an
// archive import, and an empty sync.
MemberOverview overview(const std::string &id, const std::string &name)
{
    MemberOverview o;
    o.person_id = id;
    o.person = name;
    SyncSession phone = session("2024-05-01 08:30:00 +0800", "2024-05-01 08:31:12 +0800", 12345);
    phone.workouts = 2;
    phone.ecg = 1;
    phone.types = {{"StepCount", 8200},         {"HeartRate", 3100},
                   {"ActiveEnergyBurned", 900}, {"DistanceWalkingRunning", 140},
                   {"SleepAnalysis", 5},        {"NewHealthType", 3}};
    SyncSession zip = session("2024-04-30 21:02:10 +0800", "2024-04-30 21:09:55 +0800", 482113);
    zip.source = "zip:export.zip";
    zip.summary = 365;
    zip.routes = 12;
    zip.workouts = 210;
    zip.types = {{"StepCount", 300000},
                 {"HeartRate", 150000},
                 {"BodyMass", 113},
                 {"RestingHeartRate", 32000}};
    // An empty end and zero records make the quiet session.
    SyncSession quiet = session("2024-04-29 07:00:00 +0800", "", 0);
    o.sessions = {phone, zip, quiet};
    return o;
}

class SyncLogPaneTest : public ViewFixture
{
protected:
    // m_link belongs to the fixture base, which is constructed before this member, so its data
    // root is ready for the fake.
    SyncLogPaneTest() : m_fake(m_link.dataRoot())
    {
        m_fake.setMembers({FakeReceiver::member("p_mum", "Mum")});
        m_fake.reply("member.overview", overview("p_mum", "Mum"));
    }

    void selectMum(const std::string &name = "Mum")
    {
        // The status is applied first so the member exists, then the overview is loaded. The wait
        // needs both the callback and an overview present.
        m_link.applyStatus(membersNamed({{"p_mum", name}}));
        bool done = false;
        m_link.loadOverview(nullptr, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done && m_link.overview().has_value(); }));
    }

    FakeReceiver m_fake;
};

} // namespace

TEST_F(SyncLogPaneTest, NoMemberAndNoOverviewShowNoSync)
{
    AppTexts::forceLanguage(AppLanguage::en);
    SyncLogPane pane(m_link);
    // With no member the name is empty, so the title starts with " · ".
    EXPECT_EQ(pane.title()->text(), QStringLiteral(" · Sync log"));
    EXPECT_FALSE(pane.findChild<QLabel *>(QStringLiteral("home.noSync"))->isHidden());
    EXPECT_EQ(pane.rowCount(), 0);
    AppTexts::forceLanguage(std::nullopt);
}

TEST_F(SyncLogPaneTest, RowsInTheOverviewsOrderWithTheImportBadge)
{
    AppTexts::forceLanguage(AppLanguage::en);
    selectMum();
    SyncLogPane pane(m_link);
    EXPECT_EQ(pane.title()->text(), QStringLiteral("Mum · Sync log"));
    EXPECT_TRUE(pane.findChild<QLabel *>(QStringLiteral("home.noSync"))->isHidden());
    ASSERT_EQ(pane.rowCount(), 3);
    const auto lines = pane.findChildren<QLabel *>(QStringLiteral("session.line"));
    ASSERT_EQ(lines.size(), 3);
    // The phone row joins the type count, grouped new-record count, workouts and ECG with " · ".
    EXPECT_EQ(lines[0]->text(), QStringLiteral("6 types · 12,345 new · 2 workouts · 1 ECG"));
    // The quiet session has no types or extras, so only the count remains.
    EXPECT_EQ(lines[2]->text(), QStringLiteral("0 new"));
    EXPECT_EQ(pane.findChildren<StatusBadgeView *>().size(), 1); // only the import

    // Refresh asks the receiver again; the pane follows the new overview, a sync newer than the
    // rest, in the rows it has and one more, the list scrolled where it was.
    pane.resize(720, 200);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    // Layouts are settled so the scroll bar's maximum is known before it is read.
    settle(pane);
    auto *list = pane.findChild<QScrollArea *>(QStringLiteral("sessions.list"));
    ASSERT_GT(list->verticalScrollBar()->maximum(), 0);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    const int at = list->verticalScrollBar()->value();
    // The row widgets are kept from before the refresh so they can be checked for survival
    // afterwards.
    const auto rows = pane.findChildren<QWidget *>(QStringLiteral("session"));
    MemberOverview next = overview("p_mum", "Mum");
    // The new, newest session goes first, matching the overview's order.
    next.sessions.insert(next.sessions.begin(),
                         session("2024-05-02 09:00:00 +0800", "2024-05-02 09:00:40 +0800", 7));
    m_fake.reply("member.overview", next);
    pane.findChild<QPushButton *>(QStringLiteral("common.refresh"))->click();
    ASSERT_TRUE(waitFor([&] { return pane.rowCount() == 4; }));
    settle(pane);
    const auto now = pane.findChildren<QWidget *>(QStringLiteral("session"));
    ASSERT_EQ(now.size(), 4);
    // Every old row widget is still present, so refresh adds rows instead of rebuilding them.
    for (QWidget *row : rows)
        EXPECT_TRUE(now.contains(row));
    EXPECT_EQ(pane.findChildren<QLabel *>(QStringLiteral("session.line"))[0]->text(),
              QStringLiteral("7 new"));
    EXPECT_EQ(pane.findChildren<StatusBadgeView *>().size(), 1);
    // The scroll bar is still at the position set before the refresh.
    EXPECT_EQ(list->verticalScrollBar()->value(), at);
    AppTexts::forceLanguage(std::nullopt);
}

// The refresh button ends where the rows' byte counts do, with a scroll bar or without; the
// layout check holds a control above a list to the list's column.
TEST_F(SyncLogPaneTest, TheRefreshButtonEndsWhereTheRowsDo)
{
    selectMum();
    SyncLogPane pane(m_link);
    auto *refresh = pane.findChild<QPushButton *>(QStringLiteral("common.refresh"));
    auto *list = pane.findChild<QScrollArea *>(QStringLiteral("sessions.list"));
    // At 900 high all rows fit with no bar; at 200 high a bar appears. The button must line up in
    // both cases.
    for (const int height : {900, 200}) {
        SCOPED_TRACE(height);
        pane.resize(720, height);
        pane.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
        settle(pane);
        EXPECT_EQ(list->verticalScrollBar()->isVisible(), height == 200);
        // listColumn gives the list's column as a pair, and its second value is the right edge the
        // button must match.
        const auto column = listColumn(*list);
        ASSERT_TRUE(column);
        EXPECT_EQ(refresh->geometry().right(), column->second);
        EXPECT_EQ(layoutFaults(pane), std::vector<std::string>{});
    }

    // A list whose rows stop short of the button above it.
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    auto *row = new QHBoxLayout;
    row->addStretch(1);
    auto *button = new QPushButton(QStringLiteral("Refresh"), &window);
    row->addWidget(button);
    column->addLayout(row);
    auto *inset = new QScrollArea(&window);
    inset->setWidgetResizable(true);
    auto *rows = new QWidget;
    auto *rowsLayout = new QVBoxLayout(rows);
    // A 20 px right margin stops the rows short of the button's right edge, which layoutFaults
    // must report as a single fault.
    rowsLayout->setContentsMargins(0, 0, 20, 0);
    rowsLayout->addWidget(new QLabel(QStringLiteral("row"), rows));
    inset->setWidget(rows);
    column->addWidget(inset);
    window.resize(400, 300);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const auto faults = layoutFaults(window);
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("QPushButton"), std::string::npos) << faults[0];
    EXPECT_NE(faults[0].find("reaches past"), std::string::npos) << faults[0];
    // Removing the margin brings the rows to the button's edge and clears the fault.
    rowsLayout->setContentsMargins(0, 0, 0, 0);
    settle(window);
    EXPECT_EQ(layoutFaults(window), std::vector<std::string>{});
}

TEST_F(SyncLogPaneTest, Screenshots)
{
    LookScope scope;
    for (const Look &l : looks) {
        scope.apply(l);
        const bool zh = l.language == AppLanguage::zh;
        // The reply carries the look's language for the member name, and it is set before
        // selectMum loads it.
        m_fake.reply("member.overview", overview("p_mum", zh ? "妈妈" : "Mum"));
        selectMum(zh ? "妈妈" : "Mum");
        MainWindow &w = window();
        // The router switches the main window to the sessions tab, which must contain a
        // SyncLogPane.
        m_router.request(MainTab::sessions);
        ASSERT_NE(w.findChild<SyncLogPane *>(), nullptr);
        // The new list's layout posts the events that settle the scroll bar; without this
        // turn a stale bar shows in the picture.
        QApplication::processEvents();
        saveScreenshot(picture(w, nullptr),
                       QStringLiteral("synclog-") + QString::fromLatin1(l.name));
        // The window is deleted after its picture, so the next look starts without it.
        delete m_window.data();
    }
}
