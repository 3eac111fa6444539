#pragma once

// A data root for the MCP server's tests: a roster and member databases filled through the
// store's own upload path (so the counters are kept as the receiver keeps them). Header-only: it
// needs the store, which the support library does not link.

#include "TempDir.h"
#include "store/HealthStore.h"
#include "store/Logger.h"
#include "store/Roster.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cindervale::test
{

class FamilyRoot
{
public:
    // `now` is the roster's clock: the creation and last-sync time of its members.
    explicit FamilyRoot(double now = 1717156800 /* 2024-05-31 12:00 UTC */)
        : m_log(std::make_shared<Logger>(std::nullopt, Logger::Level::error, false)),
          m_roster(std::make_shared<Roster>(path() / "members.json", m_log, [now] { return now; }))
    {
        m_roster->load();
    }

    const std::filesystem::path &path() const { return m_dir.path(); }
    const std::shared_ptr<Roster> &roster() const { return m_roster; }
    const std::shared_ptr<Logger> &log() const { return m_log; }

    // A member with an empty database of its own (unless `withDatabase` is false).
    Member addMember(const std::string &name, bool withDatabase = true)
    {
        Member member = m_roster->create(name, path().string());
        if (withDatabase)
            HealthStore(member.dbPath, true, nullptr, false);
        return member;
    }

    // Marks the member synced now (the roster's clock).
    void touch(const Member &member) { m_roster->touch(member.id, std::nullopt); }

    void upload(const Member &member, std::vector<WireRecord> records,
                std::vector<WireWorkout> workouts = {})
    {
        HealthStore store(member.dbPath, false, nullptr, false);
        IngestPayload payload;
        payload.records = std::move(records);
        payload.workouts = std::move(workouts);
        store.ingestDetailed(payload);
    }

    static WireRecord record(const std::string &type, const std::string &source,
                             const std::string &start, const std::string &end,
                             std::optional<double> num, const std::string &unit = "",
                             std::optional<std::string> value = std::nullopt)
    {
        WireRecord r;
        r.type = type;
        r.source = source;
        r.unit = unit;
        r.start = start;
        r.end = end;
        r.num = num;
        r.value = value ? value : (num ? std::optional(std::to_string(*num)) : std::nullopt);
        return r;
    }

    static WireWorkout workout(const std::string &activity, const std::string &source,
                               const std::string &start, const std::string &end,
                               std::optional<double> minutes)
    {
        WireWorkout w;
        w.activity_type = activity;
        w.source = source;
        w.start = start;
        w.end = end;
        w.duration_min = minutes;
        return w;
    }

private:
    TempDir m_dir;
    std::shared_ptr<Logger> m_log;
    std::shared_ptr<Roster> m_roster;
};

} // namespace cindervale::test
