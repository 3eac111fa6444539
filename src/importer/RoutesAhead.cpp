#include "importer/RoutesAhead.h"

namespace cindervale
{

namespace
{

std::size_t pointsOf(const RoutesAhead::Item &item)
{
    return item.route && item.route->points ? item.route->points->size() : 0;
}

} // namespace

RoutesAhead::RoutesAhead(std::vector<ZipArchive::Entry> files, Read read, std::size_t maxPoints)
    : m_files(std::move(files)), m_read(std::move(read)), m_maxPoints(maxPoints)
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
        {
            // One route more than the bound may wait, so that a route larger than it still goes.
            std::unique_lock lock(m_lock);
            m_room.wait(lock, [this] { return m_stopped || m_points < m_maxPoints; });
            if (m_stopped)
                return;
        }
        Item item;
        try {
            item = m_read(entry);
        } catch (...) {
            item = Item{std::nullopt, std::nullopt, std::current_exception()};
        }
        const bool failed = item.error != nullptr;
        {
            std::lock_guard lock(m_lock);
            m_points += pointsOf(item);
            m_items.push_back(std::move(item));
        }
        m_ready.notify_one();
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
    m_points -= pointsOf(item);
    m_room.notify_one();
    return item;
}

} // namespace cindervale
