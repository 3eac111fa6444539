/*
 * Converts the import job status, the archive preview and trash entries to and from JSON, and
 * hashes them. Each record's fields are listed once in a visitor lambda. StrictJson::writeRecord
 * and readRecord both walk that lambda, so the JSON key order and the set of keys read stay the
 * same for writing and reading. The stage goes over the wire as its text from stageTexts, looked
 * up by the enum's position, and an unknown text fails reading. The hash specializations combine
 * the same fields that the defaulted operator== compares, so equal values hash equally.
 */
#include "control/ImportResults.h"

#include "control/ValueHash.h"
#include "wire/StrictJson.h"

#include <array>

namespace cindervale
{

using nlohmann::json;

namespace
{

// Indexed by the Stage value, so the entries must stay in the enum's order: Stage::ecg is 2 and
// maps to "ecg". A new stage needs its text at the same position.
constexpr std::array<std::string_view, 7> stageTexts{"reading", "records", "ecg",      "routes",
                                                     "done",    "failed",  "cancelled"};

// Every field in JSON order, for writing and strict reading alike.
constexpr auto statusFields = [](auto &s, auto &&visit) {
    visit("file", s.file);
    visit("stage", s.stage);
    visit("started_at", s.started_at);
    visit("finished_at", s.finished_at);
    visit("bytes_done", s.bytes_done);
    visit("bytes_total", s.bytes_total);
    visit("records_seen", s.records_seen);
    visit("records_new", s.records_new);
    visit("workouts_new", s.workouts_new);
    visit("summary_new", s.summary_new);
    visit("ecg_new", s.ecg_new);
    visit("routes_new", s.routes_new);
    visit("current_day", s.current_day);
    visit("current_type", s.current_type);
    visit("error", s.error);
};

constexpr auto previewFields = [](auto &p, auto &&visit) {
    visit("file", p.file);
    visit("zip_bytes", p.zip_bytes);
    visit("xml_bytes", p.xml_bytes);
    visit("est_records", p.est_records);
    visit("ecg_files", p.ecg_files);
    visit("gpx_files", p.gpx_files);
    visit("export_date", p.export_date);
    visit("sample_sources", p.sample_sources);
    visit("matched_sources", p.matched_sources);
    visit("member_sources", p.member_sources);
    visit("profile_name", p.profile_name);
    visit("estimated_seconds", p.estimated_seconds);
    visit("disk_free_bytes", p.disk_free_bytes);
};

constexpr auto trashFields = [](auto &t, auto &&visit) {
    visit("trash_id", t.trash_id);
    visit("id", t.id);
    visit("name", t.name);
    visit("deleted_at", t.deleted_at);
    visit("purge_at", t.purge_at);
    visit("records", t.records);
    visit("bytes", t.bytes);
    visit("db_path", t.db_path);
    visit("whole_dir", t.whole_dir);
};

} // namespace

std::string_view ImportStatus::stageText(Stage stage)
{
    // Precondition: stage is one of the seven enumerators, since its value is used directly as the
    // array index.
    return stageTexts[static_cast<std::size_t>(stage)];
}

std::optional<ImportStatus::Stage> ImportStatus::stageFromText(std::string_view text)
{
    // Linear search over the seven texts. Matching is exact and case-sensitive, so "Done" gives
    // nullopt.
    for (std::size_t i = 0; i < stageTexts.size(); ++i)
        if (stageTexts[i] == text)
            return static_cast<Stage>(i);
    return std::nullopt;
}

bool ImportStatus::finished() const
{
    return stage == Stage::done || stage == Stage::failed || stage == Stage::cancelled;
}

void to_json(json &j, ImportStatus::Stage stage)
{
    j = ImportStatus::stageText(stage);
}

void from_json(const json &j, ImportStatus::Stage &stage)
{
    std::string text;
    // The stage is assigned only after the text names a known stage, so when reading throws, the
    // target keeps its old value.
    StrictJson::readValue(j, text);
    auto known = ImportStatus::stageFromText(text);
    if (!known)
        throw StrictJson::Error({}, "unknown stage \"" + text + "\"");
    stage = *known;
}

void to_json(json &j, const ImportStatus &v)
{
    j = StrictJson::writeRecord(v, statusFields);
}
void from_json(const json &j, ImportStatus &v)
{
    StrictJson::readRecord(j, v, statusFields);
}
void to_json(json &j, const ImportPreview &v)
{
    j = StrictJson::writeRecord(v, previewFields);
}
void from_json(const json &j, ImportPreview &v)
{
    StrictJson::readRecord(j, v, previewFields);
}
void to_json(json &j, const TrashEntry &v)
{
    j = StrictJson::writeRecord(v, trashFields);
}
void from_json(const json &j, TrashEntry &v)
{
    StrictJson::readRecord(j, v, trashFields);
}

} // namespace cindervale

std::size_t std::hash<cindervale::ImportStatus>::operator()(const cindervale::ImportStatus &v) const
{
    // The enum class is cast to int before hashing. Every field that operator== compares is
    // included, so equal statuses give equal hashes.
    return cindervale::ValueHash::all(static_cast<int>(v.stage), v.file, v.started_at,
                                      v.finished_at, v.bytes_done, v.bytes_total, v.records_seen,
                                      v.records_new, v.workouts_new, v.summary_new, v.ecg_new,
                                      v.routes_new, v.current_day, v.current_type, v.error);
}

std::size_t
std::hash<cindervale::ImportPreview>::operator()(const cindervale::ImportPreview &v) const
{
    return cindervale::ValueHash::all(v.file, v.zip_bytes, v.xml_bytes, v.est_records, v.ecg_files,
                                      v.gpx_files, v.export_date, v.sample_sources,
                                      v.matched_sources, v.member_sources, v.profile_name,
                                      v.estimated_seconds, v.disk_free_bytes);
}

std::size_t std::hash<cindervale::TrashEntry>::operator()(const cindervale::TrashEntry &v) const
{
    return cindervale::ValueHash::all(v.trash_id, v.id, v.name, v.deleted_at, v.purge_at, v.records,
                                      v.bytes, v.db_path, v.whole_dir);
}
