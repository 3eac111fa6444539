#pragma once

#include "TempDir.h"
#include "TimeZone.h"
#include "store/HealthStore.h"

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace cindervale::test
{

// A member database in a temp folder, filled row by row with plain SQL.
class QueryDb
{
public:
    QueryDb() : m_store(m_dir / "health.db", true, nullptr, false) {}

    HealthStore &store() { return m_store; }
    sqlite::Db &db() { return m_store.db(); }

    void record(const std::string &type, const std::string &source, const std::string &start,
                const std::string &end, std::optional<double> num, const std::string &value = "",
                const std::string &unit = "", std::optional<std::string> startDay = std::nullopt)
    {
        sqlite::Stmt insert(db(), "INSERT INTO records (type, source_name, device, unit, "
                                  "start_date, start_day, end_date, creation_date, value, "
                                  "value_num) VALUES (?,?,'',?,?,?,?,?,?,?)");
        insert.bind(1, type);
        insert.bind(2, source);
        insert.bind(3, unit);
        insert.bind(4, start);
        insert.bind(5, startDay.value_or(start.substr(0, 10)));
        insert.bind(6, end);
        insert.bind(7, start);
        insert.bind(8, value.empty() && num ? std::to_string(*num) : value);
        insert.bind(9, num);
        insert.run("insert:");
        // Rows written behind the store's back: the summary's counters no longer cover them.
        db().exec("DELETE FROM stat_meta WHERE k='summary'");
    }

    // Counters rebuilt from the records, as a database from before the counters would get.
    void rebuildStats()
    {
        db().exec("DELETE FROM stat_meta");
        m_store.ensureStats();
    }

private:
    TempDir m_dir;
    HealthStore m_store;
};

// Runs a test body under a time zone and restores the previous one afterwards.
using ZoneScope = TimeZone;

} // namespace cindervale::test
