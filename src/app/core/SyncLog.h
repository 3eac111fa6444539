#pragma once

#include "control/MemberOverview.h"
#include "wire/AppLanguage.h"

#include <QString>
#include <QStringList>
#include <cstdint>
#include <map>
#include <string>

namespace cindervale
{

// The rows of the sync log: one per sync session or archive import, as the overview lists them.
namespace SyncLog
{

struct Row
{
    QString start;     // the start to the second
    QString end;       // "→ " and the end's time of day
    bool imported;     // the session came from an export archive
    QString line;      // the counts, joined by " · "
    QString bytes;     // the amount of data
    QStringList types; // "name count" per record type, largest count first
};

Row row(const SyncSession &session, AppLanguage language);

// The counts of a session: the number of types, the new records, then the workouts, activity
// summaries, ECGs and routes that it brought.
QString line(const SyncSession &session);
// One text per record type: the metric's name in the language and the grouped count; by count,
// largest first, equal counts by key.
QStringList typeTexts(const std::map<std::string, std::int64_t> &types, AppLanguage language);

} // namespace SyncLog

} // namespace cindervale
