/*
 * Renders the members screens in each look and saves pictures through the Screenshots fixture: the
 * sidebar with the trash and the import lock, hover actions with a rename, the pairing pane at two
 * widths, every import step, and the delete sheet ready and blocked. A FakeReceiver on the
 * fixture's root folder answers the link with scripted replies. withFamily seeds two members and
 * one trash entry, in the look's language, and waits for a refresh. progress puts an
 * import.progress payload for Mum both into the fake's job state and straight into the link. Each
 * pass builds a fresh window and deletes it at the end. Passes that start an import end it with
 * "done", so the next look starts unlocked.
 */
#include "FakeReceiver.h"
#include "ScreenshotFixture.h"
#include "app/kit/Sheet.h"
#include "app/members/DeleteMemberSheet.h"
#include "app/members/FamilySection.h"
#include "app/members/ImportSheet.h"
#include "app/members/PairingPane.h"

#include <QCheckBox>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <fstream>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

class MembersShots : public Screenshots
{
protected:
    // Names follow the look's language so each picture shows native text. Mum is at index 0, which
    // the delete test relies on.
    void withFamily(AppLanguage language)
    {
        const bool zh = language == AppLanguage::zh;
        m_fake.setMembers({FakeReceiver::member("p_mum", zh ? "妈妈" : "Mum"),
                           FakeReceiver::member("p_dad", zh ? "爸爸" : "Dad", 2)});
        m_fake.reply("member.trash", trashOf("p_gran", zh ? "外婆" : "Granny"));
        bool done = false;
        // The refresh's completion callback sets the flag, so members and trash are loaded before
        // any window is built.
        m_link.refresh(nullptr, [&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }
    // Progress figures are fixed so every picture shows the same numbers, for example 61 of 100 MB
    // read and 1,200,000 new records out of 1,234,567 seen.
    void progress(const char *stage, json extra = json::object())
    {
        ImportStatus status;
        status.file = "export.zip";
        status.started_at = now();
        status.bytes_done = 61000000;
        status.bytes_total = 100000000;
        status.records_seen = 1234567;
        status.records_new = 1200000;
        status.current_day = "2023-08-14";
        json data = status;
        data["person_id"] = "p_mum";
        data["stage"] = stage;
        // Extra fields are merged last, so they override the status fields, as finished_at and the
        // new counts do for the done step.
        data.update(extra);
        // The fake keeps the same job, so a poll during the picture agrees with the event.
        m_fake.setImportJob("p_mum", data);
        m_link.handleEvents({{"import.progress", data}});
    }
    static double now() { return static_cast<double>(QDateTime::currentSecsSinceEpoch()); }
    // Builds the picture name from the subject and the look, for example "sidebar-trash" and a
    // look named "dark" give "sidebar-trash-dark".
    static QString name(const char *what, const Look &l)
    {
        return QString::fromLatin1(what) + QStringLiteral("-") + QString::fromLatin1(l.name);
    }

    FakeReceiver m_fake{m_dir / "root"};
};

// A preview of someone else's archive: none of the sample sources appear among the member's
// sources, and matched_sources is empty. The file and profile names follow the language.
json preview(bool zh)
{
    return {{"file", zh ? "导出.zip" : "export.zip"},
            {"zip_bytes", 184000000},
            {"xml_bytes", 2950000000},
            {"est_records", 6924882},
            {"ecg_files", 12},
            {"gpx_files", 86},
            {"export_date", "2024-03-01 08:15:42 +0800"},
            {"sample_sources",
             {"Lin's Apple Watch", "Lin's iPhone", "Health", "Sleep Cycle", "Strava"}},
            {"matched_sources", json::array()},
            {"member_sources", {"Mum's iPhone", "Mum's Apple Watch"}},
            {"profile_name", zh ? "林晓" : "Lin Xiao"},
            {"estimated_seconds", 185},
            {"disk_free_bytes", 120000000000}};
}

} // namespace

TEST_F(MembersShots, SidebarWithTheTrashOpenAndTheImportLock)
{
    for (const Look &l : looks) {
        look(l);
        withFamily(l.language);
        // An import at the "records" stage puts the sidebar under the import lock for this
        // picture.
        progress("records");
        MainWindow &w = window();
        QPushButton *header =
            w.trashRow()->findChild<QPushButton *>(QStringLiteral("trash.header"));
        header->click();
        ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
        save(picture(w, nullptr), name("sidebar-trash", l));
        // The window goes before the import ends, and the "done" event then clears the lock for
        // the next look.
        delete m_window.data();
        progress("done");
    }
}

TEST_F(MembersShots, SidebarHoverActionsAndARename)
{
    for (const Look &l : looks) {
        look(l);
        withFamily(l.language);
        MainWindow &w = window();
        // Waits until the pane behind the sidebar has asked for member cards, so it is drawn with
        // content.
        ASSERT_TRUE(waitFor([&] { return m_fake.count("member.cards") > 0; })); // the pane behind
        MemberHeaderRow *dad = w.headerRow("p_dad");
        // Dad's row stays in rename with a typed name while the hover moves to Mum. The picture
        // shows both the hover actions and an edit in progress.
        hover(dad);
        dad->findChild<QAbstractButton *>(QStringLiteral("members.rename"))->click();
        dad->findChild<QLineEdit *>(QStringLiteral("members.renameField"))
            ->setText(l.language == AppLanguage::zh ? QStringLiteral("爸爸 (新手机)")
                                                    : QStringLiteral("Dad (new phone)"));
        unhover(dad);
        hover(w.headerRow("p_mum"));
        save(picture(w, nullptr), name("sidebar-rename", l));
        delete m_window.data();
    }
}

TEST_F(MembersShots, PairingPaneWideAndNarrow)
{
    for (const Look &l : looks) {
        look(l);
        // The same first-pairing session at 1000 and at 560 pixels wide shows both layouts.
        for (auto [what, width] :
             {std::pair{"pairing-wide", 1000}, std::pair{"pairing-narrow", 560}}) {
            // A null callback gives the tab form of the pane, without a cancel bar.
            PairingPane pane(nullptr);
            pane.setSession(PairingShown{"048213", "https://cindervale.app/p#v=3&sid=K7Q2ZP&k=a2V5",
                                         "first", std::nullopt},
                            false);
            pane.resize(width, 900);
            pane.show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&pane));
            save(picture(pane, nullptr), name(what, l));
        }
        // A callback gives the pane a cancel bar. Passing true marks the session as belonging to
        // an existing member.
        PairingPane member([] {});
        member.setSession(
            PairingShown{"503917", "https://cindervale.app/p#v=3&sid=Q2ZPK7&k=eHl6", "member",
                         l.language == AppLanguage::zh ? std::optional<std::string>("外婆")
                                                       : std::optional<std::string>("Granny")},
            true);
        member.resize(620, 760);
        member.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&member));
        save(picture(member, nullptr), name("pairing-member", l));
    }
}

TEST_F(MembersShots, EachImportStep)
{
    for (const Look &l : looks) {
        look(l);
        const bool zh = l.language == AppLanguage::zh;
        withFamily(l.language);
        // Clearing Mum's job lets the sheet open at the choose step.
        m_fake.setImportJob("p_mum", nullptr);
        MainWindow &w = window();
        // Choose.
        QPointer<Sheet> sheet = ImportSheet::present(m_link, &w);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
        save(picture(w, sheet), name("import-choose", l));
        sheet->close();
        // Preview of another person's archive.
        const auto source = m_dir / (zh ? "导出.zip" : "export.zip");
        // Staging needs a file to copy. What the preview shows comes from the scripted inspect
        // reply.
        std::ofstream(source) << "zip";
        m_fake.reply("import.inspect", preview(zh));
        m_fake.reply("import.start", {{"started", true}});
        sheet = ImportSheet::present(m_link, &w, source.string());
        auto *content = sheet->findChild<ImportSheet *>();
        ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::preview; }));
        // The sheet grows to fit the preview, so the picture is taken only once it is taller than
        // 400 pixels.
        ASSERT_TRUE(waitFor([&] { return sheet->height() > 400; }));
        save(picture(w, sheet), name("import-preview", l));
        // The archive belongs to someone else, so start needs the identity confirmation first.
        content->findChild<QCheckBox *>(QStringLiteral("imp.id.confirm"))->click();
        content->start();
        ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::running; }));
        progress("ecg");
        // Events are processed so the running step repaints with the ecg progress before it is
        // captured.
        QApplication::processEvents();
        save(picture(w, sheet), name("import-running", l));
        // The done payload carries a finish 754 seconds after the start and the per-kind new
        // counts shown on the done step.
        progress("done", {{"finished_at", now() + 754},
                          {"workouts_new", 312},
                          {"summary_new", 1450},
                          {"ecg_new", 12},
                          {"routes_new", 86}});
        ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::done; }));
        save(picture(w, sheet), name("import-done", l));
        sheet->close();
        delete m_window.data();
    }
}

TEST_F(MembersShots, DeleteSheetBlockedAndUnblocked)
{
    for (const Look &l : looks) {
        look(l);
        withFamily(l.language);
        // The overview the delete sheet loads shows Mum's database size, the two item counts and
        // the backfill state.
        MemberOverview overview;
        overview.person_id = "p_mum";
        overview.person = m_link.status().members.at(0).name;
        // Generated five seconds ago, so the sheet treats the overview as current.
        overview.generated_at = now() - 5;
        overview.db_bytes = 356000000;
        overview.latest = "2024-05-01 07:00:00 +0800";
        overview.backfill = BackfillState{std::nullopt, "2019-03-02", true, std::nullopt};
        overview.items = {{"StepCount", 912345, "2024-05-01 07:00:00 +0800"},
                          {"HeartRate", 322222, "2024-05-01 06:58:00 +0800"}};
        m_fake.reply("member.overview", overview);
        MainWindow &w = window();
        w.askDelete(m_link.status().members.at(0));
        auto *content = w.deleteSheet()->findChild<DeleteMemberSheet *>();
        // The sheet fetches the member's overview first, and typing only matters once it has
        // loaded.
        ASSERT_TRUE(waitFor([&] { return !content->loading(); }));
        content->findChild<QLineEdit *>(QStringLiteral("del.field"))
            ->setText(QString::fromStdString(m_link.status().members.at(0).name));
        QApplication::processEvents();
        save(picture(w, w.deleteSheet()), name("delete-ready", l));
        // A running import replaces the ready state with the block. The following "done" lifts it
        // again before the next look.
        progress("records");
        QApplication::processEvents();
        save(picture(w, w.deleteSheet()), name("delete-blocked", l));
        progress("done");
        delete m_window.data();
    }
}
