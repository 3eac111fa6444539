#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

struct sqlite3;
struct sqlite3_stmt;

namespace cindervale::sqlite
{

// One connection. Opening failures throw "打不开库:" + SQLite's message.
class Db
{
public:
    Db(const std::string &path, int flags, std::chrono::milliseconds busyTimeout);
    ~Db();
    Db(const Db &) = delete;
    Db &operator=(const Db &) = delete;

    sqlite3 *handle() const { return m_db; }
    std::string errorMessage() const;

    // Runs one or more statements without results; throws "SQL 失败:" + message.
    void exec(const std::string &sql);

    std::int64_t lastInsertRowid() const;
    int changes() const;

    // Whether the file this connection holds is no longer the one at its path: removed, or
    // renamed, since it was opened.
    bool hasMoved() const;

    // How two REAL values combine, for the SQL functions below.
    using Combine = double (*)(double, double);
    // A deterministic SQL function of two numbers on this connection; NULL when either is NULL.
    void defineScalar(const char *name, Combine combine);
    // An aggregate that folds its non-NULL numbers with `combine`, from the first one on; NULL
    // when there are none (as SUM).
    void defineFold(const char *name, Combine combine);

private:
    sqlite3 *m_db = nullptr;
};

// A value bound by position: text (copied), integer or number.
using Cell = std::variant<std::string_view, std::int64_t, double>;

// One prepared statement. Binds copy their values, so arguments need not outlive the call.
// Reusable after reset(); finalized on destruction.
class Stmt
{
public:
    // Throws "prepare 失败:" + SQLite's message.
    Stmt(Db &db, std::string_view sql);
    ~Stmt();
    Stmt(Stmt &&other) noexcept;
    Stmt &operator=(Stmt &&other) noexcept;
    Stmt(const Stmt &) = delete;
    Stmt &operator=(const Stmt &) = delete;

    // Resets and clears all bindings; never throws.
    void reset() noexcept;

    void bind(int index, std::string_view text);
    void bind(int index, const char *text) { bind(index, std::string_view(text)); }
    // Binds without a copy: the text must stay alive and unchanged until the next reset.
    void bindKept(int index, std::string_view text);
    void bind(int index, double value);
    void bind(int index, std::int64_t value);
    void bind(int index, int value) { bind(index, static_cast<std::int64_t>(value)); }
    void bind(int index, std::optional<double> value);
    void bindCell(int index, const Cell &value);
    void bindNull(int index);

    // True for a row, false when done; any other result throws failurePrefix + message.
    bool step(std::string_view failurePrefix = "SQL 失败:");
    // Steps once and requires SQLITE_DONE; otherwise throws failurePrefix + message.
    void run(std::string_view failurePrefix);
    // The raw SQLite result code of one step, for readers that stop quietly on anything but a row.
    int stepRaw() noexcept;

    int columnCount() const;
    // SQLite's storage class of the column in the current row (SQLITE_INTEGER …).
    int columnType(int column) const;
    bool isNull(int column) const;
    std::string_view text(int column) const; // empty for NULL
    double real(int column) const;
    std::int64_t integer(int column) const;
    std::optional<double> optionalReal(int column) const;
    // The text of a column, nothing for NULL, in one call into SQLite: for readers of many rows.
    std::optional<std::string_view> optionalText(int column) const;

private:
    Db *m_db = nullptr;
    sqlite3_stmt *m_stmt = nullptr;
};

// Resets a statement when a use of it ends, on every path, so no read stays open and the next use
// starts with every parameter NULL. Shared statements are only ever used through it.
class StmtUse
{
public:
    explicit StmtUse(Stmt &stmt) : m_stmt(stmt) {}
    ~StmtUse() { m_stmt.reset(); }
    StmtUse(const StmtUse &) = delete;
    StmtUse &operator=(const StmtUse &) = delete;

    Stmt *operator->() { return &m_stmt; }
    Stmt &operator*() { return m_stmt; }

private:
    Stmt &m_stmt;
};

// BEGIN IMMEDIATE on construction; ROLLBACK on destruction unless committed.
class Transaction
{
public:
    explicit Transaction(Db &db);
    ~Transaction();
    Transaction(Transaction &&other) noexcept;
    Transaction(const Transaction &) = delete;
    Transaction &operator=(const Transaction &) = delete;

    void commit();

private:
    Db &m_db;
    bool m_open = true;
};

} // namespace cindervale::sqlite
