/*
 * Checks and extracts typed values from JSON objects, throwing ReceiverError through fail whenever
 * a key is missing, null or of the wrong kind. The required and optional lookups find the value.
 * The as* functions check its kind and convert it. texts and integerMap combine both steps for
 * arrays and objects.
 */
#include "control/JsonFields.h"

#include "platform/ReceiverError.h"

#include <cmath>
#include <limits>

namespace cindervale::JsonFields
{

// Every failure below goes through here, so each error message names the key but not the offending
// value.
void fail(const std::string &key)
{
    throw ReceiverError("JSON 字段缺失或类型不对:" + key);
}

const json &required(const json &object, const std::string &key)
{
    if (!object.is_object())
        fail(key);
    // A null value counts as missing, so {"a": null} fails required(o, "a") just as {} does.
    auto it = object.find(key);
    if (it == object.end() || it->is_null())
        fail(key);
    return *it;
}

const json *optional(const json &object, const std::string &key)
{
    if (!object.is_object())
        fail(key);
    auto it = object.find(key);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string asText(const json &value, const std::string &key)
{
    if (!value.is_string())
        fail(key);
    return value.get<std::string>();
}

std::int64_t asInteger(const json &value, const std::string &key)
{
    if (value.is_number_unsigned()) {
        auto u = value.get<std::uint64_t>();
        // Unsigned values above INT64_MAX are refused rather than wrapped: 9223372036854775808
        // fails.
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            fail(key);
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer())
        return value.get<std::int64_t>();
    if (value.is_number_float()) { // 3.0 is an integer written with a fraction part; 3.5 is not
        double d = value.get<double>();
        // The upper bound is exclusive because 2^63 itself does not fit in int64. 3.0 gives 3,
        // while 3.5 and 1e19 fall through to fail.
        if (std::isfinite(d) && d == std::floor(d) && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0)
            return static_cast<std::int64_t>(d);
    }
    fail(key);
}

double asNumber(const json &value, const std::string &key)
{
    if (!value.is_number())
        fail(key);
    double d = value.get<double>();
    if (!std::isfinite(d))
        fail(key);
    return d;
}

bool asBoolean(const json &value, const std::string &key)
{
    if (!value.is_boolean())
        fail(key);
    return value.get<bool>();
}

std::vector<std::string> texts(const json &o, const std::string &key)
{
    const json &v = required(o, key);
    if (!v.is_array())
        fail(key);
    std::vector<std::string> out;
    out.reserve(v.size());
    // An element of the wrong kind fails with the array's key, not with its index.
    for (const auto &element : v)
        out.push_back(asText(element, key));
    return out;
}

std::map<std::string, std::int64_t> integerMap(const json &o, const std::string &key)
{
    const json &v = required(o, key);
    if (!v.is_object())
        fail(key);
    std::map<std::string, std::int64_t> out;
    for (const auto &[name, count] : v.items())
        out.emplace(name, asInteger(count, key));
    return out;
}

} // namespace cindervale::JsonFields
