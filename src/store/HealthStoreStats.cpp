/*
 * Builds the per-type, per-device and per-import statistics that HealthStore reports. itemStats
 * reads the stat_types counters when statsBuilt() holds and otherwise falls back to
 * itemStatsLive's scan of records; either way it then appends four fixed kinds with a count and a
 * newest stamp each. deviceStats merges source names that differ only in white space into one
 * group, keyed by deviceKey. syncSessions reads the newest import ledger rows oldest first, folds
 * phone uploads that lie close in time into one session, and returns the sessions newest first.
 */
#include "platform/Utf8Text.h"
#include "store/HealthStore.h"
#include "wire/AppleFormat.h"

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unordered_map>

namespace cindervale
{

namespace
{

// SQL NULL becomes nullopt, so a missing stamp stays distinct from a stored empty one.
std::optional<std::string> optionalText(const sqlite::Stmt &stmt, int column)
{
    if (stmt.isNull(column))
        return std::nullopt;
    return std::string(stmt.text(column));
}

// White space, line breaks and the no-break space, which sources write inconsistently.
bool isNameSpace(UChar32 c)
{
    // Tab through carriage return, the next-line character and the no-break space are matched
    // directly; u_charType classifies every other separator.
    if (c == 0x00A0 || c == 0x0085 || (c >= 0x09 && c <= 0x0D))
        return true;
    int8_t type = u_charType(c);
    return type == U_SPACE_SEPARATOR || type == U_LINE_SEPARATOR || type == U_PARAGRAPH_SEPARATOR;
}

// Removes every white-space character, so "Ring A" and "RingA" share the key "RingA". Bytes that
// U8_NEXT cannot decode give a negative c and are copied unchanged, so malformed names still
// compare byte for byte.
std::string deviceKey(std::string_view name)
{
    std::string key;
    int32_t i = 0;
    const auto length = static_cast<int32_t>(name.size());
    while (i < length) {
        int32_t from = i;
        UChar32 c;
        // Moves i past one code point; the bytes from `from` up to i are that code point's bytes.
        U8_NEXT(name.data(), i, length, c);
        if (c < 0 || !isNameSpace(c))
            key.append(name.substr(from, i - from));
    }
    return key;
}

std::size_t graphemeCount(std::string_view text)
{
    std::size_t counted = 0;
    // Passing SIZE_MAX keeps the whole text, so the count covers every character.
    utf8::firstCharacters(text, SIZE_MAX, &counted);
    return counted;
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    // substr clamps to the text's length, so a prefix longer than the text compares unequal
    // instead of throwing.
    return text.substr(0, prefix.size()) == prefix;
}

// A ledger row's "types" object; anything else reads as no counts.
std::map<std::string, std::int64_t> ledgerTypes(std::string_view text)
{
    std::map<std::string, std::int64_t> counts;
    // Parsing without exceptions turns malformed JSON into a discarded value, which is not an
    // object, so it yields no counts.
    nlohmann::json object = nlohmann::json::parse(text, nullptr, false);
    if (!object.is_object())
        return counts;
    for (const auto &[key, value] : object.items()) {
        if (value.is_number_integer()) {
            counts[key] = value.get<std::int64_t>();
        } else if (value.is_number_float() &&
                   std::trunc(value.get<double>()) == value.get<double>() &&
                   std::abs(value.get<double>()) < 9.2e18) {
            counts[key] = static_cast<std::int64_t>(value.get<double>());
        } else {
            // Any other value, such as a string, a fraction or a nested object, discards the whole
            // row's counts instead of keeping only part of them.
            return {};
        }
    }
    return counts;
}

} // namespace

std::vector<ItemStat> HealthStore::itemStats()
{
    std::vector<ItemStat> items;
    if (statsBuilt()) {
        // Only types with n > 0 are read, so a counter that has fallen to zero is left out, just
        // as the grouped scan would leave it out.
        auto stmt = prepare("SELECT type, n, last FROM stat_types WHERE n > 0");
        while (stmt.stepRaw() == SQLITE_ROW)
            items.push_back({std::string(stmt.text(0)), stmt.integer(1), optionalText(stmt, 2)});
    } else {
        items = itemStatsLive();
    }
    // These four kinds live in their own tables. Each one always gets an entry, with count 0 and
    // no last stamp when its table is empty.
    static const std::pair<const char *, const char *> kinds[] = {
        // A workout's day is the start of its stamp, so the newest stamp has the newest day (or
        // none): two seeks, not a pass over every workout.
        {"workouts",
         "SELECT (SELECT COUNT(*) FROM workouts), MAX(d) FROM (SELECT MAX(start_date) AS d FROM "
         "workouts WHERE start_day = (SELECT MAX(start_day) FROM workouts) UNION ALL SELECT "
         "MAX(start_date) FROM workouts WHERE start_day IS NULL)"},
        {"ecg", "SELECT COUNT(*), MAX(recorded_at) FROM ecg"},
        {"activity_summary", "SELECT COUNT(*), MAX(date) FROM activity_summary"},
        {"routes", "SELECT COUNT(*), MAX(start_time) FROM routes"},
    };
    for (const auto &[key, sql] : kinds) {
        auto stmt = prepare(sql);
        ItemStat item{key, 0, std::nullopt};
        // An aggregate with no GROUP BY returns one row even on an empty table; its MAX is then
        // NULL, which becomes nullopt.
        if (stmt.stepRaw() == SQLITE_ROW) {
            item.count = stmt.integer(0);
            item.last = optionalText(stmt, 1);
        }
        items.push_back(std::move(item));
    }
    return items;
}

std::vector<ItemStat> HealthStore::itemStatsLive()
{
    std::vector<ItemStat> items;
    {
        // One entry for each type, with its last stamp filled in by the loop below.
        auto stmt = prepare("SELECT type, COUNT(*) FROM records GROUP BY type");
        while (stmt.stepRaw() == SQLITE_ROW)
            items.push_back({std::string(stmt.text(0)), stmt.integer(1), std::nullopt});
    }
    // The latest day first, then the latest stamp of that day: both served by the index.
    auto lastDay = prepare("SELECT MAX(start_day) FROM records WHERE type=?");
    auto lastStamp = prepare("SELECT MAX(start_date) FROM records WHERE type=? AND start_day=?");
    for (ItemStat &item : items) {
        // Both statements are reused for every type, so each one is reset before it is bound
        // again.
        lastDay.reset();
        lastDay.bind(1, item.key);
        // A NULL greatest day means none of the type's records has a start_day, so last stays
        // empty.
        if (lastDay.stepRaw() != SQLITE_ROW || lastDay.isNull(0))
            continue;
        lastStamp.reset();
        lastStamp.bind(1, item.key);
        lastStamp.bind(2, lastDay.text(0));
        if (lastStamp.stepRaw() == SQLITE_ROW)
            item.last = optionalText(lastStamp, 0);
    }
    return items;
}

std::vector<DeviceStat> HealthStore::deviceStats()
{
    // Both queries yield the same columns, in order: name, row count and newest stamp per source
    // name.
    auto stmt = prepare(statsBuilt() ? "SELECT source_name, n, last FROM stat_sources WHERE n > 0"
                                     : "SELECT source_name, COUNT(*), MAX(start_date) FROM records "
                                       "GROUP BY source_name");
    std::vector<DeviceStat> groups;
    std::unordered_map<std::string, std::size_t> byKey;
    while (stmt.stepRaw() == SQLITE_ROW) {
        std::string raw(stmt.text(0));
        // The first spelling of a key opens a group at index groups.size(). For example, "Ring A"
        // with 3 rows and "RingA" with 4 rows form one group with count 7, both aliases, and the
        // name "Ring A" (6 characters against 5).
        auto [it, added] = byKey.try_emplace(deviceKey(raw), groups.size());
        if (added)
            groups.push_back({raw, {}, 0, std::nullopt});
        DeviceStat &group = groups[it->second];
        group.count += stmt.integer(1);
        group.aliases.push_back(raw);
        std::optional<std::string> last = optionalText(stmt, 2);
        // Stamps compare as text, and a missing stamp counts as empty, so any stamp replaces none.
        if (group.last.value_or("") < last.value_or(""))
            group.last = last;
        // The longest spelling names the group; its first is its name so far.
        if (!added && graphemeCount(raw) > graphemeCount(group.name))
            group.name = raw;
    }
    // Largest count first; the stable sort keeps first-seen order among equal counts.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const DeviceStat &a, const DeviceStat &b) { return a.count > b.count; });
    return groups;
}

std::vector<SyncSession> HealthStore::syncSessions(std::int64_t limitRows, double gap)
{
    auto stmt = prepare("SELECT imported_at, source_file, COALESCE(source_bytes,0),\n"
                        "       COALESCE(n_records,0), COALESCE(n_workouts,0), "
                        "COALESCE(n_summary,0),\n"
                        "       COALESCE(n_ecg,0), COALESCE(n_routes,0), types\n"
                        "FROM (SELECT * FROM imports ORDER BY id DESC LIMIT ?) ORDER BY id");
    // Takes the newest limitRows ledger rows; the outer ORDER BY walks them oldest first so that
    // sessions grow forward in time.
    stmt.bind(1, limitRows);
    std::vector<SyncSession> sessions;
    std::optional<double> previous;
    while (stmt.stepRaw() == SQLITE_ROW) {
        std::string stamp(stmt.text(0));
        std::string source(stmt.text(1));
        // A source with either prefix is a phone upload. Any other source is a file import, which
        // always opens its own session labelled "zip:" plus the file name.
        bool phone = startsWith(source, "Cindervale/") || startsWith(source, "Wrenmoss/");
        std::optional<double> time = AppleFormat::stampParser().parse(stamp);
        bool opens = true;
        std::string sessionSource = "zip:" + source;
        if (phone) {
            sessionSource = "phone";
            // A phone batch opens a new session unless the last session is a phone one and both
            // stamps parse within gap of each other. With gap 600, batches at 0, 300 and 1200 give
            // the sessions [0, 300] and [1200].
            opens = sessions.empty() || startsWith(sessions.back().source, "zip:") || !previous ||
                    !time || *time - *previous > gap;
        }
        if (opens) {
            SyncSession session;
            session.start = stamp;
            session.source = sessionSource;
            sessions.push_back(std::move(session));
        }
        SyncSession &session = sessions.back();
        session.end = stamp;
        session.batches += 1;
        session.bytes += stmt.integer(2);
        session.records += stmt.integer(3);
        session.workouts += stmt.integer(4);
        session.summary += stmt.integer(5);
        session.ecg += stmt.integer(6);
        session.routes += stmt.integer(7);
        if (!stmt.isNull(8)) {
            for (const auto &[key, count] : ledgerTypes(stmt.text(8)))
                session.types[key] += count;
        }
        // An unparsable stamp leaves previous unchanged, and the batch after it is then measured
        // against the last stamp that did parse.
        if (time)
            previous = time;
    }
    // Reversed to newest first, keeping at most 300 sessions.
    const std::size_t keep = std::min<std::size_t>(sessions.size(), 300);
    return std::vector<SyncSession>(sessions.rbegin(), sessions.rbegin() + keep);
}

} // namespace cindervale
