/*
 * Tests the import sheet's pure rules, archive staging, sidebar keys and the member rename, trash
 * and delete rules. ImportSheetModel decides the sheet's step from whether a start was sent, when
 * it was sent, the link's current job and whether a preview is shown. From the same job it derives
 * badges, times and counts. ArchiveStaging copies an archive into its own subfolder under the
 * imports folder and removes such copies. ArchiveStager runs that copy on a worker thread and
 * reports progress, success or failure by signal. Tests with the English fixture compare against
 * AppTexts lookups, so they depend on the English texts being active.
 */
#include "ForcedLanguage.h"
#include "QtWait.h"
#include "TempDir.h"
#include "app/core/AppTexts.h"
#include "app/core/ArchiveStaging.h"
#include "app/core/ImportSheetModel.h"
#include "app/core/MemberRules.h"
#include "platform/ReceiverError.h"

#include <fstream>
#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::test;
namespace M = ImportSheetModel;
namespace stdfs = std::filesystem;

namespace
{

using English = test::EnglishTexts;

// A job with only a stage and a start time set, which is all the step and badge rules here read.
ImportStatus job(ImportStatus::Stage stage, double startedAt)
{
    ImportStatus status;
    status.stage = stage;
    status.started_at = startedAt;
    return status;
}

void writeFile(const stdfs::path &path, const std::string &bytes)
{
    // Writes in binary so the bytes on disk match the string exactly, which the size checks rely
    // on.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const stdfs::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

} // namespace

// Each case gives whether a start was sent at time t, the job the link reports, and whether a
// preview is shown.
TEST(ImportStep, FollowsStartPreviewAndTheSheetsOwnJob)
{
    using S = ImportStatus::Stage;
    const double t = 1000;
    struct Case
    {
        bool started;
        std::optional<ImportStatus> job;
        bool preview;
        M::Step expected;
    } cases[] = {
        {false, std::nullopt, false, M::Step::choose},
        {false, job(S::records, t), true, M::Step::preview}, // whatever the link holds
        {false, job(S::done, t), false, M::Step::choose},
        {true, std::nullopt, true, M::Step::running},
        {true, job(S::records, t - 2.0), true, M::Step::running}, // 2 s early still counts
        {true, job(S::done, t - 2.0), true, M::Step::done},
        {true, job(S::done, t - 2.5), true, M::Step::running}, // an older job does not
        {true, job(S::failed, t + 5), true, M::Step::done},
        {true, job(S::cancelled, t + 5), true, M::Step::done},
        {true, job(S::reading, t + 5), true, M::Step::running},
    };
    for (const Case &c : cases)
        EXPECT_EQ(M::step(c.started, t, c.job, c.preview), c.expected)
            << c.started << " " << (c.job ? static_cast<int>(c.job->stage) : -1);
}

TEST_F(English, IdentityBadgeNoteAndTheStartRule)
{
    ImportPreview p;
    p.sample_sources = {"A", "B", "C", "D", "E", "F"};
    // No member sources: neutral, no note, start free.
    EXPECT_EQ(M::identityBadge(p, "Mum").kind, StatusBadge::Kind::none);
    EXPECT_EQ(M::identityBadge(p, "Mum").text, AppTexts::text("imp.id.empty"));
    EXPECT_FALSE(M::identityNote(p, "Mum"));
    // The start rule takes whether starting is possible, the preview, whether the mismatch was
    // confirmed, and whether a start is already on its way.
    EXPECT_TRUE(M::startEnabled(true, p, false, false));

    // Sources that match none of the member's: critical, red note with the first four of each.
    p.member_sources = {"W", "X", "Y", "Z", "V"};
    EXPECT_EQ(M::identityBadge(p, "Mum").kind, StatusBadge::Kind::critical);
    auto note = M::identityNote(p, "Mum");
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->warning);
    // Each list in the note is cut to its first four entries and joined with 、.
    EXPECT_EQ(note->text, AppTexts::text("imp.id.mismatchBody",
                                         {QStringLiteral("A、B、C、D"), QStringLiteral("Mum"),
                                          QStringLiteral("W、X、Y、Z")}));
    // Start waits for the explicit confirmation.
    EXPECT_FALSE(M::startEnabled(true, p, false, false));
    EXPECT_TRUE(M::startEnabled(true, p, true, false));
    EXPECT_FALSE(M::startEnabled(true, p, true, true)); // a start already on its way
    EXPECT_FALSE(M::startEnabled(false, p, true, false));

    // A match: good with the name, the note lists the first three matched sources.
    p.matched_sources = {"A", "B", "C", "D"};
    EXPECT_EQ(M::identityBadge(p, "Mum").kind, StatusBadge::Kind::good);
    EXPECT_EQ(M::identityBadge(p, "Mum").text, AppTexts::text("imp.id.match", {"Mum"}));
    note = M::identityNote(p, "Mum");
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->warning);
    EXPECT_TRUE(note->text.contains(QStringLiteral("A、B、C")));
    EXPECT_FALSE(note->text.contains(QStringLiteral("D")));
    EXPECT_TRUE(M::startEnabled(true, p, false, false));
}

TEST(ImportFigures, MinutesElapsedPresentAndBytes)
{
    // The minutes round up with a minimum of one, for example 61 s gives 2 and 125 s gives 3. Zero
    // and negative seconds give 1. At INT64_MAX the result is INT64_MAX / 60 with no rounding up,
    // so the rounding cannot overflow.
    for (auto [seconds, minutes] : std::vector<std::pair<std::int64_t, std::int64_t>>{
             {0, 1}, {60, 1}, {61, 2}, {125, 3}, {-500, 1}, {INT64_MAX, INT64_MAX / 60}})
        EXPECT_EQ(M::estimatedMinutes(seconds), minutes) << seconds;

    ImportStatus j = job(ImportStatus::Stage::done, 1000);
    EXPECT_EQ(M::elapsed(j).minutes, 0); // no finish: no time
    j.finished_at = 1125.9;
    // 125.9 s elapsed gives 2 minutes and 5 seconds, and the fraction of a second is dropped.
    EXPECT_EQ(M::elapsed(j).minutes, 2);
    EXPECT_EQ(M::elapsed(j).seconds, 5);
    j.finished_at = 900; // a clock that went back
    // A finish earlier than the start is clamped to no time.
    EXPECT_EQ(M::elapsed(j).minutes, 0);
    EXPECT_EQ(M::elapsed(j).seconds, 0);

    j.records_seen = 10000;
    j.records_new = 9000;
    // The records already present are those seen minus those new, here 10000 − 9000 = 1000. When
    // new exceeds seen, the result is clamped to 0.
    EXPECT_EQ(M::alreadyPresent(j), 1000);
    j.records_new = 12000;
    EXPECT_EQ(M::alreadyPresent(j), 0);
    j.records_seen = INT64_MIN;
    j.records_new = 1;
    // INT64_MIN − 1 would overflow, so this must still come out as 0.
    EXPECT_EQ(M::alreadyPresent(j), 0);

    // With no byte total, the fraction is 0 rather than a division by zero.
    EXPECT_EQ(M::byteFraction(j), 0);
    j.bytes_total = 200;
    j.bytes_done = 50;
    // 50 of 200 bytes gives 0.25.
    EXPECT_DOUBLE_EQ(M::byteFraction(j), 0.25);
}

TEST_F(English, StageRowsNamesAndBadges)
{
    using S = ImportStatus::Stage;
    // The routes row exists only when the flag is true.
    EXPECT_EQ(M::stages(true), (std::vector<S>{S::records, S::ecg, S::routes}));
    EXPECT_EQ(M::stages(false), (std::vector<S>{S::records, S::ecg}));
    EXPECT_EQ(M::stageNameKey(S::failed), "imp.failed");
    EXPECT_EQ(M::stageNameKey(S::cancelled), "imp.cancelled");
    EXPECT_EQ(M::stageNameKey(S::reading), "imp.stage.reading");

    using K = StatusBadge::Kind;
    auto kinds = [](S stage) {
        std::vector<K> out;
        for (S row : M::stages(true))
            out.push_back(M::stageBadge(row, job(stage, 0)).kind);
        return out;
    };
    EXPECT_EQ(kinds(S::reading), (std::vector<K>{K::none, K::none, K::none}));
    // The row of the current stage gets a warning badge, earlier rows are good, and later rows
    // have none.
    EXPECT_EQ(kinds(S::records), (std::vector<K>{K::warning, K::none, K::none}));
    EXPECT_EQ(kinds(S::ecg), (std::vector<K>{K::good, K::warning, K::none}));
    EXPECT_EQ(kinds(S::done), (std::vector<K>{K::good, K::good, K::good}));
    // A failed, cancelled or still-reading job marks no row.
    EXPECT_EQ(kinds(S::failed), (std::vector<K>{K::none, K::none, K::none}));
    EXPECT_EQ(kinds(S::cancelled), (std::vector<K>{K::none, K::none, K::none}));
    EXPECT_EQ(M::stageBadge(S::ecg, job(S::ecg, 0)).text, AppTexts::text("imp.stage.now"));
}

TEST(ArchiveStaging, EachCopyGetsItsOwnSubfolderUnderTheArchivesName)
{
    TempDir dir;
    const stdfs::path source = dir / "export.zip";
    writeFile(source, "first");
    // The staging folder is the root's imports subfolder.
    const std::string folder = ArchiveStaging::importsFolder((dir / "root").string());
    EXPECT_EQ(folder, (dir / "root" / "imports").string());

    std::vector<std::pair<std::int64_t, std::int64_t>> seen;
    // The progress callback receives bytes done and bytes total, and returning true lets the copy
    // go on.
    const std::string one = ArchiveStaging::stage(source.string(), folder, [&](auto d, auto t) {
        seen.emplace_back(d, t);
        return true;
    });
    EXPECT_EQ(stdfs::path(one).filename(), "export.zip");
    // The copy keeps the archive's file name and sits one subfolder below the staging folder.
    EXPECT_EQ(stdfs::path(one).parent_path().parent_path(), stdfs::path(folder));
    EXPECT_EQ(readFile(one), "first");
    ASSERT_FALSE(seen.empty());
    // The last report for the five-byte file is 5 of 5.
    EXPECT_EQ(seen.back(), std::make_pair(std::int64_t{5}, std::int64_t{5}));

    // The same name again: a second copy beside the first, which stays untouched (an import may
    // be reading it).
    writeFile(source, "second");
    // The call without a callback is used as a plain copy.
    const std::string two = ArchiveStaging::stage(source.string(), folder);
    EXPECT_NE(one, two);
    EXPECT_EQ(readFile(one), "first");
    EXPECT_EQ(readFile(two), "second");
    EXPECT_EQ(readFile(source), "second"); // the source is never changed

    // A file already inside the staging folder is used in place.
    EXPECT_EQ(ArchiveStaging::stage(two, folder), two);

    // Removing a copy takes its subfolder along and leaves the other copy.
    ArchiveStaging::removeStaged(one, folder);
    // The whole subfolder of the removed copy is gone.
    EXPECT_FALSE(stdfs::exists(stdfs::path(one).parent_path()));
    EXPECT_TRUE(stdfs::exists(two));
    // Nothing outside a subfolder of the staging folder is removed.
    ArchiveStaging::removeStaged(source.string(), folder);
    // A path outside the staging folder is ignored.
    EXPECT_TRUE(stdfs::exists(source));
    writeFile(stdfs::path(folder) / "loose.zip", "x");
    ArchiveStaging::removeStaged((stdfs::path(folder) / "loose.zip").string(), folder);
    // A file lying directly in the staging folder, not in a subfolder of it, is left in place.
    EXPECT_TRUE(stdfs::exists(stdfs::path(folder) / "loose.zip"));
}

TEST(ArchiveStaging, AFailedOrStoppedCopyLeavesNothing)
{
    TempDir dir;
    const std::string folder = ArchiveStaging::importsFolder((dir / "root").string());
    try {
        ArchiveStaging::stage((dir / "missing.zip").string(), folder);
        FAIL() << "a missing source stages";
    } catch (const ReceiverError &e) {
        // The failure message names the missing file.
        EXPECT_NE(e.message().find("missing.zip"), std::string::npos) << e.message();
    }
    writeFile(dir / "export.zip", std::string(3 << 20, 'x'));
    // The callback stops the 3 MiB copy once 1 MiB is done, and staging then throws.
    EXPECT_THROW(ArchiveStaging::stage((dir / "export.zip").string(), folder,
                                       [](auto done, auto) { return done < (1 << 20); }),
                 ReceiverError);
    // Neither the stopped copy nor its subfolder remain.
    EXPECT_TRUE(stdfs::is_empty(folder)); // no subfolder left behind
    // A directory given as the source is also refused, and nothing is left behind.
    EXPECT_THROW(ArchiveStaging::stage(dir.path().string(), folder), ReceiverError);
    EXPECT_TRUE(stdfs::is_empty(folder));
}

TEST(ArchiveStager, CopiesOffTheGuiThreadWithProgress)
{
    TempDir dir;
    writeFile(dir / "export.zip", std::string(3 << 20, 'y'));
    const std::string folder = ArchiveStaging::importsFolder((dir / "root").string());
    ArchiveStager stager((dir / "export.zip").string(), folder);
    std::vector<double> fractions;
    QString staged;
    // Progress arrives as fractions of the whole file.
    QObject::connect(&stager, &ArchiveStager::progress, [&](double f) { fractions.push_back(f); });
    QObject::connect(&stager, &ArchiveStager::staged, [&](const QString &p) { staged = p; });
    stager.start();
    ASSERT_TRUE(waitFor([&] { return !staged.isEmpty(); }));
    EXPECT_EQ(readFile(staged.toStdString()).size(), std::size_t{3 << 20});
    // At least two reports are expected, and the last is 1.0, matching fraction() after the copy.
    ASSERT_GE(fractions.size(), 2u);
    EXPECT_DOUBLE_EQ(fractions.back(), 1.0);
    EXPECT_DOUBLE_EQ(stager.fraction(), 1.0);

    ArchiveStager missing((dir / "nothing.zip").string(), folder);
    QString failure;
    // A missing source reports through the failed signal instead of throwing, and the message
    // names the file.
    QObject::connect(&missing, &ArchiveStager::failed, [&](const QString &m) { failure = m; });
    missing.start();
    ASSERT_TRUE(waitFor([&] { return !failure.isEmpty(); }));
    EXPECT_TRUE(failure.contains(QStringLiteral("nothing.zip")));
}

TEST(ArchiveStager, AStagerDroppedWhileCopyingLeavesNoCopy)
{
    TempDir dir;
    writeFile(dir / "export.zip", std::string(8 << 20, 'z'));
    const std::string folder = ArchiveStaging::importsFolder((dir / "root").string());
    {
        // The stager is destroyed right after start, while the 8 MiB copy is still running.
        ArchiveStager stager((dir / "export.zip").string(), folder);
        stager.start();
    }
    // The worker notices and cleans up by itself.
    EXPECT_TRUE(waitFor([&] { return stdfs::exists(folder) && stdfs::is_empty(folder); }));
    {
        ArchiveStager stager((dir / "export.zip").string(), folder);
        stager.start();
        // Waits without turning the event loop, so the finished copy's signal stays undelivered.
        auto complete = [&] {
            std::error_code ec;
            for (auto &entry : stdfs::recursive_directory_iterator(folder, ec))
                if (entry.is_regular_file() && entry.file_size() == (8u << 20))
                    return true;
            return false;
        };
        // Polls for up to about 20 s until the copy is complete, then sleeps 300 ms more, so the
        // stager is destroyed after finishing but before its staged signal is delivered.
        for (int i = 0; i < 2000 && !complete(); ++i)
            QThread::msleep(10);
        QThread::msleep(300);
    }
    // Delivering the pending events lets the undelivered result be handled. Even a finished copy
    // is then removed, because no stager exists to receive it.
    QCoreApplication::processEvents();
    // A copy must not outlive its stager.
    EXPECT_TRUE(waitFor([&] { return stdfs::is_empty(folder); }));
}

TEST(SidebarKey, EqualityAndHashing)
{
    const std::hash<SidebarKey> h;
    const SidebarKey noneMedical{std::nullopt, MainTab::medical};
    EXPECT_EQ(noneMedical, (SidebarKey{std::nullopt, MainTab::medical}));
    EXPECT_EQ(h(noneMedical), h(SidebarKey{std::nullopt, MainTab::medical}));
    const SidebarKey aData{"a", MainTab::data};
    // A key differing in tab, in member presence or in member id is unequal and hashes differently
    // here.
    for (const SidebarKey &other :
         {SidebarKey{"a", MainTab::workouts}, SidebarKey{std::nullopt, MainTab::data},
          SidebarKey{"b", MainTab::data}, SidebarKey{"", MainTab::data}}) {
        EXPECT_NE(aData, other);
        EXPECT_NE(h(aData), h(other));
    }
    EXPECT_EQ(h(aData), h(SidebarKey{"a", MainTab::data}));
    // The present marker keeps an empty id apart from no member.
    EXPECT_NE(h(SidebarKey{"", MainTab::data}), h(SidebarKey{std::nullopt, MainTab::data}));
}

TEST(Rename, TrimsSpacesAndTabsOnly)
{
    using R = MemberRules::RenameCommit;
    const QString name = QStringLiteral("Mum");
    // Surrounding spaces and tabs are trimmed. When the trimmed text equals the current name, the
    // editor just closes without sending anything.
    EXPECT_EQ(MemberRules::renameCommit(QStringLiteral("  Mum\t"), name), R::close);
    // Blank input keeps the editor open.
    EXPECT_EQ(MemberRules::renameCommit(QStringLiteral(" \t "), name), R::stayOpen);
    EXPECT_EQ(MemberRules::renameCommit(QString(), name), R::stayOpen);
    EXPECT_EQ(MemberRules::renameCommit(QStringLiteral(" Mama "), name), R::send);
    // U+3000 and U+00A0 are trimmed as well as ASCII spaces and tabs.
    EXPECT_EQ(MemberRules::trimmedSpaces(QStringLiteral("\u3000 Mama\u00a0")), "Mama");
    // Line breaks are not in the set.
    EXPECT_EQ(MemberRules::trimmedSpaces(QStringLiteral("\nMama ")), "\nMama");
}

TEST_F(English, TrashDaysLeftAndLine)
{
    const double now = 1714550400; // 2024-05-01 08:00 UTC
    struct Case
    {
        double purgeAt;
        std::optional<std::int64_t> days;
    } cases[] = {
        {now - 3600 + 30 * 86400.0, 30}, // deleted an hour ago
        {now + 172800, 2},
        {now + 1.2 * 86400, 2},
        {now - 10, 0},
        {now, 0},
        {1e300, std::nullopt}, // a damaged record far in the future
        {std::numeric_limits<double>::infinity(), std::nullopt},
        {std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MemberRules::daysLeft(c.purgeAt, now), c.days) << c.purgeAt;

    TrashEntry entry;
    entry.deleted_at = now - 3600;
    // The purge time is one retention period after deletion, which leaves 30 days.
    entry.purge_at = entry.deleted_at + TrashEntry::retentionSeconds;
    entry.records = 12345;
    entry.bytes = 2500000;
    // The line holds the deletion day as month-day, the days left, the record count with thousands
    // separators, and the byte size.
    EXPECT_EQ(
        MemberRules::trashLine(entry, now),
        AppTexts::text("trash.line", {QStringLiteral("05-01"), QStringLiteral("30"),
                                      QStringLiteral("12,345"), AppTexts::byteSize(2500000)}));
    entry.purge_at = 1e300;
    // When no day count exists, the line shows a dash in place of the number.
    EXPECT_TRUE(MemberRules::trashLine(entry, now).contains(QStringLiteral("— days")));
}

TEST_F(English, DeleteRangeRecordsAndEnableRule)
{
    EXPECT_EQ(MemberRules::rangeText(std::nullopt), "—");
    EXPECT_EQ(MemberRules::recordsText(std::nullopt), "—");
    MemberOverview ov;
    ov.latest = "2024-05-01 07:00:00 +0800";
    // With only a latest timestamp, the range reads as up to that day, with the time and zone
    // dropped.
    EXPECT_EQ(MemberRules::rangeText(ov), AppTexts::text("del.until", {"2024-05-01"}));
    ov.backfill = BackfillState{};
    ov.backfill->completeFrom = "2020-01-01";
    // Once a backfill gives a start, the range runs from that start to the latest day.
    EXPECT_EQ(MemberRules::rangeText(ov), "2020-01-01 — 2024-05-01");
    ov.backfill->earliest = "2019-03-02";
    // The earliest date takes the place of the complete-from date when both are present.
    EXPECT_EQ(MemberRules::rangeText(ov), "2019-03-02 — 2024-05-01");
    ov.latest.clear();
    // Without a latest day there is no range, but records still count as 0.
    EXPECT_EQ(MemberRules::rangeText(ov), "—");
    EXPECT_EQ(MemberRules::recordsText(ov), "0");
    ov.items = {{"StepCount", 12000, std::nullopt}, {"HeartRate", 345, std::nullopt}};
    // Item counts are summed, 12000 + 345 = 12,345, with thousands separators.
    EXPECT_EQ(MemberRules::recordsText(ov), "12,345");

    const QString name = QStringLiteral("Grandma");
    // The typed name is trimmed of spaces and tabs before it is compared.
    for (const char *typed : {"Grandma", "  Grandma", "Grandma\t", "\tGrandma  "})
        EXPECT_TRUE(MemberRules::deleteEnabled(QString::fromUtf8(typed), name, false, false))
            << typed;
    // The comparison is case-sensitive and needs the whole name, so a lowercase, partial, extended
    // or split entry never enables delete.
    for (const char *typed : {"grandma", "Grandm", "Grandma B", "", "Grand ma"})
        EXPECT_FALSE(MemberRules::deleteEnabled(QString::fromUtf8(typed), name, false, false))
            << typed;
    // Either of the two flags disables delete, even when the name matches.
    EXPECT_FALSE(MemberRules::deleteEnabled(name, name, true, false));
    EXPECT_FALSE(MemberRules::deleteEnabled(name, name, false, true));
    // Canonically equivalent forms count as equal; the name itself is not trimmed.
    EXPECT_TRUE(MemberRules::deleteEnabled(QStringLiteral("Zoe\u0301"), QStringLiteral("Zo\u00e9"),
                                           false, false));
    // A trailing space in the stored name must be typed too, because only the typed text is
    // trimmed.
    EXPECT_FALSE(
        MemberRules::deleteEnabled(QStringLiteral("Ann"), QStringLiteral("Ann "), false, false));
}
