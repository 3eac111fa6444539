/*
 * Runs the app's main window against a real receiver process and drives a test phone over HTTP, so
 * pairing, import, delete and restore each cross a process boundary. The fixture forces English
 * texts and silences the link's log. It owns the receiver, whose data lives in a root folder under
 * the fixture's directory, and finds widgets by object name. pairShown reads the six-digit code
 * off the pairing pane, pairs the phone with it and with the key from the phone's ping, and
 * returns the new member's id. Each test starts the link and waits for its service before it
 * touches the window.
 */
#include "ReceiverProcess.h"
#include "TestPhone.h"
#include "ViewFixture.h"
#include "app/core/AppTexts.h"
#include "app/core/ArchiveStaging.h"
#include "app/kit/Sheet.h"
#include "app/members/DeleteMemberSheet.h"
#include "app/members/FamilySection.h"
#include "app/members/ImportSheet.h"
#include "wire/Base64Url.h"

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QToolButton>

using namespace cindervale;
using namespace cindervale::test;
namespace stdfs = std::filesystem;

namespace
{

// The app against a real receiver on the fixture's data root.
class MembersProcess : public ViewFixture
{
protected:
    MembersProcess()
    {
        // English texts are forced so the comparisons below, such as "Import finished" and a count
        // followed by a space, match.
        AppTexts::forceLanguage(AppLanguage::en);
        // An empty sink keeps the link's log lines out of the test output.
        m_link.setLog([](const std::string &) {});
    }
    ~MembersProcess() override
    {
        // The window is deleted while the forced language still holds, and only then is the
        // override lifted.
        delete m_window.data();
        AppTexts::forceLanguage(std::nullopt);
    }

    // Searches the whole subtree for an object of type T with that name, and yields null when none
    // matches.
    template <class T = QWidget> static T *find(QWidget *root, const char *name)
    {
        return root->findChild<T *>(QString::fromLatin1(name));
    }

    // Reads a QLabel directly. For any other widget it reads that widget's child label named
    // "text", and it returns an empty string when no widget has the name.
    static QString text(QWidget *root, const char *name)
    {
        QWidget *widget = find(root, name);
        if (auto *label = qobject_cast<QLabel *>(widget))
            return label->text();
        return widget ? find<QLabel>(widget, "text")->text() : QString();
    }

    // Pairs the phone with the code the pairing pane shows; the new member's id.
    std::string pairShown(TestPhone &phone)
    {
        MainWindow &w = window();
        // The pairing session reaches the pane asynchronously, so the code is read only once the
        // label has text.
        EXPECT_TRUE(waitFor([&] { return !text(w.pane(), "pair.code").isEmpty(); }));
        const QString shown = text(w.pane(), "pair.code");
        // The label wraps the code in translated words, so only the first run of six digits is
        // kept. A text without such a run yields an empty string, and the size check below reports
        // the whole text.
        const QString code = QRegularExpression(QStringLiteral("\\d{6}")).match(shown).captured(0);
        EXPECT_EQ(code.size(), 6) << shown.toStdString();
        // The ping's "pk" field is base64url-decoded into the key that the pairing request uses.
        const std::string macKey = *base64url::decode(phone.ping().body["pk"].get<std::string>());
        auto pairing = phone.pairWithCode(macKey, code.toStdString());
        EXPECT_TRUE(pairing.reply) << pairing.body.dump();
        // A failed pairing returns an empty id, which each caller's ASSERT_FALSE turns into a
        // stop.
        return pairing.reply ? (*pairing.reply)["person_id"].get<std::string>() : std::string();
    }

    // The receiver binary comes from CV_RECEIVER_BIN. Its port is what the test phone's HTTP
    // transport connects to.
    std::unique_ptr<ReceiverProcess> m_receiver =
        std::make_unique<ReceiverProcess>(CV_RECEIVER_BIN, m_dir / "root");
};

} // namespace

TEST_F(MembersProcess, PairImportDeleteAndRestoreThroughTheViews)
{
    m_link.start();
    MainWindow &w = window();
    ASSERT_TRUE(waitFor([&] { return m_link.serviceRunning(); }));
    // With no members yet, the window opens on the pairing tab.
    ASSERT_EQ(w.tab(), MainTab::pair);

    // Pair the test phone with the code the pane shows.
    TestPhone phone(httpTransport(m_receiver->port()));
    const std::string id = pairShown(phone);
    ASSERT_FALSE(id.empty());
    // The sidebar gains a header row for the new id, and the window then moves to the data tab.
    ASSERT_TRUE(waitFor([&] { return w.headerRow(id) != nullptr; }));
    EXPECT_EQ(w.tab(), MainTab::data);

    // Import the real archive through the sheet.
    const stdfs::path archive = realFixture("export-zip/jshrake_example_export.zip");
    // Presenting with a path skips the file choice: the sheet stages a copy of the archive and
    // asks the receiver to inspect it.
    Sheet *sheet = ImportSheet::present(m_link, &w, archive.string());
    auto *content = sheet->findChild<ImportSheet *>();
    // On a timeout the sheet's error text, if it has one, is printed.
    ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::preview; }))
        << (content->error() ? content->error()->toStdString() : "");
    const stdfs::path staged = *content->path();
    EXPECT_EQ(staged.filename(), archive.filename());
    auto *start = find<QPushButton>(content, "imp.start");
    ASSERT_TRUE(start->isEnabled()); // a new member has no sources to mismatch
    start->click();
    // The real archive is processed end to end, so this wait allows 60 seconds.
    ASSERT_TRUE(waitFor([&] { return content->step() == ImportSheetModel::Step::done; }, 60000));
    EXPECT_EQ(m_link.importJob()->stage, ImportStatus::Stage::done);
    EXPECT_TRUE(text(content, "imp.done.title").startsWith(QStringLiteral("Import finished")));
    // This fixture archive yields exactly 1 new workout and 10 new summaries.
    EXPECT_EQ(m_link.importJob()->workouts_new, 1);
    EXPECT_EQ(m_link.importJob()->summary_new, 10);
    const QString shownWorkouts = QStringLiteral("+1");
    bool found = false;
    // The done step shows the new-workout count as "+1" in some label; any label with exactly that
    // text passes.
    for (QLabel *label : content->findChildren<QLabel *>())
        found = found || label->text() == shownWorkouts;
    EXPECT_TRUE(found);
    // The receiver removes the staged copy with its subfolder.
    EXPECT_TRUE(waitFor([&] { return !stdfs::exists(staged.parent_path()); }));
    EXPECT_TRUE(stdfs::exists(archive));
    find<QPushButton>(content, "common.done")->click();

    // Delete the member; it waits in the trash; restore it.
    const std::string name = m_link.status().members.at(0).name;
    // The new member is the only one, so index 0 is the paired person.
    w.askDelete(m_link.status().members.at(0));
    auto *del = w.deleteSheet()->findChild<DeleteMemberSheet *>();
    find<QLineEdit>(del, "del.field")->setText(QString::fromStdString(name));
    ASSERT_TRUE(waitFor([&] { return find<QPushButton>(del, "del.confirm")->isEnabled(); }));
    // Right after the import the receiver still counts the member's upload as running and
    // refuses; the sheet shows that and stays, and a later press goes through.
    QElapsedTimer sincePress;
    // Confirm is pressed whenever it is enabled and at least a second has passed since the last
    // press. The first pass presses at once, because the timer is not yet valid. The loop ends
    // once the sheet is gone, and it allows 60 seconds for the upload to stop counting as running.
    ASSERT_TRUE(waitFor(
        [&] {
            if (!w.deleteSheet())
                return true;
            auto *confirm = find<QPushButton>(del, "del.confirm");
            if (confirm->isEnabled() && (!sincePress.isValid() || sincePress.elapsed() > 1000)) {
                confirm->click();
                sincePress.start();
            }
            return false;
        },
        60000))
        << (del->error() ? del->error()->toStdString() : std::string("no answer"));
    // An accepted delete leaves no members and shows a trash row.
    ASSERT_TRUE(waitFor([&] { return m_link.status().members.empty() && w.trashRow(); }));
    find<QPushButton>(w.trashRow(), "trash.header")->click();
    ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
    auto *restore = find<QAbstractButton>(w.trashRow(), "trash.restore");
    ASSERT_TRUE(restore->isEnabled());
    restore->click();
    // The restore runs on the receiver, so the notice gets 30 seconds.
    ASSERT_TRUE(waitFor([&] { return w.restoredNotice() != nullptr; }, 30000));
    EXPECT_TRUE(w.restoredNotice()->text().contains(QString::fromStdString(name)));
    ASSERT_TRUE(waitFor([&] { return w.headerRow(id) != nullptr; }));
    // The trash row disappears once its only entry is restored.
    EXPECT_TRUE(waitFor([&] { return !w.trashRow(); }));
    // A clean receiver shutdown must return exit code 0.
    EXPECT_EQ(m_receiver->stop(), 0);
}

// The phone uploads at once after pairing, while the receiver still shares the overview it
// reckoned empty for the pairing's refresh: the totals follow within the seconds it shares one.
TEST_F(MembersProcess, TotalsFollowANewMembersFirstUploadWithinTheOverviewsSharedSeconds)
{
    m_link.start();
    MainWindow &w = window();
    ASSERT_TRUE(waitFor([&] { return m_link.serviceRunning(); }));
    TestPhone phone(httpTransport(m_receiver->port()));
    const std::string id = pairShown(phone);
    ASSERT_FALSE(id.empty());
    // Sums the record counts over all overview items, and yields 0 while no overview is loaded.
    const auto records = [&] {
        std::int64_t n = 0;
        if (m_link.overview())
            for (const ItemStat &item : m_link.overview()->items)
                n += item.count;
        return n;
    };
    // The first overview for the new member must show zero records before the upload.
    ASSERT_TRUE(waitFor([&] { return m_link.overview() && m_link.overview()->person_id == id; }));
    ASSERT_EQ(records(), 0);

    // Uploads 1040 step records in one batch, so the totals must reach exactly 1040.
    const auto upload = phone.upload(TestPhone::stepBatch(1040));
    ASSERT_EQ(upload.status, 200) << upload.reply.dump();
    QElapsedTimer since;
    since.start();
    // The 20-second wait is longer than the 9-second bound below. A late total therefore fails on
    // the elapsed check instead of timing out.
    ASSERT_TRUE(waitFor([&] { return records() == 1040; }, 20000));
    EXPECT_LT(since.elapsed(), 9000);
    // One item kind holds records, so the home pane's item count reads "1 " followed by its word.
    ASSERT_TRUE(
        waitFor([&] { return text(w.pane(), "home.itemsOf").startsWith(QStringLiteral("1 ")); }));
}
