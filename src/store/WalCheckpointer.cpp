#include "store/WalCheckpointer.h"

#include <exception>
#include <sqlite3.h>
#include <utility>

namespace cindervale::sqlite
{

namespace
{

constexpr int sqliteAutoCheckpoint = 1000; // SQLite's own default, in pages

} // namespace

WalCheckpointer::WalCheckpointer(sqlite3 *writer, std::string path, int pages, int ceiling)
    : m_writer(writer), m_path(std::move(path)), m_pages(pages), m_ceiling(ceiling)
{
    sqlite3_wal_hook(m_writer, &WalCheckpointer::afterCommit, this);
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_autocheckpoint(m_writer, sqliteAutoCheckpoint);
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    if (m_thread.joinable())
        m_thread.join();
}

int WalCheckpointer::afterCommit(void *self, sqlite3 *db, const char *schema, int frames)
{
    auto *me = static_cast<WalCheckpointer *>(self);
    if (frames >= me->m_ceiling || (frames >= me->m_pages && !me->wake()))
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    return SQLITE_OK;
}

bool WalCheckpointer::wake() noexcept
{
    {
        std::lock_guard lock(m_mutex);
        m_pending = true;
    }
    if (m_thread.joinable()) {
        m_wake.notify_one();
        return true;
    }
    // Nothing may be thrown back through SQLite: without a thread, the writer copies itself.
    try {
        m_thread = std::thread([this] { run(); });
        return true;
    } catch (const std::exception &) {
        return false;
    }
}

void WalCheckpointer::run()
{
    // A connection of the thread's own: a passive checkpoint never blocks the writer, and the
    // writer's commits go on while it copies.
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(m_path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        db = nullptr;
    }
    if (db)
        sqlite3_exec(db, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    std::unique_lock lock(m_mutex);
    while (true) {
        m_wake.wait(lock, [this] { return m_pending || m_stop; });
        if (m_stop)
            break;
        m_pending = false;
        lock.unlock();
        // Failure (busy, no connection) leaves the frames for the next wake or the ceiling.
        if (db)
            sqlite3_wal_checkpoint_v2(db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
        lock.lock();
    }
    lock.unlock();
    sqlite3_close_v2(db);
}

} // namespace cindervale::sqlite
