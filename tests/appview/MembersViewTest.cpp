/*
 * Drives the members views against a FakeReceiver, with no real process: the pairing pane and its
 * instructions, the import sheet from staging to done, the delete sheet, the sidebar's trash,
 * rename and import lock, and where the keyboard goes after clicks behind sheets. The fixture
 * forces English and seeds Mum and Kid, at indices 0 and 1. matchingArchive scripts an archive
 * that matches Mum, refreshed waits for one full link refresh, progress feeds import.progress
 * events straight into the link, and trashHolds scripts one trash entry. Widgets are found by
 * object name through labelText, child and shown. Tests that follow an import hold
 * member.overview, so the job the events gave is not replaced by a poll.
 */
#include "ClickBehind.h"
#include "FakeReceiver.h"
#include "ImportReplies.h"
#include "ManualLinkClock.h"
#include "ViewFixture.h"
#include "WorkoutsFixture.h"
#include "app/core/AppTexts.h"
#include "app/core/ArchiveStaging.h"
#include "app/kit/LinkButton.h"
#include "app/kit/Sheet.h"
#include "app/kit/SmallViews.h"
#include "app/members/DeleteMemberSheet.h"
#include "app/members/FamilySection.h"
#include "app/members/ImportSheet.h"
#include "app/members/PairingPane.h"
#include "app/window/Panes.h"
#include "app/workouts/WorkoutHeartRateSheet.h"
#include "wire/ProductLinks.h"

#include <QCheckBox>
#include <QClipboard>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <algorithm>
#include <fstream>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;
namespace stdfs = std::filesystem;

namespace
{

// The QR test decodes the pane's picture and compares it with this exact string.
const std::string inviteURL = "https://cindervale.app/p#v=3&sid=K7Q2ZP&k=a2V5";

// Returns an empty string when no widget has the name, or when the widget is neither a label nor
// holds a child label named "text".
QString labelText(QWidget *root, const char *name)
{
    auto *widget = root->findChild<QWidget *>(QString::fromLatin1(name));
    if (!widget)
        return {};
    if (auto *label = qobject_cast<QLabel *>(widget))
        return label->text();
    if (auto *label = widget->findChild<QLabel *>(QStringLiteral("text")))
        return label->text();
    return {};
}

// A recursive lookup by object name, with QPushButton as the default type. It yields null when
// nothing matches.
template <class T = QPushButton> T *child(QWidget *root, const char *name)
{
    return root->findChild<T *>(QString::fromLatin1(name));
}

class MembersView : public ViewFixture
{
protected:
    MembersView()
    {
        AppTexts::forceLanguage(AppLanguage::en);
        m_link.setLog([](const std::string &) {});
        // Mum first and Kid second, so status().members.at(0) is Mum and at(1) is Kid throughout
        // the tests.
        m_fake.setMembers(
            {FakeReceiver::member("p_mum", "Mum"), FakeReceiver::member("p_kid", "Kid")});
    }
    ~MembersView() override { AppTexts::forceLanguage(std::nullopt); }

    // An archive of Mum's phone that the receiver inspects and starts importing.
    stdfs::path matchingArchive()
    {
        // The file only has to exist to be staged. The sheet previews the scripted inspect reply,
        // which matches Mum's sources, so start needs no identity confirmation.
        const stdfs::path source = m_dir / "export.zip";
        std::ofstream(source) << "zip";
        m_fake.reply("import.inspect", matchingPreview());
        m_fake.reply("import.start", {{"started", true}});
        return source;
    }

    void refreshed()
    {
        bool done = false;
        // The flag is set from the refresh's completion callback, so the function returns only
        // once members, trash and session are loaded.
        m_link.refresh(nullptr, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    void progress(const std::string &member, const char *stage, double startedAt,
                  json extra = json::object())
    {
        ImportStatus status;
        status.file = "export.zip";
        status.started_at = startedAt;
        json data = status;
        data["person_id"] = member;
        data["stage"] = stage;
        data.update(extra);
        // The event goes only to the link. The fake's state is untouched, so a later overview poll
        // could disagree unless it is held.
        m_link.handleEvents({{"import.progress", data}});
    }

    static double now() { return static_cast<double>(QDateTime::currentSecsSinceEpoch()); }

    // Granny, deleted an hour ago.
    void trashHolds(std::int64_t records, std::int64_t bytes)
    {
        // The entry was deleted an hour ago and purges 30 days after its deletion. The remaining
        // 30 days minus one hour reads "30 days left", so partial days count up.
        const double deleted = now() - 3600;
        m_fake.reply("member.trash", {{"entries",
                                       {{{"trash_id", "t1"},
                                         {"id", "p_gran"},
                                         {"name", "Granny"},
                                         {"deleted_at", deleted},
                                         {"purge_at", deleted + 30 * 86400.0},
                                         {"records", records},
                                         {"bytes", bytes},
                                         {"db_path", "/x"},
                                         {"whole_dir", true}}}}});
    }

    FakeReceiver m_fake{m_dir / "root"};
};

} // namespace

TEST_F(MembersView, PairingPaneShowsTheKindTheCodeAndALegibleQrCode)
{
    // A null callback gives the tab form of the pane.
    PairingPane pane(nullptr);
    pane.resize(1000, 900);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));

    // No session yet: the placeholder, no code row, the hint still there.
    EXPECT_FALSE(child<QrPicture>(&pane, "pair.qr")->hasCode());
    EXPECT_FALSE(child<QLabel>(&pane, "pair.code")->isVisibleTo(&pane));
    EXPECT_FALSE(child<QWidget>(&pane, "pair.kind"));
    // With no member and a wide pane, the code and the instructions sit side by side.
    EXPECT_TRUE(pane.sideBySide()); // no member, wide

    struct Case
    {
        PairingShown session;
        QString kind;
    } cases[] = {
        {{"048213", inviteURL, "member", "Grandma"}, AppTexts::text("pair.forMember", {"Grandma"})},
        {{"048213", inviteURL, "member", std::nullopt}, AppTexts::text("pair.newMember")},
        {{"048213", inviteURL, "first", std::nullopt}, QString()},
        {{"048213", inviteURL, "other", std::nullopt}, QString()},
    };
    for (const Case &c : cases) {
        // False means no existing member, so the first-pairing subtitle stays.
        pane.setSession(c.session, false);
        EXPECT_EQ(labelText(&pane, "pair.kind"), c.kind) << c.session.intent;
        EXPECT_EQ(labelText(&pane, "pair.code"), AppTexts::text("pair.code", {"048213"}));
        EXPECT_TRUE(child<QrPicture>(&pane, "pair.qr")->hasCode());
    }
    EXPECT_EQ(labelText(&pane, "pair.subtitle"), AppTexts::text("pair.subtitleFirst"));

    // The code decodes from the pane's own picture.
    const QString file = QString::fromStdString((m_dir / "pair.png").string());
    // The pane's own rendering is saved, so the check covers the drawn QR code and not just its
    // data.
    ASSERT_TRUE(pane.grab().save(file));
    QProcess zbar;
    // An external QR decoder prints the raw payload, which must equal the invite link exactly.
    zbar.start(QStringLiteral("zbarimg"), {QStringLiteral("--raw"), QStringLiteral("-q"), file});
    ASSERT_TRUE(zbar.waitForFinished(30000));
    EXPECT_EQ(zbar.readAllStandardOutput().trimmed().toStdString(), inviteURL);

    // Narrow: the code column above the instructions, whose pairing step says so.
    const auto says = [&](const char *key) {
        const QString text = AppTexts::text(key);
        const auto labels = pane.findChildren<QLabel *>();
        return std::any_of(labels.begin(), labels.end(),
                           [&](const QLabel *label) { return label->text() == text; });
    };
    EXPECT_TRUE(says("setup.iphone.pairBody"));
    EXPECT_FALSE(says("setup.iphone.pairBodyAbove"));
    pane.resize(520, 900);
    // Relayout after a resize may be deferred, so the test waits for the stacked layout.
    EXPECT_TRUE(waitFor([&] { return !pane.sideBySide(); }));
    EXPECT_TRUE(says("setup.iphone.pairBodyAbove"));
    EXPECT_FALSE(says("setup.iphone.pairBody"));
    // With a member: the other subtitle, the instructions folded away.
    pane.resize(1000, 900);
    // With a member, the pane stacks even at 1000 wide and hides the instructions behind a help
    // button.
    pane.setSession(cases[0].session, true);
    EXPECT_FALSE(pane.sideBySide());
    EXPECT_EQ(labelText(&pane, "pair.subtitle"), AppTexts::text("pair.subtitle"));
    auto *help = child<QToolButton>(&pane, "setup.iphone.help");
    ASSERT_TRUE(help);
    auto *instructions = child<QWidget>(&pane, "setup.iphone");
    ASSERT_TRUE(instructions);
    EXPECT_FALSE(instructions->isVisible());
    help->click();
    EXPECT_TRUE(instructions->isVisible());
}

TEST_F(MembersView, CompanionInstructionsPutTheDownloadUnderTheFirstStep)
{
    // The steps are shown at 330 wide, narrow enough to test their vertical order.
    CompanionSetupInstructions steps(true);
    steps.resize(330, 600);
    steps.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&steps));
    // Top to bottom: step 1, the download block, steps 2 and 3, the closing line.
    std::vector<int> tops;
    for (const char *name :
         {"setup.iphone.step1", "setup.iphone.downloadBlock", "setup.iphone.step2",
          "setup.iphone.step3", "setup.iphone.afterPair"}) {
        QWidget *w = child<QWidget>(&steps, name);
        ASSERT_TRUE(w) << name;
        tops.push_back(w->mapTo(&steps, QPoint(0, 0)).y());
    }
    EXPECT_TRUE(std::is_sorted(tops.begin(), tops.end())) << ::testing::PrintToString(tops);
    // Sorted tops could still tie, so this also requires every top to be distinct.
    EXPECT_EQ(std::adjacent_find(tops.begin(), tops.end()), tops.end()); // no two on one line
    // The numbers on their 24-point circles; the block in line with the steps' texts.
    EXPECT_EQ(child<QWidget>(&steps, "setup.iphone.step1")->size(), QSize(24, 24));
    auto *link = child<LinkButton>(&steps, "setup.iphone.download");
    ASSERT_TRUE(link);
    // The download link starts at x 34, past the 24-point number circle, where the step texts
    // begin.
    EXPECT_EQ(link->mapTo(&steps, QPoint(0, 0)).x(), 34);
    EXPECT_EQ(link->symbol(), "arrow.down.app");

    // The address without its scheme, selectable, in a fixed-width face.
    auto *address = child<QLabel>(&steps, "setup.iphone.address");
    ASSERT_TRUE(address);
    EXPECT_EQ(address->text(), QStringLiteral("cindervale.app/iphone"));
    EXPECT_TRUE(address->textInteractionFlags() & Qt::TextSelectableByMouse);
    // Fixed width as people see it: narrow and wide letters take the same room. (Some monospaced
    // faces, Noto Sans Mono among them, do not declare themselves fixed-pitch.)
    const QFontMetricsF metrics(address->font());
    // Four narrow and four wide letters must take equal room, which checks the font as drawn and
    // not just its pitch flag.
    EXPECT_EQ(metrics.horizontalAdvance(QStringLiteral("iiii")),
              metrics.horizontalAdvance(QStringLiteral("MMMM")))
        << QFontInfo(address->font()).family().toStdString();

    // The copy button copies the whole address, scheme included, and says so from then on.
    auto *copy = child<LinkButton>(&steps, "setup.iphone.copy");
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->text(), AppTexts::text("setup.iphone.copy"));
    EXPECT_EQ(copy->symbol(), "doc.on.doc");
    // A second press on the already copied button must still copy the address and keep the copied
    // label and symbol.
    for (int press = 0; press < 2; ++press) {
        QGuiApplication::clipboard()->clear();
        copy->click();
        EXPECT_EQ(QGuiApplication::clipboard()->text(),
                  QStringLiteral("https://cindervale.app/iphone"));
        EXPECT_EQ(copy->text(), AppTexts::text("common.copied"));
        EXPECT_EQ(copy->symbol(), "checkmark");
    }
}

TEST_F(MembersView, PairingPaneCancelBarAnswersEscape)
{
    int cancelled = 0;
    PairingPane pane([&] { ++cancelled; });
    pane.resize(700, 800);
    pane.show();
    pane.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&pane));
    QTest::keyClick(&pane, Qt::Key_Escape);
    // Escape fires the cancel button's shortcut, whose click lands a little later, hence the wait.
    EXPECT_TRUE(waitFor([&] { return cancelled == 1; })); // a button's shortcut clicks it soon

    PairingPane tab(nullptr);
    // The tab form, built without a callback, has no cancel button at all.
    EXPECT_FALSE(child<QPushButton>(&tab, "common.cancel"));
}

TEST_F(MembersView, ThePairingTabFollowsTheLinksSession)
{
    // No members sends the window to the pairing tab.
    m_fake.setMembers({});
    MainWindow &w = window();
    ASSERT_EQ(w.tab(), MainTab::pair);
    EXPECT_TRUE(waitFor([&] { return !labelText(w.pane(), "pair.code").isEmpty(); }));
    // The code is the one in the fake's default pairing session.
    EXPECT_EQ(labelText(w.pane(), "pair.code"), AppTexts::text("pair.code", {"482913"}));
}

TEST_F(MembersView, ImportSheetStagesInspectsAsksForConfirmationAndFollowsTheJob)
{
    refreshed();
    MainWindow &w = window();
    const stdfs::path source = m_dir / "export.zip";
    std::ofstream(source) << "not really a zip";
    // Staged copies go under this folder inside the receiver's root.
    const std::string imports = ArchiveStaging::importsFolder((m_dir / "root").string());
    std::string inspected;
    // The handler records the path the sheet asks to inspect, so the staging location can be
    // checked below.
    m_fake.on("import.inspect", [&](const json &args) {
        inspected = args.at("path");
        // Someone else's phone: no source of the member's matches.
        return matchingPreview({{"ecg_files", 2},
                                {"export_date", "2024-03-01 08:15:42 +0800"},
                                {"sample_sources", {"Someone's iPhone"}},
                                {"matched_sources", json::array()}});
    });
    m_fake.on("import.start", [](const json &) { return json{{"started", true}}; });

    Sheet *sheet = ImportSheet::present(m_link, &w, source.string());
    auto *content = sheet->findChild<ImportSheet *>();
    ASSERT_TRUE(content);
    ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::preview; }));
    // The copy lies in a subfolder of its own under the archive's name.
    EXPECT_EQ(stdfs::path(inspected).filename(), "export.zip");
    // The copy's grandparent is the imports folder, so each archive gets its own subfolder.
    EXPECT_EQ(stdfs::path(inspected).parent_path().parent_path(), stdfs::path(imports));
    EXPECT_EQ(content->path(), inspected);
    // Mum, as the first member, is the selected one, and the inspect request carries her id.
    EXPECT_EQ(m_fake.requests("import.inspect").at(0).args["id"], "p_mum");

    // Another person's data: start waits for the explicit confirmation; Return alone does not
    // start.
    auto *start = child(content, "imp.start");
    ASSERT_TRUE(start);
    EXPECT_FALSE(start->isEnabled());
    EXPECT_FALSE(child<QCheckBox>(content, "imp.pv.withRoutes")); // no routes in the archive
    sheet->activateWindow();
    // Return alone must not start an import that still needs the identity confirmation.
    QTest::keyClick(sheet, Qt::Key_Return);
    QApplication::processEvents();
    EXPECT_EQ(m_fake.count("import.start"), 0u);
    child<QCheckBox>(content, "imp.id.confirm")->click();
    EXPECT_TRUE(start->isEnabled());
    start->click();
    ASSERT_TRUE(waitFor([&] { return m_fake.count("import.start") == 1; }));
    // The archive has no routes and so no routes checkbox, yet the start request carries routes
    // true.
    EXPECT_EQ(m_fake.requests("import.start").at(0).args["routes"], true);
    ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::running; }));

    // The sheet's own job is followed to the end (the overview reload after it stays unanswered,
    // so the job stays the one the events gave).
    m_fake.hold("member.overview");
    progress("p_mum", "ecg", now(), {{"bytes_done", 50}, {"bytes_total", 100}});
    QApplication::processEvents();
    // A missing badge reads as critical, so a stage without a badge fails the checks that expect
    // good, warning or none.
    auto badge = [&](const char *stage) {
        auto *view = content->findChild<StatusBadgeView *>(QStringLiteral("imp.stageBadge.") +
                                                           QString::fromLatin1(stage));
        return view ? view->badge().kind : StatusBadge::Kind::critical;
    };
    // At the ecg stage, records are finished (good), ecg is running (warning) and routes has not
    // started (none).
    EXPECT_EQ(badge("records"), StatusBadge::Kind::good);
    EXPECT_EQ(badge("ecg"), StatusBadge::Kind::warning);
    EXPECT_EQ(badge("routes"), StatusBadge::Kind::none); // withRoutes stays on
    // Started now and finished 125.9 seconds later, the job shows its duration as "2 min 5 s": the
    // fraction is dropped and 125 seconds are 2 min 5 s.
    progress("p_mum", "done", now(),
             {{"finished_at", now() + 125.9}, {"records_seen", 10000}, {"records_new", 9000}});
    ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::done; }));
    EXPECT_TRUE(labelText(content, "imp.done.title").contains(QStringLiteral("2 min 5 s")));

    // The started copy is the receiver's to remove.
    QTest::mouseClick(child(content, "common.done"), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
    QApplication::processEvents();
    // Once the import has started, the staged copy belongs to the receiver, so closing the sheet
    // leaves it on disk.
    EXPECT_TRUE(stdfs::exists(inspected));
}

// The shown one of the widgets of that name (a replaced one may wait for its deletion).
template <class T = QPushButton> T *shown(QWidget *root, const char *name)
{
    for (T *widget : root->findChildren<T *>(QString::fromLatin1(name)))
        if (widget->isVisible())
            return widget;
    return nullptr;
}

TEST_F(MembersView, APressOnTheRunningStepLandsOnItsButtonWhateverProgressComesMeanwhile)
{
    refreshed();
    MainWindow &w = window();
    const stdfs::path source = matchingArchive();
    m_fake.reply("import.cancel", {{"cancelled", true}});
    Sheet *sheet = ImportSheet::present(m_link, &w, source.string());
    auto *content = sheet->findChild<ImportSheet *>();
    ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::preview; }));
    content->start();
    ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::running; }));
    // As in the import test, a held overview keeps the job the events give.
    m_fake.hold("member.overview"); // the job stays the one the events give
    const double started = now();
    progress("p_mum", "records", started, {{"bytes_done", 10}, {"bytes_total", 100}});
    QApplication::processEvents();

    // Pressed, a progress event, released where the pointer is: one click, one request.
    QPushButton *cancel = shown(content, "imp.cancel");
    ASSERT_TRUE(cancel);
    const QPoint at = cancel->mapTo(content, cancel->rect().center());
    // The mouse is pressed on Cancel before the next progress event, so the rebuild must keep that
    // same button under the pointer.
    QTest::mousePress(cancel, Qt::LeftButton);
    progress("p_mum", "records", started, {{"bytes_done", 20}, {"bytes_total", 100}});
    QApplication::processEvents();
    // The bar reads 200 for 20 of 100 bytes, which proves the event was applied while the button
    // was held.
    EXPECT_EQ(shown<QProgressBar>(content, "imp.bytes")->value(), 200);
    QPushButton *under = shown(content, "imp.cancel");
    ASSERT_TRUE(under);
    EXPECT_EQ(under->mapTo(content, under->rect().center()), at);
    QTest::mouseRelease(under, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return m_fake.count("import.cancel") > 0; }));
    // A short pause after the first cancel request shows that no second request follows from the
    // same click.
    waitFor([] { return false; }, 100);
    EXPECT_EQ(m_fake.count("import.cancel"), 1u);

    // A change of step while the button is held waits for its release.
    QPushButton *hide = shown(content, "imp.hide");
    QTest::mousePress(hide, Qt::LeftButton);
    // The "cancelled" step arrives while Hide is held. The step change must wait, so the held
    // button stays the shown one.
    progress("p_mum", "cancelled", started);
    QApplication::processEvents();
    EXPECT_EQ(shown(content, "imp.hide"), hide);
    QTest::mouseRelease(hide, Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !sheet->isVisible(); }));
}

TEST_F(MembersView, APressAndTheScrollPositionOfThePairingPaneOutliveAStatusRefresh)
{
    // The pairing tab's pane, as the window makes it, in a short window.
    m_fake.setMembers({});
    // The pane is built as the window builds it and placed in a 500-pixel-high window, so its
    // scroll area has room to scroll.
    std::unique_ptr<QWidget> pane(makePairingPane(m_link, nullptr, nullptr));
    pane->resize(700, 500);
    pane->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    refreshed();
    ASSERT_TRUE(waitFor([&] { return !labelText(pane.get(), "pair.code").isEmpty(); }));
    QScrollBar *bar = pane->findChild<QScrollArea *>()->verticalScrollBar();
    // The scroll range is read only after a short pause, once the layout has settled.
    waitFor([] { return false; }, 100); // the layout settles
    ASSERT_GT(bar->maximum(), 0);
    bar->setValue(bar->maximum() / 2);
    const int scrolled = bar->value();

    // The copy button pressed, a poll that brings another session, the button released.
    auto *copy = shown<LinkButton>(pane.get(), "setup.iphone.copy");
    ASSERT_TRUE(copy);
    QTest::mousePress(copy, Qt::LeftButton);
    // The fake's session is copied with only the code changed, so the next poll brings a different
    // session.
    json session = m_fake.session();
    session["code"] = "004172";
    m_fake.reply("session.show", session);
    refreshed();
    EXPECT_EQ(labelText(pane.get(), "pair.code"), AppTexts::text("pair.code", {"004172"}));
    auto *under = shown<LinkButton>(pane.get(), "setup.iphone.copy");
    // The refresh must update the code in place and keep the very copy button that was pressed.
    ASSERT_EQ(under, copy);
    QTest::mouseRelease(under, Qt::LeftButton);
    // The release completes the click, so the full download address is copied.
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), ProductLinks::iphoneDownload());
    EXPECT_EQ(copy->text(), AppTexts::text("common.copied"));
    EXPECT_EQ(bar->value(), scrolled);

    // Another poll keeps both.
    refreshed();
    EXPECT_EQ(shown<LinkButton>(pane.get(), "setup.iphone.copy")->text(),
              AppTexts::text("common.copied"));
    EXPECT_EQ(bar->value(), scrolled);
}

TEST_F(MembersView, ACopyThatWasOnlyInspectedGoesWithTheSheet)
{
    refreshed();
    MainWindow &w = window();
    const stdfs::path source = m_dir / "export.zip";
    std::ofstream(source) << "zip";
    // Inspection fails with the receiver's error text, which the sheet shows unchanged.
    m_fake.fail("import.inspect", "不是 zip 文件(找不到目录结尾)");
    QPointer<Sheet> sheet = ImportSheet::present(m_link, &w, source.string());
    auto *content = sheet->findChild<ImportSheet *>();
    ASSERT_TRUE(waitFor([&] { return content->error().has_value(); }));
    EXPECT_EQ(*content->error(), QStringLiteral("不是 zip 文件(找不到目录结尾)"));
    EXPECT_EQ(content->step(), ImportSheetModel::Step::choose);
    EXPECT_TRUE(labelText(content, "imp.error").contains(QStringLiteral("zip")));
    const std::string imports = ArchiveStaging::importsFolder((m_dir / "root").string());
    // The copy stays staged after the failed inspection until the sheet closes.
    EXPECT_FALSE(stdfs::is_empty(imports));

    // A click outside closes the sheet; the inspected copy and its subfolder go with it.
    clickRow({"p_kid", MainTab::data});
    EXPECT_TRUE(waitFor([&] { return !sheet; }));
    // Closing removes the inspected copy and its subfolder, leaving the imports folder empty,
    // while the user's file stays.
    EXPECT_TRUE(waitFor([&] { return stdfs::is_empty(imports); }));
    EXPECT_TRUE(stdfs::exists(source));
}

TEST_F(MembersView, DeleteSheetFollowsTheTypedNameAndStaysWhileTheRequestRuns)
{
    refreshed();
    MainWindow &w = window();
    w.askDelete(m_link.status().members.at(1)); // Kid
    Sheet *sheet = w.deleteSheet();
    ASSERT_TRUE(sheet);
    auto *content = sheet->findChild<DeleteMemberSheet *>();
    ASSERT_TRUE(waitFor([&] { return !content->loading(); }));
    auto *field = child<QLineEdit>(content, "del.field");
    auto *confirm = child(content, "del.confirm");
    auto *cancel = child(content, "common.cancel");
    EXPECT_FALSE(confirm->isEnabled());
    // The typed name must match exactly and with the same case: a lower-case name, a prefix and a
    // longer text all keep confirm disabled.
    for (const char *typed : {"kid", "Ki", "Kid B"}) {
        field->setText(QString::fromLatin1(typed));
        EXPECT_FALSE(confirm->isEnabled()) << typed;
    }
    // Tabs and spaces around the name are trimmed before the comparison, so this enables confirm.
    field->setText(QStringLiteral("\tKid  "));
    EXPECT_TRUE(confirm->isEnabled());

    // Running: neither cancel nor a close takes the sheet away; a refusal is shown.
    m_fake.hold("member.delete");
    m_fake.fail("member.delete", "「Kid」的手机正在同步,同步结束后才能删除");
    confirm->click();
    ASSERT_TRUE(waitFor([&] { return m_fake.parked("member.delete") == 1; }));
    EXPECT_TRUE(content->working());
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(confirm->isEnabled());
    // While the request runs, close() returns false and Return does nothing, so the sheet cannot
    // go.
    EXPECT_FALSE(sheet->close());
    sheet->activateWindow();
    QTest::keyClick(sheet, Qt::Key_Return);
    EXPECT_TRUE(sheet->isVisible());
    // Holding is switched off before the parked request is released, so the failure reply goes out
    // and the sheet leaves its working state.
    m_fake.hold("member.delete", false);
    ASSERT_TRUE(m_fake.release("member.delete"));
    ASSERT_TRUE(waitFor([&] { return !content->working(); }));
    EXPECT_TRUE(sheet->isVisible());
    // The refusal appears in the sheet's error line, and cancel becomes usable again.
    EXPECT_TRUE(labelText(content, "del.error").contains(QStringLiteral("同步")));
    EXPECT_TRUE(cancel->isEnabled());

    // Accepted: the sheet goes.
    m_fake.on("member.delete", [](const json &) { return json::object(); });
    QPointer<Sheet> guard(sheet);
    confirm->click();
    EXPECT_TRUE(waitFor([&] { return !guard; }));
    EXPECT_EQ(m_fake.requests("member.delete").back().args["id"], "p_kid");
}

TEST_F(MembersView, DeleteSheetIsBlockedWhileTheMemberImports)
{
    refreshed();
    MainWindow &w = window();
    // A running import of Mum blocks her deletion.
    progress("p_mum", "records", now());
    ASSERT_TRUE(m_link.importing());
    w.askDelete(m_link.status().members.at(0));
    auto *content = w.deleteSheet()->findChild<DeleteMemberSheet *>();
    auto *field = child<QLineEdit>(content, "del.field");
    field->setText(QStringLiteral("Mum"));
    EXPECT_FALSE(child(content, "del.confirm")->isEnabled());
    // The name field is hidden behind the blocker but keeps what was typed.
    EXPECT_FALSE(field->isVisible());
    EXPECT_TRUE(child<QWidget>(content, "del.blocker")->isVisible());
    // The block goes, the typed name is still there.
    progress("p_mum", "done", now());
    // After "done" the same typed name enables confirm without retyping.
    EXPECT_TRUE(waitFor([&] { return child(content, "del.confirm")->isEnabled(); }));
    EXPECT_EQ(field->text(), QStringLiteral("Mum"));
}

TEST_F(MembersView, TheSidebarChangesItsRowsInPlaceAndTheDaysLeftFollowTheClock)
{
    // A manual clock drives the link's time, so days left can move without a refresh.
    ManualLinkClock clock(now());
    m_link.setClock(clock.clock());
    trashHolds(12345, 2500000);
    refreshed();
    MainWindow &w = window();
    child(w.trashRow(), "trash.header")->click();
    ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
    TrashRow *trash = w.trashRow();
    auto *line = child<QLabel>(trash, "trash.line");
    EXPECT_TRUE(line->text().contains(QStringLiteral("30 days left")));

    // Two days on, with nothing else changing.
    clock.advance(2 * 86400);
    EXPECT_TRUE(waitFor([&] { return line->text().contains(QStringLiteral("28 days left")); }));
    EXPECT_EQ(w.trashRow(), trash);

    // A poll that renames a member keeps the rows, and a rename in progress in another row.
    MemberHeaderRow *mum = w.headerRow("p_mum");
    MemberHeaderRow *kid = w.headerRow("p_kid");
    mum->startRename();
    mum->nameField()->setText(QStringLiteral("Mu"));
    // Only Kid's name changes in this poll.
    m_fake.setMembers(
        {FakeReceiver::member("p_mum", "Mum"), FakeReceiver::member("p_kid", "Kiddo")});
    refreshed();
    // The refresh renames Kid's existing row instead of replacing it. Mum's unfinished edit, with
    // "Mu" typed, also survives.
    EXPECT_EQ(w.headerRow("p_kid"), kid);
    EXPECT_EQ(labelText(kid, "member.name"), QStringLiteral("Kiddo"));
    EXPECT_EQ(w.trashRow(), trash);
    EXPECT_TRUE(mum->editing());
    EXPECT_EQ(mum->nameField()->text(), QStringLiteral("Mu"));
}

TEST_F(MembersView, SidebarImportLockRenameAndTrash)
{
    trashHolds(12345, 2500000);
    refreshed();
    MainWindow &w = window();

    // The trash row: closed, with the count; open, the line and the disabled restore.
    TrashRow *trash = w.trashRow();
    ASSERT_TRUE(trash);
    EXPECT_FALSE(trash->open());
    child(trash, "trash.header")->click();
    ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
    // The row is fetched again after opening, before its contents are read.
    trash = w.trashRow();
    EXPECT_TRUE(labelText(trash, "trash.line").contains(QStringLiteral("30 days left")));
    // 12345 records are shown with a thousands separator.
    EXPECT_TRUE(labelText(trash, "trash.line").contains(QStringLiteral("12,345")));
    auto *restore = child<QAbstractButton>(trash, "trash.restore");
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_EQ(restore->toolTip(), AppTexts::text("trash.restoreFull"));
    // Erasing asks first; the answer sends the request.
    child<QAbstractButton>(trash, "trash.purge")->click();
    ASSERT_TRUE(w.purgeConfirmation());
    EXPECT_EQ(m_fake.count("member.purge"), 0u);
    m_fake.on("member.purge", [](const json &) { return json::object(); });
    child(w.purgeConfirmation(), "trash.purge")->click();
    EXPECT_TRUE(waitFor([&] { return m_fake.count("member.purge") == 1; }));
    EXPECT_EQ(m_fake.requests("member.purge").at(0).args["trash_id"], "t1");

    // Rename: trimmed, sent once; the same name closes without a request.
    MemberHeaderRow *row = w.headerRow("p_kid");
    ASSERT_TRUE(row);
    hover(row);
    EXPECT_TRUE(child<QWidget>(row, "members.rename")->isVisible());
    child<QAbstractButton>(row, "members.rename")->click();
    ASSERT_TRUE(row->editing());
    EXPECT_FALSE(child<QWidget>(row, "members.rename")->isVisible());
    // Whitespace alone disables Done, and Return leaves the row in editing.
    row->nameField()->setText(QStringLiteral("  \t "));
    EXPECT_FALSE(child<QAbstractButton>(row, "members.renameDone")->isEnabled());
    QTest::keyClick(row->nameField(), Qt::Key_Return);
    EXPECT_TRUE(row->editing());
    // " Kid\t" trims to the current name, which closes the editor without a request. The rename
    // count checked below is 1.
    row->nameField()->setText(QStringLiteral(" Kid\t"));
    QTest::keyClick(row->nameField(), Qt::Key_Return);
    EXPECT_FALSE(row->editing());
    m_fake.on("member.rename", [](const json &) { return json::object(); });
    row->startRename();
    // The name is trimmed before it is sent, so the request carries "Kiddo".
    row->nameField()->setText(QStringLiteral("  Kiddo "));
    QTest::keyClick(row->nameField(), Qt::Key_Return);
    EXPECT_FALSE(row->editing());
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.rename") == 1; }));
    EXPECT_EQ(m_fake.requests("member.rename").at(0).args["name"], "Kiddo");
    // The row is fetched again after the rename before it is used.
    row = w.headerRow("p_kid");
    row->startRename();
    QTest::keyClick(row->nameField(), Qt::Key_Escape);
    EXPECT_FALSE(row->editing());

    // An import of Mum: the notice on top, only Mum's tab rows open.
    progress("p_mum", "records", now());
    // The lock notice appears at the top of the sidebar once Mum's import is running.
    ASSERT_TRUE(waitFor([&] {
        return w.sidebar()->findChild<QWidget *>(QStringLiteral("members.lockedImportBody"));
    }));
    EXPECT_TRUE(w.rowFor({"p_mum", MainTab::workouts})->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(w.rowFor({"p_kid", MainTab::workouts})->flags() & Qt::ItemIsEnabled);
    // A click on a locked row of Kid's is ignored: Mum stays selected and the window shows the
    // data tab.
    clickRow({"p_kid", MainTab::workouts});
    EXPECT_EQ(m_link.selectedMember()->id, "p_mum");
    EXPECT_EQ(w.tab(), MainTab::data);
}

// Found by looking at the pictures: a sheet must show its buttons without a gap under them,
// wrapped sidebar rows must not be cut or drawn over each other, and the narrow pairing pane must
// not squeeze the code under its QR picture.
TEST_F(MembersView, SheetsRowsAndThePairingPaneMakeRoomForTheirContent)
{
    // Returns the part's rectangle in the whole's coordinates.
    auto placed = [](QWidget *part, QWidget *whole) {
        return QRect(part->mapTo(whole, QPoint(0, 0)), part->size());
    };
    trashHolds(1234567, 356000000);
    refreshed();
    MainWindow &w = window();
    w.askDelete(m_link.status().members.at(0));
    Sheet *sheet = w.deleteSheet();
    auto *content = sheet->findChild<DeleteMemberSheet *>();
    ASSERT_TRUE(waitFor([&] { return !content->loading(); }));
    // Confirm must lie inside the sheet, with no more than 24 pixels from its bottom to the
    // sheet's bottom edge.
    auto buttonsFit = [&] {
        const QRect button = placed(child(content, "del.confirm"), sheet);
        return sheet->rect().contains(button) && sheet->height() - button.bottom() <= 24;
    };
    EXPECT_TRUE(waitFor(buttonsFit));
    // The lock line replaces the name field, and the sheet must refit its buttons after the
    // change.
    progress("p_mum", "records", now()); // the lock line replaces the name field
    EXPECT_TRUE(waitFor(buttonsFit));

    child(w.trashRow(), "trash.header")->click();
    ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
    QApplication::processEvents();
    QTreeWidget *sidebar = w.sidebar();
    QRect above;
    // Each sidebar row with a widget must be at least as tall as its layout needs for its width,
    // and must not overlap the previous row that has a widget.
    for (int i = 0; i < sidebar->topLevelItemCount(); ++i) {
        QWidget *row = sidebar->itemWidget(sidebar->topLevelItem(i), 0);
        if (!row)
            continue;
        SCOPED_TRACE(row->objectName().toStdString());
        if (row->layout()->hasHeightForWidth()) {
            EXPECT_GE(row->height(), row->layout()->totalHeightForWidth(row->width()));
        }
        EXPECT_FALSE(row->geometry().intersects(above));
        above = row->geometry();
    }

    PairingPane pane(nullptr);
    pane.setSession(PairingShown{"048213", inviteURL, "first", std::nullopt}, false);
    pane.resize(560, 900);
    pane.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
    QApplication::processEvents();
    // At 560 wide the pane stacks, and the code label must start below the bottom of the QR
    // picture.
    ASSERT_FALSE(pane.sideBySide());
    auto *qr = child<QWidget>(&pane, "pair.qr");
    EXPECT_GE(placed(child<QWidget>(&pane, "pair.code"), &pane).top(), placed(qr, &pane).bottom());
}

TEST_F(MembersView, SheetsThatStayOpenKeepTheKeyboardAfterAClickOnTheWindowBehind)
{
    refreshed();
    MainWindow &w = window();
    struct Case
    {
        const char *name;
        std::function<Sheet *()> open;
        // Each sheet is tried both ways: once the window system hands the keyboard back to the
        // sheet, and once it leaves the keyboard on the window behind.
        bool keyboardBack; // the window system gives the keyboard back, or keeps it behind
    };
    const auto deleteSheet = [&] {
        w.askDelete(m_link.status().members.at(1));
        return w.deleteSheet();
    };
    const auto heartRateSheet = [&]() -> Sheet * {
        auto *sheet =
            new WorkoutHeartRateSheet(m_link, "p_mum", workoutsFixture("p_mum").workouts[0], &w);
        sheet->present();
        return sheet;
    };
    const Case cases[] = {{"delete: Cancel", deleteSheet, true},
                          {"delete: Cancel", deleteSheet, false},
                          {"heart rate: Done", heartRateSheet, true},
                          {"heart rate: Done", heartRateSheet, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<Sheet> sheet = c.open();
        ASSERT_TRUE(sheet);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        ASSERT_TRUE(waitFor([&] { return sheet->isActiveWindow(); }));
        if (c.keyboardBack) {
            // A click on the sidebar behind the sheet, which the window system answers by giving
            // the window behind the keyboard: the sheet, which stays on outside clicks, takes it
            // back, and Return reaches it as a keyboard sends it.
            clickBehindThenPress(w, *sheet, Qt::Key_Return);
        } else {
            // Keys that still reach the window behind act on the sheet.
            QTest::mouseClick(w.windowHandle(), Qt::LeftButton, {}, QPoint(40, w.height() - 40));
            EXPECT_TRUE(sheet && sheet->isVisible()); // this sheet stays on outside clicks
            // Return sent to the window behind acts on the sheet. The sheet closes through Cancel
            // or Done, never through delete, as the final count shows.
            QTest::keyClick(&w, Qt::Key_Return);
        }
        EXPECT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); }));
    }
    // No case confirmed a delete: Return always went to Cancel.
    EXPECT_EQ(m_fake.count("member.delete"), 0u);
}

TEST_F(MembersView, TheTrashDialogsKeepTheKeyboardAfterAClickOnTheWindowBehind)
{
    trashHolds(12345, 2500000);
    refreshed();
    MainWindow &w = window();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    ASSERT_FALSE(m_link.trash().empty());
    // The entry is copied so the purge confirmation can be raised again for each case.
    const TrashEntry entry = m_link.trash().front();
    const auto purge = [&] {
        w.askPurge(entry);
        return w.purgeConfirmation();
    };
    const auto restored = [&] {
        w.showRestored(QStringLiteral("Granny"));
        return w.restoredNotice();
    };
    const auto failed = [&] {
        w.showTrashError(QStringLiteral("成员不在回收站"));
        return w.trashErrorAlert();
    };
    struct Case
    {
        const char *name;
        std::function<QMessageBox *()> open;
        Qt::Key key;
    };
    // Return and Escape both cancel the erase (erasing for good takes a click); the notices'
    // one button answers both.
    const Case cases[] = {{"erase: Escape", purge, Qt::Key_Escape},
                          {"erase: Return", purge, Qt::Key_Return},
                          {"restored: Return", restored, Qt::Key_Return},
                          {"restored: Escape", restored, Qt::Key_Escape},
                          {"error: Return", failed, Qt::Key_Return},
                          {"error: Escape", failed, Qt::Key_Escape}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QPointer<QMessageBox> box = c.open();
        ASSERT_TRUE(box);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
        ASSERT_TRUE(waitFor([&] { return box->isActiveWindow(); }));
        // Whichever key is pressed, after the click behind, must close the dialog. The erase
        // dialog must close without erasing.
        clickBehindThenPress(w, *box, c.key);
        EXPECT_TRUE(waitFor([&] { return !box || !box->isVisible(); }));
    }
    // Neither key erased, because only a click on the erase button sends member.purge.
    EXPECT_EQ(m_fake.count("member.purge"), 0u);
}

TEST_F(MembersView, ReturnReachesStartImportOnceTheFileDialogCloses)
{
    refreshed();
    MainWindow &w = window();
    const stdfs::path source = matchingArchive();
    // Without a path the sheet starts at the choose step, and browsing opens its file dialog.
    QPointer<Sheet> sheet = ImportSheet::present(m_link, &w);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    auto *content = sheet->findChild<ImportSheet *>();
    child(content, "imp.browse")->click();
    QFileDialog *dialog = nullptr;
    ASSERT_TRUE(waitFor([&] {
        // The file dialog is a child of the sheet with its own object name, and it may appear only
        // after a short delay.
        dialog = sheet->findChild<QFileDialog *>(QStringLiteral("imp.panel"));
        return dialog && dialog->isVisible();
    }));
    dialog->selectFile(QString::fromStdString(source.string()));
    // Accepting directly does what the dialog's Open button does, without depending on the
    // platform's dialog buttons.
    static_cast<QDialog *>(dialog)->accept(); // as its Open button does
    ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::preview; }));
    ASSERT_TRUE(waitFor([&] { return sheet->isActiveWindow(); }));
    // The archive matches Mum, so no confirmation is needed. Return, sent to whichever window has
    // focus, must reach Start exactly once.
    QTest::keyClick(QGuiApplication::focusWindow(), Qt::Key_Return);
    EXPECT_TRUE(waitFor([&] { return m_fake.count("import.start") == 1; }));
    sheet->close();
}
