#pragma once

#include <cstdint>
#include <sqlite3.h>

namespace cindervale::test
{

// The work the statements run on one connection do, counted in SQLite's virtual machine steps
// (each row a statement visits costs a few): how a test shows what a query costs without timing
// it. Counts each statement when it is reset or finalized; one counter per connection at a time.
class StatementWork
{
public:
    explicit StatementWork(sqlite3 *db) : m_db(db)
    {
        sqlite3_trace_v2(m_db, SQLITE_TRACE_PROFILE, &StatementWork::finished, this);
    }
    ~StatementWork() { sqlite3_trace_v2(m_db, 0, nullptr, nullptr); }
    StatementWork(const StatementWork &) = delete;
    StatementWork &operator=(const StatementWork &) = delete;

    // The steps that `body` makes run.
    template <class Body> std::int64_t of(Body &&body)
    {
        m_steps = 0;
        body();
        return m_steps;
    }

private:
    static int finished(unsigned, void *self, void *stmt, void *)
    {
        static_cast<StatementWork *>(self)->m_steps +=
            sqlite3_stmt_status(static_cast<sqlite3_stmt *>(stmt), SQLITE_STMTSTATUS_VM_STEP, 1);
        return 0;
    }

    sqlite3 *m_db;
    std::int64_t m_steps = 0;
};

} // namespace cindervale::test
