#pragma once

#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>

namespace cindervale
{

// How far the phone has filled in a member's older history; travels with uploads and is kept
// with the member. Days are "yyyy-MM-dd".
struct BackfillState
{
    std::optional<std::string> frontier;
    std::optional<std::string> earliest;
    bool done = false;
    std::optional<std::string> completeFrom;

    // Field by field, texts as Unicode strings.
    friend bool operator==(const BackfillState &a, const BackfillState &b);
};

// What the receiver already holds for a phone: the member's last sync day (local) and the
// earliest day of a finished back-fill.
struct HistoryHint
{
    std::string through;
    std::optional<std::string> earliest;

    // Field by field, texts as Unicode strings.
    friend bool operator==(const HistoryHint &a, const HistoryHint &b);
};

// Strict: "done" and "through" are required; missing optionals are left out when written.
void to_json(nlohmann::json &json, const BackfillState &state);
void from_json(const nlohmann::json &json, BackfillState &state);
void to_json(nlohmann::json &json, const HistoryHint &hint);
void from_json(const nlohmann::json &json, HistoryHint &hint);

} // namespace cindervale
