/*
 * Converts a member's overview and its nested statistics records to and from JSON, hashes them,
 * and derives totals from them. One visitor lambda per type lists the fields in JSON order for
 * both StrictJson::writeRecord and readRecord. SyncSession's per-type counts are a map: they are
 * written as a hand-built object beside the listed fields and read through readCounts. The static
 * helpers stand apart: latestStamp works over item statistics and databaseBytes over the database
 * files on disk.
 */
#include "control/MemberOverview.h"

#include "control/ValueHash.h"
#include "wire/MetricCatalog.h"
#include "wire/StrictJson.h"

#include <system_error>

namespace cindervale
{

using nlohmann::json;

namespace
{

// Every field in JSON order, for writing and strict reading alike.
constexpr auto itemFields = [](auto &v, auto &&visit) {
    visit("key", v.key);
    visit("count", v.count);
    visit("last", v.last);
};

constexpr auto deviceFields = [](auto &v, auto &&visit) {
    visit("name", v.name);
    visit("aliases", v.aliases);
    visit("count", v.count);
    visit("last", v.last);
};

// "types" (a map) is read and written beside these.
constexpr auto sessionFields = [](auto &v, auto &&visit) {
    visit("start", v.start);
    visit("end", v.end);
    visit("batches", v.batches);
    visit("bytes", v.bytes);
    visit("records", v.records);
    visit("workouts", v.workouts);
    visit("ecg", v.ecg);
    visit("summary", v.summary);
    visit("routes", v.routes);
    visit("source", v.source);
};

constexpr auto transferItemFields = [](auto &v, auto &&visit) {
    visit("key", v.key);
    visit("count", v.count);
};

constexpr auto transferFields = [](auto &v, auto &&visit) {
    visit("at", v.at);
    visit("phase", v.phase);
    visit("items", v.items);
    visit("day_from", v.day_from);
    visit("day_to", v.day_to);
    visit("latest_stamp", v.latest_stamp);
    visit("session_records", v.session_records);
    visit("ended", v.ended);
};

constexpr auto overviewFields = [](auto &v, auto &&visit) {
    visit("person_id", v.person_id);
    visit("person", v.person);
    visit("generated_at", v.generated_at);
    visit("db_bytes", v.db_bytes);
    visit("last_sync_at", v.last_sync_at);
    visit("backfill", v.backfill);
    visit("latest", v.latest);
    visit("items", v.items);
    visit("devices", v.devices);
    visit("sessions", v.sessions);
    visit("transfer", v.transfer);
    visit("import_job", v.import_job);
};

// Reads a JSON object of integer counts. A missing key, a value that is not an object, or a count
// that readValue rejects each throw StrictJson::Error.
std::map<std::string, std::int64_t> readCounts(const json &object, std::string_view key)
{
    const json *value = StrictJson::find(object, key);
    if (!value)
        throw StrictJson::Error(std::string(key), "missing");
    if (!value->is_object())
        throw StrictJson::Error(std::string(key), "expected an object");
    std::map<std::string, std::int64_t> counts;
    for (const auto &[name, count] : value->items()) {
        try {
            // counts[name] inserts a zero entry before reading, but on failure the whole map is
            // dropped with the exception.
            StrictJson::readValue(count, counts[name]);
        } catch (const StrictJson::Error &error) {
            // The entry's name is added to the error first and the map's key after it, so the
            // error names both.
            throw error.under(name).under(key);
        }
    }
    return counts;
}

} // namespace

std::int64_t MemberOverview::totalRecords() const
{
    // An empty items list gives 0.
    std::int64_t total = 0;
    for (const auto &item : items)
        total += item.count;
    return total;
}

std::string MemberOverview::latestStamp(const std::vector<ItemStat> &stats)
{
    const auto &separate = MetricCatalog::separateKeys();
    std::string latest;
    // Stamps are compared as plain strings, byte by byte. Keys in MetricCatalog::separateKeys and
    // items without last are skipped, and an empty string comes back when nothing is left.
    for (const auto &item : stats)
        if (item.last && !separate.contains(item.key) && *item.last > latest)
            latest = *item.last;
    return latest;
}

std::int64_t MemberOverview::databaseBytes(const std::filesystem::path &dbPath)
{
    std::int64_t total = 0;
    // The -wal and -shm names are SQLite's companion files of a database in WAL mode. A file that
    // does not exist or cannot be sized sets error and adds nothing, so a missing database gives
    // 0.
    for (const char *suffix : {"", "-wal", "-shm"}) {
        std::error_code error;
        auto size = std::filesystem::file_size(dbPath.string() + suffix, error);
        if (!error)
            total += static_cast<std::int64_t>(size);
    }
    return total;
}

void to_json(json &j, const ItemStat &v)
{
    j = StrictJson::writeRecord(v, itemFields);
}
void from_json(const json &j, ItemStat &v)
{
    StrictJson::readRecord(j, v, itemFields);
}
void to_json(json &j, const DeviceStat &v)
{
    j = StrictJson::writeRecord(v, deviceFields);
}
void from_json(const json &j, DeviceStat &v)
{
    StrictJson::readRecord(j, v, deviceFields);
}

void to_json(json &j, const SyncSession &v)
{
    j = StrictJson::writeRecord(v, sessionFields);
    // types is always written, as {} when the map is empty, because from_json below requires the
    // key.
    j["types"] = json::object();
    for (const auto &[name, count] : v.types)
        j["types"][name] = count;
}

void from_json(const json &j, SyncSession &v)
{
    StrictJson::readRecord(j, v, sessionFields);
    // types is read after the listed fields, so a record without it fails even when every other
    // field is present.
    v.types = readCounts(j, "types");
}

void to_json(json &j, const TransferItem &v)
{
    j = StrictJson::writeRecord(v, transferItemFields);
}
void from_json(const json &j, TransferItem &v)
{
    StrictJson::readRecord(j, v, transferItemFields);
}
void to_json(json &j, const LiveTransfer &v)
{
    j = StrictJson::writeRecord(v, transferFields);
}
void from_json(const json &j, LiveTransfer &v)
{
    StrictJson::readRecord(j, v, transferFields);
}
void to_json(json &j, const MemberOverview &v)
{
    j = StrictJson::writeRecord(v, overviewFields);
}
void from_json(const json &j, MemberOverview &v)
{
    StrictJson::readRecord(j, v, overviewFields);
}

} // namespace cindervale

using cindervale::ValueHash::all;

std::size_t std::hash<cindervale::ItemStat>::operator()(const cindervale::ItemStat &v) const
{
    return all(v.key, v.count, v.last);
}

std::size_t std::hash<cindervale::DeviceStat>::operator()(const cindervale::DeviceStat &v) const
{
    return all(v.name, v.aliases, v.count, v.last);
}

std::size_t std::hash<cindervale::SyncSession>::operator()(const cindervale::SyncSession &v) const
{
    // Every field in sessionFields goes into the hash, plus the types map.
    return all(v.start, v.end, v.batches, v.bytes, v.records, v.workouts, v.ecg, v.summary,
               v.routes, v.types, v.source);
}

std::size_t std::hash<cindervale::TransferItem>::operator()(const cindervale::TransferItem &v) const
{
    return all(v.key, v.count);
}

std::size_t std::hash<cindervale::LiveTransfer>::operator()(const cindervale::LiveTransfer &v) const
{
    return all(v.at, v.phase, v.items, v.day_from, v.day_to, v.latest_stamp, v.session_records,
               v.ended);
}
