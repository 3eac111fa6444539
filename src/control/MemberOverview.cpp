#include "control/MemberOverview.h"

#include "control/JsonFields.h"
#include "wire/MetricCatalog.h"

#include <system_error>

namespace cindervale
{

using nlohmann::json;
using namespace JsonFields;

std::int64_t MemberOverview::totalRecords() const
{
    std::int64_t total = 0;
    for (const auto &item : items)
        total += item.count;
    return total;
}

std::string MemberOverview::latestStamp(const std::vector<ItemStat> &stats)
{
    const auto &separate = MetricCatalog::separateKeys();
    std::string latest;
    for (const auto &item : stats)
        if (item.last && !separate.contains(item.key) && *item.last > latest)
            latest = *item.last;
    return latest;
}

std::int64_t MemberOverview::databaseBytes(const std::filesystem::path &dbPath)
{
    std::int64_t total = 0;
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
    j = json{{"key", v.key}, {"count", v.count}};
    putOptional(j, "last", v.last);
}

void from_json(const json &j, ItemStat &v)
{
    v = ItemStat{text(j, "key"), integer(j, "count"), optionalText(j, "last")};
}

void to_json(json &j, const DeviceStat &v)
{
    j = json{{"name", v.name}, {"aliases", v.aliases}, {"count", v.count}};
    putOptional(j, "last", v.last);
}

void from_json(const json &j, DeviceStat &v)
{
    v = DeviceStat{text(j, "name"), texts(j, "aliases"), integer(j, "count"),
                   optionalText(j, "last")};
}

void to_json(json &j, const SyncSession &v)
{
    j = json{{"start", v.start}, {"end", v.end},         {"batches", v.batches},
             {"bytes", v.bytes}, {"records", v.records}, {"workouts", v.workouts},
             {"ecg", v.ecg},     {"summary", v.summary}, {"routes", v.routes},
             {"types", v.types}, {"source", v.source}};
}

void from_json(const json &j, SyncSession &v)
{
    v = SyncSession{text(j, "start"),       text(j, "end"),        integer(j, "batches"),
                    integer(j, "bytes"),    integer(j, "records"), integer(j, "workouts"),
                    integer(j, "ecg"),      integer(j, "summary"), integer(j, "routes"),
                    integerMap(j, "types"), text(j, "source")};
}

void to_json(json &j, const TransferItem &v)
{
    j = json{{"key", v.key}, {"count", v.count}};
}

void from_json(const json &j, TransferItem &v)
{
    v = TransferItem{text(j, "key"), integer(j, "count")};
}

void to_json(json &j, const LiveTransfer &v)
{
    j = json{{"at", v.at},
             {"phase", v.phase},
             {"items", v.items},
             {"day_from", v.day_from},
             {"day_to", v.day_to},
             {"latest_stamp", v.latest_stamp},
             {"session_records", v.session_records},
             {"ended", v.ended}};
}

void from_json(const json &j, LiveTransfer &v)
{
    v = LiveTransfer{number(j, "at"),
                     text(j, "phase"),
                     records<TransferItem>(j, "items"),
                     text(j, "day_from"),
                     text(j, "day_to"),
                     text(j, "latest_stamp"),
                     integer(j, "session_records"),
                     boolean(j, "ended")};
}

void to_json(json &j, const MemberOverview &v)
{
    j = json{{"person_id", v.person_id}, {"person", v.person},    {"generated_at", v.generated_at},
             {"db_bytes", v.db_bytes},   {"latest", v.latest},    {"items", v.items},
             {"devices", v.devices},     {"sessions", v.sessions}};
    putOptional(j, "last_sync_at", v.last_sync_at);
    putOptional(j, "transfer", v.transfer);
    putOptional(j, "import_job", v.import_job);
}

void from_json(const json &j, MemberOverview &v)
{
    v = MemberOverview{text(j, "person_id"),
                       text(j, "person"),
                       number(j, "generated_at"),
                       integer(j, "db_bytes"),
                       optionalNumber(j, "last_sync_at"),
                       text(j, "latest"),
                       records<ItemStat>(j, "items"),
                       records<DeviceStat>(j, "devices"),
                       records<SyncSession>(j, "sessions"),
                       optionalRecord<LiveTransfer>(j, "transfer"),
                       optionalRecord<ImportStatus>(j, "import_job")};
}

} // namespace cindervale

using cindervale::JsonFields::hashAll;

std::size_t std::hash<cindervale::ItemStat>::operator()(const cindervale::ItemStat &v) const
{
    return hashAll(v.key, v.count, v.last);
}

std::size_t std::hash<cindervale::DeviceStat>::operator()(const cindervale::DeviceStat &v) const
{
    return hashAll(v.name, v.aliases, v.count, v.last);
}

std::size_t std::hash<cindervale::SyncSession>::operator()(const cindervale::SyncSession &v) const
{
    return hashAll(v.start, v.end, v.batches, v.bytes, v.records, v.workouts, v.ecg, v.summary,
                   v.routes, v.types, v.source);
}

std::size_t std::hash<cindervale::TransferItem>::operator()(const cindervale::TransferItem &v) const
{
    return hashAll(v.key, v.count);
}

std::size_t std::hash<cindervale::LiveTransfer>::operator()(const cindervale::LiveTransfer &v) const
{
    return hashAll(v.at, v.phase, v.items, v.day_from, v.day_to, v.latest_stamp, v.session_records,
                   v.ended);
}
