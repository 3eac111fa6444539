/*
 * Declares the value records of archive imports and of the member trash, their JSON conversions
 * and their std::hash specializations. Each record compares field by field through a defaulted
 * operator==. The .cpp hashes each record over the same fields, so the records can serve as keys
 * of unordered containers.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// State of one member's archive import job; also the data of the "import.progress" event (with
// "person_id" added, which reading ignores).
struct ImportStatus
{
    // The enumerators' order is the index into the stage texts in the .cpp. The last three are the
    // ones finished() counts as ended.
    enum class Stage
    {
        reading,
        records,
        ecg,
        routes,
        done,
        failed,
        cancelled,
    };
    static std::string_view stageText(Stage stage);
    static std::optional<Stage> stageFromText(std::string_view text);

    std::string file;
    Stage stage = Stage::reading;
    double started_at = 0;
    std::optional<double> finished_at;
    std::int64_t bytes_done = 0;
    std::int64_t bytes_total = 0;
    std::int64_t records_seen = 0;
    std::int64_t records_new = 0;
    std::int64_t workouts_new = 0;
    std::int64_t summary_new = 0;
    std::int64_t ecg_new = 0;
    std::int64_t routes_new = 0;
    std::string current_day;
    std::string current_type;
    std::optional<std::string> error;

    // Done, failed or cancelled.
    bool finished() const;

    bool operator==(const ImportStatus &) const = default;
};

// What an archive holds, before anything is written.
struct ImportPreview
{
    std::string file;
    std::int64_t zip_bytes = 0;
    std::int64_t xml_bytes = 0;
    std::int64_t est_records = 0;
    std::int64_t ecg_files = 0;
    std::int64_t gpx_files = 0;
    std::string export_date;
    std::vector<std::string> sample_sources;
    std::vector<std::string> matched_sources;
    std::vector<std::string> member_sources;
    std::string profile_name;
    std::int64_t estimated_seconds = 0;
    std::int64_t disk_free_bytes = 0;

    // Rough figures of an export: about 426 bytes of XML per record, 40000 records a second.
    static std::int64_t estimateRecords(std::int64_t xmlBytes) { return xmlBytes / 426; }
    // Both estimates use integer division. 4,260,000 bytes of XML give estimateRecords 10,000, and
    // 10,000 records give 0 + 5 = 5 s. 1,000,000 records give 25 + 5 = 30 s.
    static std::int64_t estimateSeconds(std::int64_t records) { return records / 40000 + 5; }

    bool operator==(const ImportPreview &) const = default;
};

// One deleted member kept in the trash.
struct TrashEntry
{
    // 2,592,000 = 30 × 86,400 seconds. It is a double, like the timestamps deleted_at and
    // purge_at.
    static constexpr double retentionSeconds = 2592000; // 30 days

    std::string trash_id;
    std::string id;
    std::string name;
    double deleted_at = 0;
    double purge_at = 0;
    std::int64_t records = 0;
    std::int64_t bytes = 0;
    std::string db_path;
    bool whole_dir = true;

    bool operator==(const TrashEntry &) const = default;
};

// These sit in the records' namespace, so nlohmann::json finds them by argument-dependent lookup.
// That lets json j = status and j.get<ImportStatus>() call them.
void to_json(nlohmann::json &j, ImportStatus::Stage stage);
void from_json(const nlohmann::json &j, ImportStatus::Stage &stage);
void to_json(nlohmann::json &j, const ImportStatus &value);
void from_json(const nlohmann::json &j, ImportStatus &value);
void to_json(nlohmann::json &j, const ImportPreview &value);
void from_json(const nlohmann::json &j, ImportPreview &value);
void to_json(nlohmann::json &j, const TrashEntry &value);
void from_json(const nlohmann::json &j, TrashEntry &value);

} // namespace cindervale

// Defined in ImportResults.cpp and declared here, so that std::unordered_set<ImportStatus> and
// similar containers can be instantiated wherever this header is included.
template <> struct std::hash<cindervale::ImportStatus>
{
    std::size_t operator()(const cindervale::ImportStatus &value) const;
};
template <> struct std::hash<cindervale::ImportPreview>
{
    std::size_t operator()(const cindervale::ImportPreview &value) const;
};
template <> struct std::hash<cindervale::TrashEntry>
{
    std::size_t operator()(const cindervale::TrashEntry &value) const;
};
