/*
 * Wraps SQLite's C API in owners that release their handles on every path and turn failure codes
 * into ReceiverError carrying SQLite's message. Db owns a connection; Stmt is prepared on a Db and
 * keeps a pointer to it, so step failures can quote that connection's message. Transaction keeps a
 * reference to its Db. A Db must therefore outlive its statements and transactions. The custom SQL
 * functions pass the caller's combine function through SQLite's per-function user data, and
 * combineOf recovers it on each call.
 */
#include "store/Sqlite.h"

#include "platform/ReceiverError.h"

#include <sqlite3.h>
#include <utility>

namespace cindervale::sqlite
{

namespace
{

std::string messageOf(sqlite3 *db)
{
    // The handle can be null when opening failed before one was allocated; "?" stands for no
    // message.
    const char *msg = db ? sqlite3_errmsg(db) : nullptr;
    return msg ? msg : "?";
}

} // namespace

Db::Db(const std::string &path, int flags, std::chrono::milliseconds busyTimeout)
{
    // Memory statistics cost a global mutex on every allocation and nobody reads them. This only
    // takes effect before SQLite's first use in the process and is harmless after it.
    static const int noStats = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    (void)noStats;
    sqlite3 *db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (rc != SQLITE_OK || !db) {
        std::string msg = messageOf(db);
        // A failed open can still hand back a handle that must be closed; closing null does
        // nothing.
        sqlite3_close(db);
        throw ReceiverError("打不开库:" + msg);
    }
    m_db = db;
    // Waits up to this many milliseconds on a locked database before a statement gives
    // SQLITE_BUSY.
    sqlite3_busy_timeout(m_db, static_cast<int>(busyTimeout.count()));
}

Db::~Db()
{
    // close_v2 defers the close until statements still alive are finalized.
    sqlite3_close_v2(m_db);
}

std::string Db::errorMessage() const
{
    return messageOf(m_db);
}

void Db::exec(const std::string &sql)
{
    char *err = nullptr;
    int rc = sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, &err);
    if (rc != SQLITE_OK) {
        std::string msg = err ? err : "?";
        sqlite3_free(err);
        throw ReceiverError("SQL 失败:" + msg);
    }
    // On success err is normally null, and freeing null does nothing.
    sqlite3_free(err);
}

std::int64_t Db::lastInsertRowid() const
{
    return sqlite3_last_insert_rowid(m_db);
}

int Db::changes() const
{
    return sqlite3_changes(m_db);
}

bool Db::hasMoved() const
{
    // A VFS that does not support this file control returns a non-OK code, which counts as not
    // moved.
    int moved = 0;
    return sqlite3_file_control(m_db, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK &&
           moved != 0;
}

namespace
{

Db::Combine combineOf(sqlite3_context *context)
{
    // The function pointer was stored as the user data when the function was defined; this casts
    // it back.
    return reinterpret_cast<Db::Combine>(sqlite3_user_data(context));
}

void scalarCall(sqlite3_context *context, int, sqlite3_value **args)
{
    // As with SQL arithmetic, a NULL on either side gives NULL.
    if (sqlite3_value_type(args[0]) == SQLITE_NULL || sqlite3_value_type(args[1]) == SQLITE_NULL)
        return sqlite3_result_null(context);
    sqlite3_result_double(
        context, combineOf(context)(sqlite3_value_double(args[0]), sqlite3_value_double(args[1])));
}

struct Fold
{
    // SQLite zero-fills the aggregate context when it first allocates it, so this starts false.
    bool any;
    double value;
};

void foldStep(sqlite3_context *context, int, sqlite3_value **args)
{
    auto *fold = static_cast<Fold *>(sqlite3_aggregate_context(context, sizeof(Fold)));
    // A null context means allocation failed; the row is then skipped, as NULL inputs are.
    if (!fold || sqlite3_value_type(args[0]) == SQLITE_NULL)
        return;
    const double value = sqlite3_value_double(args[0]);
    // The first value is taken as it is and later ones are combined into it. For example, with a
    // max combine, inputs 3, NULL, 5 give 3 and then max(3, 5) = 5.
    fold->value = fold->any ? combineOf(context)(fold->value, value) : value;
    fold->any = true;
}

void foldEnd(sqlite3_context *context)
{
    // Size 0 only looks the context up. It is null when no row reached foldStep, which gives NULL
    // as with no values.
    auto *fold = static_cast<Fold *>(sqlite3_aggregate_context(context, 0));
    if (fold && fold->any)
        sqlite3_result_double(context, fold->value);
    else
        sqlite3_result_null(context);
}

} // namespace

void Db::defineScalar(const char *name, Combine combine)
{
    if (sqlite3_create_function_v2(m_db, name, 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   reinterpret_cast<void *>(combine), scalarCall, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        throw ReceiverError("SQL 失败:" + messageOf(m_db));
}

void Db::defineFold(const char *name, Combine combine)
{
    if (sqlite3_create_function_v2(m_db, name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                                   reinterpret_cast<void *>(combine), nullptr, foldStep, foldEnd,
                                   nullptr) != SQLITE_OK)
        throw ReceiverError("SQL 失败:" + messageOf(m_db));
}

Stmt::Stmt(Db &db, std::string_view sql) : m_db(&db)
{
    int rc =
        sqlite3_prepare_v2(db.handle(), sql.data(), static_cast<int>(sql.size()), &m_stmt, nullptr);
    if (rc != SQLITE_OK || !m_stmt) {
        // An SQL text with no statement in it gives SQLITE_OK and a null handle; that also counts
        // as a failure.
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        throw ReceiverError("prepare 失败:" + db.errorMessage());
    }
}

Stmt::~Stmt()
{
    sqlite3_finalize(m_stmt);
}

// The moved-from statement keeps a null handle, and finalizing null does nothing.
Stmt::Stmt(Stmt &&other) noexcept : m_db(other.m_db), m_stmt(std::exchange(other.m_stmt, nullptr))
{}

Stmt &Stmt::operator=(Stmt &&other) noexcept
{
    if (this != &other) {
        sqlite3_finalize(m_stmt);
        m_db = other.m_db;
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

void Stmt::reset() noexcept
{
    // Reset first ends any running read; clearing then leaves every parameter NULL for the next
    // use.
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

void Stmt::bind(int index, std::string_view text)
{
    // An empty view may have no data pointer, which SQLite would take for NULL.
    sqlite3_bind_text64(m_stmt, index, text.data() ? text.data() : "", text.size(),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Stmt::bindKept(int index, std::string_view text)
{
    // SQLITE_STATIC makes SQLite read the caller's bytes in place until the next reset or rebind.
    sqlite3_bind_text64(m_stmt, index, text.data() ? text.data() : "", text.size(), SQLITE_STATIC,
                        SQLITE_UTF8);
}

void Stmt::bind(int index, double value)
{
    sqlite3_bind_double(m_stmt, index, value);
}

void Stmt::bind(int index, std::int64_t value)
{
    sqlite3_bind_int64(m_stmt, index, value);
}

void Stmt::bind(int index, std::optional<double> value)
{
    if (value)
        bind(index, *value);
    else
        bindNull(index);
}

void Stmt::bindCell(int index, const Cell &value)
{
    // Dispatches to the string_view, int64 or double overload according to the alternative held.
    std::visit([&](const auto &v) { bind(index, v); }, value);
}

void Stmt::bindNull(int index)
{
    sqlite3_bind_null(m_stmt, index);
}

bool Stmt::step(std::string_view failurePrefix)
{
    int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    // Any other code, such as a constraint failure or SQLITE_BUSY after the timeout, is an error.
    throw ReceiverError(std::string(failurePrefix) + m_db->errorMessage());
}

void Stmt::run(std::string_view failurePrefix)
{
    if (sqlite3_step(m_stmt) != SQLITE_DONE)
        throw ReceiverError(std::string(failurePrefix) + m_db->errorMessage());
}

int Stmt::stepRaw() noexcept
{
    return sqlite3_step(m_stmt);
}

int Stmt::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

int Stmt::columnType(int column) const
{
    return sqlite3_column_type(m_stmt, column);
}

bool Stmt::isNull(int column) const
{
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

std::string_view Stmt::text(int column) const
{
    const auto *p = sqlite3_column_text(m_stmt, column);
    // NULL gives a null pointer, so it reads as empty text.
    if (!p)
        return {};
    // The text must be fetched before its byte count so the count is that of the UTF-8 form. Both
    // stay valid until the next step or reset.
    return {reinterpret_cast<const char *>(p),
            static_cast<size_t>(sqlite3_column_bytes(m_stmt, column))};
}

double Stmt::real(int column) const
{
    return sqlite3_column_double(m_stmt, column);
}

std::int64_t Stmt::integer(int column) const
{
    return sqlite3_column_int64(m_stmt, column);
}

std::optional<double> Stmt::optionalReal(int column) const
{
    if (isNull(column))
        return std::nullopt;
    return real(column);
}

std::optional<std::string_view> Stmt::optionalText(int column) const
{
    // Only fetching the value takes the connection's lock; reading it needs none, as no other
    // thread uses the connection meanwhile (callers serialise its use).
    sqlite3_value *value = sqlite3_column_value(m_stmt, column);
    // Same order as in text(): text first, then bytes.
    const auto *p = sqlite3_value_text(value);
    if (!p)
        return std::nullopt;
    return std::string_view(reinterpret_cast<const char *>(p),
                            static_cast<size_t>(sqlite3_value_bytes(value)));
}

Transaction::Transaction(Db &db) : m_db(db)
{
    // IMMEDIATE takes the write lock now, so a competing writer makes this constructor throw
    // rather than a later write.
    m_db.exec("BEGIN IMMEDIATE");
}

Transaction::Transaction(Transaction &&other) noexcept
    : m_db(other.m_db), m_open(std::exchange(other.m_open, false))
{}

Transaction::~Transaction()
{
    // The result is ignored because a destructor must not throw.
    if (m_open)
        sqlite3_exec(m_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::commit()
{
    m_db.exec("COMMIT");
    // The flag is cleared only after COMMIT succeeds. A throwing COMMIT leaves it set, so the
    // destructor still rolls back.
    m_open = false;
}

} // namespace cindervale::sqlite
