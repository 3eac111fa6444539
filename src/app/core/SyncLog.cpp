/*
 * Turns one sync session into the texts of a log row: line joins the count texts, typeTexts orders
 * the per-type counts, and row adds the start and end stamps through Stamp::seconds and the byte
 * size.
 */
#include "app/core/SyncLog.h"

#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/Stamp.h"

#include <algorithm>
#include <vector>

namespace cindervale
{

namespace
{

QString number(std::int64_t n)
{
    return QString::number(n);
}

} // namespace

namespace SyncLog
{

QString line(const SyncSession &session)
{
    QStringList parts;
    // The type count appears only when there are types and the later counts only when above zero;
    // the new-record count is always shown, zero included.
    if (!session.types.empty())
        parts << AppTexts::text("home.nItems",
                                {number(static_cast<std::int64_t>(session.types.size()))});
    parts << AppTexts::text("home.sess.new", {AppTexts::groupedNumber(session.records)});
    const std::pair<std::int64_t, const char *> counts[] = {
        {session.workouts, "home.sess.wo"},
        {session.summary, "home.sess.sum"},
        {session.ecg, "home.sess.ecg"},
        {session.routes, "home.sess.routes"},
    };
    for (const auto &[count, key] : counts)
        if (count > 0)
            parts << AppTexts::text(key, {number(count)});
    return parts.join(QStringLiteral(" \u00b7 "));
}

QStringList typeTexts(const std::map<std::string, std::int64_t> &types, AppLanguage language)
{
    // E.g. {a: 5, b: 9, c: 5} gives b, a, c.
    std::vector<std::pair<std::string, std::int64_t>> ordered(types.begin(), types.end());
    // The map gives keys in ascending order; a stable sort keeps it among equal counts.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto &a, const auto &b) { return a.second > b.second; });
    QStringList texts;
    for (const auto &[key, count] : ordered) {
        texts << metricName(key, language) + QLatin1Char(' ') + AppTexts::groupedNumber(count);
    }
    return texts;
}

Row row(const SyncSession &session, AppLanguage language)
{
    const QString end = QString::fromStdString(Stamp::seconds(session.end));
    // right(8) keeps the time of day: "2024-05-01 08:30:00" gives "08:30:00". rfind at 0 tests for
    // the "zip:" prefix.
    return Row{
        QString::fromStdString(Stamp::seconds(session.start)),
        QStringLiteral("→ ") + end.right(8),
        session.source.rfind("zip:", 0) == 0,
        line(session),
        AppTexts::byteSize(session.bytes, language),
        typeTexts(session.types, language),
    };
}

} // namespace SyncLog

} // namespace cindervale
