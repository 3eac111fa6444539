#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <vector>

// The answers of "member.series" and "member.cards": a metric's day-by-day history and the home
// cards. Field names are the JSON keys; absent optionals are left out when written. Values are
// in the metric's unit, its scale already applied.
namespace cindervale
{

// One day (or one sleep night) of a metric.
struct SeriesPoint
{
    std::string day;
    double v = 0;
    std::optional<double> lo; // 10 % quantile of a mean day
    std::optional<double> hi; // 90 % quantile
    std::int64_t n = 0;
    std::optional<std::int64_t> h;                      // distinct clock hours with samples
    std::optional<std::int64_t> w;                      // heart-rate hours of the day (wear)
    std::optional<std::int64_t> wf;                     // first such hour
    std::optional<std::int64_t> wl;                     // last such hour
    std::optional<double> goal;                         // activity-ring goal, never scaled
    std::optional<std::map<std::string, double>> parts; // workout minutes per activity type

    bool operator==(const SeriesPoint &) const = default;
};

// One sleep stage interval, filed under a night (or a nap's day).
struct SleepSegment
{
    std::string night;
    double start = 0; // seconds since 1970
    double end = 0;
    std::string stage; // "core", "deep", "rem", "asleep", "awake", "inbed"
    std::optional<bool> nap;

    bool operator==(const SleepSegment &) const = default;
};

// One entry of a list metric, newest first in a series.
struct SeriesEvent
{
    std::string at; // stored stamp, or a point's day
    std::optional<double> v;
    std::optional<std::string> note;

    bool operator==(const SeriesEvent &) const = default;
};

struct MetricSeries
{
    std::string key;
    std::string agg;
    std::vector<SeriesPoint> points;
    std::optional<std::vector<SleepSegment>> segments; // sleep only
    std::optional<std::vector<SeriesPoint>> naps;      // sleep only
    std::optional<std::vector<SeriesEvent>> events;    // list metrics only
    std::optional<std::string> since;                  // the lower day bound applied
};

struct SparkPoint
{
    std::string day;
    double v = 0;
    std::optional<double> lo;
    std::optional<double> hi;

    bool operator==(const SparkPoint &) const = default;
};

struct CardCompare
{
    std::string kind; // "sameTime" or "mean"
    double cur = 0;
    double base = 0;
    std::int64_t days = 0;

    bool operator==(const CardCompare &) const = default;
};

struct MetricCard
{
    std::string key;
    std::string last;
    std::int64_t age = 0;
    std::string label; // "today", "lastDay", "latest", "avg", "night", "event"
    std::string day;
    std::optional<double> v;
    std::optional<std::string> note;
    std::optional<double> lo;
    std::optional<double> hi;
    std::optional<double> mean;
    std::vector<SparkPoint> spark;
    std::optional<CardCompare> cmp;

    bool operator==(const MetricCard &) const = default;
};

struct MetricCards
{
    std::string person_id;
    double at = 0;
    std::string today;
    std::vector<MetricCard> cards;
    std::vector<std::string> extra;
};

// Writing throws StrictJson::Error on a non-finite number; reading is strict (a missing or
// mistyped required key fails the whole record).
void to_json(nlohmann::json &j, const SeriesPoint &v);
void from_json(const nlohmann::json &j, SeriesPoint &v);
void to_json(nlohmann::json &j, const SleepSegment &v);
void from_json(const nlohmann::json &j, SleepSegment &v);
void to_json(nlohmann::json &j, const SeriesEvent &v);
void from_json(const nlohmann::json &j, SeriesEvent &v);
void to_json(nlohmann::json &j, const MetricSeries &v);
void from_json(const nlohmann::json &j, MetricSeries &v);
void to_json(nlohmann::json &j, const SparkPoint &v);
void from_json(const nlohmann::json &j, SparkPoint &v);
void to_json(nlohmann::json &j, const CardCompare &v);
void from_json(const nlohmann::json &j, CardCompare &v);
void to_json(nlohmann::json &j, const MetricCard &v);
void from_json(const nlohmann::json &j, MetricCard &v);
void to_json(nlohmann::json &j, const MetricCards &v);
void from_json(const nlohmann::json &j, MetricCards &v);

} // namespace cindervale

template <> struct std::hash<cindervale::SeriesPoint>
{
    std::size_t operator()(const cindervale::SeriesPoint &p) const noexcept;
};
template <> struct std::hash<cindervale::SleepSegment>
{
    std::size_t operator()(const cindervale::SleepSegment &s) const noexcept;
};
template <> struct std::hash<cindervale::SeriesEvent>
{
    std::size_t operator()(const cindervale::SeriesEvent &e) const noexcept;
};
template <> struct std::hash<cindervale::SparkPoint>
{
    std::size_t operator()(const cindervale::SparkPoint &p) const noexcept;
};
template <> struct std::hash<cindervale::CardCompare>
{
    std::size_t operator()(const cindervale::CardCompare &c) const noexcept;
};
template <> struct std::hash<cindervale::MetricCard>
{
    std::size_t operator()(const cindervale::MetricCard &c) const noexcept;
};
