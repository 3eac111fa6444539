#pragma once

#include "importer/ZipArchive.h"
#include "wire/WireRecords.h"

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cindervale
{

// An archive's route files read and parsed on a thread of their own, in order, while the rest of
// the archive is imported: parsing them is most of what importing routes costs. What waits and the
// file being read are bounded by bytes: what the parsed routes hold, and the most the file may.
class RoutesAhead
{
public:
    struct Item
    {
        std::optional<WireRoute> route;     // nothing when the file holds no track point
        std::optional<std::string> skipped; // the log line of a file left out
        std::exception_ptr error;           // the file could not be read; nothing follows it
    };
    using Read = std::function<Item(const ZipArchive::Entry &)>;
    // The most reading the file may hold.
    using Cost = std::function<std::size_t(const ZipArchive::Entry &)>;

    // A file is read once its cost fits beside what waits within `maxBytes`, or nothing waits.
    RoutesAhead(std::vector<ZipArchive::Entry> files, Read read, Cost cost, std::size_t maxBytes);
    // Stops reading and waits for the file being read.
    ~RoutesAhead();
    RoutesAhead(const RoutesAhead &) = delete;
    RoutesAhead &operator=(const RoutesAhead &) = delete;

    // The next file's item; nothing after the last.
    std::optional<Item> next();

    // What a parsed route holds in memory: its points and their texts.
    static std::size_t heldBytes(const WireRoute &route);

private:
    void run();

    std::vector<ZipArchive::Entry> m_files;
    Read m_read;
    Cost m_cost;
    std::size_t m_maxBytes;
    std::mutex m_lock;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<Item> m_items;
    std::size_t m_bytes = 0; // of the routes waiting, and the cost of the file being read
    bool m_finished = false;
    bool m_stopped = false;
    std::thread m_thread;
};

} // namespace cindervale
