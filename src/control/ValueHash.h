/*
 * Combines the hashes of a record's fields into one value by folding each field into a running
 * seed with mix. Optionals, vectors and maps recurse into their elements, so a nested record needs
 * only its own std::hash.
 */
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <vector>

// Field-by-field hashing for the value records that compare field by field, so equal values hash
// alike.
namespace cindervale::ValueHash
{

inline void mix(std::size_t &seed, std::size_t h)
{
    seed ^= h + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename T> std::size_t of(const T &value)
{
    return std::hash<T>{}(value);
}

template <typename T> std::size_t of(const std::optional<T> &value)
{
    return value ? of(*value) + 1 : 0;
}

template <typename T> std::size_t of(const std::vector<T> &values)
{
    std::size_t seed = values.size();
    for (const auto &v : values)
        mix(seed, of(v));
    return seed;
}

template <typename K, typename V> std::size_t of(const std::map<K, V> &values)
{
    std::size_t seed = values.size();
    // std::map iterates in key order, so two equal maps feed their pairs in the same sequence
    // whatever order they were filled in.
    for (const auto &[k, v] : values) {
        mix(seed, of(k));
        mix(seed, of(v));
    }
    return seed;
}

template <typename... T> std::size_t all(const T &...fields)
{
    std::size_t seed = 0;
    (mix(seed, of(fields)), ...);
    return seed;
}

} // namespace cindervale::ValueHash
