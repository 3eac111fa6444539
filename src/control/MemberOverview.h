#pragma once

#include "control/ImportResults.h"
#include "wire/BackfillState.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace cindervale
{

// Records of one metric key or record kind.
struct ItemStat
{
    std::string key;
    std::int64_t count = 0;
    std::optional<std::string> last;

    bool operator==(const ItemStat &) const = default;
};

// Records of one source device, under every stored form of its name.
struct DeviceStat
{
    std::string name;
    std::vector<std::string> aliases;
    std::int64_t count = 0;
    std::optional<std::string> last;

    bool operator==(const DeviceStat &) const = default;
};

// One phone sync session or one archive import, from the import ledger.
struct SyncSession
{
    std::string start;
    std::string end;
    std::int64_t batches = 0;
    std::int64_t bytes = 0;
    std::int64_t records = 0;
    std::int64_t workouts = 0;
    std::int64_t ecg = 0;
    std::int64_t summary = 0;
    std::int64_t routes = 0;
    std::map<std::string, std::int64_t> types;
    std::string source = "phone";

    bool operator==(const SyncSession &) const = default;
};

// Records of one metric key in an upload.
struct TransferItem
{
    std::string key;
    std::int64_t count = 0;

    bool operator==(const TransferItem &) const = default;
};

// The member's upload in progress (also the "transfer" of the "ingested" event).
struct LiveTransfer
{
    double at = 0;
    std::string phase = "live";
    std::vector<TransferItem> items;
    std::string day_from;
    std::string day_to;
    std::string latest_stamp;
    std::int64_t session_records = 0;
    bool ended = false;

    bool operator==(const LiveTransfer &) const = default;
};

// Everything the home pane and sync log show about one member.
struct MemberOverview
{
    std::string person_id;
    std::string person;
    double generated_at = 0;
    std::int64_t db_bytes = 0;
    std::optional<double> last_sync_at;
    std::optional<BackfillState> backfill;
    std::string latest;
    std::vector<ItemStat> items;
    std::vector<DeviceStat> devices;
    std::vector<SyncSession> sessions;
    std::optional<LiveTransfer> transfer;
    std::optional<ImportStatus> import_job;

    // Sum of "count" over all items, the record kinds included.
    std::int64_t totalRecords() const;

    // The greatest "last" among items that are rows of the records table (not workouts, ECG,
    // activity days or routes); empty when there is none.
    static std::string latestStamp(const std::vector<ItemStat> &items);
    // Bytes on disk of a database with its "-wal" and "-shm" companions; missing files count 0.
    static std::int64_t databaseBytes(const std::filesystem::path &dbPath);
};

void to_json(nlohmann::json &j, const ItemStat &value);
void from_json(const nlohmann::json &j, ItemStat &value);
void to_json(nlohmann::json &j, const DeviceStat &value);
void from_json(const nlohmann::json &j, DeviceStat &value);
void to_json(nlohmann::json &j, const SyncSession &value);
void from_json(const nlohmann::json &j, SyncSession &value);
void to_json(nlohmann::json &j, const TransferItem &value);
void from_json(const nlohmann::json &j, TransferItem &value);
void to_json(nlohmann::json &j, const LiveTransfer &value);
void from_json(const nlohmann::json &j, LiveTransfer &value);
void to_json(nlohmann::json &j, const MemberOverview &value);
void from_json(const nlohmann::json &j, MemberOverview &value);

} // namespace cindervale

template <> struct std::hash<cindervale::ItemStat>
{
    std::size_t operator()(const cindervale::ItemStat &value) const;
};
template <> struct std::hash<cindervale::DeviceStat>
{
    std::size_t operator()(const cindervale::DeviceStat &value) const;
};
template <> struct std::hash<cindervale::SyncSession>
{
    std::size_t operator()(const cindervale::SyncSession &value) const;
};
template <> struct std::hash<cindervale::TransferItem>
{
    std::size_t operator()(const cindervale::TransferItem &value) const;
};
template <> struct std::hash<cindervale::LiveTransfer>
{
    std::size_t operator()(const cindervale::LiveTransfer &value) const;
};
