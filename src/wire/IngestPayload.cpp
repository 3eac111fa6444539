/*
 * Converts an upload's JSON to an IngestPayload and back, and an IngestResult to and from JSON.
 * Decoding first tries the fast reader. Only when that reader gives up does it reset the payload
 * and have the strict reader parse the whole document. The payload's eleven fields and the
 * result's seven counts are each listed once, in a key-and-member visitor, so writing and reading
 * walk the same keys in the same order.
 */
#include "wire/IngestPayload.h"

#include "wire/FastPayload.h"
#include "wire/StrictJson.h"

#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace cindervale
{
namespace
{

// Calls `visit` with each JSON key and the payload member it names. `p` may be const (writing) or
// not (reading), so one list serves both directions, and a new struct field must be added here to
// be read or written at all.
constexpr auto payloadFields = [](auto &p, auto &&visit) {
    visit("person", p.person);
    visit("person_id", p.person_id);
    visit("device_id", p.device_id);
    visit("records", p.records);
    visit("workouts", p.workouts);
    visit("ecg", p.ecg);
    visit("activity_summary", p.activity_summary);
    visit("routes", p.routes);
    visit("phase", p.phase);
    visit("backfill", p.backfill);
    visit("session_end", p.session_end);
};

// The seven counts of a result, in their order.
constexpr auto resultCounts = [](auto &r, auto &&visit) {
    visit("records_seen", r.records_seen);
    visit("records_new", r.records_new);
    visit("records_dup", r.records_dup);
    visit("workouts_new", r.workouts_new);
    visit("summary_new", r.summary_new);
    visit("ecg_new", r.ecg_new);
    visit("routes_new", r.routes_new);
};

// An absent list and an empty one count the same, so an upload sending "records": [] is still
// empty.
template <class T> bool isMissingOrEmpty(const std::optional<std::vector<T>> &list)
{
    return !list || list->empty();
}

} // namespace

bool IngestPayload::isEmpty() const
{
    return isMissingOrEmpty(records) && isMissingOrEmpty(workouts) && isMissingOrEmpty(ecg) &&
           isMissingOrEmpty(activity_summary) && isMissingOrEmpty(routes);
}

std::string IngestPayload::effectivePhase() const
{
    return phase.value_or("live");
}

IngestPayload IngestPayload::decode(std::string_view json, bool padded)
{
    // Most uploads take the fast reader; anything unusual is the strict reader's to decide.
    IngestPayload payload;
    if (FastPayload::read(json, payload, padded))
        return payload;
    // The fast reader leaves `payload` unspecified when it gives up; without this reset, fields it
    // had set could survive wherever the strict reader finds no key.
    payload = IngestPayload();
    from_json(StrictJson::parse(json), payload);
    return payload;
}

std::string IngestPayload::encode() const
{
    return StrictJson::dump(StrictJson::writeValue(*this));
}

void to_json(nlohmann::json &json, const IngestPayload &payload)
{
    json = StrictJson::writeRecord(payload, payloadFields);
}

void from_json(const nlohmann::json &json, IngestPayload &payload)
{
    StrictJson::readRecord(json, payload, payloadFields);
}

void to_json(nlohmann::json &json, const IngestResult &result)
{
    nlohmann::json out = nlohmann::json::object();
    StrictJson::put(out, "ok", result.ok);
    resultCounts(result, [&out](std::string_view key, std::int64_t count) {
        StrictJson::put(out, key, count);
    });
    StrictJson::put(out, "warnings", result.warnings);
    StrictJson::put(out, "history", result.history);
    json = std::move(out);
}

void from_json(const nlohmann::json &json, IngestResult &result)
{
    StrictJson::expectObject(json);
    result.ok = StrictJson::optional<bool>(json, "ok").value_or(false);
    resultCounts(result, [&json](std::string_view key, std::int64_t &count) {
        count = StrictJson::optional<std::int64_t>(json, key).value_or(0);
    });
    result.warnings = StrictJson::optional<std::vector<std::string>>(json, "warnings")
                          .value_or(std::vector<std::string>());
    // Only the hint is guarded: a wrong kind of value in "ok", a count or "warnings" still throws,
    // after the fields before it have already been set.
    try {
        result.history = StrictJson::optional<HistoryHint>(json, "history");
    } catch (const StrictJson::Error &) {
        result.history.reset(); // a broken hint is dropped, not the result
    }
}

} // namespace cindervale
