/*
 * Converts the series and card records to and from JSON and gives the hashable ones their
 * std::hash. Each record type has one lambda that visits its fields under their JSON keys. to_json
 * hands that lambda to StrictJson::writeRecord, and from_json hands it through readInto to
 * StrictJson::readRecord, so a single list sets the keys in both directions. The hashes feed the
 * same fields, in the same order, to ValueHash, so records that compare equal hash alike.
 * MetricSeries and MetricCards get JSON conversion here but no hash.
 */
#include "control/SeriesResults.h"

#include "control/ValueHash.h"
#include "wire/StrictJson.h"

#include <nlohmann/json.hpp>

namespace cindervale
{

using nlohmann::json;

namespace
{

// Every field in JSON order, for writing and strict reading alike.
constexpr auto pointFields = [](auto &v, auto &&visit) {
    // writeRecord and readRecord see only what this lambda visits, so a field added to SeriesPoint
    // must be added here to be written or read, and to its hash below.
    visit("day", v.day);
    visit("v", v.v);
    visit("lo", v.lo);
    visit("hi", v.hi);
    visit("n", v.n);
    visit("h", v.h);
    visit("w", v.w);
    visit("wf", v.wf);
    visit("wl", v.wl);
    visit("goal", v.goal);
    visit("parts", v.parts);
};

constexpr auto segmentFields = [](auto &v, auto &&visit) {
    visit("night", v.night);
    visit("start", v.start);
    visit("end", v.end);
    visit("stage", v.stage);
    visit("nap", v.nap);
};

constexpr auto eventFields = [](auto &v, auto &&visit) {
    visit("at", v.at);
    visit("v", v.v);
    visit("note", v.note);
};

// The nested points, segments, naps and events are records converted in this file, so changing
// their field lists also changes the shape of a whole series.
constexpr auto seriesFields = [](auto &v, auto &&visit) {
    visit("key", v.key);
    visit("agg", v.agg);
    visit("points", v.points);
    visit("segments", v.segments);
    visit("naps", v.naps);
    visit("events", v.events);
    visit("since", v.since);
};

constexpr auto sparkFields = [](auto &v, auto &&visit) {
    visit("day", v.day);
    visit("v", v.v);
    visit("lo", v.lo);
    visit("hi", v.hi);
};

constexpr auto compareFields = [](auto &v, auto &&visit) {
    visit("kind", v.kind);
    visit("cur", v.cur);
    visit("base", v.base);
    visit("days", v.days);
};

constexpr auto cardFields = [](auto &v, auto &&visit) {
    visit("key", v.key);
    visit("last", v.last);
    visit("age", v.age);
    visit("label", v.label);
    visit("day", v.day);
    visit("v", v.v);
    visit("note", v.note);
    visit("lo", v.lo);
    visit("hi", v.hi);
    visit("mean", v.mean);
    visit("spark", v.spark);
    visit("cmp", v.cmp);
};

constexpr auto cardsFields = [](auto &v, auto &&visit) {
    visit("person_id", v.person_id);
    visit("at", v.at);
    visit("today", v.today);
    visit("cards", v.cards);
    visit("extra", v.extra);
};

// Reads into a fresh record, so a failure leaves the target as it was.
template <class Record, class Fields> void readInto(const json &j, Record &out, Fields fields)
{
    // A default-constructed Record is the starting point, so every record type read through here
    // must stay default-constructible.
    Record record;
    StrictJson::readRecord(j, record, fields);
    out = std::move(record);
}

} // namespace

// Assigns j outright, so whatever j held before is replaced rather than merged.
void to_json(json &j, const SeriesPoint &v)
{
    j = StrictJson::writeRecord(v, pointFields);
}
void from_json(const json &j, SeriesPoint &v)
{
    readInto(j, v, pointFields);
}
void to_json(json &j, const SleepSegment &v)
{
    j = StrictJson::writeRecord(v, segmentFields);
}
void from_json(const json &j, SleepSegment &v)
{
    readInto(j, v, segmentFields);
}
void to_json(json &j, const SeriesEvent &v)
{
    j = StrictJson::writeRecord(v, eventFields);
}
void from_json(const json &j, SeriesEvent &v)
{
    readInto(j, v, eventFields);
}
void to_json(json &j, const MetricSeries &v)
{
    j = StrictJson::writeRecord(v, seriesFields);
}
void from_json(const json &j, MetricSeries &v)
{
    readInto(j, v, seriesFields);
}
void to_json(json &j, const SparkPoint &v)
{
    j = StrictJson::writeRecord(v, sparkFields);
}
void from_json(const json &j, SparkPoint &v)
{
    readInto(j, v, sparkFields);
}
void to_json(json &j, const CardCompare &v)
{
    j = StrictJson::writeRecord(v, compareFields);
}
void from_json(const json &j, CardCompare &v)
{
    readInto(j, v, compareFields);
}
void to_json(json &j, const MetricCard &v)
{
    j = StrictJson::writeRecord(v, cardFields);
}
void from_json(const json &j, MetricCard &v)
{
    readInto(j, v, cardFields);
}
void to_json(json &j, const MetricCards &v)
{
    j = StrictJson::writeRecord(v, cardsFields);
}
void from_json(const json &j, MetricCards &v)
{
    readInto(j, v, cardsFields);
}

} // namespace cindervale

using cindervale::ValueHash::all;

std::size_t
std::hash<cindervale::SeriesPoint>::operator()(const cindervale::SeriesPoint &p) const noexcept
{
    // The ten fields before parts go through all in visit order. mix depends on order, so
    // reordering them changes hash values without changing equality.
    std::size_t seed = all(p.day, p.v, p.lo, p.hi, p.n, p.h, p.w, p.wf, p.wl, p.goal);
    // parts is mixed with the same rule the optional overload uses. An absent map adds 0 and a
    // present one its hash plus one, so an empty map (hash 0) contributes 1 and still differs from
    // no map.
    cindervale::ValueHash::mix(seed, p.parts ? cindervale::ValueHash::of(*p.parts) + 1 : 0);
    return seed;
}

std::size_t
std::hash<cindervale::SleepSegment>::operator()(const cindervale::SleepSegment &s) const noexcept
{
    return all(s.night, s.start, s.end, s.stage, s.nap);
}

std::size_t
std::hash<cindervale::SeriesEvent>::operator()(const cindervale::SeriesEvent &e) const noexcept
{
    return all(e.at, e.v, e.note);
}

std::size_t
std::hash<cindervale::SparkPoint>::operator()(const cindervale::SparkPoint &p) const noexcept
{
    return all(p.day, p.v, p.lo, p.hi);
}

std::size_t
std::hash<cindervale::CardCompare>::operator()(const cindervale::CardCompare &c) const noexcept
{
    return all(c.kind, c.cur, c.base, c.days);
}

std::size_t
std::hash<cindervale::MetricCard>::operator()(const cindervale::MetricCard &c) const noexcept
{
    // spark and cmp hash through the SparkPoint and CardCompare specializations, reached through
    // the vector and optional overloads of ValueHash.
    return all(c.key, c.last, c.age, c.label, c.day, c.v, c.note, c.lo, c.hi, c.mean, c.spark,
               c.cmp);
}
