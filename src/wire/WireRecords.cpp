/*
 * Gives each wire record type one field list, a generic lambda that calls visit(key, field) for
 * each field. That list is handed to StrictJson's writeRecord and readRecord, so one list drives
 * both to_json and from_json. Whether a field is optional or required follows from its type, not
 * from the list. releaseLongTexts separately drops oversized texts from a WireRecord.
 */
#include "wire/WireRecords.h"

#include "wire/StrictJson.h"

namespace cindervale
{
namespace
{

// The auto parameter binds a const record when writing and a mutable one when reading. The keys
// are the wire names, so renaming one changes the format in both directions. Reading stops at the
// first field that throws, so this order decides which error is reported when several fields are
// bad.
constexpr auto recordFields = [](auto &r, auto &&visit) {
    visit("type", r.type);
    visit("source", r.source);
    visit("device", r.device);
    visit("unit", r.unit);
    visit("start", r.start);
    visit("end", r.end);
    visit("created", r.created);
    visit("value", r.value);
    visit("num", r.num);
};

constexpr auto workoutFields = [](auto &w, auto &&visit) {
    visit("activity_type", w.activity_type);
    visit("duration_min", w.duration_min);
    visit("source", w.source);
    visit("start", w.start);
    visit("end", w.end);
    visit("created", w.created);
    visit("distance_km", w.distance_km);
    visit("active_energy_kcal", w.active_energy_kcal);
    visit("basal_energy_kcal", w.basal_energy_kcal);
    visit("hr_avg", w.hr_avg);
    visit("hr_min", w.hr_min);
    visit("hr_max", w.hr_max);
    visit("elevation_m", w.elevation_m);
    visit("avg_mets", w.avg_mets);
    visit("indoor", w.indoor);
    visit("temp_c", w.temp_c);
    visit("humidity_pct", w.humidity_pct);
    visit("humidity", w.humidity);
};

constexpr auto ecgFields = [](auto &e, auto &&visit) {
    visit("recorded_at", e.recorded_at);
    visit("classification", e.classification);
    visit("symptoms", e.symptoms);
    visit("device", e.device);
    visit("sw_version", e.sw_version);
    visit("sample_rate_hz", e.sample_rate_hz);
    visit("lead", e.lead);
    visit("unit", e.unit);
    visit("samples", e.samples);
    visit("person", e.person);
    visit("birth_date", e.birth_date);
};

constexpr auto summaryFields = [](auto &s, auto &&visit) {
    visit("date", s.date);
    visit("active_energy", s.active_energy);
    visit("active_energy_goal", s.active_energy_goal);
    visit("active_energy_unit", s.active_energy_unit);
    visit("move_time", s.move_time);
    visit("move_time_goal", s.move_time_goal);
    visit("exercise_time", s.exercise_time);
    visit("exercise_time_goal", s.exercise_time_goal);
    visit("stand_hours", s.stand_hours);
    visit("stand_hours_goal", s.stand_hours_goal);
};

constexpr auto pointFields = [](auto &p, auto &&visit) {
    visit("time", p.time);
    visit("lat", p.lat);
    visit("lon", p.lon);
    visit("ele", p.ele);
    visit("speed", p.speed);
    visit("course", p.course);
    visit("hacc", p.hacc);
    visit("vacc", p.vacc);
};

constexpr auto routeFields = [](auto &r, auto &&visit) {
    visit("file", r.file);
    visit("name", r.name);
    visit("points", r.points);
};

} // namespace

void releaseLongTexts(WireRecord &record, std::size_t bytes)
{
    // Eight optional text fields are checked, and num is left alone. Capacity, not size, is
    // compared, so what counts is the memory held. With bytes at 64, a text with capacity 100 is
    // reset to absent and one at 64 is kept. A reset field is left out when the record is written.
    for (std::optional<std::string> *text :
         {&record.type, &record.source, &record.device, &record.unit, &record.start, &record.end,
          &record.created, &record.value})
        if (*text && (*text)->capacity() > bytes)
            text->reset();
}

void to_json(nlohmann::json &json, const WireRecord &record)
{
    // Assigning replaces whatever json held with a new object built from the fields.
    json = StrictJson::writeRecord(record, recordFields);
}

void from_json(const nlohmann::json &json, WireRecord &record)
{
    // A non-object throws "expected an object". A missing required field throws with its key as
    // the path, which a surrounding array read prefixes with the index, as in "[3].num".
    StrictJson::readRecord(json, record, recordFields);
}

void to_json(nlohmann::json &json, const WireWorkout &workout)
{
    json = StrictJson::writeRecord(workout, workoutFields);
}

void from_json(const nlohmann::json &json, WireWorkout &workout)
{
    StrictJson::readRecord(json, workout, workoutFields);
}

void to_json(nlohmann::json &json, const WireECG &ecg)
{
    json = StrictJson::writeRecord(ecg, ecgFields);
}

void from_json(const nlohmann::json &json, WireECG &ecg)
{
    StrictJson::readRecord(json, ecg, ecgFields);
}

void to_json(nlohmann::json &json, const WireActivitySummary &summary)
{
    json = StrictJson::writeRecord(summary, summaryFields);
}

void from_json(const nlohmann::json &json, WireActivitySummary &summary)
{
    StrictJson::readRecord(json, summary, summaryFields);
}

void to_json(nlohmann::json &json, const WireRoutePoint &point)
{
    json = StrictJson::writeRecord(point, pointFields);
}

void from_json(const nlohmann::json &json, WireRoutePoint &point)
{
    StrictJson::readRecord(json, point, pointFields);
}

void to_json(nlohmann::json &json, const WireRoute &route)
{
    json = StrictJson::writeRecord(route, routeFields);
}

void from_json(const nlohmann::json &json, WireRoute &route)
{
    StrictJson::readRecord(json, route, routeFields);
}

} // namespace cindervale
