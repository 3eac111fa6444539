#include "control/SeriesResults.h"

#include "wire/StrictJson.h"

#include <nlohmann/json.hpp>

namespace cindervale
{

namespace
{

using StrictJson::Json;
using StrictJson::optional;
using StrictJson::put;
using StrictJson::required;

using Parts = std::map<std::string, double>;

Json writeParts(const Parts &parts)
{
    Json out = Json::object();
    for (const auto &[name, minutes] : parts)
        put(out, name, minutes);
    return out;
}

std::optional<Parts> readParts(const Json &j)
{
    const Json *value = StrictJson::find(j, "parts");
    if (value == nullptr)
        return std::nullopt;
    if (!value->is_object())
        throw StrictJson::Error("parts", "expected an object");
    Parts parts;
    for (const auto &[name, minutes] : value->items())
        parts[name] = required<double>(*value, name);
    return parts;
}

// The usual boost-style mix; only needs to agree with equality.
template <class T> void mix(std::size_t &seed, const T &value)
{
    seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <class T> void mix(std::size_t &seed, const std::optional<T> &value)
{
    mix(seed, value.has_value());
    if (value)
        mix(seed, *value);
}

template <class T> void mix(std::size_t &seed, const std::vector<T> &values)
{
    mix(seed, values.size());
    for (const T &value : values)
        mix(seed, value);
}

} // namespace

void to_json(Json &j, const SeriesPoint &v)
{
    j = Json::object();
    put(j, "day", v.day);
    put(j, "v", v.v);
    put(j, "lo", v.lo);
    put(j, "hi", v.hi);
    put(j, "n", v.n);
    put(j, "h", v.h);
    put(j, "w", v.w);
    put(j, "wf", v.wf);
    put(j, "wl", v.wl);
    put(j, "goal", v.goal);
    if (v.parts) {
        try {
            j["parts"] = writeParts(*v.parts);
        } catch (const StrictJson::Error &error) {
            throw error.under("parts");
        }
    }
}

void from_json(const Json &j, SeriesPoint &v)
{
    StrictJson::expectObject(j);
    SeriesPoint p;
    p.day = required<std::string>(j, "day");
    p.v = required<double>(j, "v");
    p.lo = optional<double>(j, "lo");
    p.hi = optional<double>(j, "hi");
    p.n = required<std::int64_t>(j, "n");
    p.h = optional<std::int64_t>(j, "h");
    p.w = optional<std::int64_t>(j, "w");
    p.wf = optional<std::int64_t>(j, "wf");
    p.wl = optional<std::int64_t>(j, "wl");
    p.goal = optional<double>(j, "goal");
    p.parts = readParts(j);
    v = std::move(p);
}

void to_json(Json &j, const SleepSegment &v)
{
    j = Json::object();
    put(j, "night", v.night);
    put(j, "start", v.start);
    put(j, "end", v.end);
    put(j, "stage", v.stage);
    put(j, "nap", v.nap);
}

void from_json(const Json &j, SleepSegment &v)
{
    StrictJson::expectObject(j);
    v = SleepSegment{required<std::string>(j, "night"), required<double>(j, "start"),
                     required<double>(j, "end"), required<std::string>(j, "stage"),
                     optional<bool>(j, "nap")};
}

void to_json(Json &j, const SeriesEvent &v)
{
    j = Json::object();
    put(j, "at", v.at);
    put(j, "v", v.v);
    put(j, "note", v.note);
}

void from_json(const Json &j, SeriesEvent &v)
{
    StrictJson::expectObject(j);
    v = SeriesEvent{required<std::string>(j, "at"), optional<double>(j, "v"),
                    optional<std::string>(j, "note")};
}

void to_json(Json &j, const MetricSeries &v)
{
    j = Json::object();
    put(j, "key", v.key);
    put(j, "agg", v.agg);
    put(j, "points", v.points);
    put(j, "segments", v.segments);
    put(j, "naps", v.naps);
    put(j, "events", v.events);
    put(j, "since", v.since);
}

void from_json(const Json &j, MetricSeries &v)
{
    StrictJson::expectObject(j);
    MetricSeries s;
    s.key = required<std::string>(j, "key");
    s.agg = required<std::string>(j, "agg");
    s.points = required<std::vector<SeriesPoint>>(j, "points");
    s.segments = optional<std::vector<SleepSegment>>(j, "segments");
    s.naps = optional<std::vector<SeriesPoint>>(j, "naps");
    s.events = optional<std::vector<SeriesEvent>>(j, "events");
    s.since = optional<std::string>(j, "since");
    v = std::move(s);
}

void to_json(Json &j, const SparkPoint &v)
{
    j = Json::object();
    put(j, "day", v.day);
    put(j, "v", v.v);
    put(j, "lo", v.lo);
    put(j, "hi", v.hi);
}

void from_json(const Json &j, SparkPoint &v)
{
    StrictJson::expectObject(j);
    v = SparkPoint{required<std::string>(j, "day"), required<double>(j, "v"),
                   optional<double>(j, "lo"), optional<double>(j, "hi")};
}

void to_json(Json &j, const CardCompare &v)
{
    j = Json::object();
    put(j, "kind", v.kind);
    put(j, "cur", v.cur);
    put(j, "base", v.base);
    put(j, "days", v.days);
}

void from_json(const Json &j, CardCompare &v)
{
    StrictJson::expectObject(j);
    v = CardCompare{required<std::string>(j, "kind"), required<double>(j, "cur"),
                    required<double>(j, "base"), required<std::int64_t>(j, "days")};
}

void to_json(Json &j, const MetricCard &v)
{
    j = Json::object();
    put(j, "key", v.key);
    put(j, "last", v.last);
    put(j, "age", v.age);
    put(j, "label", v.label);
    put(j, "day", v.day);
    put(j, "v", v.v);
    put(j, "note", v.note);
    put(j, "lo", v.lo);
    put(j, "hi", v.hi);
    put(j, "mean", v.mean);
    put(j, "spark", v.spark);
    put(j, "cmp", v.cmp);
}

void from_json(const Json &j, MetricCard &v)
{
    StrictJson::expectObject(j);
    MetricCard c;
    c.key = required<std::string>(j, "key");
    c.last = required<std::string>(j, "last");
    c.age = required<std::int64_t>(j, "age");
    c.label = required<std::string>(j, "label");
    c.day = required<std::string>(j, "day");
    c.v = optional<double>(j, "v");
    c.note = optional<std::string>(j, "note");
    c.lo = optional<double>(j, "lo");
    c.hi = optional<double>(j, "hi");
    c.mean = optional<double>(j, "mean");
    c.spark = required<std::vector<SparkPoint>>(j, "spark");
    c.cmp = optional<CardCompare>(j, "cmp");
    v = std::move(c);
}

void to_json(Json &j, const MetricCards &v)
{
    j = Json::object();
    put(j, "person_id", v.person_id);
    put(j, "at", v.at);
    put(j, "today", v.today);
    put(j, "cards", v.cards);
    put(j, "extra", v.extra);
}

void from_json(const Json &j, MetricCards &v)
{
    StrictJson::expectObject(j);
    MetricCards c;
    c.person_id = required<std::string>(j, "person_id");
    c.at = required<double>(j, "at");
    c.today = required<std::string>(j, "today");
    c.cards = required<std::vector<MetricCard>>(j, "cards");
    c.extra = required<std::vector<std::string>>(j, "extra");
    v = std::move(c);
}

} // namespace cindervale

using namespace cindervale;

std::size_t std::hash<SeriesPoint>::operator()(const SeriesPoint &p) const noexcept
{
    std::size_t seed = 0;
    mix(seed, p.day);
    mix(seed, p.v);
    mix(seed, p.lo);
    mix(seed, p.hi);
    mix(seed, p.n);
    mix(seed, p.h);
    mix(seed, p.w);
    mix(seed, p.wf);
    mix(seed, p.wl);
    mix(seed, p.goal);
    mix(seed, p.parts.has_value());
    if (p.parts) {
        for (const auto &[name, minutes] : *p.parts) {
            mix(seed, name);
            mix(seed, minutes);
        }
    }
    return seed;
}

std::size_t std::hash<SleepSegment>::operator()(const SleepSegment &s) const noexcept
{
    std::size_t seed = 0;
    mix(seed, s.night);
    mix(seed, s.start);
    mix(seed, s.end);
    mix(seed, s.stage);
    mix(seed, s.nap);
    return seed;
}

std::size_t std::hash<SeriesEvent>::operator()(const SeriesEvent &e) const noexcept
{
    std::size_t seed = 0;
    mix(seed, e.at);
    mix(seed, e.v);
    mix(seed, e.note);
    return seed;
}

std::size_t std::hash<SparkPoint>::operator()(const SparkPoint &p) const noexcept
{
    std::size_t seed = 0;
    mix(seed, p.day);
    mix(seed, p.v);
    mix(seed, p.lo);
    mix(seed, p.hi);
    return seed;
}

std::size_t std::hash<CardCompare>::operator()(const CardCompare &c) const noexcept
{
    std::size_t seed = 0;
    mix(seed, c.kind);
    mix(seed, c.cur);
    mix(seed, c.base);
    mix(seed, c.days);
    return seed;
}

std::size_t std::hash<MetricCard>::operator()(const MetricCard &c) const noexcept
{
    std::size_t seed = 0;
    mix(seed, c.key);
    mix(seed, c.last);
    mix(seed, c.age);
    mix(seed, c.label);
    mix(seed, c.day);
    mix(seed, c.v);
    mix(seed, c.note);
    mix(seed, c.lo);
    mix(seed, c.hi);
    mix(seed, c.mean);
    mix(seed, c.spark);
    mix(seed, c.cmp);
    return seed;
}
