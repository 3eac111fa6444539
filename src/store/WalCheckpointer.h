#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace cindervale::sqlite
{

// Copies a write connection's write-ahead log back into the database on a thread of its own, so
// that a commit does not wait for the copy and its syncs. Once installed it replaces SQLite's own
// automatic checkpoint of that connection: past `pages` frames the thread is woken; should the
// log still reach `ceiling` frames (the thread falling behind), the committing connection copies
// it itself, as SQLite would.
class WalCheckpointer
{
public:
    WalCheckpointer(sqlite3 *writer, std::string path, int pages, int ceiling);
    // Stops the thread after the copy it is doing, and gives the connection back its own hook.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

private:
    static int afterCommit(void *self, sqlite3 *db, const char *schema, int frames);
    // False when the thread could not be started.
    bool wake() noexcept;
    void run();

    sqlite3 *m_writer;
    std::string m_path;
    int m_pages;
    int m_ceiling;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_pending = false;
    bool m_stop = false;
    std::thread m_thread; // started on the first wake
};

} // namespace cindervale::sqlite
