/*
 * Imports a health export zip. It picks the largest XML entry that qualifies, then scans it on a
 * reader thread into batches of records, workouts and activity summaries. The batches pass through
 * a short bounded queue to the calling thread, which writes each through the callbacks, adds up
 * the new counts and the types seen, and reports progress and the current day and type. run()
 * keeps a fixed order: routes are read ahead when asked for, then the XML records, then ECG files,
 * then routes. A cancel is checked before each write and at each scanned chunk, and throws
 * Cancelled out of run().
 */
#include "importer/ZipImporter.h"

#include "importer/RoutesAhead.h"
#include "platform/ReceiverError.h"
#include "platform/Utf8Text.h"
#include "store/StoreText.h"
#include "wire/AppleFormat.h"
#include "wire/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace cindervale
{

namespace
{

using Entry = ZipArchive::Entry;
using Tag = ExportXMLScanner::Tag;

// Whether a name read from the XML is `literal`: its length first, then its bytes in a compare of
// known size. Every tag and attribute of an export goes through a few of these.
template <std::size_t N> bool is(std::string_view name, const char (&literal)[N])
{
    // N counts the literal's closing null, so "Record" gives N = 7 and 6 bytes are compared; a
    // longer or shorter name fails on its length alone.
    return name.size() == N - 1 && std::memcmp(name.data(), literal, N - 1) == 0;
}

// Items the XML pass left out: for the bytes their attributes hold, or for a tag of more
// attributes than the scanner keeps.
struct Skipped
{
    struct Count
    {
        std::int64_t large = 0;
        std::int64_t crowded = 0;

        // A tag the scanner cut always counts as crowded, because attributeBytes makes such a tag
        // exceed the item cap.
        void add(const Tag &tag) { ++(tag.attrsCut ? crowded : large); }
    };
    Count records, workouts, summaries;
};

// What the reading thread hands to the importing one, in document order.
struct Step
{
    enum class Kind
    {
        batch,   // a batch to write
        chunk,   // one chunk of the XML was scanned
        end,     // the XML ended; the payload is the batch still pending
        failure, // reading or scanning failed
    };
    Kind kind = Kind::chunk;
    IngestPayload payload;
    // The number of records in a batch's payload; it is set only by take.
    std::int64_t records = 0;
    // For chunk steps: the XML bytes streamed so far, including those read unscanned after damage
    // was found.
    std::uint64_t bytes = 0;
    // The current day and type as the scan left them at this point.
    std::string day;
    std::string type;
    std::exception_ptr error;
    Skipped skipped; // at the end
};

// A short queue between the two threads; the reader waits while it is full.
class Handoff
{
public:
    // False once stopped: the reader gives up.
    bool push(Step step)
    {
        // A batch needs room under both limits (64 steps, 2 batches); a chunk or end step needs
        // only the step limit, so progress steps can still queue while two batches wait to be
        // written.
        std::unique_lock lock(m_lock);
        const bool batch = step.kind == Step::Kind::batch;
        m_room.wait(lock, [&] {
            return m_stopped || (m_steps.size() < maxSteps && (!batch || m_batches < maxBatches));
        });
        if (m_stopped)
            return false;
        m_batches += batch;
        m_steps.push_back(std::move(step));
        m_ready.notify_one();
        return true;
    }

    Step pop()
    {
        std::unique_lock lock(m_lock);
        // The wait ignores m_stopped. Only the importing thread pops, and it pops only until the
        // reader's end or failure step arrives; stop is called after that.
        m_ready.wait(lock, [&] { return !m_steps.empty(); });
        Step step = std::move(m_steps.front());
        m_steps.pop_front();
        // A batch leaving frees a place for the next, which wakes the reader if it waits in push.
        m_batches -= step.kind == Step::Kind::batch;
        m_room.notify_one();
        return step;
    }

    void stop()
    {
        std::lock_guard lock(m_lock);
        m_stopped = true;
        // Wakes a reader blocked in push, which then returns false; steps still queued are dropped
        // with the queue.
        m_room.notify_all();
    }

    // Written record lists go back to the reader, which fills their records in place. Texts
    // that grew large let their storage go, so that a few long records do not keep it.
    void recycle(std::vector<WireRecord> records)
    {
        // The long texts are let go before the lock is taken, so the reader is not held up
        // meanwhile.
        for (WireRecord &r : records)
            releaseLongTexts(r, keptTextBytes);
        std::lock_guard lock(m_lock);
        // At most maxBatches + 1 = 3 spare lists are kept; a list returned beyond that is freed
        // here.
        if (m_spare.size() < maxBatches + 1)
            m_spare.push_back(std::move(records));
    }

    std::vector<WireRecord> reuse()
    {
        std::lock_guard lock(m_lock);
        // With nothing spare the reader starts from an empty list.
        if (m_spare.empty())
            return {};
        std::vector<WireRecord> records = std::move(m_spare.back());
        m_spare.pop_back();
        return records;
    }

private:
    // Two batches ahead keep the writer busy; more would only cost memory.
    static constexpr std::size_t maxBatches = 2;
    static constexpr std::size_t keptTextBytes = 1024;
    static constexpr std::size_t maxSteps = 64;

    std::mutex m_lock;
    std::condition_variable m_ready;
    std::condition_variable m_room;
    std::deque<Step> m_steps;
    std::vector<std::vector<WireRecord>> m_spare;
    std::size_t m_batches = 0;
    bool m_stopped = false;
};

struct ReaderStopped
{};

// The export XML pass on the reading thread: the scanner and the batch under construction.
class XMLPass
{
public:
    // The day and type start from the status so that the first progress steps repeat the values
    // already shown. The scanner's callbacks capture this object, so the pass must stay in place
    // while the scan runs.
    XMLPass(Handoff &out, std::string day, std::string type)
        : m_out(out), m_day(std::move(day)), m_type(std::move(type))
    {
        m_scanner.onStart = [this](const Tag &tag) { start(tag); };
        m_scanner.onEnd = [this](std::string_view name) { end(name); };
        m_records.reserve(ZipImporter::recordBatch);
    }

    void feed(std::string_view piece) { m_scanner.feed(piece); }
    bool exportShown() const { return m_exportShown; }

    // Carries the skipped counts with every step, but only the end step's counts are logged.
    Step snapshot(Step::Kind kind)
    {
        Step step;
        step.kind = kind;
        step.day = m_day;
        step.type = m_type;
        step.skipped = m_skipped;
        return step;
    }

    // The lists as one batch, emptied; nothing when all three are empty.
    std::optional<Step> take(Step::Kind kind)
    {
        // m_used, not m_records.size(), tells whether records are pending: a reused list keeps its
        // old elements.
        if (m_used == 0 && m_workouts.empty() && m_summaries.empty())
            return std::nullopt;
        Step step = snapshot(kind);
        // Trims the elements left over from a reused list. For example, a reused list of 5000
        // entries with 120 filled gives a payload of 120 records.
        m_records.resize(m_used);
        step.records = static_cast<std::int64_t>(m_used);
        step.payload.records = std::move(m_records);
        step.payload.workouts = std::move(m_workouts);
        step.payload.activity_summary = std::move(m_summaries);
        // The phase marks that a batch was taken; importXML's end case relies on it, since a bare
        // snapshot leaves it unset.
        step.payload.phase = "zip";
        // A reused list's records keep their string storage, so record() assigns into it rather
        // than allocating again.
        m_records = m_out.reuse();
        m_records.reserve(ZipImporter::recordBatch);
        m_used = 0;
        m_workouts = {};
        m_summaries = {};
        m_batchBytes = 0;
        return step;
    }

private:
    // What a tag's attributes cost: their names and values, and each attribute by itself, since
    // an empty one costs as much to hold. A tag the scanner cut is past any cap.
    static std::size_t attributeBytes(const Tag &tag)
    {
        // A cut tag reports SIZE_MAX / 2, so the checks against maxItemBytes and maxWorkoutBytes
        // treat it as oversized.
        return tag.attrsCut ? SIZE_MAX / 2 : tag.attrBytes;
    }

    static std::size_t heldBytes(const WireRecord &r)
    {
        // An estimate: the struct plus the sizes (not capacities) of the texts present.
        std::size_t bytes = sizeof r;
        for (const std::optional<std::string> *text :
             {&r.type, &r.source, &r.device, &r.unit, &r.start, &r.end, &r.created, &r.value})
            bytes += *text ? (*text)->size() : 0;
        return bytes;
    }

    // The batch goes when it has enough records or holds enough bytes.
    void sendWhenFull()
    {
        // Each call follows an item just added, so take always yields a batch here. A stopped
        // handoff unwinds the scan with ReaderStopped, which readXML swallows.
        if (m_used >= ZipImporter::recordBatch || m_batchBytes >= ZipImporter::batchBytes)
            if (!m_out.push(*take(Step::Kind::batch)))
                throw ReaderStopped{};
    }

    void start(const Tag &tag)
    {
        // Checked before the depth rises, so at most maxXMLDepth elements are open; the error is
        // caught in readXML as damage to the content.
        if (m_depth >= ZipImporter::maxXMLDepth)
            throw ReceiverError("XML 的元素嵌套超过 " + std::to_string(ZipImporter::maxXMLDepth) +
                                " 层(文件损坏?)");
        const std::string_view name = tag.name;
        m_exportShown = m_exportShown || ZipImporter::showsAnExport(name);
        if (is(name, "Record")) {
            // A skipped record still reaches the depth increment below, so its end tag stays
            // balanced.
            if (attributeBytes(tag) > ZipImporter::maxItemBytes) {
                m_skipped.records.add(tag);
            } else {
                // Fills an element left from a recycled list when one is there, else appends.
                if (m_used == m_records.size())
                    m_records.emplace_back();
                WireRecord &r = m_records[m_used++];
                ZipImporter::record(tag, r);
                // A record without startDate leaves the day as the last dated record set it.
                if (tag.attr("startDate"))
                    m_day = text::dayOf(*r.start);
                m_type = shortType(r.type);
                m_batchBytes += heldBytes(r);
                sendWhenFull();
            }
        } else if (is(name, "Workout")) {
            // The workout's depth is taken before the increment below, so its direct children
            // start at m_workoutDepth + 1. For example, a Workout opening at depth 2 takes
            // children seen at depth 3; deeper ones are ignored.
            m_workoutDepth = m_depth;
            m_workoutAttrs.clear();
            m_stats.clear();
            m_meta.clear();
            m_workoutBytes = 0;
            m_workoutCrowded = false;
            gather(tag, [&] {
                for (const auto &a : *tag.attrs)
                    m_workoutAttrs.insert_or_assign(std::string(a.name), std::string(a.value));
            });
        } else if ((is(name, "WorkoutStatistics") || is(name, "MetadataEntry")) &&
                   m_workoutDepth >= 0 && m_depth == m_workoutDepth + 1) {
            gather(tag, [&] {
                if (is(name, "MetadataEntry")) {
                    // A missing key or value is stored as an empty string; a repeated key keeps
                    // its last value.
                    m_meta.insert_or_assign(std::string(tag.attr("key").value_or("")),
                                            std::string(tag.attr("value").value_or("")));
                } else {
                    ZipImporter::Attributes stat;
                    for (const auto &a : *tag.attrs)
                        stat.insert_or_assign(std::string(a.name), std::string(a.value));
                    // A second statistic of the same short type replaces the first.
                    m_stats.insert_or_assign(AppleFormat::shortType(tag.attr("type")),
                                             std::move(stat));
                }
            });
        } else if (is(name, "ActivitySummary")) {
            if (attributeBytes(tag) > ZipImporter::maxItemBytes) {
                m_skipped.summaries.add(tag);
            } else {
                WireActivitySummary s = ZipImporter::summary(tag);
                // Summaries without a date, or dated before 2000-01-01 by string comparison, are
                // dropped without being counted as skipped.
                if (s.date && *s.date >= "2000-01-01") {
                    m_batchBytes += sizeof s + attributeBytes(tag);
                    m_summaries.push_back(std::move(s));
                    sendWhenFull();
                }
            }
        }
        // Every start callback raises the depth, whether the tag was kept, skipped or ignored.
        ++m_depth;
    }

    // Adds a part of the open workout, unless the workout has grown past its cap: then it is
    // dropped whole, and what it gathered so far is let go.
    void gather(const Tag &tag, const std::function<void()> &add)
    {
        // Once past the cap, later parts are ignored without adding to the total.
        if (m_workoutBytes > ZipImporter::maxWorkoutBytes)
            return;
        // A cut tag pushes the total past the cap at once, so the early return above keeps this
        // flag as that tag set it; end() uses it to choose which skipped count rises.
        m_workoutCrowded = tag.attrsCut;
        m_workoutBytes += attributeBytes(tag);
        // The gathered parts are freed now; the workout is still counted as skipped at its end
        // tag.
        if (m_workoutBytes > ZipImporter::maxWorkoutBytes) {
            m_workoutAttrs.clear();
            m_stats.clear();
            m_meta.clear();
            return;
        }
        add();
    }

    void end(std::string_view name)
    {
        // An end tag with nothing open closes nothing: stray ones must not make room for deeper
        // nesting than the cap allows.
        if (m_depth == 0)
            return;
        --m_depth;
        // Only the end tag at the open workout's own depth closes it.
        if (is(name, "Workout") && m_workoutDepth >= 0 && m_depth == m_workoutDepth) {
            m_workoutDepth = -1;
            if (m_workoutBytes > ZipImporter::maxWorkoutBytes) {
                ++(m_workoutCrowded ? m_skipped.workouts.crowded : m_skipped.workouts.large);
                return;
            }
            m_workouts.push_back(ZipImporter::workout(m_workoutAttrs, m_stats, m_meta));
            // Estimated as the struct plus the attribute bytes gathered for the workout and its
            // parts.
            m_batchBytes += sizeof(WireWorkout) + m_workoutBytes;
            sendWhenFull();
        }
    }

    // Records come in long runs of one type, so each type name is shortened once; the names
    // kept are bounded, whatever number of types an export holds.
    const std::string &shortType(const std::optional<std::string> &type)
    {
        // Records without a type all share the one short name of an absent type.
        if (!type)
            return m_unknown;
        auto found = m_shortTypes.find(*type);
        if (found == m_shortTypes.end()) {
            // At 4096 distinct names the map is emptied whole and refilled. The returned reference
            // is copied into m_type at once, since the next clear frees it.
            if (m_shortTypes.size() >= maxShortTypes)
                m_shortTypes.clear();
            found = m_shortTypes.emplace(*type, AppleFormat::shortType(*type)).first;
        }
        return found->second;
    }

    static constexpr std::size_t maxShortTypes = 4096;

    Handoff &m_out;
    // The scanner is constructed with these five element names.
    ExportXMLScanner m_scanner{"Record", "Workout", "WorkoutStatistics", "MetadataEntry",
                               "ActivitySummary"};
    std::string m_day;
    std::string m_type;
    const std::string m_unknown = AppleFormat::shortType(std::nullopt);
    std::unordered_map<std::string, std::string> m_shortTypes;
    std::vector<WireRecord> m_records; // the first m_used are this batch's
    std::size_t m_used = 0;
    std::vector<WireWorkout> m_workouts;
    std::vector<WireActivitySummary> m_summaries;
    std::size_t m_batchBytes = 0; // what the batch's items hold
    Skipped m_skipped;
    bool m_exportShown = false; // an element showed the document to be an export
    // The number of elements started and not yet ended.
    long m_depth = 0;
    // -1 while no workout is open.
    long m_workoutDepth = -1;
    std::size_t m_workoutBytes = 0; // the open workout's attributes with its parts'
    bool m_workoutCrowded = false;  // a tag of it had more attributes than the scanner keeps
    ZipImporter::Attributes m_workoutAttrs;
    std::map<std::string, ZipImporter::Attributes> m_stats;
    ZipImporter::Attributes m_meta;
};

// Runs on the reader thread. Every path ends by pushing an end or failure step, except
// ReaderStopped, where the importing side has already stopped the handoff.
void readXML(const ZipArchive &archive, const Entry &entry, Handoff &out, XMLPass &pass)
{
    try {
        std::uint64_t fed = 0;
        // What the scan found wrong with the content. The rest of the entry is still read, not
        // scanned, so that damage its checksum shows is told as that.
        std::optional<ReceiverError> damaged;
        archive.stream(entry, ZipArchive::chunkSize, [&](std::string_view piece) {
            // After the first scan error the pieces still flow, unscanned, so the stream reads and
            // checks the rest of the entry.
            if (!damaged) {
                try {
                    pass.feed(piece);
                } catch (const ReceiverError &e) {
                    damaged.emplace(e.message() + ":" + entry.name);
                }
            }
            fed += piece.size();
            // A chunk step for every piece carries the position for progress and lets the
            // importing thread check for a cancel.
            Step step = pass.snapshot(Step::Kind::chunk);
            step.bytes = fed;
            return out.push(std::move(step));
        });
        // Thrown only after the stream finished, so a checksum error the stream raises is reported
        // before the scan's error.
        if (damaged)
            throw *damaged;
        // An entry where no HealthData, Record, Workout or ActivitySummary element started is
        // refused.
        if (!pass.exportShown())
            throw ZipImporter::notAnExport(entry.name);
        // take gives nothing when no item is pending; the bare snapshot then has no phase, and
        // importXML writes nothing for it.
        Step last = pass.take(Step::Kind::end).value_or(pass.snapshot(Step::Kind::end));
        last.kind = Step::Kind::end;
        // The result is ignored: a stopped handoff means no one waits for this step.
        out.push(std::move(last));
    } catch (const ReaderStopped &) {
    } catch (...) {
        // Damage, a non-export, and archive or read errors all reach the importing thread this way
        // and are rethrown there.
        Step failed = pass.snapshot(Step::Kind::failure);
        failed.error = std::current_exception();
        out.push(std::move(failed));
    }
}

// The log lines of the items the XML pass left out, each naming its reason.
std::vector<std::string> skippedLines(const Skipped &skipped)
{
    // Only causes with a nonzero count produce a line, in the order records, workouts, summaries.
    const std::string attributes =
        "超过 " + std::to_string(ExportXMLScanner::maxAttributes) + " 个属性";
    const std::string bytes = std::to_string(ZipImporter::maxItemBytes) + " 字节";
    const struct
    {
        std::int64_t count;
        const char *what;
        std::string why;
    } lines[] = {
        {skipped.records.large, " 条过大的记录", "属性超过 " + bytes},
        {skipped.records.crowded, " 条属性过多的记录", attributes},
        {skipped.workouts.large, " 个过大的训练",
         "连同统计和元数据超过 " + std::to_string(ZipImporter::maxWorkoutBytes) + " 字节"},
        {skipped.workouts.crowded, " 个属性过多的训练", "它或它的统计、元数据" + attributes},
        {skipped.summaries.large, " 个过大的圆环日", "属性超过 " + bytes},
        {skipped.summaries.crowded, " 个属性过多的圆环日", attributes},
    };
    std::vector<std::string> out;
    for (const auto &line : lines)
        if (line.count > 0)
            out.push_back("跳过 " + std::to_string(line.count) + line.what + "(" + line.why + ")");
    return out;
}

// Only ASCII letters change; other bytes, such as UTF-8 sequences, are kept as they are.
std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::optional<std::string> present(std::optional<std::string_view> text)
{
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

// Gives nothing for an absent attribute or for text that is not a finite number.
std::optional<double> numberOf(std::optional<std::string_view> text)
{
    return text ? ZipImporter::number(*text) : std::nullopt;
}

} // namespace

// Defaults for progress and isCancelled let the later calls skip a null check; note is checked at
// each use instead, and write has no default.
ZipImporter::ZipImporter(const ZipArchive &archive, Callbacks callbacks, bool withRoutes,
                         ImportStatus start, Clock clock)
    : m_archive(archive), m_callbacks(std::move(callbacks)), m_withRoutes(withRoutes),
      m_status(std::move(start)), m_clock(std::move(clock))
{
    if (!m_callbacks.progress)
        m_callbacks.progress = [](const ImportStatus &) {};
    if (!m_callbacks.isCancelled)
        m_callbacks.isCancelled = [] { return false; };
}

// The counts are copied from the final status, and the types are the ones flush gathered.
ImportLedger ZipImporter::Outcome::ledger(std::string source, std::int64_t bytes) const
{
    ImportLedger row{{std::move(source), bytes}, {}, types};
    row.counts.records_new = status.records_new;
    row.counts.workouts_new = status.workouts_new;
    row.counts.summary_new = status.summary_new;
    row.counts.ecg_new = status.ecg_new;
    row.counts.routes_new = status.routes_new;
    return row;
}

ImportStatus ZipImporter::startingStatus(const std::string &archivePath, double now)
{
    ImportStatus status;
    // Only the file name is kept, not its folder.
    status.file = std::filesystem::path(archivePath).filename().string();
    status.stage = ImportStatus::Stage::reading;
    status.started_at = now;
    return status;
}

ZipImporter::Outcome ZipImporter::run()
{
    const Entry *entry = mainXML(m_archive);
    if (!entry)
        throw ReceiverError("zip 里没找到健康数据(没有主 XML 文件)。请确认是「健康」App →"
                            "「导出所有健康数据」生成的文件");
    // Clamped so an entry size beyond INT64_MAX still fits the signed field.
    m_status.bytes_total = static_cast<std::int64_t>(
        std::min<std::uint64_t>(entry->size, static_cast<std::uint64_t>(INT64_MAX)));
    if (const std::uint64_t passedOver = m_archive.entriesPassedOver())
        note("跳过 " + std::to_string(passedOver) + " 个 zip 条目(目录里要读的条目超过 " +
             std::to_string(ZipArchive::maxKeptBytes) + " 字节)");
    // The routes are read before the records stage; without withRoutes the routes stage is left
    // out.
    std::unique_ptr<RoutesAhead> routes = m_withRoutes ? readRoutesAhead() : nullptr;
    enterStage(ImportStatus::Stage::records);
    importXML(*entry);
    enterStage(ImportStatus::Stage::ecg);
    importECG();
    if (routes) {
        enterStage(ImportStatus::Stage::routes);
        importRoutes(*routes);
    }
    // Items whose type did not fit into m_seenTypes are reported as one count.
    if (m_unlistedTypes > 0)
        note("类型超过 " + std::to_string(maxSeenTypes) + " 种:另有 " +
             std::to_string(m_unlistedTypes) + " 项的类型没有记进导入记录");
    m_status.finished_at = m_clock();
    enterStage(ImportStatus::Stage::done);
    return {m_status, m_seenTypes};
}

void ZipImporter::note(const std::string &line)
{
    if (m_callbacks.note)
        m_callbacks.note(line);
}

std::optional<std::string> ZipImporter::wholeFile(const Entry &entry, std::uint64_t cap,
                                                  std::string_view what)
{
    // An oversized file is only noted, and the caller gets nothing to import.
    if (auto line = tooLarge(entry, cap, what)) {
        note(*line);
        return std::nullopt;
    }
    // A file whose bytes run past its recorded size is damaged: that fails the import.
    return m_archive.data(entry, cap);
}

std::optional<std::string> ZipImporter::tooLarge(const Entry &entry, std::uint64_t cap,
                                                 std::string_view what)
{
    // A file exactly at the cap is accepted.
    if (entry.size <= cap)
        return std::nullopt;
    return "跳过过大的" + std::string(what) + "文件:" + entry.name + "(" +
           std::to_string(entry.size) + " 字节,上限 " + std::to_string(cap) + ")";
}

void ZipImporter::enterStage(ImportStatus::Stage stage)
{
    m_status.stage = stage;
    // Forced, so each stage change reaches progress whatever the time since the last report.
    report(true);
}

void ZipImporter::report(bool force)
{
    const double now = m_clock();
    // For example, if reportInterval were 0.5 and the last report came at 10.0, a report at 10.3
    // is skipped and one at 10.6 is sent.
    if (!force && !(now - m_lastReport > reportInterval))
        return;
    m_lastReport = now;
    m_callbacks.progress(m_status);
}

bool ZipImporter::cancelled()
{
    return m_callbacks.isCancelled();
}

void ZipImporter::flush(const IngestPayload &payload)
{
    // Checked before each write, so a cancel takes effect before the next batch is stored.
    if (cancelled())
        throw Cancelled();
    IngestOutcome outcome = m_callbacks.write(payload);
    // Known keys add up. New keys are added until maxSeenTypes are listed; past that, their counts
    // go to m_unlistedTypes.
    for (const auto &[key, count] : outcome.seen) {
        auto known = m_seenTypes.find(key);
        if (known != m_seenTypes.end())
            known->second += count;
        else if (m_seenTypes.size() < maxSeenTypes)
            m_seenTypes.emplace(key, count);
        else
            m_unlistedTypes += count;
    }
    const IngestResult &r = outcome.result;
    m_status.records_new += r.records_new;
    m_status.workouts_new += r.workouts_new;
    m_status.summary_new += r.summary_new;
    m_status.ecg_new += r.ecg_new;
    m_status.routes_new += r.routes_new;
}

void ZipImporter::importXML(const Entry &entry)
{
    Handoff handoff;
    XMLPass pass(handoff, m_status.current_day, m_status.current_type);
    // The reader uses the handoff and pass by reference; both live on this frame.
    std::thread reader([&] { readXML(m_archive, entry, handoff, pass); });
    struct Join
    {
        Handoff &handoff;
        std::thread &reader;
        // On every exit (return, Cancelled, a rethrown failure, a write error) the reader is
        // stopped and joined before the handoff and pass it uses go away.
        ~Join()
        {
            handoff.stop();
            reader.join();
        }
    } join{handoff, reader};

    for (;;) {
        Step step = handoff.pop();
        // Day and type are taken from every step before it is handled, so progress shows where the
        // scan is.
        m_status.current_day = std::move(step.day);
        m_status.current_type = std::move(step.type);
        switch (step.kind) {
        case Step::Kind::batch:
            flush(step.payload);
            m_status.records_seen += step.records;
            // Batch steps always come from take, so the record list is there; it goes back for
            // reuse once written.
            handoff.recycle(std::move(*step.payload.records));
            break;
        case Step::Kind::chunk:
            m_status.bytes_done = static_cast<std::int64_t>(step.bytes);
            report(false);
            // Checked per chunk as well, so a cancel is noticed in stretches where no batch fills.
            if (cancelled())
                throw Cancelled();
            break;
        case Step::Kind::end:
            if (cancelled())
                throw Cancelled();
            // A phase is set only when take produced a final batch.
            if (step.payload.phase) {
                flush(step.payload);
                m_status.records_seen += step.records;
            }
            for (const std::string &line : skippedLines(step.skipped))
                note(line);
            return;
        case Step::Kind::failure:
            // Rethrows on this thread the reader's exception, such as damage or not-an-export.
            std::rethrow_exception(step.error);
        }
    }
}

const Entry *ZipImporter::mainXML(const ZipArchive &archive)
{
    // The largest candidate wins; among equal sizes the first listed stays.
    const Entry *best = nullptr;
    for (const Entry &entry : archive.entries())
        if (isXMLCandidate(entry.name) && (!best || entry.size > best->size))
            best = &entry;
    return best;
}

bool ZipImporter::isXMLCandidate(std::string_view entryName)
{
    const std::string name = lowered(entryName);
    // The suffix check ignores case, and any name containing "cda" in any case is excluded.
    return name.ends_with(".xml") && name.find("cda") == std::string::npos &&
           !isAppleDouble(entryName);
}

bool ZipImporter::readsEntry(std::string_view entryName)
{
    return isXMLCandidate(entryName) || isECGFile(entryName) || isGPXFile(entryName);
}

std::vector<ZipArchive::Entry> ZipImporter::entriesRead(const ZipArchive &archive, bool withRoutes)
{
    std::vector<Entry> read;
    // The main XML is listed whatever its size; ECG and GPX files only within their caps.
    if (const Entry *xml = mainXML(archive))
        read.push_back(*xml);
    // Files over their cap are passed over unread.
    auto within = [&](std::vector<Entry> entries, std::uint64_t cap) {
        for (Entry &entry : entries)
            if (entry.size <= cap)
                read.push_back(std::move(entry));
    };
    within(ecgEntries(archive), maxECGBytes);
    if (withRoutes)
        within(gpxEntries(archive), maxGPXBytes);
    return read;
}

ZipArchive ZipImporter::openArchive(const std::string &path, bool withRoutes)
{
    // readsEntry limits the archive to the entries an import may read, and the overlap check
    // covers those actually read.
    ZipArchive archive(path, readsEntry);
    archive.refuseOverlaps(entriesRead(archive, withRoutes));
    return archive;
}

bool ZipImporter::isAppleDouble(std::string_view entryName)
{
    if (entryName.starts_with("__MACOSX/") ||
        entryName.find("/__MACOSX/") != std::string_view::npos)
        return true;
    const std::size_t slash = entryName.rfind('/');
    // The base name is taken after the last slash. For example, "export/._export.xml" counts as
    // AppleDouble, and so does anything under "__MACOSX/".
    return entryName.substr(slash == std::string_view::npos ? 0 : slash + 1).starts_with("._");
}

bool ZipImporter::showsAnExport(std::string_view elementName)
{
    return is(elementName, "HealthData") || is(elementName, "Record") ||
           is(elementName, "Workout") || is(elementName, "ActivitySummary");
}

ReceiverError ZipImporter::notAnExport(const std::string &entryName)
{
    return ReceiverError("XML 里找不到 HealthData(不是 UTF-8 编码的健康导出?):" + entryName);
}

std::optional<double> ZipImporter::number(std::string_view text)
{
    // Leading whitespace or a NUL is refused here, because the slower fallback would skip the
    // whitespace and accept " 5" or "\t5".
    if (text.empty() || text.front() == ' ' || (text.front() >= '\t' && text.front() <= '\r') ||
        text.front() == '\0')
        return std::nullopt;
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size()) {
        // Forms the fast reader leaves to strtod: a leading "+", hexadecimal, out of range.
        auto slow = readCNumber(text);
        if (!slow)
            return std::nullopt;
        value = *slow;
    }
    // Infinities and NaN, however written, are refused.
    if (!std::isfinite(value))
        return std::nullopt;
    return value;
}

WireRecord ZipImporter::record(const Tag &tag)
{
    WireRecord r;
    record(tag, r);
    return r;
}

void ZipImporter::record(const Tag &tag, WireRecord &r)
{
    std::optional<std::string_view> type, source, device, unit, start, end, created, value;
    // A repeated attribute keeps its last value.
    for (const auto &[name, text] : *tag.attrs) {
        if (is(name, "type"))
            type = text;
        else if (is(name, "sourceName"))
            source = text;
        else if (is(name, "device"))
            device = text;
        else if (is(name, "unit"))
            unit = text;
        else if (is(name, "startDate"))
            start = text;
        else if (is(name, "endDate"))
            end = text;
        else if (is(name, "creationDate"))
            created = text;
        else if (is(name, "value"))
            value = text;
    }
    // Assigning into an existing string reuses its storage when the record comes from a recycled
    // list.
    auto set = [](std::optional<std::string> &field, std::string_view text) {
        if (field)
            field->assign(text);
        else
            field.emplace(text);
    };
    // Only the type can be absent afterwards; the other texts become empty strings, and num is set
    // only when value parses as a finite number.
    if (type)
        set(r.type, *type);
    else
        r.type.reset();
    set(r.source, source.value_or(""));
    set(r.device, deviceModelView(device));
    set(r.unit, unit.value_or(""));
    set(r.start, start.value_or(""));
    set(r.end, end.value_or(""));
    set(r.created, created.value_or(""));
    set(r.value, value.value_or(""));
    r.num = value ? number(*value) : std::nullopt;
}

WireActivitySummary ZipImporter::summary(const Tag &tag)
{
    WireActivitySummary s;
    // The date stays absent without dateComponents; the unit becomes an empty string.
    s.date = present(tag.attr("dateComponents"));
    s.active_energy = numberOf(tag.attr("activeEnergyBurned"));
    s.active_energy_goal = numberOf(tag.attr("activeEnergyBurnedGoal"));
    s.active_energy_unit = std::string(tag.attr("activeEnergyBurnedUnit").value_or(""));
    s.move_time = numberOf(tag.attr("appleMoveTime"));
    s.move_time_goal = numberOf(tag.attr("appleMoveTimeGoal"));
    s.exercise_time = numberOf(tag.attr("appleExerciseTime"));
    s.exercise_time_goal = numberOf(tag.attr("appleExerciseTimeGoal"));
    s.stand_hours = numberOf(tag.attr("appleStandHours"));
    s.stand_hours_goal = numberOf(tag.attr("appleStandHoursGoal"));
    return s;
}

std::string ZipImporter::deviceModel(std::optional<std::string_view> text)
{
    return std::string(deviceModelView(text));
}

std::string_view ZipImporter::deviceModelView(std::optional<std::string_view> text)
{
    // For example, "name:A, model:B, hw:C>" gives "B"; text without "model:" is returned whole.
    // The view points into the caller's text and must be copied before that text goes away.
    if (!text || text->empty())
        return {};
    const std::size_t at = text->find("model:");
    if (at == std::string_view::npos)
        return *text;
    std::string_view rest = text->substr(at + 6);
    // If neither a ',' nor a '>' is found, the min stays npos and the rest is kept whole.
    rest = rest.substr(0, std::min(rest.find(','), rest.find('>')));
    while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
        rest.remove_prefix(1);
    while (!rest.empty() && (rest.back() == ' ' || rest.back() == '\t'))
        rest.remove_suffix(1);
    return rest;
}

} // namespace cindervale
