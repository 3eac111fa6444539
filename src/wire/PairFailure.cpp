/*
 * Maps each refusal to its wire code and back through one shared table, so both directions always
 * agree; each lookup scans the eight pairs in order.
 */
#include "wire/PairFailure.h"

#include <array>
#include <utility>

namespace cindervale
{

namespace
{

constexpr std::array<std::pair<PairFailure, std::string_view>, 8> codes{{
    {PairFailure::denied, "denied"},
    {PairFailure::timeout, "timeout"},
    {PairFailure::expired, "expired"},
    {PairFailure::busy, "busy"},
    {PairFailure::rate, "rate"},
    {PairFailure::bad_key, "bad_key"},
    {PairFailure::no_person, "no_person"},
    {PairFailure::upgrade, "upgrade"},
}};

} // namespace

std::string_view pairFailureCode(PairFailure failure)
{
    for (const auto &[value, code] : codes)
        if (value == failure)
            return code;
    // A value outside the table, such as one cast from an integer, writes "unknown", which
    // pairFailureFromCode does not read back.
    return "unknown";
}

std::optional<PairFailure> pairFailureFromCode(std::string_view code)
{
    for (const auto &[value, text] : codes)
        if (text == code)
            return value;
    return std::nullopt;
}

} // namespace cindervale
