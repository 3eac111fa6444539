#include "control/ImportResults.h"

#include "control/JsonFields.h"

#include <array>

namespace cindervale
{

using nlohmann::json;
using namespace JsonFields;

namespace
{

constexpr std::array<std::string_view, 7> stageTexts{"reading", "records", "ecg",      "routes",
                                                     "done",    "failed",  "cancelled"};

} // namespace

std::string_view ImportStatus::stageText(Stage stage)
{
    return stageTexts[static_cast<std::size_t>(stage)];
}

std::optional<ImportStatus::Stage> ImportStatus::stageFromText(std::string_view text)
{
    for (std::size_t i = 0; i < stageTexts.size(); ++i)
        if (stageTexts[i] == text)
            return static_cast<Stage>(i);
    return std::nullopt;
}

bool ImportStatus::finished() const
{
    return stage == Stage::done || stage == Stage::failed || stage == Stage::cancelled;
}

void to_json(json &j, const ImportStatus &v)
{
    j = json{{"file", v.file},
             {"stage", ImportStatus::stageText(v.stage)},
             {"started_at", v.started_at},
             {"bytes_done", v.bytes_done},
             {"bytes_total", v.bytes_total},
             {"records_seen", v.records_seen},
             {"records_new", v.records_new},
             {"workouts_new", v.workouts_new},
             {"summary_new", v.summary_new},
             {"ecg_new", v.ecg_new},
             {"routes_new", v.routes_new},
             {"current_day", v.current_day},
             {"current_type", v.current_type}};
    putOptional(j, "finished_at", v.finished_at);
    putOptional(j, "error", v.error);
}

void from_json(const json &j, ImportStatus &v)
{
    auto stage = ImportStatus::stageFromText(text(j, "stage"));
    if (!stage)
        fail("stage");
    v = ImportStatus{text(j, "file"),
                     *stage,
                     number(j, "started_at"),
                     optionalNumber(j, "finished_at"),
                     integer(j, "bytes_done"),
                     integer(j, "bytes_total"),
                     integer(j, "records_seen"),
                     integer(j, "records_new"),
                     integer(j, "workouts_new"),
                     integer(j, "summary_new"),
                     integer(j, "ecg_new"),
                     integer(j, "routes_new"),
                     text(j, "current_day"),
                     text(j, "current_type"),
                     optionalText(j, "error")};
}

void to_json(json &j, const ImportPreview &v)
{
    j = json{{"file", v.file},
             {"zip_bytes", v.zip_bytes},
             {"xml_bytes", v.xml_bytes},
             {"est_records", v.est_records},
             {"ecg_files", v.ecg_files},
             {"gpx_files", v.gpx_files},
             {"export_date", v.export_date},
             {"sample_sources", v.sample_sources},
             {"matched_sources", v.matched_sources},
             {"member_sources", v.member_sources},
             {"profile_name", v.profile_name},
             {"estimated_seconds", v.estimated_seconds},
             {"disk_free_bytes", v.disk_free_bytes}};
}

void from_json(const json &j, ImportPreview &v)
{
    v = ImportPreview{text(j, "file"),
                      integer(j, "zip_bytes"),
                      integer(j, "xml_bytes"),
                      integer(j, "est_records"),
                      integer(j, "ecg_files"),
                      integer(j, "gpx_files"),
                      text(j, "export_date"),
                      texts(j, "sample_sources"),
                      texts(j, "matched_sources"),
                      texts(j, "member_sources"),
                      text(j, "profile_name"),
                      integer(j, "estimated_seconds"),
                      integer(j, "disk_free_bytes")};
}

void to_json(json &j, const TrashEntry &v)
{
    j = json{{"trash_id", v.trash_id},  {"id", v.id},
             {"name", v.name},          {"deleted_at", v.deleted_at},
             {"purge_at", v.purge_at},  {"records", v.records},
             {"bytes", v.bytes},        {"db_path", v.db_path},
             {"whole_dir", v.whole_dir}};
}

void from_json(const json &j, TrashEntry &v)
{
    v = TrashEntry{text(j, "trash_id"),     text(j, "id"),         text(j, "name"),
                   number(j, "deleted_at"), number(j, "purge_at"), integer(j, "records"),
                   integer(j, "bytes"),     text(j, "db_path"),    boolean(j, "whole_dir")};
}

} // namespace cindervale

std::size_t std::hash<cindervale::ImportStatus>::operator()(const cindervale::ImportStatus &v) const
{
    using cindervale::JsonFields::hashAll;
    return hashAll(static_cast<int>(v.stage), v.file, v.started_at, v.finished_at, v.bytes_done,
                   v.bytes_total, v.records_seen, v.records_new, v.workouts_new, v.summary_new,
                   v.ecg_new, v.routes_new, v.current_day, v.current_type, v.error);
}

std::size_t
std::hash<cindervale::ImportPreview>::operator()(const cindervale::ImportPreview &v) const
{
    using cindervale::JsonFields::hashAll;
    return hashAll(v.file, v.zip_bytes, v.xml_bytes, v.est_records, v.ecg_files, v.gpx_files,
                   v.export_date, v.sample_sources, v.matched_sources, v.member_sources,
                   v.profile_name, v.estimated_seconds, v.disk_free_bytes);
}

std::size_t std::hash<cindervale::TrashEntry>::operator()(const cindervale::TrashEntry &v) const
{
    using cindervale::JsonFields::hashAll;
    return hashAll(v.trash_id, v.id, v.name, v.deleted_at, v.purge_at, v.records, v.bytes,
                   v.db_path, v.whole_dir);
}
