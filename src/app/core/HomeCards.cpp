/*
 * Builds the text and numbers of the home pane's cards from plain data, with no state kept between
 * calls, so every call recomputes its card. totals and idle read only the overview, and live
 * combines the overview with the transfer through LiveSync to find the current session. backfill
 * and runningImport turn progress and import status into titles, bar fractions and lines, with
 * importFraction mapping the import's stages onto one bar. Every visible string comes from
 * AppTexts by key, so wording and language are decided there, and the helpers in the anonymous
 * namespace are shared by several cards.
 */
#include "app/core/HomeCards.h"

#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/ImportSheetModel.h"
#include "app/core/Stamp.h"
#include "app/core/SyncLog.h"
#include "wire/MetricCatalog.h"
#include "wire/NumberText.h"

#include <QTextBoundaryFinder>
#include <set>
#include <vector>

namespace cindervale::HomeCards
{

namespace
{

QString qs(const std::string &text)
{
    return QString::fromStdString(text);
}

QString integer(std::int64_t n)
{
    return QString::number(n);
}

std::optional<QString> viewAll(const MemberOverview &overview)
{
    if (overview.sessions.empty())
        return std::nullopt;
    // Gives none when the overview has no sessions, so the card shows no link; otherwise the link
    // carries the number of sessions.
    return AppTexts::text("home.viewAll",
                          {integer(static_cast<std::int64_t>(overview.sessions.size()))});
}

QString batches(const SyncSession &session)
{
    return AppTexts::text("home.batches",
                          {integer(session.batches), AppTexts::byteSize(session.bytes)});
}

// The path with the home folder written "~", as people read paths.
QString abbreviated(const QString &path, const QString &home)
{
    // An empty or root home folder is not abbreviated, so a path is never rewritten against a home
    // folder of "/".
    if (home.isEmpty() || home == QStringLiteral("/"))
        return path;
    if (path == home)
        return QStringLiteral("~");
    // The trailing slash keeps a sibling folder from matching: with home /u/ann, /u/ann/db gives
    // ~/db, but /u/anna stays as it is.
    if (path.startsWith(home + QLatin1Char('/')))
        return QStringLiteral("~") + path.mid(home.size());
    return path;
}

} // namespace

QString lastCharacters(const QString &text, int count)
{
    // Walks grapheme boundaries back from the end, so a base letter with its combining marks or an
    // emoji sequence counts as one character.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.toEnd();
    int taken = 0;
    // Only steps that land on a boundary above 0 are counted. Example: "Mon 12:34:56" with count 8
    // takes 8 steps to position 4 and yields "12:34:56".
    while (taken < count && finder.toPreviousBoundary() > 0)
        ++taken;
    // Reaching the start before count steps means the text has at most count characters, so the
    // whole text is its own answer.
    if (taken < count)
        return text;
    return text.mid(finder.position());
}

Totals totals(const MemberOverview &overview, const std::optional<std::string> &dbPath,
              const QString &homeFolder)
{
    Totals t;
    std::vector<std::int64_t> counts;
    std::set<std::string> withRecords;
    for (const ItemStat &item : overview.items) {
        counts.push_back(item.count);
        // Only positive counts mark a key as covered; the set makes a key listed twice count once.
        if (item.count > 0)
            withRecords.insert(item.key);
    }
    t.records = LiveSync::saturatedSum(counts);
    const auto &catalog = MetricCatalog::all();
    t.catalog = static_cast<std::int64_t>(catalog.size());
    // Coverage counts catalog metrics only, so kinds unknown to the catalog add to records but
    // never to covered, and zeroItems is catalog minus covered.
    for (const MetricCatalog::Item &item : catalog)
        if (withRecords.count(item.key))
            ++t.covered;
    t.recordsText = AppTexts::groupedNumber(t.records);
    t.itemsOf = AppTexts::text("home.itemsOf", {integer(t.covered), integer(t.catalog)});
    t.zeroItems = AppTexts::text("home.zeroItems", {integer(t.catalog - t.covered)});
    const std::string refreshed = Stamp::full(overview.generated_at);
    // An empty stamp from Stamp::full is shown as "—".
    t.refreshedAt = refreshed.empty() ? QStringLiteral("—") : qs(refreshed);
    t.latestData = qs(Stamp::seconds(overview.latest));
    t.size = AppTexts::byteSize(overview.db_bytes);

    // A finished back-fill makes history complete from its earliest day and hides the import
    // offer. An unfinished one reports its frontier and keeps the offer. Without back-fill there
    // is no day, complete shows "—", and import stays offered.
    std::optional<std::string> day;
    t.importOffered = true;
    if (overview.backfill) {
        if (overview.backfill->done) {
            day = overview.backfill->earliest;
            t.importOffered = false;
        } else {
            day = overview.backfill->frontier;
        }
    }
    t.complete = day ? AppTexts::text("home.fromNow", {qs(*day)}) : QStringLiteral("—");
    t.canReveal = dbPath.has_value();
    // Without a database path the help text gets an empty string in place of the path.
    t.folderHelp = AppTexts::text("home.folder.help",
                                  {dbPath ? abbreviated(qs(*dbPath), homeFolder) : QString()});
    return t;
}

Backfill backfill(const BackfillProgress &progress)
{
    // The missing years are formatted with one decimal, and the bar takes progress.fraction()
    // unchanged.
    return Backfill{
        AppTexts::text("bf.title", {qs(fixed(progress.missingYears(), 1))}),
        progress.fraction(),
        AppTexts::text("bf.progress", {AppTexts::groupedNumber(progress.doneDays),
                                       AppTexts::groupedNumber(progress.totalDays),
                                       qs(progress.frontier), qs(progress.earliest)}),
    };
}

Live live(const MemberOverview &overview, const LiveTransfer &transfer, double now)
{
    Live l;
    // Only the exact phase string "backfill" selects the history title; any other phase reads as
    // live.
    l.backfill = transfer.phase == "backfill";
    l.title = AppTexts::text(l.backfill ? "xfer.history" : "xfer.live");
    l.viewAll = viewAll(overview);
    l.records = transfer.session_records;
    const SyncSession *session = LiveSync::currentSession(overview, transfer);
    // The types line is set only when keyCount is non-zero and stays none otherwise.
    if (const std::size_t keys = LiveSync::keyCount(session, transfer))
        l.types = AppTexts::text("home.nItems", {integer(static_cast<std::int64_t>(keys))});
    l.lastBatch =
        AppTexts::text("home.lastBatch", {integer(LiveSync::secondsSince(transfer.at, now))});
    // currentSession may return null; then started shows "—" and batches stays none.
    l.started = session ? qs(Stamp::seconds(session->start)) : QStringLiteral("—");
    if (session)
        l.batches = batches(*session);
    return l;
}

Idle idle(const MemberOverview &overview, double now)
{
    Idle i;
    i.viewAll = viewAll(overview);
    // Without sessions the card stays empty (empty is true), with only the viewAll field, itself
    // none.
    if (overview.sessions.empty())
        return i;
    i.empty = false;
    // Reads the first session of the list, which the header describes as the newest.
    const SyncSession &s = overview.sessions.front();
    std::vector<std::int64_t> counts;
    for (const auto &entry : s.types)
        counts.push_back(entry.second);
    const std::int64_t typeSum = LiveSync::saturatedSum(counts);
    // The sum of the per-type counts is preferred. When it is 0, as with no per-type breakdown,
    // the session's record count and the "home.oldLedger" caption are used instead. Example: types
    // {a: 3, b: 5} give count 8 and a caption with 2 types.
    i.count = typeSum > 0 ? typeSum : s.records;
    i.caption = typeSum > 0 ? AppTexts::text("home.itemsNew",
                                             {integer(static_cast<std::int64_t>(s.types.size())),
                                              AppTexts::groupedNumber(s.records)})
                            : AppTexts::text("home.oldLedger");
    i.types = s.types;
    // The end shows only the last 8 user-perceived characters of its stamp.
    i.syncTime = qs(Stamp::seconds(s.start)) + QStringLiteral(" → ") +
                 lastCharacters(qs(Stamp::seconds(s.end)), 8);
    // The relative note is added only when Stamp::date yields a date for the end.
    if (const auto end = Stamp::date(s.end))
        i.syncNote = QStringLiteral("(") + relativeTime(*end, now) + QStringLiteral(")");
    // A "zip:" source shows the rest of its text (the archive) after the prefix is removed; any
    // other source shows the phone text.
    i.source =
        s.source.starts_with("zip:") ? qs(s.source.substr(4)) : AppTexts::text("home.source.phone");
    i.batches = batches(s);
    return i;
}

double importFraction(const ImportStatus &job)
{
    using Stage = ImportStatus::Stage;
    switch (job.stage) {
    case Stage::reading:
        return 0;
    case Stage::records:
        // The records stage fills the bar up to 0.95 by bytes read; half the bytes gives 0.475.
        return ImportSheetModel::byteFraction(job) * 0.95;
    case Stage::ecg:
    case Stage::routes:
        // The ECG and routes stages hold the bar at 0.97, after the records stage's maximum.
        return 0.97;
    case Stage::done:
    case Stage::failed:
    case Stage::cancelled:
        break;
    }
    // Reached by done, failed and cancelled, which show a full bar.
    return 1.0;
}

std::optional<Import> runningImport(const std::optional<ImportStatus> &job)
{
    // No job, or a finished one, gives no block at all.
    if (!job || job->finished())
        return std::nullopt;
    return Import{
        qs(job->file),
        ImportSheetModel::stageName(job->stage),
        job->current_type.empty() ? QStringLiteral(" ") : metricName(job->current_type),
        importFraction(*job),
        AppTexts::groupedNumber(job->records_seen),
        AppTexts::text("xfer.reading", {qs(job->current_day)}),
        AppTexts::text("imp.running.note", {AppTexts::groupedNumber(job->records_new)}),
    };
}

} // namespace cindervale::HomeCards
