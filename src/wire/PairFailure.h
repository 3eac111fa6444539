#pragma once

#include <optional>
#include <string_view>

namespace cindervale
{

// Refusal codes of a pairing request, sent as {"ok": false, "code": ..., "reason": ...}.
enum class PairFailure
{
    denied,
    timeout, // only the phone produces it
    expired,
    busy,
    rate,
    bad_key,
    no_person,
    upgrade,
};

std::string_view pairFailureCode(PairFailure failure);
std::optional<PairFailure> pairFailureFromCode(std::string_view code);

} // namespace cindervale
