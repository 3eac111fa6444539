/*
 * Checks that every status badge on the home pane and in the import sheet is shown whole and
 * carries no tooltip, in the English light look at the main window's default size. The fixture
 * gives a fake receiver one member whose items and devices have times of every freshness: recent,
 * days old, months old, a fixed past date and none at all. It then refreshes and loads cards
 * through the link before each test. The test walks the items card in both modes, then the devices
 * card, then the import sheet's preview and running steps, collecting badge texts at each stage.
 */
#include "CardsFixture.h"
#include "FakeReceiver.h"
#include "ImportReplies.h"
#include "ScreenshotFixture.h"
#include "app/core/AppTexts.h"
#include "app/home/DevicesCard.h"
#include "app/home/HomePane.h"
#include "app/home/ItemsCard.h"
#include "app/kit/Sheet.h"
#include "app/kit/SmallViews.h"
#include "app/members/ImportSheet.h"
#include "wire/AppleFormat.h"

#include <QCheckBox>
#include <QDateTime>
#include <fstream>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

// The English main window at its default size, Mum's data from a receiver: items of every
// freshness and sources of every freshness, as their badges say them.
class BadgeRoom : public Screenshots
{
protected:
    void SetUp() override
    {
        look(looks[2]); // en-light
        // Every stamp below is relative to this one moment. For example, now - 9 * 86400 is nine
        // days back, which should read "9 days ago".
        const double now = static_cast<double>(std::time(nullptr));
        const auto stamp = [](double t) { return AppleFormat::stampParser().format(t); };
        MetricCards cards = cardsFixture(true);
        // The overview starts from the cards' own data, stamped two hours back.
        MemberOverview overview = overviewFor(cards, stamp(now - 7200));
        overview.person = "Mum";
        overview.generated_at = now - 5;
        // The items span half an hour old, nine days old, a fixed 2023 time, no time at all and
        // two hundred days old. Between them they must give the five texts the test looks for.
        overview.items = {{"StepCount", 48210, stamp(now - 1800)},
                          {"HeartRate", 30544, stamp(now - 9 * 86400)},
                          {"BodyMass", 412, "2023-03-02 07:10:00 +0800"},
                          {"OxygenSaturation", 96, std::nullopt},
                          {"NewHealthType", 7, stamp(now - 200 * 86400)}};
        overview.devices = {{"Mum’s iPhone", {"Mum’s iPhone"}, 48210, stamp(now - 1800)},
                            {"Withings Body+", {}, 412, "2023-03-02 07:10:00 +0800"},
                            {"Sleep Cycle", {}, 380, std::nullopt}};
        // This member's id is the one the import progress event names later, so the event reaches
        // this member's sheet.
        m_fake.setMembers({FakeReceiver::member("p_mum", "Mum")});
        m_fake.reply("member.overview", overview);
        m_fake.reply("member.cards", cards);
        bool done = false;
        // Cards load only in refresh's callback, and done is set only in the inner callback, so
        // the wait covers both requests in order.
        m_link.refresh(nullptr, [&] { m_link.loadCards(nullptr, [&] { done = true; }); });
        ASSERT_TRUE(waitFor([&] { return done; }));
        // Badge widths are judged at the default size, so a window of another size would make the
        // checks mean something else.
        ASSERT_EQ(window().size(), MainWindow::defaultSize);
        m_pane = qobject_cast<HomePane *>(window().pane());
        ASSERT_TRUE(m_pane);
        ASSERT_TRUE(waitFor([&] { return m_pane->dashboard()->isVisible(); }));
    }

    // The badges shown in the widget once its layout has settled, none of them cut; their texts.
    static QStringList wholeBadges(QWidget &top, QWidget &in)
    {
        // The layout must settle first; otherwise widths are compared with size hints before the
        // badges reach their final size.
        settle(top);
        QStringList texts;
        for (StatusBadgeView *badge : in.findChildren<StatusBadgeView *>()) {
            // Hidden badges are neither checked nor counted.
            if (!badge->isVisible())
                continue;
            EXPECT_FALSE(badge->isCut()) << badge->badge().text.toStdString() << " has "
                                         << badge->width() << " of " << badge->sizeHint().width();
            EXPECT_TRUE(badge->toolTip().isEmpty()) << badge->badge().text.toStdString();
            texts << badge->badge().text;
        }
        return texts;
    }

    // The receiver's files live under the fixture's directory.
    FakeReceiver m_fake{m_dir / "root"};
    HomePane *m_pane = nullptr;
};

} // namespace

TEST_F(BadgeRoom, DataItemsSourcesAndImportStepsShowEveryBadgeWhole)
{
    MainWindow &w = window();
    // Each mode must show all five freshness texts whole.
    for (ItemsCard::Mode mode : {ItemsCard::Mode::byGroup, ItemsCard::Mode::byCount}) {
        m_pane->itemsCard()->setMode(mode);
        const QStringList items = wholeBadges(w, *m_pane->itemsCard());
        for (const char *text :
             {"Up to date", "9 days ago", "No data", "Time unknown", "Stopped since 2023-03"})
            EXPECT_TRUE(items.contains(QString::fromLatin1(text))) << text;
        expectLaidOut(w);
    }
    const QStringList sources = wholeBadges(w, *m_pane->devicesCard());
    for (const char *text : {"Up to date", "Stopped since 2023-03", "Time unknown"})
        EXPECT_TRUE(sources.contains(QString::fromLatin1(text))) << text;

    // The import's steps while the ECG files are read: done, now, waiting.
    const auto source = m_dir / "export.zip";
    // A few bytes are written only so that the path exists.
    std::ofstream(source) << "zip";
    // The preview reports ECG and GPX files, so the import has steps before and after the ECG
    // stage.
    m_fake.reply("import.inspect", matchingPreview({{"ecg_files", 12}, {"gpx_files", 86}}));
    m_fake.reply("import.start", {{"started", true}});
    QPointer<Sheet> sheet = m_pane->openImport(source.string());
    ASSERT_TRUE(sheet);
    auto *content = sheet->findChild<ImportSheet *>();
    ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::preview; }));
    // Before the import starts, the member's name badge is the only badge in the sheet.
    EXPECT_EQ(wholeBadges(*sheet, *content), QStringList{QStringLiteral("Mum's data")});
    content->start();
    ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::running; }));
    ImportStatus status;
    status.file = "export.zip";
    status.started_at = static_cast<double>(QDateTime::currentSecsSinceEpoch());
    // The import is 61 of 100 million bytes along, started now.
    status.bytes_done = 61000000;
    status.bytes_total = 100000000;
    json progress = status;
    progress["person_id"] = "p_mum";
    // The ECG stage is the one shown as current, so earlier steps read "Done" and later ones
    // "Waiting".
    progress["stage"] = "ecg";
    m_link.handleEvents({{"import.progress", progress}});
    // Step badges appear only after the progress event has been handled.
    ASSERT_TRUE(waitFor([&] { return content->findChild<StatusBadgeView *>() != nullptr; }));
    const QStringList steps = wholeBadges(*sheet, *content);
    for (const char *text : {"Done", "Now", "Waiting"})
        EXPECT_TRUE(steps.contains(QString::fromLatin1(text))) << text;
    expectLaidOut(*sheet);
    sheet->close();
}
