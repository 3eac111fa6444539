// Decoding one upload of 10,000 health samples, as a phone sends it during a back-fill; and the
// per-record work the store does on each of them (metric key, stamp).
#include "wire/AppleFormat.h"
#include "wire/IngestPayload.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <string>

namespace
{

using cindervale::IngestPayload;
using cindervale::WireRecord;

constexpr int kRecords = 10000;

// A sample type with the range its values are drawn from, uniformly between low and high.
struct Kind
{
    const char *type;
    const char *unit;
    double low;
    double high;
};

// The types that dominate a real upload, with their units and plausible values.
constexpr Kind kKinds[] = {
    {"HKQuantityTypeIdentifierHeartRate", "count/min", 48, 175},
    {"HKQuantityTypeIdentifierStepCount", "count", 1, 1800},
    {"HKQuantityTypeIdentifierActiveEnergyBurned", "kcal", 0.05, 25},
    {"HKQuantityTypeIdentifierBasalEnergyBurned", "kcal", 0.5, 3},
    {"HKQuantityTypeIdentifierDistanceWalkingRunning", "km", 0.001, 1.2},
    {"HKQuantityTypeIdentifierHeartRateVariabilitySDNN", "ms", 12, 110},
    {"HKQuantityTypeIdentifierOxygenSaturation", "%", 0.91, 1},
};

// Turns a minute index into an export-style stamp: the day cycles through May 1 to 28, and the
// seconds are (minute × 7) mod 60, so minute 1441 gives "2024-05-02 00:01:07 +0800".
std::string stamp(long minute)
{
    long day = 1 + (minute / 1440) % 28;
    long inDay = minute % 1440;
    char text[32];
    std::snprintf(text, sizeof text, "2024-05-%02ld %02ld:%02ld:%02ld +0800", day, inDay / 60,
                  inDay % 60, (minute * 7) % 60);
    return text;
}

IngestPayload realisticPayload()
{
    // A fixed seed, so every run encodes the same payload and timings stay comparable.
    std::mt19937 random(20240501);
    IngestPayload payload;
    payload.person = "小明";
    payload.person_id = "8d0c7b8e-2f4b-4a57-9d5e-3f0e5f1f6a21";
    payload.device_id = "5F1C3E0A-7B9D-4C2E-8A6F-1D2B3C4D5E6F";
    payload.phase = "backfill";
    payload.backfill = cindervale::BackfillState{"2024-05-01", "2019-03-14", false, std::nullopt};
    payload.records.emplace();
    for (int i = 0; i < kRecords; ++i) {
        WireRecord record;
        // Records 49, 99, 149 and so on: 200 of the 10,000 are sleep stages, with neither unit nor
        // num set.
        if (i % 50 == 49) { // a sleep stage now and then: a category value, no number
            record.type = "HKCategoryTypeIdentifierSleepAnalysis";
            record.value = "HKCategoryValueSleepAnalysisAsleepCore";
        } else {
            const Kind &kind = kKinds[random() % std::size(kKinds)];
            double value = std::uniform_real_distribution<double>(kind.low, kind.high)(random);
            record.type = kind.type;
            record.unit = kind.unit;
            // Numbers go out both as num and as text in value, so decoding handles both fields.
            record.num = value;
            record.value = std::to_string(value);
        }
        // Every third record comes from the phone; the rest come from the watch, with a different
        // device code.
        record.source = i % 3 == 0 ? "小明的 iPhone" : "Xiaoming’s Apple Watch";
        record.device = i % 3 == 0 ? "iPhone15,2" : "Watch6,18";
        // Start, end and created fall on consecutive minutes, so each record is one minute long.
        record.start = stamp(i);
        record.end = stamp(i + 1);
        record.created = stamp(i + 2);
        payload.records->push_back(std::move(record));
    }
    return payload;
}

const std::string &payloadText()
{
    // Built and encoded once, on the first call, and shared by later runs, so only decode is
    // timed.
    static const std::string text = realisticPayload().encode();
    return text;
}

void BM_DecodePayload(benchmark::State &state)
{
    const std::string &text = payloadText();
    for (auto _ : state) {
        IngestPayload payload = IngestPayload::decode(text);
        benchmark::DoNotOptimize(payload);
    }
    // Bytes and items per iteration let the report show throughput as well as time.
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(text.size()));
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kRecords);
    state.counters["payload_bytes"] = double(text.size());
}
BENCHMARK(BM_DecodePayload)->Unit(benchmark::kMillisecond);

void BM_ShortTypeAndStampPerRecord(benchmark::State &state)
{
    // Built outside the timed loop; the loop only measures the per-record key and stamp work.
    const IngestPayload payload = realisticPayload();
    const auto &stamps = cindervale::AppleFormat::stampParser();
    for (auto _ : state) {
        for (const WireRecord &record : *payload.records) {
            benchmark::DoNotOptimize(cindervale::AppleFormat::shortType(record.type));
            // Every generated record sets start, so dereferencing it here is sound for this
            // payload.
            benchmark::DoNotOptimize(stamps.parse(*record.start));
        }
    }
    state.SetItemsProcessed(std::int64_t(state.iterations()) * kRecords);
}
BENCHMARK(BM_ShortTypeAndStampPerRecord)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
