/*
 * Generates a reproducible stream of health records from a seed. makeDay fills one day with each
 * kind's quota of samples at random seconds, sorts them by time and queues them. next hands them
 * out in any batch size and calls makeDay whenever the queue runs dry. The same seed, first day
 * and flag give the same sequence, because every random draw comes from the member's own 64-bit
 * state.
 */
#pragma once

// Deterministic, realistic health records for benchmarks: one member's phone and watch, day after
// day, in time order, the way a phone uploads its history.

#include "wire/IngestPayload.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace cindervale::bench
{

class RecordGenerator
{
public:
    // With `numbersAsWritten` each number is the one its value text spells, as in an export
    // (a heart rate of "87" is 87); otherwise it keeps the digits the text rounds away.
    explicit RecordGenerator(std::uint64_t seed = 42, int firstDayIndex = 19358 /* 2023-01-01 */,
                             bool numbersAsWritten = false)
        : m_state(seed), m_day(firstDayIndex), m_numbersAsWritten(numbersAsWritten)
    {}

    // The next `count` records; calling again continues where the last call stopped.
    std::vector<WireRecord> next(size_t count)
    {
        std::vector<WireRecord> out;
        out.reserve(count);
        while (out.size() < count) {
            if (m_pending.empty())
                makeDay();
            // Takes the smaller of what remains of the queued day and what the batch still needs;
            // a fresh generator asked for 5,000 takes four whole days of 1,056 and 776 of the
            // fifth, leaving 280 queued for the next call.
            size_t take = std::min(count - out.size(), m_pending.size() - m_taken);
            for (size_t i = 0; i < take; ++i)
                out.push_back(std::move(m_pending[m_taken++]));
            // The queue is emptied only once it is fully taken, so the next pass generates a new
            // day.
            if (m_taken == m_pending.size()) {
                m_pending.clear();
                m_taken = 0;
            }
        }
        return out;
    }

    // About this many records make one day.
    static constexpr int recordsPerDay = 1056;
    // The sources of its records.
    static constexpr const char *watch = "Anna\u2019s Apple\u00a0Watch";
    static constexpr const char *phone = "Anna\u2019s iPhone";

private:
    // One row per sampled record type and source, with its samples a day and its value range.
    struct Kind
    {
        const char *type;
        const char *unit;
        const char *source;
        const char *device;
        int perDay;
        double base, spread;
        int decimals;        // -1: a category sample with a value text and no number
        int durationSeconds; // 0: an instant
    };

    static constexpr const char *watchDevice = "<<HKDevice>, name:Apple Watch, model:Watch>";
    static constexpr const char *phoneDevice = "<<HKDevice>, name:iPhone, model:iPhone>";

    // The perDay column sums to 1,056, which is recordsPerDay; rows that share a second keep this
    // order after the stable sort.
    static constexpr std::array<Kind, 11> kinds{{
        {"HKQuantityTypeIdentifierHeartRate", "count/min", watch, watchDevice, 300, 55, 70, 0, 0},
        {"HKQuantityTypeIdentifierStepCount", "count", phone, phoneDevice, 100, 5, 400, 0, 300},
        {"HKQuantityTypeIdentifierStepCount", "count", watch, watchDevice, 100, 5, 400, 0, 300},
        {"HKQuantityTypeIdentifierActiveEnergyBurned", "kcal", watch, watchDevice, 250, 0.05, 3, 3,
         60},
        {"HKQuantityTypeIdentifierBasalEnergyBurned", "kcal", watch, watchDevice, 150, 0.5, 1.5, 3,
         600},
        {"HKQuantityTypeIdentifierDistanceWalkingRunning", "km", phone, phoneDevice, 80, 0.001, 0.3,
         5, 300},
        {"HKQuantityTypeIdentifierEnvironmentalAudioExposure", "dBASPL", phone, phoneDevice, 40, 35,
         50, 6, 1800},
        {"HKQuantityTypeIdentifierOxygenSaturation", "%", watch, watchDevice, 10, 0.93, 0.07, 2, 0},
        {"HKQuantityTypeIdentifierHeartRateVariabilitySDNN", "ms", watch, watchDevice, 5, 20, 60, 4,
         60},
        {"HKQuantityTypeIdentifierRestingHeartRate", "count/min", watch, watchDevice, 1, 50, 15, 0,
         0},
        {"HKCategoryTypeIdentifierSleepAnalysis", "", watch, watchDevice, 20, 0, 0, -1, 1200},
    }};

    // Advances m_state by a fixed increment and mixes the result, so each call gives the next
    // value of a sequence fixed by the seed.
    std::uint64_t random()
    {
        // splitmix64
        std::uint64_t z = (m_state += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }
    // The top 53 bits scaled by 2^-53 give a double in [0, 1).
    double uniform() { return static_cast<double>(random() >> 11) * 0x1.0p-53; }

    // "yyyy-MM-dd HH:mm:ss +0800" of a second of the current day.
    std::string stamp(int second) const
    {
        // civil_from_days
        int z = m_day + 719468 + second / 86400;
        int era = (z >= 0 ? z : z - 146096) / 146097;
        unsigned doe = static_cast<unsigned>(z - era * 146097);
        unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
        int y = static_cast<int>(yoe) + era * 400;
        unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
        unsigned mp = (5 * doy + 2) / 153;
        unsigned d = doy - (153 * mp + 2) / 5 + 1;
        unsigned m = mp < 10 ? mp + 3 : mp - 9;
        y += m <= 2;
        // Seconds past one day carry into the date above, so second 86,800 lands on the next day
        // at 00:06:40.
        int s = second % 86400;
        char buf[40];
        std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02d:%02d:%02d +0800", y, m, d, s / 3600,
                      s / 60 % 60, s % 60);
        return buf;
    }

    void makeDay()
    {
        static constexpr std::array<const char *, 4> stages{
            "HKCategoryValueSleepAnalysisAsleepCore", "HKCategoryValueSleepAnalysisAsleepDeep",
            "HKCategoryValueSleepAnalysisAsleepREM", "HKCategoryValueSleepAnalysisAwake"};
        std::vector<std::pair<int, WireRecord>> day;
        for (const Kind &kind : kinds) {
            for (int i = 0; i < kind.perDay; ++i) {
                // Start seconds fall in [0, 86000); end and creation times can pass midnight,
                // which stamp carries into the next day.
                int second = static_cast<int>(uniform() * 86000);
                if (kind.decimals < 0) // sleep lies in the small hours
                    second = second % (7 * 3600);
                WireRecord r;
                r.type = kind.type;
                r.source = kind.source;
                r.device = kind.device;
                r.unit = kind.unit;
                r.start = stamp(second);
                r.end = stamp(second + kind.durationSeconds);
                r.created = stamp(second + kind.durationSeconds + 5);
                if (kind.decimals < 0) {
                    r.value = stages[random() % stages.size()];
                } else {
                    // A value is base plus up to spread, printed with the kind's decimals: an
                    // oxygen saturation of 0.9512 is written "0.95".
                    double v = kind.base + uniform() * kind.spread;
                    char buf[40];
                    std::snprintf(buf, sizeof buf, "%.*f", kind.decimals, v);
                    r.value = buf;
                    // num is set only for numeric kinds; category samples carry just the stage
                    // text.
                    r.num = m_numbersAsWritten ? std::strtod(buf, nullptr) : v;
                }
                day.emplace_back(second, std::move(r));
            }
        }
        std::stable_sort(day.begin(), day.end(),
                         [](const auto &a, const auto &b) { return a.first < b.first; });
        for (auto &[second, r] : day)
            m_pending.push_back(std::move(r));
        // The day advances after each call, so the next call stamps the following day.
        ++m_day;
    }

    std::uint64_t m_state;
    int m_day;
    bool m_numbersAsWritten;
    std::vector<WireRecord> m_pending;
    // Index of the next record to hand out from m_pending; the records before it have already been
    // moved out.
    size_t m_taken = 0;
};

} // namespace cindervale::bench
