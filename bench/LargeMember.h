#pragma once

// A busy member's database for the read benchmarks: three watch-and-phone histories over the same
// years, the third starting later so that the total is exactly `records`, stored in batches of
// 5,000 through the normal upload path.

#include "RecordGenerator.h"
#include "store/HealthStore.h"

#include <algorithm>
#include <filesystem>

namespace cindervale::bench
{

inline void buildLargeMember(const std::filesystem::path &path, int lastDay, std::size_t records,
                             int days, bool numbersAsWritten = false)
{
    constexpr std::size_t batch = 5000;
    HealthStore store(path, true, nullptr, false);
    std::size_t left = records;
    const std::size_t perDay = RecordGenerator::recordsPerDay;
    for (std::uint64_t seed : {1, 2, 3}) {
        std::size_t count = std::min(left, static_cast<std::size_t>(days) * perDay);
        int span = static_cast<int>((count + perDay - 1) / perDay);
        RecordGenerator generator(seed, lastDay - span + 1, numbersAsWritten);
        for (std::size_t done = 0; done < count; done += batch) {
            IngestPayload payload;
            payload.records = generator.next(std::min(batch, count - done));
            store.ingestDetailed(payload, IngestLedger{"Cindervale/bench", 1000});
        }
        left -= count;
    }
    store.exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

} // namespace cindervale::bench
