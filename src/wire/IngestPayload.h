#pragma once

#include "wire/BackfillState.h"
#include "wire/WireRecords.h"

#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cindervale
{

// One upload from a member's phone. Every field is optional; field names are the JSON keys.
struct IngestPayload
{
    std::optional<std::string> person;
    std::optional<std::string> person_id;
    std::optional<std::string> device_id;
    std::optional<std::vector<WireRecord>> records;
    std::optional<std::vector<WireWorkout>> workouts;
    std::optional<std::vector<WireECG>> ecg;
    std::optional<std::vector<WireActivitySummary>> activity_summary;
    std::optional<std::vector<WireRoute>> routes;
    std::optional<std::string> phase; // free text; missing means "live"
    std::optional<BackfillState> backfill;
    std::optional<bool> session_end;

    // True when the upload carries no data (no records, workouts, ECG, activity days or routes):
    // a progress report or the end of a sync session.
    bool isEmpty() const;

    // The phase, "live" when the phone sent none.
    std::string effectivePhase() const;

    // Decodes the UTF-8 JSON of one upload, strictly: anything wrong anywhere throws
    // StrictJson::Error and nothing of the document is kept. `padded`: see FastPayload::read.
    static IngestPayload decode(std::string_view json, bool padded = false);
    // Compact JSON with missing fields left out.
    std::string encode() const;
};

void to_json(nlohmann::json &json, const IngestPayload &payload);
void from_json(const nlohmann::json &json, IngestPayload &payload);

// The outcome of storing one upload. A fresh result is ok with every count 0; the store fills it
// in and the receiver adds the device's history hint.
struct IngestResult
{
    bool ok = true;
    std::int64_t records_seen = 0;
    std::int64_t records_new = 0;
    std::int64_t records_dup = 0;
    std::int64_t workouts_new = 0;
    std::int64_t summary_new = 0;
    std::int64_t ecg_new = 0;
    std::int64_t routes_new = 0;
    std::vector<std::string> warnings;
    std::optional<HistoryHint> history;
};

// Writing always writes "ok", the counts and "warnings", and "history" when present.
void to_json(nlohmann::json &json, const IngestResult &result);
// Reading is lenient: a missing "ok" is false, missing counts 0, missing warnings empty, and a
// "history" that does not read is dropped. A value of the wrong kind in the other fields still
// throws StrictJson::Error.
void from_json(const nlohmann::json &json, IngestResult &result);

} // namespace cindervale
