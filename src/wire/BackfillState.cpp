/*
 * Provides JSON conversion and equality for BackfillState and HistoryHint. Each type's fields are
 * listed once, as a lambda that hands every key and member to a visitor. StrictJson's writeRecord
 * and readRecord walk that same list, so reading and writing always use the same keys in the same
 * order. Equality compares the optional texts with canonicallyEqual and the done flags directly.
 */
#include "wire/BackfillState.h"

#include "wire/StrictJson.h"
#include "wire/UnicodeText.h"

namespace cindervale
{
namespace
{

// Taking the state as auto& lets one field list serve writing, where the state is const, and
// reading, where it is mutable.
constexpr auto backfillFields = [](auto &state, auto &&visit) {
    visit("frontier", state.frontier);
    visit("earliest", state.earliest);
    visit("done", state.done);
    visit("completeFrom", state.completeFrom);
};

constexpr auto hintFields = [](auto &hint, auto &&visit) {
    visit("through", hint.through);
    visit("earliest", hint.earliest);
};

} // namespace

bool operator==(const BackfillState &a, const BackfillState &b)
{
    // The texts are compared through canonicallyEqual, not with ==, and missing values take part
    // in the comparison field by field.
    return canonicallyEqual(a.frontier, b.frontier) && canonicallyEqual(a.earliest, b.earliest) &&
           a.done == b.done && canonicallyEqual(a.completeFrom, b.completeFrom);
}

bool operator==(const HistoryHint &a, const HistoryHint &b)
{
    return canonicallyEqual(a.through, b.through) && canonicallyEqual(a.earliest, b.earliest);
}

void to_json(nlohmann::json &json, const BackfillState &state)
{
    json = StrictJson::writeRecord(state, backfillFields);
}

void from_json(const nlohmann::json &json, BackfillState &state)
{
    StrictJson::readRecord(json, state, backfillFields);
}

void to_json(nlohmann::json &json, const HistoryHint &hint)
{
    json = StrictJson::writeRecord(hint, hintFields);
}

void from_json(const nlohmann::json &json, HistoryHint &hint)
{
    StrictJson::readRecord(json, hint, hintFields);
}

} // namespace cindervale
