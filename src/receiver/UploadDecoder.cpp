#include "receiver/UploadDecoder.h"

#include "wire/FastPayload.h"
#include "wire/StrictJson.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <utility>

namespace cindervale
{

namespace
{

// Records given back by finished uploads, shared by all uploads of the process.
class SpareRecords
{
public:
    // About one upload of the usual size; a record holds little more than its texts.
    static constexpr std::size_t kept = 8192;
    // Texts longer than this let their storage go, so that a few long ones are not kept.
    static constexpr std::size_t keptTextBytes = 256;

    static SpareRecords &instance()
    {
        static SpareRecords spares;
        return spares;
    }

    std::vector<WireRecord> take(std::size_t wanted)
    {
        std::lock_guard lock(m_mutex);
        if (wanted >= m_records.size())
            return std::exchange(m_records, {});
        std::vector<WireRecord> taken(
            std::make_move_iterator(m_records.end() - static_cast<std::ptrdiff_t>(wanted)),
            std::make_move_iterator(m_records.end()));
        m_records.resize(m_records.size() - wanted);
        return taken;
    }

    void giveBack(std::vector<WireRecord> &&records)
    {
        const std::size_t offered = std::min(records.size(), kept);
        for (std::size_t i = 0; i < offered; ++i)
            releaseLongTexts(records[i], keptTextBytes);
        std::lock_guard lock(m_mutex);
        const std::size_t taken = std::min(offered, kept - std::min(kept, m_records.size()));
        // A large upload's list lets its storage go: only the records kept are kept.
        if (m_records.empty() && records.capacity() <= kept) {
            records.resize(taken);
            m_records.swap(records);
            return;
        }
        m_records.reserve(kept);
        m_records.insert(
            m_records.end(), std::make_move_iterator(records.begin()),
            std::make_move_iterator(records.begin() + static_cast<std::ptrdiff_t>(taken)));
    }

private:
    std::mutex m_mutex;
    std::vector<WireRecord> m_records;
};

} // namespace

void UploadDecoder::giveBack(std::vector<WireRecord> &&records)
{
    SpareRecords::instance().giveBack(std::move(records));
}

UploadDecoder::UploadDecoder(std::string json, std::size_t partSize, std::size_t keptUpTo,
                             bool checkFirst)
    : m_json(std::move(json)), m_text(FastPayload::pad(m_json)),
      m_partSize(std::max<std::size_t>(partSize, 1)), m_keep(m_text.size() <= keptUpTo),
      m_checkFirst(checkFirst)
{
    m_thread = std::thread([this] { decode(); });
}

UploadDecoder::~UploadDecoder()
{
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
        m_changed.notify_all();
    }
    m_thread.join();
}

void UploadDecoder::decode()
{
    IngestPayload rest;
    bool fast = false;
    std::exception_ptr failure;
    // A record takes a few hundred bytes of the upload.
    std::vector<WireRecord> spare =
        SpareRecords::instance().take(m_keep ? m_text.size() / 128 : (partsAhead + 2) * m_partSize);
    try {
        // An upload whose parts are kept is whole once read; any other is read once keeping
        // nothing, when it is to be checked first. One that the fast reader gives up on goes to
        // the strict reader, which decides on it whole, without a second reading.
        const bool twice = m_checkFirst && !m_keep;
        if (twice) {
            IngestPayload scratch;
            fast = FastPayload::read(
                m_text, scratch,
                [this, &spare](std::vector<WireRecord> &&records) {
                    // the next part is read into these
                    spare.insert(spare.end(), std::make_move_iterator(records.begin()),
                                 std::make_move_iterator(records.end()));
                    std::lock_guard lock(m_mutex);
                    return !m_stopping;
                },
                m_partSize, &spare, true);
            std::lock_guard lock(m_mutex);
            m_checked = fast;
            m_changed.notify_all();
        }
        if (!twice || fast)
            fast = FastPayload::read(
                m_text, rest,
                [this, &spare](std::vector<WireRecord> &&records) {
                    // The next parts are read into the records of those let go.
                    if (!m_keep && spare.empty())
                        spare = SpareRecords::instance().take(m_partSize);
                    std::unique_lock lock(m_mutex);
                    m_changed.wait(lock, [this] {
                        return m_keep || m_stopping || m_parts.size() - m_handed < partsAhead;
                    });
                    if (m_stopping)
                        return false;
                    m_parts.push_back(std::move(records));
                    m_changed.notify_all();
                    return true;
                },
                m_partSize, &spare, true);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!spare.empty())
        SpareRecords::instance().giveBack(std::move(spare));
    // The fast reader's records hold their own texts: the upload's text, as large as they are, is
    // not read again and goes before they are stored.
    if (fast) {
        m_text = {};
        std::string().swap(m_json);
    }
    std::lock_guard lock(m_mutex);
    if (fast)
        m_payload = std::move(rest);
    m_fast = fast;
    m_failure = failure;
    m_done = true;
    m_changed.notify_all();
}

void UploadDecoder::strictRest()
{
    IngestPayload strict;
    try {
        // A broken upload is refused before it is built: the document of a large one takes many
        // times its size.
        StrictJson::check(m_text);
        from_json(StrictJson::parse(m_text), strict);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &e) {
        throw BadPayload(e.what());
    }
    if (m_letGo) {
        // What was handed over cannot be compared any more.
        m_parts.clear();
        m_handed = 0;
        m_payload = std::move(strict);
        m_finished = m_whole = true;
        throw Restart();
    }
    const std::size_t total = strict.records ? strict.records->size() : 0;
    std::size_t handed = 0;
    for (const auto &part : m_parts)
        handed += part.size();
    bool same = total >= handed;
    std::size_t at = 0;
    for (auto part = m_parts.begin(); same && part != m_parts.end(); ++part) {
        same = std::equal(part->begin(), part->end(),
                          strict.records->begin() + static_cast<std::ptrdiff_t>(at));
        at += part->size();
    }
    if (!same) {
        m_payload = std::move(strict);
        m_finished = m_whole = true;
        throw Restart();
    }
    if (at < total)
        m_parts.emplace_back(
            std::make_move_iterator(strict.records->begin() + static_cast<std::ptrdiff_t>(at)),
            std::make_move_iterator(strict.records->end()));
    if (!m_parts.empty())
        strict.records->clear(); // they are in the parts
    m_payload = std::move(strict);
    m_finished = true; // every part is there now
}

bool UploadDecoder::checkWhole()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_checked || m_done; });
    if (m_checked)
        return false;
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (m_fast || m_finished)
        return false; // read whole, or decided by the strict reader already
    try {
        strictRest();
    } catch (const Restart &) {
        return true;
    }
    return false;
}

bool UploadDecoder::hasRecords()
{
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_parts.empty() || m_done; });
    if (!m_parts.empty())
        return true;
    if (m_failure)
        std::rethrow_exception(m_failure);
    if (!m_fast)
        strictRest();
    if (!m_parts.empty())
        return true;
    m_finished = m_whole = true;
    return false;
}

const std::vector<WireRecord> *UploadDecoder::next()
{
    std::unique_lock lock(m_mutex);
    if (!m_keep && m_handed > 0) {
        // The store is done with the part it had.
        SpareRecords::instance().giveBack(std::move(m_parts.front()));
        m_parts.pop_front();
        m_handed = 0;
        m_letGo = true;
        m_changed.notify_all();
    }
    m_changed.wait(lock, [this] { return m_handed < m_parts.size() || m_done; });
    if (m_handed < m_parts.size())
        return &m_parts[m_handed++];
    if (m_finished)
        return nullptr;
    if (m_failure)
        std::rethrow_exception(m_failure);
    m_finished = true;
    if (!m_fast) {
        strictRest();
        if (m_handed < m_parts.size())
            return &m_parts[m_handed++];
    }
    return nullptr;
}

IngestPayload &UploadDecoder::payload()
{
    if (m_whole) {
        m_parts.clear();
        return m_payload;
    }
    // The records handed over join the rest of the upload.
    if (!m_parts.empty()) {
        std::size_t total = 0;
        for (const auto &part : m_parts)
            total += part.size();
        std::vector<WireRecord> &records = m_payload.records.emplace();
        records.reserve(total);
        for (auto &part : m_parts)
            std::move(part.begin(), part.end(), std::back_inserter(records));
        m_parts.clear();
        m_handed = 0;
        m_whole = true;
    }
    return m_payload;
}

} // namespace cindervale
