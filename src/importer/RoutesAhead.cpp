/*
 * A thread of its own walks the given entries in order: it waits until an entry's cost fits beside
 * what is held, reads it through `m_read` and queues the item, while `next()` on the caller's side
 * takes items off the front. `m_bytes`, guarded by `m_lock`, counts the queued routes' held bytes
 * plus the cost reserved for the file being read. `next()` frees an item's bytes and wakes the
 * reader through `m_room`. A read that throws is queued as an error item and ends the walk. The
 * destructor sets `m_stopped` and joins.
 */
#include "importer/RoutesAhead.h"

namespace cindervale
{

namespace
{

std::size_t bytesOf(const RoutesAhead::Item &item)
{
    return item.route ? RoutesAhead::heldBytes(*item.route) : 0;
}

} // namespace

std::size_t RoutesAhead::heldBytes(const WireRoute &route)
{
    // A text whose capacity does not pass an empty string's counts as held inside the route
    // itself; a larger one counts as its capacity plus one for the terminating NUL.
    static const std::size_t inPlace = std::string().capacity();
    auto textBytes = [](const std::optional<std::string> &text) {
        return text && text->capacity() > inPlace ? text->capacity() + 1 : 0;
    };
    std::size_t bytes = sizeof route + textBytes(route.file) + textBytes(route.name);
    if (route.points) {
        bytes += route.points->capacity() * sizeof(WireRoutePoint);
        for (const WireRoutePoint &p : *route.points)
            bytes += textBytes(p.time);
    }
    return bytes;
}

RoutesAhead::RoutesAhead(std::vector<ZipArchive::Entry> files, Read read, Cost cost,
                         std::size_t maxBytes)
    : m_files(std::move(files)), m_read(std::move(read)), m_cost(std::move(cost)),
      m_maxBytes(maxBytes)
{
    m_thread = std::thread([this] { run(); });
}

RoutesAhead::~RoutesAhead()
{
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
    }
    m_room.notify_all();
    m_thread.join();
}

void RoutesAhead::run()
{
    for (const ZipArchive::Entry &entry : m_files) {
        const std::size_t cost = m_cost(entry);
        {
            // A file larger than the bound is read once nothing waits, so that it still goes.
            std::unique_lock lock(m_lock);
            m_room.wait(lock,
                        [&] { return m_stopped || m_bytes == 0 || m_bytes + cost <= m_maxBytes; });
            if (m_stopped)
                return;
            m_bytes += cost;
        }
        Item item;
        try {
            item = m_read(entry);
        } catch (...) {
            // The exception travels in the item, so the caller gets it from `next()`.
            item = Item{std::nullopt, std::nullopt, std::current_exception()};
        }
        const bool failed = item.error != nullptr;
        {
            std::lock_guard lock(m_lock);
            // The reserved cost gives way to what the route really holds: with a cost of 8 MB and
            // a 2 MB route, `m_bytes` drops by 6 MB.
            m_bytes = m_bytes - cost + bytesOf(item);
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
        // The error item is the last one queued; the caller gets nothing after it.
        if (failed)
            break;
    }
    {
        std::lock_guard lock(m_lock);
        m_finished = true;
    }
    m_ready.notify_one();
}

std::optional<RoutesAhead::Item> RoutesAhead::next()
{
    std::unique_lock lock(m_lock);
    m_ready.wait(lock, [this] { return !m_items.empty() || m_finished; });
    if (m_items.empty())
        return std::nullopt;
    Item item = std::move(m_items.front());
    m_items.pop_front();
    // This takes off exactly what was added for the item when it was queued.
    m_bytes -= bytesOf(item);
    m_room.notify_one();
    return item;
}

} // namespace cindervale
