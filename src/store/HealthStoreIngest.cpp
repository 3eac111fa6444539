// Storing one upload or import batch: records with de-duplication and counters, the ledger row.
#include "platform/Crypto.h"
#include "platform/Utf8Text.h"
#include "store/HealthStore.h"
#include "store/StoreText.h"
#include "wire/AppleFormat.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <deque>
#include <memory_resource>
#include <nlohmann/json.hpp>
#include <sqlite3.h>
#include <unicode/utf8.h>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace cindervale
{

namespace
{

constexpr char kSep = '\x01';

// Record keys, in a few large blocks that are reused, so that a key costs no allocation of its own.
class KeyArena
{
public:
    void clear()
    {
        m_block = 0;
        m_used = 0;
    }

    // Room for a key of `size` bytes after the kept ones, to be written there and kept.
    char *room(size_t size)
    {
        if (m_block < m_blocks.size() && m_used + size > m_blocks[m_block].size) {
            ++m_block;
            m_used = 0;
        }
        if (m_block == m_blocks.size()) {
            size_t bytes = std::max(blockSize, size);
            m_blocks.push_back({std::make_unique<char[]>(bytes), bytes});
            m_used = 0;
        } else if (m_blocks[m_block].size < size) {
            m_blocks[m_block] = {std::make_unique<char[]>(size), size};
        }
        return m_blocks[m_block].data.get() + m_used;
    }

    // Keeps the key just written at room().
    std::string_view keep(size_t size)
    {
        char *at = m_blocks[m_block].data.get() + m_used;
        m_used += size;
        return {at, size};
    }

    // Gives back the last key kept.
    void giveBack(std::string_view key) { m_used -= key.size(); }

private:
    static constexpr size_t blockSize = 1 << 18;

    struct Block
    {
        std::unique_ptr<char[]> data;
        size_t size;
    };
    std::vector<Block> m_blocks;
    size_t m_block = 0;
    size_t m_used = 0;
};

// A record key with its hash, worked out once: the set then never hashes a key again, neither
// when it grows nor when it walks a bucket.
struct Key
{
    std::string_view text;
    std::size_t hash;
    bool operator==(const Key &other) const noexcept
    {
        return hash == other.hash && text == other.text;
    }
};
struct KeptHash
{
    std::size_t operator()(const Key &key) const noexcept { return key.hash; }
};
using KeySet = std::pmr::unordered_set<Key, KeptHash>;

// One received record, with what the grouping and the key need, computed once.
struct Prepared
{
    const WireRecord *record;
    std::string_view start;  // trimmed
    std::string_view end;    // trimmed, or the start
    std::string_view source; // empty when absent
    std::optional<double> num;
    std::string number; // the number as its key and its row hold it

    // The value as the key and the row hold it: the number's text, or the record's own text
    // where it lies.
    std::string_view valuePart() const
    {
        return record->num ? std::string_view(number) : text::valueOr(record->value);
    }
};

// A stored record that an open import inserted.
struct Marked
{
    std::int64_t rowid;
    std::int64_t run;
};

// What is known of one metric key and day while a batch is stored: the keys of its stored and
// new records, the stored source names and what the batch added.
struct Group
{
    Group(std::string metric, std::string date, std::pmr::memory_resource *nodes)
        : type(std::move(metric)), day(std::move(date)), keys(nodes),
          summed(HealthStore::summedType(type)), counted(HealthStore::valueCountedType(type))
    {}
    Group(const Group &) = delete; // its share index views its own shares
    Group &operator=(const Group &) = delete;

    std::string type;
    std::string day;
    // How what the group held before the batch is known: its rows read when the batch first
    // brings it, or, when they outnumber the records it brings, each looked up as it is asked
    // about, so that a batch costs what it brings however much the day holds.
    enum class Stored
    {
        unread,
        read,
        lookedUp,
    } stored = Stored::unread;
    // The keys of the records read and of the batch's new ones; when looked up, of the new ones.
    KeySet keys;
    // Each by a name's key form (keyForm): per source name, the latest start of its stored
    // records, none when it has none (a NULL name counts as the empty one); per folded form asked
    // about, the stored spelling that stands for the names that fold to it; when read, per folded
    // form of the stored names that folding changes, the one of them whose latest record starts
    // last, with that start.
    text::Map<std::optional<std::string>> names;
    text::Map<std::optional<std::string>> folded;
    text::Map<std::pair<std::string, std::string>> unfolded;
    std::unordered_map<std::string, Marked> marked; // by record key, when read
    std::int64_t inserted = 0;
    std::string last; // of its new records' starts: a part's records go once it is stored

    // What the group's new records add to the counters, gathered in their order and handed to
    // the batch's counters once: per source, and the numbers of a type whose values are counted.
    struct Share
    {
        // The batch's counter of the source, whose key the share's totals use too.
        std::pair<const std::string, std::pair<std::int64_t, std::string>> *perSource;
        std::int64_t n = 0;
        std::string last;
        double total = 0;        // of a summed type
        std::int64_t summed = 0; // the numbers in the total
    };
    const bool summed, counted;
    // In their order of first use, each found through its source name.
    std::deque<Share> shares;
    std::unordered_map<std::string_view, Share *> shareOf;
    std::vector<double> values;

    // The batch's counters hold the one copy of each source name that outlives the records.
    void count(HealthStore::CounterDeltas &deltas, std::string_view source, std::string_view start,
               std::optional<double> num)
    {
        Share *share;
        if (auto found = shareOf.find(source); found != shareOf.end()) {
            share = found->second;
        } else {
            auto perSource = deltas.bySource.find(source);
            if (perSource == deltas.bySource.end())
                perSource =
                    deltas.bySource.emplace(std::string(source), std::pair(0, std::string())).first;
            share = &shares.emplace_back(Share{&*perSource, 0, std::string(start)});
            shareOf.emplace(perSource->first, share);
        }
        ++share->n;
        if (share->last < start)
            share->last.assign(start);
        // SQLite stores a NaN as NULL, which no total counts.
        if (!num || std::isnan(*num))
            return;
        if (summed) {
            share->total = HealthStore::addTotal(share->total, *num);
            ++share->summed;
        }
        if (counted)
            values.push_back(*num);
    }

    // Adds what count() gathered: no other group adds to the group's own type and day.
    void handOver(HealthStore::CounterDeltas &deltas)
    {
        for (const Share &share : shares) {
            auto &[source, perSource] = *share.perSource;
            perSource.first += share.n;
            if (perSource.second < share.last)
                perSource.second.assign(share.last);
            if (share.summed > 0) {
                auto [total, added] =
                    deltas.days.emplace(std::tuple(type, day, std::string_view(source)),
                                        std::pair(share.total, share.summed));
                if (!added) {
                    total->second.first = HealthStore::addTotal(total->second.first, share.total);
                    total->second.second += share.summed;
                }
            }
        }
        // Equal numbers count under the first of them, as they came.
        std::stable_sort(values.begin(), values.end());
        auto at = deltas.values.end();
        for (std::size_t i = 0; i < values.size();) {
            std::size_t j = i + 1;
            while (j < values.size() && values[j] == values[i])
                ++j;
            at = deltas.values.emplace_hint(at, std::tuple(type, day, values[i]), 0);
            at->second += static_cast<std::int64_t>(j - i);
            at = std::next(at);
            i = j;
        }
        shares.clear();
        shareOf.clear();
        values.clear();
    }

    // True when the key, the last one kept in the arena, was not there yet.
    bool insert(std::string_view kept)
    {
        return keys.insert({kept, std::hash<std::string_view>{}(kept)}).second;
    }

    // Lets go of what only the group's own records needed.
    void release()
    {
        keys = KeySet(keys.get_allocator());
        names = {};
        folded = {};
        unfolded = {};
        marked = {};
    }
};

// A whole batch as one part.
class WholeBatch : public RecordFeed
{
public:
    explicit WholeBatch(const std::vector<WireRecord> &records) : m_records(&records) {}
    const std::vector<WireRecord> *next() override { return std::exchange(m_records, nullptr); }

private:
    const std::vector<WireRecord> *m_records;
};

// Values and source names longer than this stand in keys by their SHA-256, so that what a batch
// keeps of a day's records takes little memory however long their texts are. Real values are
// numbers and category names of a few dozen characters, real names about as long.
constexpr std::size_t kLongText = 256;

// A text as keys hold it: itself, or when long its digest, written into `digest`. A text that
// starts as a digest does is digested too, so that no text stands for another.
std::string_view keyForm(std::string_view text, std::string &digest)
{
    if (text.size() <= kLongText && !text.starts_with('\x02'))
        return text;
    digest = "\x02" + crypto::sha256(text);
    return digest;
}

// A record's key, written and kept in the arena; its source in key form already.
std::string_view keptKey(KeyArena &arena, std::string_view source, std::string_view start,
                         std::string_view end, std::string_view value)
{
    std::string digest;
    value = keyForm(value, digest);
    const size_t size = source.size() + start.size() + end.size() + value.size() + 3;
    char *at = arena.room(size);
    for (std::string_view part : {source, start, end}) {
        at = std::copy(part.begin(), part.end(), at);
        *at++ = kSep;
    }
    std::copy(value.begin(), value.end(), at);
    return arena.keep(size);
}

// A (type, day) group's name, written into `out`: what the batch finds its group by, and what a
// connection remembers of it.
void nameGroup(std::string &out, std::string_view type, std::string_view day)
{
    out.assign(type).push_back(kSep);
    out.append(day);
}

// The white space that folding a source name folds (Unicode's White_Space characters).
constexpr char32_t kWhiteSpace[] = {0x09,   0x0a,   0x0b,   0x0c,   0x0d,   0x20,   0x85,
                                    0xa0,   0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004,
                                    0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028,
                                    0x2029, 0x202f, 0x205f, 0x3000};

// A source name without its white space, in SQL: names that fold alike are alike without it.
const std::string &strippedSql()
{
    static const std::string sql = [] {
        std::string expression = "source_name";
        for (char32_t c : kWhiteSpace)
            expression = "replace(" + expression + ", char(" + std::to_string(c) + "), '')";
        return expression;
    }();
    return sql;
}

// The same in C++, each character taken out in turn as SQL's replace() does, so that the two
// agree on any bytes.
std::string stripped(std::string_view name)
{
    std::string out(name);
    for (char32_t c : kWhiteSpace) {
        char bytes[U8_MAX_LENGTH];
        size_t length = 0;
        U8_APPEND_UNSAFE(bytes, length, c);
        const std::string_view space(bytes, length);
        std::string kept;
        size_t at = 0;
        for (size_t hit; (hit = out.find(space, at)) != std::string::npos; at = hit + space.size())
            kept.append(out, at, hit - at);
        kept.append(out, at);
        out = std::move(kept);
    }
    return out;
}

// Whether a source name has white space that folding changes, in SQL: any but the blank, or a
// blank at either end or beside another. Other names fold to themselves.
const std::string &unfoldedSql()
{
    static const std::string sql = [] {
        std::string others;
        for (char32_t c : kWhiteSpace)
            if (c != ' ')
                others += (others.empty() ? "" : ",") + std::to_string(c);
        return "(source_name GLOB '*[' || char(" + others +
               ") || ']*' OR source_name GLOB ' *' OR source_name GLOB '* ' OR source_name GLOB "
               "'*  *')";
    }();
    return sql;
}

// The least text above every text that starts with `day`; none when there is no such text to
// write (an empty day, or one whose last byte is the greatest).
std::optional<std::string> pastDay(std::string_view day)
{
    if (day.empty() || static_cast<unsigned char>(day.back()) == 0xff)
        return std::nullopt;
    std::string past(day);
    past.back() = static_cast<char>(static_cast<unsigned char>(past.back()) + 1);
    return past;
}

// New records go in this many to a statement: SQLite's work per statement is then shared.
constexpr size_t kRowsPerInsert = 32;
// The large groups a connection remembers (a batch over 100 days touches 100).
constexpr size_t kManyHeldKept = 4096;
constexpr int kRecordColumns = 11;

std::string insertRecordsSql(size_t rows)
{
    std::string sql = "INSERT OR IGNORE INTO records (type,source_name,device,unit,start_date,"
                      "start_day,end_date,creation_date,value,value_num,import_run) VALUES ";
    for (size_t i = 0; i < rows; ++i)
        sql += i == 0 ? "(?,?,?,?,?,?,?,?,?,?,?)" : ",(?,?,?,?,?,?,?,?,?,?,?)";
    return sql;
}

} // namespace

void HealthStore::CounterDeltas::addGroup(const std::string &type, const std::string &day,
                                          std::int64_t n, std::string_view last)
{
    auto &perType = byType[type];
    perType.first += n;
    if (perType.second < last)
        perType.second.assign(last);
    // The year as SQL's substr(start_day, 1, 4) cuts it, '' for a day of fewer characters.
    std::size_t characters = 0;
    std::string_view year = text::sqlSubstr(day, 0, 4, &characters);
    auto [it, added] = years.try_emplace(
        {type, characters == 4 ? std::string(year) : std::string()}, YearCount{0, day, day});
    it->second.n += n;
    if (!added) {
        it->second.first = std::min(it->second.first, day);
        it->second.last = std::max(it->second.last, day);
    }
}

void HealthStore::migrateIngest()
{
    // A batch finds the stored spellings of a source name that fold alike through this: only the
    // few names with unusual white space are in it, by their letters alone.
    exec("CREATE INDEX IF NOT EXISTS ix_source_spelling ON stat_sources (" + strippedSql() +
         ") WHERE " + unfoldedSql());
}

RecordsOutcome HealthStore::ingestRecords(RecordFeed &feed, bool whole,
                                          std::set<std::string> &warnings, const IngestRun &run)
{
    RecordsOutcome out;
    sqlite::Stmt &lookup =
        cached(m_cache.recordLookup, "SELECT source_name, start_date, end_date, value_num, value, "
                                     "rowid, import_run FROM records WHERE type=? AND start_day=?");
    m_cache.recordInserts.resize(kRowsPerInsert + 1);
    auto insertOf = [&](size_t rows) -> sqlite::Stmt & {
        return cached(m_cache.recordInserts[rows], insertRecordsSql(rows));
    };

    // What the new records add to the counters.
    CounterDeltas inserted;
    // An upload carrying a record that an open import inserted keeps it whatever the import's
    // fate, as the upload stored it.
    auto claim = [&](const Marked &row, const Prepared &p) {
        sqlite::StmtUse use(cached(m_cache.recordClaim,
                                   "UPDATE records SET import_run=NULL, device=?, unit=?, "
                                   "creation_date=? WHERE rowid=?"));
        use->bindKept(1, text::valueOr(p.record->device));
        use->bindKept(2, text::valueOr(p.record->unit));
        use->bindKept(3, text::valueOr(p.record->created, p.start));
        use->bind(4, row.rowid);
        use->run("接管导入的记录失败:");
        ++run.claimed[row.run].records;
    };

    // Groups by metric key and day, in payload order, over all parts; nothing of a part is kept
    // once the next is asked for. Uploads carry few distinct type names, so each is shortened
    // once.
    text::Map<std::string> shortTypes;
    text::Map<size_t> groupIndex;
    // Keys and their sets' nodes come from blocks and a pool kept for the batch: no allocation
    // per record.
    KeyArena arena;
    std::pmr::unsynchronized_pool_resource nodes;
    std::deque<Group> groups;

    // New records wait here to go in many to a statement.
    struct Pending
    {
        Group *group;
        Prepared p;
    };
    std::vector<Pending> pending;
    pending.reserve(kRowsPerInsert);
    auto stored = [&](const Pending &row) {
        Group &group = *row.group;
        const Prepared &p = row.p;
        ++out.inserted;
        ++group.inserted;
        if (group.last < p.start)
            group.last.assign(p.start);
        group.count(inserted, p.source, p.start, p.num);
    };
    // The table's own unique key knew the record under another day.
    auto knownElsewhere = [&](const Pending &row) {
        if (!run.claims())
            return;
        const Group &group = *row.group;
        const Prepared &p = row.p;
        std::optional<Marked> held;
        {
            sqlite::StmtUse use(
                cached(m_cache.recordClaimByKey,
                       "SELECT rowid, import_run FROM records WHERE type=? AND source_name=? AND "
                       "start_date=? AND end_date=? AND value=? AND import_run IN (SELECT id FROM "
                       "import_runs WHERE state IN ('running', 'undoing'))"));
            use->bindKept(1, group.type);
            use->bindKept(2, p.source);
            use->bindKept(3, p.start);
            use->bindKept(4, p.end);
            use->bindKept(5, p.valuePart());
            if (use->step("接管导入的记录失败:"))
                held = Marked{use->integer(0), use->integer(1)};
        }
        if (held)
            claim(*held, p);
    };
    auto insertPending = [&](size_t from, size_t count) {
        sqlite::StmtUse use(insertOf(count));
        for (size_t i = 0; i < count; ++i) {
            const Group &group = *pending[from + i].group;
            const Prepared &p = pending[from + i].p;
            const WireRecord &r = *p.record;
            const int at = static_cast<int>(i) * kRecordColumns;
            // Every text lives in the feed's parts, the group or the pending row until after the
            // step.
            use->bindKept(at + 1, group.type);
            use->bindKept(at + 2, p.source);
            use->bindKept(at + 3, text::valueOr(r.device));
            use->bindKept(at + 4, text::valueOr(r.unit));
            use->bindKept(at + 5, p.start);
            use->bindKept(at + 6, group.day);
            use->bindKept(at + 7, p.end);
            use->bindKept(at + 8, text::valueOr(r.created, p.start));
            use->bindKept(at + 9, p.valuePart());
            use->bind(at + 10, p.num);
            if (run.own)
                use->bind(at + 11, *run.own);
        }
        use->run("插入 records 失败:");
        const auto changed = static_cast<size_t>(m_db->changes());
        if (changed == count) {
            for (size_t i = 0; i < count; ++i)
                stored(pending[from + i]);
            return;
        }
        // Rarely some were known already: the rows this statement added have the last rowids.
        const std::int64_t lastNew = m_db->lastInsertRowid();
        const std::int64_t firstNew = lastNew - static_cast<std::int64_t>(changed) + 1;
        sqlite::StmtUse find(cached(m_cache.recordRowid,
                                    "SELECT rowid FROM records WHERE type=? AND source_name=? AND "
                                    "start_date=? AND end_date=? AND value=?"));
        for (size_t i = 0; i < count; ++i) {
            const Pending &row = pending[from + i];
            find->reset();
            find->bindKept(1, row.group->type);
            find->bindKept(2, row.p.source);
            find->bindKept(3, row.p.start);
            find->bindKept(4, row.p.end);
            find->bindKept(5, row.p.valuePart());
            const bool added = changed > 0 && find->step("查找 records 失败:") &&
                               find->integer(0) >= firstNew && find->integer(0) <= lastNew;
            if (added)
                stored(row);
            else
                knownElsewhere(row);
        }
    };
    auto flush = [&](bool all) {
        size_t done = 0;
        for (; pending.size() - done >= kRowsPerInsert; done += kRowsPerInsert)
            insertPending(done, kRowsPerInsert);
        if (all && done < pending.size()) {
            insertPending(done, pending.size() - done);
            done = pending.size();
        }
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(done));
    };

    // Looking stored rows up one at a time needs the counters, whose source names lead to the
    // spellings that fold alike, and the last row stored before the batch: rows after it are the
    // batch's own, which no answer counts as stored. Both are asked once, when first needed, which
    // is before any of the group in question is stored.
    std::optional<bool> countersBuilt;
    std::optional<std::int64_t> lastBefore;
    auto canLookUp = [&](const Group &group) {
        if (!countersBuilt)
            countersBuilt = statsBuilt();
        return *countersBuilt && pastDay(group.day);
    };
    auto storedUpTo = [&] {
        if (!lastBefore) {
            sqlite::StmtUse use(cached(m_cache.recordsTop, "SELECT max(rowid) FROM records"));
            lastBefore = use->step("查找 records 失败:") ? use->integer(0) : 0;
        }
        return *lastBefore;
    };
    // The latest start of the records of a source (NULL, without one) that the group held before
    // the batch; none when it held none.
    auto latestStart = [&](const Group &group, std::optional<std::string_view> source) {
        std::optional<std::string> latest;
        const std::string past = *pastDay(group.day);
        sqlite::StmtUse use(cached(
            m_cache.recordSourceLatest,
            "SELECT start_date FROM records WHERE type=?1 AND source_name IS ?2 AND start_date>=?3 "
            "AND start_date<?4 AND +start_day=?3 AND rowid<=?5 ORDER BY start_date DESC LIMIT 1"));
        use->bindKept(1, group.type);
        if (source)
            use->bindKept(2, *source);
        use->bindKept(3, group.day);
        use->bindKept(4, past);
        use->bind(5, storedUpTo());
        if (use->step("查找 records 失败:"))
            latest.emplace(use->text(0));
        return latest;
    };

    // The same, asked once a batch, with the empty name standing for NULL, too; `form` is the
    // source's key form.
    static const std::optional<std::string> none;
    auto sourceLatest = [&](Group &group, std::string_view source,
                            std::string_view form) -> const std::optional<std::string> & {
        if (auto known = group.names.find(form); known != group.names.end())
            return known->second;
        if (group.stored == Group::Stored::read)
            return none;
        std::optional<std::string> latest = latestStart(group, source);
        if (source.empty())
            if (std::optional<std::string> null = latestStart(group, std::nullopt))
                latest = std::max(latest, null);
        return group.names.emplace(form, std::move(latest)).first->second;
    };

    // The stored spelling that stands for those that fold alike with a source the group did not
    // hold: of the names so spelled, the one whose latest record starts last (the greater name
    // when they start alike). Only names that folding changes fold alike with another: the others
    // are each their own folded form.
    std::string foldDigest;
    auto respelled = [&](Group &group, std::string_view source) -> std::optional<std::string> {
        const bool read = group.stored == Group::Stored::read;
        // A group read with no stored name but the empty one has none to offer.
        if (read && group.unfolded.empty() &&
            group.names.size() == group.names.count(std::string_view()))
            return std::nullopt;
        std::string folded = AppleFormat::foldWhitespace(source);
        if (read && group.unfolded.empty() && folded == source)
            return std::nullopt;
        const std::string_view form = keyForm(folded, foldDigest);
        if (auto known = group.folded.find(form); known != group.folded.end())
            return known->second;
        std::optional<std::pair<std::string, std::string>> best; // latest start, name
        auto consider = [&](std::optional<std::string> start, std::string_view name) {
            if (start && (!best || std::pair<std::string_view, std::string_view>(*start, name) >
                                       std::pair<std::string_view, std::string_view>(best->first,
                                                                                     best->second)))
                best.emplace(std::move(*start), name);
        };
        // The folded form itself, and the names that fold to it: when read, the one whose latest
        // record starts last, else those that the counters know by their letters without white
        // space.
        std::string digest;
        if (!folded.empty() && folded != source) {
            if (!read)
                consider(latestStart(group, folded), folded);
            else if (auto held = group.names.find(keyForm(folded, digest));
                     held != group.names.end())
                consider(held->second, folded);
        }
        if (read) {
            if (auto alike = group.unfolded.find(form); alike != group.unfolded.end())
                consider(alike->second.first, alike->second.second);
        } else {
            std::vector<std::string> names;
            {
                sqlite::StmtUse use(cached(m_cache.sourceSpellings,
                                           "SELECT source_name FROM stat_sources INDEXED BY "
                                           "ix_source_spelling WHERE " +
                                               strippedSql() + " = ?1 AND " + unfoldedSql()));
                const std::string letters = stripped(source);
                use->bindKept(1, letters);
                while (use->step("查找 stat_sources 失败:"))
                    if (use->text(0) != folded &&
                        AppleFormat::foldWhitespace(use->text(0)) == folded)
                        names.emplace_back(use->text(0));
            }
            for (const std::string &name : names)
                consider(latestStart(group, name), name);
        }
        std::optional<std::string> spelling;
        if (best)
            spelling = std::move(best->second);
        group.folded.emplace(form, spelling);
        return spelling;
    };

    // Whether the group held the record before the batch, looked up through the table's unique
    // key; `held` gets its row when an open import inserted it.
    std::string number;
    auto recordStored = [&](const Group &group, const Prepared &p, std::optional<Marked> &held) {
        for (bool null : {false, true}) {
            if (null && !p.source.empty())
                break;
            sqlite::StmtUse use(cached(m_cache.recordKeyLookup,
                                       "SELECT end_date, value_num, value, rowid, import_run, "
                                       "start_day FROM records WHERE type=?1 AND source_name IS "
                                       "?2 AND start_date=?3"));
            use->bindKept(1, group.type);
            if (!null)
                use->bindKept(2, p.source);
            use->bindKept(3, p.start);
            while (use->step("查找 records 失败:")) {
                if (use->text(5) != group.day || use->text(0) != p.end)
                    continue;
                if (!use->isNull(1)
                        ? (number = text::canonicalNumber(use->real(1))) != p.valuePart()
                        : use->text(2) != p.valuePart())
                    continue;
                if (run.claims() && !use->isNull(4) && run.isOpen(use->integer(4)))
                    held = Marked{use->integer(3), use->integer(4)};
                return true;
            }
        }
        return false;
    };

    // What a group held before the batch, asked when the batch first brings it: its rows read
    // when there are no more of them than the records it brings, else left to be looked up.
    KeySet spareKeys(&nodes);
    std::string groupName;
    auto readStored = [&](Group &group, size_t brought) {
        group.keys = std::move(spareKeys);
        if (canLookUp(group)) {
            nameGroup(groupName, group.type, group.day);
            if (m_cache.manyHeld.count(groupName) > 0) {
                group.stored = Group::Stored::lookedUp;
                return;
            }
            sqlite::StmtUse use(cached(m_cache.recordCount,
                                       "SELECT count(*) FROM (SELECT 1 FROM records WHERE type=?1 "
                                       "AND start_day=?2 LIMIT ?3)"));
            use->bindKept(1, group.type);
            use->bindKept(2, group.day);
            use->bind(3, static_cast<std::int64_t>(brought) + 1);
            if (use->step("查找 records 失败:") &&
                use->integer(0) > static_cast<std::int64_t>(brought)) {
                if (m_cache.manyHeld.size() >= kManyHeldKept)
                    m_cache.manyHeld.clear();
                m_cache.manyHeld.insert(groupName);
                group.stored = Group::Stored::lookedUp;
                return;
            }
        }
        group.stored = Group::Stored::read;
        // Each stored source with its latest start, and the spellings of those that folding
        // changes.
        text::Map<std::string> spellings;
        std::string runSource, digest;
        std::string_view form;
        std::optional<std::string> *runLatest = nullptr;
        sqlite::StmtUse use(lookup);
        use->bindKept(1, group.type);
        use->bindKept(2, group.day);
        while (use->stepRaw() == SQLITE_ROW) {
            std::string_view source = use->text(0);
            std::string_view start = use->text(1);
            // Stored rows of a day come in runs of one source, too; the run's form outlives the
            // row it came from.
            if (runLatest == nullptr || runSource != source) {
                runSource.assign(source);
                form = keyForm(runSource, digest);
                auto named = group.names.find(form);
                if (named == group.names.end()) {
                    named = group.names.emplace(form, std::nullopt).first;
                    if (!source.empty() && AppleFormat::foldWhitespace(source) != source)
                        spellings.emplace(form, source);
                }
                runLatest = &named->second;
            }
            if (!*runLatest)
                runLatest->emplace(start);
            else if (**runLatest < start)
                (*runLatest)->assign(start);
            std::string_view value;
            if (!use->isNull(3)) {
                number = text::canonicalNumber(use->real(3));
                value = number;
            } else {
                value = use->text(4);
            }
            const std::string_view key = keptKey(arena, form, start, use->text(2), value);
            if (!group.insert(key))
                arena.giveBack(key);
            if (run.claims() && !use->isNull(6) && run.isOpen(use->integer(6)))
                group.marked.emplace(std::string(key), Marked{use->integer(5), use->integer(6)});
        }
        // Of the names that fold alike, the one respelled() chooses.
        for (auto &[named, name] : spellings) {
            std::pair<std::string, std::string> mine(*group.names.find(named)->second,
                                                     std::move(name));
            const std::string folded = AppleFormat::foldWhitespace(mine.second);
            auto [it, added] =
                group.unfolded.try_emplace(std::string(keyForm(folded, digest)), std::move(mine));
            if (!added && it->second < mine)
                it->second = std::move(mine);
        }
    };

    // One group's records of one part, in payload order.
    auto storeRecords = [&](Group &group, std::vector<Prepared> &records) {
        if (group.stored == Group::Stored::unread)
            readStored(group, records.size());
        // Records come in runs of one source: a run's name is checked once.
        std::optional<std::string_view> checked;
        std::string digest;
        std::string_view form;                              // of the run's source
        const std::optional<std::string> *latest = nullptr; // of the run's source
        for (Prepared &p : records) {
            if (p.source != checked) {
                checked = p.source;
                form = keyForm(p.source, digest);
                latest = &sourceLatest(group, p.source, form);
                if (!*latest)
                    if (std::optional<std::string> spelling = respelled(group, p.source))
                        warnings.insert("source_name 疑似被规范化:收到 " +
                                        text::debugForm(p.source) + ",库里是 " +
                                        text::debugForm(*spelling) +
                                        "(差异在空白字符,NBSP 可能被替换成了普通空格)");
            }
            const std::string_view key = keptKey(arena, form, p.start, p.end, p.valuePart());
            if (!group.insert(key)) {
                ++out.duplicates;
                if (!group.marked.empty())
                    if (auto row = group.marked.find(std::string(key)); row != group.marked.end()) {
                        claim(row->second, p);
                        group.marked.erase(row);
                    }
                arena.giveBack(key);
                continue;
            }
            // The group held no such record without a record of its source starting as late. The
            // key stays, so that the record again is a duplicate without a second look.
            std::optional<Marked> held;
            if (group.stored == Group::Stored::lookedUp && *latest && p.start <= **latest &&
                recordStored(group, p, held)) {
                ++out.duplicates;
                if (held)
                    claim(*held, p);
                continue;
            }
            pending.push_back({&group, std::move(p)});
            if (pending.size() == kRowsPerInsert)
                flush(false);
        }
    };

    std::string name;
    std::vector<std::pair<Group *, std::vector<Prepared>>> partGroups;
    std::unordered_map<Group *, size_t> partIndex;
    while (const std::vector<WireRecord> *part = feed.next()) {
        out.handed += static_cast<std::int64_t>(part->size());
        partGroups.clear();
        partIndex.clear();
        // Records mostly come in runs of one type and day: a run looks its type and group up
        // once.
        const std::pair<const std::string, std::string> *lastType = nullptr;
        std::vector<Prepared> *lastRecords = nullptr;
        Group *lastGroup = nullptr;
        for (const WireRecord &record : *part) {
            if (!record.start)
                continue;
            std::string_view start = utf8::trimBlanks(*record.start);
            if (start.empty())
                continue;
            std::string_view rawType = text::valueOr(record.type);
            if (lastType == nullptr || lastType->first != rawType) {
                auto typeIt = shortTypes.find(rawType);
                if (typeIt == shortTypes.end())
                    typeIt =
                        shortTypes
                            .emplace(std::string(rawType),
                                     AppleFormat::shortType(
                                         record.type ? std::optional<std::string_view>(*record.type)
                                                     : std::nullopt))
                            .first;
                lastType = &*typeIt;
            }
            const std::string &type = lastType->second;
            std::string_view day = text::dayOf(start);
            if (lastGroup == nullptr || lastGroup->day != day || lastGroup->type != type) {
                nameGroup(name, type, day);
                auto [it, added] = groupIndex.try_emplace(name, groups.size());
                if (added)
                    groups.emplace_back(type, std::string(day), &nodes);
                lastGroup = &groups[it->second];
                auto [at, first] = partIndex.try_emplace(lastGroup, partGroups.size());
                if (first)
                    partGroups.emplace_back(lastGroup, std::vector<Prepared>());
                lastRecords = &partGroups[at->second].second;
            }
            Prepared p{&record, start, start, text::valueOr(record.source), std::nullopt, {}};
            if (record.end)
                p.end = utf8::trimBlanks(*record.end);
            if (record.num)
                p.num = text::truncatedNumber(*record.num, p.number);
            lastRecords->push_back(std::move(p));
        }
        for (auto &[group, records] : partGroups) {
            out.seen[group->type] += static_cast<std::int64_t>(records.size());
            storeRecords(*group, records);
            if (whole) {
                // Nothing of the batch comes after: the group's keys can go, and their set's
                // buckets serve the next group.
                spareKeys = std::move(group->keys);
                spareKeys.clear();
                group->release();
                arena.clear();
            }
        }
        // The rows waiting point into the part.
        flush(true);
    }
    for (Group &group : groups) {
        group.handOver(inserted);
        if (group.inserted > 0)
            inserted.addGroup(group.type, group.day, group.inserted, group.last);
    }

    bumpCounters(inserted);
    return out;
}

void HealthStore::noteImport(const std::string &source, std::int64_t bytes, const IngestResult &r,
                             const std::map<std::string, std::int64_t> &types)
{
    auto now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch());
    std::string typesJson;
    try {
        typesJson = nlohmann::json(types).dump();
    } catch (const nlohmann::json::exception &) {
        typesJson = "{}";
    }
    sqlite::StmtUse use(
        cached(m_cache.importInsert,
               "INSERT INTO imports (imported_at, source_file, source_bytes, n_records,"
               "n_workouts, n_summary, n_ecg, n_routes, types) VALUES (?,?,?,?,?,?,?,?,?)"));
    use->bind(1, AppleFormat::stampParser().format(now.count()));
    use->bind(2, source);
    use->bind(3, bytes);
    use->bind(4, r.records_new);
    use->bind(5, r.workouts_new);
    use->bind(6, r.summary_new);
    use->bind(7, r.ecg_new);
    use->bind(8, r.routes_new);
    use->bind(9, typesJson);
    use->run("插入 imports 失败:");
}

IngestOutcome HealthStore::ingestDetailed(const IngestPayload &payload,
                                          const std::optional<IngestLedger> &ledger,
                                          std::optional<std::int64_t> importRun)
{
    static const std::vector<WireRecord> noRecords;
    WholeBatch records(payload.records ? *payload.records : noRecords);
    return ingestBatch(
        records, true, payload, [&] { return ledger; }, importRun);
}

IngestOutcome HealthStore::ingestDetailed(RecordFeed &records, const IngestPayload &rest,
                                          const std::function<IngestLedger()> &ledger)
{
    return ingestBatch(
        records, false, rest, [&] { return std::optional<IngestLedger>(ledger()); }, std::nullopt);
}

IngestOutcome HealthStore::ingestBatch(RecordFeed &records, bool whole, const IngestPayload &rest,
                                       const std::function<std::optional<IngestLedger>()> &ledger,
                                       std::optional<std::int64_t> importRun)
{
    static const std::vector<WireWorkout> noWorkouts;
    static const std::vector<WireActivitySummary> noSummaries;
    static const std::vector<WireECG> noRecordings;
    static const std::vector<WireRoute> noRoutes;

    IngestOutcome out;
    std::set<std::string> warnings;
    sqlite::Transaction tx = writeTransaction();
    const IngestRun run = ingestRun(importRun);

    RecordsOutcome stored = ingestRecords(records, whole, warnings, run);
    out.result.records_seen = stored.handed;
    out.result.records_new = stored.inserted;
    out.result.records_dup = stored.duplicates;
    out.seen = std::move(stored.seen);
    // The rest of the batch is complete once the last part of its records is in.
    const IngestPayload &payload = rest;
    out.result.workouts_new =
        ingestWorkouts(payload.workouts ? *payload.workouts : noWorkouts, run);
    out.result.summary_new =
        ingestSummaries(payload.activity_summary ? *payload.activity_summary : noSummaries, run);
    out.result.ecg_new = ingestECG(payload.ecg ? *payload.ecg : noRecordings, run);
    out.result.routes_new = ingestRoutes(payload.routes ? *payload.routes : noRoutes, run);

    auto noteSeen = [&](const char *kind, size_t n) {
        if (n >= 1)
            out.seen[kind] = static_cast<std::int64_t>(n);
    };
    noteSeen("workouts", payload.workouts ? payload.workouts->size() : 0);
    noteSeen("ecg", payload.ecg ? payload.ecg->size() : 0);
    noteSeen("activity_summary", payload.activity_summary ? payload.activity_summary->size() : 0);
    noteSeen("routes", payload.routes ? payload.routes->size() : 0);

    if (const std::optional<IngestLedger> row = ledger()) {
        noteImport(row->source, row->bytes, out.result, out.seen);
        noteClaims(m_db->lastInsertRowid(), run);
    }
    tx.commit();

    out.result.warnings.assign(warnings.begin(), warnings.end());
    return out;
}

} // namespace cindervale
