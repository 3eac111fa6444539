/*
 * Works out the family section's rules: trimming names of spaces and tabs, what a rename commit
 * does, days until a trash entry is purged and its detail line, the delete sheet's range and
 * record texts, when deletion may go ahead, and what the pairing pane says. The functions keep no
 * state between calls; they read the current language's texts through AppTexts and, for the
 * deletion day, the local time zone. The std::hash specialisation at the end hashes SidebarKey
 * from the same fields the key compares on.
 */
#include "app/core/MemberRules.h"

#include "app/core/AppTexts.h"
#include "platform/Utf8Text.h"

#include <QDateTime>
#include <cmath>
#include <limits>

namespace cindervale::MemberRules
{

namespace
{

bool isSpace(QChar c)
{
    // Separator_Space covers the ordinary space, no-break space and ideographic space among
    // others; line and paragraph separators fall in other categories, so they are kept.
    return c == u'\t' || c.category() == QChar::Separator_Space;
}

} // namespace

QString trimmedSpaces(const QString &text)
{
    // The second loop stops at `begin`, so text made only of spaces gives an empty string rather
    // than a negative length; e.g. "\t Ann " gives begin 2, end 5, "Ann".
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isSpace(text[begin]))
        ++begin;
    while (end > begin && isSpace(text[end - 1]))
        --end;
    return text.mid(begin, end - begin);
}

RenameCommit renameCommit(const QString &typed, const QString &currentName)
{
    const QString name = trimmedSpaces(typed);
    if (name.isEmpty())
        return RenameCommit::stayOpen;
    // The comparison is exact, with no Unicode normalisation, so " Ann" typed over "Ann" closes
    // without sending.
    return name == currentName ? RenameCommit::close : RenameCommit::send;
}

std::optional<std::int64_t> daysLeft(double purgeAt, double now)
{
    // A partial day counts as a whole one, e.g. 90000 s left gives ceil(1.04) = 2; NaN arises from
    // a NaN input or infinity minus infinity.
    const double days = std::ceil((purgeAt - now) / 86400.0);
    if (std::isnan(days))
        return std::nullopt;
    // A date already passed, or exactly now, shows 0; negative infinity lands here too.
    if (days <= 0)
        return 0;
    // A purge date decades ahead comes only from a damaged trash record.
    if (days > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<std::int64_t>(days);
}

QString trashLine(const TrashEntry &entry, double now)
{
    QString day = QStringLiteral("—");
    // The 1e13-second bound keeps the floored value well inside qint64 for the cast; a non-finite
    // or larger stamp leaves the "—" day.
    if (std::isfinite(entry.deleted_at) && std::abs(entry.deleted_at) < 1.0e13)
        day = QDateTime::fromSecsSinceEpoch(static_cast<qint64>(std::floor(entry.deleted_at)))
                  .toString(QStringLiteral("MM-dd"));
    const auto days = daysLeft(entry.purge_at, now);
    return AppTexts::text("trash.line", {day, days ? QString::number(*days) : QStringLiteral("—"),
                                         AppTexts::groupedNumber(entry.records),
                                         AppTexts::byteSize(entry.bytes)});
}

QString rangeText(const std::optional<MemberOverview> &overview)
{
    std::optional<std::string> start;
    if (overview && overview->backfill) {
        // The earliest backfilled day is preferred, then the day data is complete from; with
        // neither the text names only the end.
        if (overview->backfill->earliest)
            start = overview->backfill->earliest;
        else if (overview->backfill->completeFrom)
            start = overview->backfill->completeFrom;
    }
    const QString end =
        overview ? QString::fromUtf8(utf8::firstCharacters(overview->latest, 10)) : QString();
    // Without an overview or a latest stamp the whole range is "—", even when a start is known.
    if (end.isEmpty())
        return QStringLiteral("—");
    if (start)
        return QString::fromStdString(*start) + QStringLiteral(" — ") + end;
    return AppTexts::text("del.until", {end});
}

QString recordsText(const std::optional<MemberOverview> &overview)
{
    if (!overview)
        return QStringLiteral("—");
    return AppTexts::groupedNumber(overview->totalRecords());
}

bool deleteEnabled(const QString &typed, const QString &memberName, bool blocked, bool working)
{
    if (blocked || working)
        return false;
    // Only the typed text is trimmed; NFC on both sides makes a precomposed "é" match "e" followed
    // by a combining accent.
    return trimmedSpaces(typed).normalized(QString::NormalizationForm_C) ==
           memberName.normalized(QString::NormalizationForm_C);
}

std::optional<PairingKind> pairingKind(bool hasSession, const std::string &intent,
                                       const std::optional<std::string> &targetName)
{
    if (!hasSession)
        return std::nullopt;
    // A target name wins over the intent; the "member" intent counts only without one.
    if (targetName)
        return PairingKind{AppTexts::text("pair.forMember", {QString::fromStdString(*targetName)}),
                           "qrcode.viewfinder"};
    if (intent == "member")
        return PairingKind{AppTexts::text("pair.newMember"), "person.badge.plus"};
    return std::nullopt;
}

} // namespace cindervale::MemberRules

std::size_t std::hash<cindervale::SidebarKey>::operator()(const cindervale::SidebarKey &key) const
{
    // FNV-1a over the bytes in the order the key lists them.
    std::size_t h = 14695981039346656037ull;
    auto feed = [&h](std::string_view bytes) {
        for (unsigned char c : bytes) {
            h ^= c;
            h *= 1099511628211ull;
        }
    };
    // The marker byte keeps an absent member apart from a present empty id, which otherwise would
    // feed the same bytes.
    if (key.member) {
        feed(std::string_view("\1", 1));
        feed(*key.member);
    } else {
        feed(std::string_view("\0", 1));
    }
    feed(cindervale::MainTabs::rawValue(key.tab));
    return h;
}
