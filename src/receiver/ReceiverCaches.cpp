// The member overview and the metric cards, computed on read-only handles and cached.

#include "control/SeriesResults.h"
#include "platform/ReceiverError.h"
#include "receiver/ReceiverService.h"
#include "store/Logger.h"
#include "wire/AppleFormat.h"

namespace cindervale
{

namespace
{

// The row count passed to syncSessions when building an overview.
constexpr std::int64_t sessionRows = 20000;

std::int64_t dataVersion(HealthStore &store)
{
    // SQLite's data_version changes when another connection commits to the file. The readers are
    // separate handles from the writer, so each write shows up here as a new number. With no row,
    // the result is 0.
    sqlite::Stmt stmt = store.prepare("PRAGMA data_version");
    return stmt.step() ? stmt.integer(0) : 0;
}

// A cached result as the JSON object a reply carries; anything but an object is refused.
template <class T> nlohmann::json encodedObject(const T &value)
{
    // Goes through dump and parse so the cache holds a plain JSON value. A type whose to_json
    // yields an array or null is refused.
    nlohmann::json object = nlohmann::json::parse(nlohmann::json(value).dump());
    if (!object.is_object())
        throw ReceiverError("摘要序列化失败");
    return object;
}

} // namespace

// Once the member has a reader, this returns at once. Otherwise the store is opened through the
// writer under m_dbLock first, and stats are added only when asked for.
void ReceiverService::prepareForReading(const Member &member, bool withStats)
{
    {
        std::lock_guard lock(m_readLock);
        if (m_readers.count(member.id))
            return;
    }
    // The writer creates the file and brings the schema up to date before anyone reads it.
    std::lock_guard lock(m_dbLock);
    HealthStore &store = openStore(member);
    if (withStats)
        store.ensureStats();
}

MemberOverview ReceiverService::overview(const Member &member)
{
    prepareForReading(member, true);
    MemberOverview ov;
    {
        std::lock_guard lock(m_readLock);
        double now = m_env.clock();
        auto cached = m_overviewCache.find(member.id);
        // The overview cache is judged by age alone, not by data_version. An entry younger than
        // overviewMaxAge is reused even after new writes.
        if (cached != m_overviewCache.end() && now - cached->second.at < overviewMaxAge) {
            ov = cached->second.ov;
        } else {
            HealthStore &store = openReader(member);
            ov.items = store.itemStats();
            ov.devices = store.deviceStats();
            ov.sessions = store.syncSessions(sessionRows, sessionGap);
            ov.latest = MemberOverview::latestStamp(ov.items);
            ov.generated_at = now;
            // The cache holds only the store-derived part. The member fields below are filled in
            // fresh on every call.
            m_overviewCache[member.id] = {now, ov};
        }
    }
    ov.person_id = member.id;
    ov.person = member.name;
    ov.last_sync_at = member.lastSyncAt;
    ov.backfill = member.backfill;
    ov.db_bytes = MemberOverview::databaseBytes(member.dbPath);
    ov.transfer = currentTransfer(member.id);
    std::function<std::optional<ImportStatus>(const std::string &)> importJob;
    {
        std::lock_guard lock(m_setupLock);
        // The hook is copied under m_setupLock and called after the lock is released.
        importJob = m_import.job;
    }
    if (importJob)
        ov.import_job = importJob(member.id);
    return ov;
}

nlohmann::json ReceiverService::cards(const Member &member)
{
    prepareForReading(member, false);
    // Held through the whole computation, so concurrent card requests for any member wait on one
    // another.
    std::lock_guard lock(m_readLock);
    HealthStore &store = openReader(member);
    std::int64_t version = dataVersion(store);
    double now = m_env.clock();
    std::string today = AppleFormat::dayParser().format(now);
    auto cached = m_cardsCache.find(member.id);
    // A hit needs the same data version, the same local day and an age under cardsMaxAge. The day
    // check makes the cards roll over at midnight even with no new data.
    if (cached != m_cardsCache.end() && cached->second.version == version &&
        cached->second.day == today && now - cached->second.at < cardsMaxAge)
        return cached->second.obj;

    MetricCards cards = store.metricCards(now);
    cards.person_id = member.id;
    nlohmann::json object = encodedObject(cards);
    m_cardsCache[member.id] = {version, today, now, object};
    return object;
}

// Answers without opening a reader. It gives false until the member has one, and false when the
// data version has moved on.
bool ReceiverService::seriesCached(const Member &member, const std::string &key,
                                   const std::optional<std::string> &from)
{
    std::lock_guard lock(m_readLock);
    auto cached = m_seriesCache.find(member.id);
    if (cached == m_seriesCache.end() || !m_readers.count(member.id))
        return false;
    return cached->second.version == dataVersion(openReader(member)) &&
           cached->second.items.count(key + "|" + from.value_or(""));
}

nlohmann::json ReceiverService::series(const Member &member, const std::string &key,
                                       const std::optional<std::string> &from)
{
    prepareForReading(member, false);
    std::lock_guard lock(m_readLock);
    HealthStore &store = openReader(member);
    const std::int64_t version = dataVersion(store);
    // A missing "from" and an empty one map to the same item key, e.g. "steps|".
    const std::string item = key + "|" + from.value_or("");
    auto cached = m_seriesCache.find(member.id);
    if (cached != m_seriesCache.end() && cached->second.version == version)
        if (auto hit = cached->second.items.find(item); hit != cached->second.items.end())
            return hit->second;

    nlohmann::json object = encodedObject(store.metricSeries(key, from));
    SeriesEntry &entry = m_seriesCache[member.id];
    // Each member's entry holds the items of one data version. The first miss after a write
    // empties it, so items from older versions never mix in.
    if (entry.version != version)
        entry = {version, {}};
    entry.items[item] = object;
    return object;
}

void ReceiverService::warmCards(const std::string &memberID)
{
    // The queue is stopped before the service goes away, so the job may use it.
    m_cardsQueue.post([this, memberID] {
        // The member is looked up again by id when the job runs. A member removed in the meantime
        // means the job does nothing.
        auto member = m_roster->member(memberID);
        if (!member)
            return;
        try {
            cards(*member);
        } catch (const std::exception &e) {
            // Failures are only logged; the next read computes the cards itself.
            error("预算卡片失败(" + member->name + "):" + plainDescription(e));
        }
    });
}

void ReceiverService::waitForBackgroundWork()
{
    m_cardsQueue.waitIdle();
}

std::vector<std::string> ReceiverService::memberSources(const Member &member)
{
    std::vector<DeviceStat> devices;
    {
        std::lock_guard lock(m_readLock);
        devices = openReader(member).deviceStats();
    }
    std::vector<std::string> sources;
    // Aliases of every device in order, with duplicates kept.
    for (const DeviceStat &device : devices)
        sources.insert(sources.end(), device.aliases.begin(), device.aliases.end());
    return sources;
}

} // namespace cindervale
