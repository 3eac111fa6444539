#pragma once

#include "TempDir.h"
#include "control/MemberOverview.h"
#include "control/SeriesResults.h"
#include "wire/AppleFormat.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace cindervale::test
{

// The day text `days` later than a "yyyy-MM-dd…" text, the rest of the text kept; a text that
// does not start with a day stays as it is.
inline std::string shiftedDay(const std::string &text, int days)
{
    int y = 0;
    unsigned m = 0, d = 0;
    if (text.size() < 10 || std::sscanf(text.c_str(), "%4d-%2u-%2u", &y, &m, &d) != 3)
        return text;
    const std::chrono::year_month_day day{
        std::chrono::sys_days{std::chrono::year_month_day{
            std::chrono::year{y}, std::chrono::month{m}, std::chrono::day{d}}} +
        std::chrono::days{days}};
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%04d-%02u-%02u", static_cast<int>(day.year()),
                  static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
    return buffer + text.substr(10);
}

// The `member.cards` reply of tests/fixtures/member-cards.json: a member's cards of every
// kind and age. Rebased, its days move so that its "today" is the local day now.
inline MetricCards cardsFixture(bool rebased)
{
    std::ifstream in(testFixture("member-cards.json"));
    MetricCards cards = nlohmann::json::parse(in).get<MetricCards>();
    if (!rebased)
        return cards;
    const std::time_t now = std::time(nullptr);
    const std::string today = AppleFormat::dayParser().format(static_cast<double>(now));
    int days = 0;
    while (shiftedDay(cards.today, days) < today)
        ++days;
    cards.today = shiftedDay(cards.today, days);
    for (MetricCard &card : cards.cards) {
        card.day = shiftedDay(card.day, days);
        card.last = shiftedDay(card.last, days);
        for (SparkPoint &point : card.spark)
            point.day = shiftedDay(point.day, days);
    }
    return cards;
}

// An overview of the fixture's member: records for every card's metric and for a few more
// catalog metrics, and one sync session that ended at `lastSyncEnd` (a stamp).
inline MemberOverview overviewFor(const MetricCards &cards, const std::string &lastSyncEnd)
{
    MemberOverview overview;
    overview.person_id = cards.person_id;
    overview.person = "Mum";
    overview.generated_at = cards.at;
    std::int64_t count = 5000;
    for (const MetricCard &card : cards.cards)
        overview.items.push_back({card.key, count -= 97, card.last});
    for (const char *key : {"BasalEnergyBurned", "AppleExerciseTime", "HeartRateVariabilitySDNN",
                            "WalkingHeartRateAverage", "Height", "routes", "activity_summary"})
        overview.items.push_back({key, 40, std::nullopt});
    SyncSession session;
    session.start = lastSyncEnd;
    session.end = lastSyncEnd;
    overview.sessions.push_back(session);
    return overview;
}

} // namespace cindervale::test
