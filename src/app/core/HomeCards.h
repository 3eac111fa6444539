#pragma once

#include "app/core/LiveSync.h"
#include "control/ImportResults.h"
#include "control/MemberOverview.h"

#include <QString>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace cindervale
{

// What the home pane's sync, totals, back-fill and import cards say, in the interface language,
// derived afresh from the overview, the transfer or the import status each time a card is drawn.
namespace HomeCards
{

// The totals card: records, metric coverage, the overview's times and size, and from which day
// the history is complete.
struct Totals
{
    std::int64_t records = 0; // every item's count, zero counts included (saturating)
    std::int64_t covered = 0; // catalog metrics with records
    std::int64_t catalog = 0; // catalog metrics in all
    QString recordsText;      // grouped
    QString itemsOf;          // "home.itemsOf"
    QString zeroItems;        // "home.zeroItems"
    QString refreshedAt;      // the overview's time to the second, "—" when it is no time
    QString latestData;       // the newest record's stamp to the second
    QString size;             // the database's size
    QString complete;         // "home.fromNow" with the day, or "—"
    bool importOffered = false;
    bool canReveal = false; // a database path is known
    QString folderHelp;     // "home.folder.help" with the path, the home folder as "~"
};
Totals totals(const MemberOverview &overview, const std::optional<std::string> &dbPath,
              const QString &homeFolder);

// The back-fill card's title, bar and progress line.
struct Backfill
{
    QString title;    // "bf.title" with the missing years
    double fraction;  // of the bar
    QString progress; // "bf.progress": done days, total days, frontier, earliest
};
Backfill backfill(const BackfillProgress &progress);

// The last sync card while an upload is live.
struct Live
{
    bool backfill = false; // the phone is filling in older history
    QString title;         // "xfer.history" or "xfer.live"
    std::optional<QString> viewAll;
    std::int64_t records = 0;       // written in the session so far
    std::optional<QString> types;   // "home.nItems", only with keys
    QString lastBatch;              // "home.lastBatch" with the seconds since the newest batch
    QString started;                // the session's start, "—" without one
    std::optional<QString> batches; // "home.batches" of the session

    bool operator==(const Live &) const = default;
};
Live live(const MemberOverview &overview, const LiveTransfer &transfer, double now);

// The last sync card when no upload is live: the newest session of any source.
struct Idle
{
    std::optional<QString> viewAll;
    bool empty = true; // no session: only "home.noSync"
    std::int64_t count = 0;
    QString caption; // "home.itemsNew" or "home.oldLedger"
    std::map<std::string, std::int64_t> types;
    QString syncTime;                // start → end's time of day
    std::optional<QString> syncNote; // "(" relative time of the end ")"
    QString source;                  // the archive's name or "home.source.phone"
    QString batches;                 // "home.batches"

    bool operator==(const Idle &) const = default;
};
Idle idle(const MemberOverview &overview, double now);

// The running import block; none when there is no job or it has finished.
struct Import
{
    QString file;
    QString stage;   // the stage's name
    QString type;    // the metric being read, " " while none
    double fraction; // of the bar
    QString records; // records read, grouped
    QString reading; // "xfer.reading" with the day being read
    QString note;    // "imp.running.note" with the new records
};
std::optional<Import> runningImport(const std::optional<ImportStatus> &job);
double importFraction(const ImportStatus &job);

// The last `count` user-perceived characters of a text (all of it when it is shorter).
QString lastCharacters(const QString &text, int count);

} // namespace HomeCards

} // namespace cindervale
