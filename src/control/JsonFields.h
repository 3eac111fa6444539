#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

// Strict reading and plain writing of the fields of result records: a required key must hold a
// value of its kind, an optional one may be missing or null, unknown keys are ignored, and an
// absent optional is left out when writing. Failures throw ReceiverError naming the key.
namespace cindervale::JsonFields
{

using nlohmann::json;

[[noreturn]] void fail(const std::string &key);

// The value under a required key; throws when it is missing or null.
const json &required(const json &object, const std::string &key);
// The value under an optional key, or nullptr when it is missing or null.
const json *optional(const json &object, const std::string &key);

std::string asText(const json &value, const std::string &key);
std::int64_t asInteger(const json &value, const std::string &key); // no fraction
double asNumber(const json &value, const std::string &key);
bool asBoolean(const json &value, const std::string &key);

inline std::string text(const json &o, const std::string &key)
{
    return asText(required(o, key), key);
}
inline std::int64_t integer(const json &o, const std::string &key)
{
    return asInteger(required(o, key), key);
}
inline double number(const json &o, const std::string &key)
{
    return asNumber(required(o, key), key);
}
inline bool boolean(const json &o, const std::string &key)
{
    return asBoolean(required(o, key), key);
}
std::vector<std::string> texts(const json &o, const std::string &key);
std::map<std::string, std::int64_t> integerMap(const json &o, const std::string &key);

inline std::optional<std::string> optionalText(const json &o, const std::string &key)
{
    const json *v = optional(o, key);
    return v ? std::optional(asText(*v, key)) : std::nullopt;
}
inline std::optional<double> optionalNumber(const json &o, const std::string &key)
{
    const json *v = optional(o, key);
    return v ? std::optional(asNumber(*v, key)) : std::nullopt;
}

// Nested records read through their own from_json, which fails the same way.
template <typename T> T record(const json &o, const std::string &key)
{
    const json &v = required(o, key);
    if (!v.is_object())
        fail(key);
    return v.get<T>();
}
template <typename T> std::optional<T> optionalRecord(const json &o, const std::string &key)
{
    const json *v = optional(o, key);
    if (!v)
        return std::nullopt;
    if (!v->is_object())
        fail(key);
    return v->get<T>();
}
template <typename T> std::vector<T> records(const json &o, const std::string &key)
{
    const json &v = required(o, key);
    if (!v.is_array())
        fail(key);
    std::vector<T> out;
    out.reserve(v.size());
    for (const auto &element : v) {
        if (!element.is_object())
            fail(key);
        out.push_back(element.get<T>());
    }
    return out;
}

template <typename T> void putOptional(json &o, const char *key, const std::optional<T> &value)
{
    if (value)
        o[key] = *value;
}

// Field-by-field hashing for the records that are compared field by field.
inline void mix(std::size_t &seed, std::size_t h)
{
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}
template <typename T> std::size_t hashOf(const T &value)
{
    return std::hash<T>{}(value);
}
template <typename T> std::size_t hashOf(const std::optional<T> &value)
{
    return value ? hashOf(*value) + 1 : 0;
}
template <typename T> std::size_t hashOf(const std::vector<T> &values)
{
    std::size_t seed = values.size();
    for (const auto &v : values)
        mix(seed, hashOf(v));
    return seed;
}
template <typename K, typename V> std::size_t hashOf(const std::map<K, V> &values)
{
    std::size_t seed = values.size();
    for (const auto &[k, v] : values) {
        mix(seed, hashOf(k));
        mix(seed, hashOf(v));
    }
    return seed;
}
template <typename... T> std::size_t hashAll(const T &...fields)
{
    std::size_t seed = 0;
    (mix(seed, hashOf(fields)), ...);
    return seed;
}

} // namespace cindervale::JsonFields
