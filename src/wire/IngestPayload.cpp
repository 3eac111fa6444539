#include "wire/IngestPayload.h"

#include "wire/StrictJson.h"

#include <cmath>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace cindervale
{
namespace
{

constexpr auto payloadFields = [](auto &p, auto &&visit) {
    visit("person", p.person);
    visit("person_id", p.person_id);
    visit("device_id", p.device_id);
    visit("records", p.records);
    visit("workouts", p.workouts);
    visit("ecg", p.ecg);
    visit("activity_summary", p.activity_summary);
    visit("routes", p.routes);
    visit("phase", p.phase);
    visit("backfill", p.backfill);
    visit("session_end", p.session_end);
};

// The seven counts of a result, in their order.
constexpr auto resultCounts = [](auto &r, auto &&visit) {
    visit("records_seen", r.records_seen);
    visit("records_new", r.records_new);
    visit("records_dup", r.records_dup);
    visit("workouts_new", r.workouts_new);
    visit("summary_new", r.summary_new);
    visit("ecg_new", r.ecg_new);
    visit("routes_new", r.routes_new);
};

template <class T> bool isMissingOrEmpty(const std::optional<std::vector<T>> &list)
{
    return !list || list->empty();
}

// The usual upload (texts, the end flag and plain records) read straight from the parser's
// events, without building the document first: most of an upload's decoding time. Anything else
// (other lists, unknown or repeated keys, nulls, a wrong kind of value, a syntax error) makes it
// give up, and the strict reader decides on the whole document.
class FastPayloadReader
{
public:
    using Json = nlohmann::json;

    explicit FastPayloadReader(IngestPayload &payload) : m_payload(payload) {}

    bool null() { return false; }
    bool boolean(bool value)
    {
        if (m_depth == 2 && m_inBackfill && m_backfillField == BackfillField::done) {
            m_payload.backfill->done = value;
            return true;
        }
        if (m_depth != 1 || m_top != Top::sessionEnd)
            return false;
        m_payload.session_end = value;
        return true;
    }
    bool number_integer(Json::number_integer_t value) { return number(double(value)); }
    bool number_unsigned(Json::number_unsigned_t value) { return number(double(value)); }
    bool number_float(Json::number_float_t value, const std::string &) { return number(value); }
    bool string(std::string &value)
    {
        std::optional<std::string> *field = nullptr;
        if (m_depth == 1) {
            field = topText();
        } else if (m_depth == 2 && m_inBackfill) {
            field = backfillText();
        } else if (m_depth == 3 && m_field >= 0 && m_field < numField) {
            field = &recordText(m_payload.records->back(), m_field);
        }
        if (field == nullptr)
            return false;
        *field = std::move(value);
        return true;
    }
    bool binary(Json::binary_t &) { return false; }
    bool start_object(std::size_t)
    {
        ++m_depth;
        if (m_depth == 1)
            return true;
        if (m_depth == 2 && m_top == Top::backfill) {
            m_payload.backfill.emplace();
            m_inBackfill = true;
            m_seenBackfill = 0;
            return true;
        }
        if (m_depth != 3 || !m_inRecords)
            return false;
        m_payload.records->emplace_back();
        m_seenFields = 0;
        m_field = -1;
        return true;
    }
    bool end_object()
    {
        if (m_depth == 2 && m_inBackfill) {
            m_inBackfill = false;
            // "done" is required
            if ((m_seenBackfill & (1U << static_cast<unsigned>(BackfillField::done))) == 0)
                return false;
        }
        --m_depth;
        return true;
    }
    bool start_array(std::size_t)
    {
        ++m_depth;
        if (m_depth != 2 || m_top != Top::records)
            return false;
        m_payload.records.emplace();
        m_payload.records->reserve(256);
        m_inRecords = true;
        return true;
    }
    bool end_array()
    {
        --m_depth;
        m_inRecords = false;
        return true;
    }
    bool key(std::string &key)
    {
        if (m_depth == 1)
            return topKey(key);
        if (m_depth == 2 && m_inBackfill)
            return backfillKey(key);
        if (m_depth != 3)
            return false;
        m_field = recordField(key);
        if (m_field < 0 || (m_seenFields & (1U << m_field)) != 0)
            return false;
        m_seenFields |= 1U << m_field;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &)
    {
        return false;
    }

private:
    enum class Top
    {
        none,
        person,
        personID,
        deviceID,
        phase,
        sessionEnd,
        records,
        backfill,
    };
    enum class BackfillField
    {
        frontier,
        earliest,
        done,
        completeFrom,
        none,
    };
    static constexpr int numField = 8;

    bool number(double value)
    {
        if (m_depth != 3 || m_field != numField || !std::isfinite(value))
            return false;
        m_payload.records->back().num = value;
        return true;
    }

    bool topKey(const std::string &key)
    {
        static constexpr std::pair<std::string_view, Top> keys[] = {
            {"person", Top::person},          {"person_id", Top::personID},
            {"device_id", Top::deviceID},     {"phase", Top::phase},
            {"session_end", Top::sessionEnd}, {"records", Top::records},
            {"backfill", Top::backfill},
        };
        m_top = Top::none;
        for (const auto &[name, top] : keys)
            if (key == name)
                m_top = top;
        const unsigned bit = 1U << static_cast<unsigned>(m_top);
        if (m_top == Top::none || (m_seenTop & bit) != 0)
            return false;
        m_seenTop |= bit;
        return true;
    }

    std::optional<std::string> *topText()
    {
        switch (m_top) {
        case Top::person:
            return &m_payload.person;
        case Top::personID:
            return &m_payload.person_id;
        case Top::deviceID:
            return &m_payload.device_id;
        case Top::phase:
            return &m_payload.phase;
        default:
            return nullptr;
        }
    }

    bool backfillKey(const std::string &key)
    {
        static constexpr std::string_view names[] = {"frontier", "earliest", "done",
                                                     "completeFrom"};
        m_backfillField = BackfillField::none;
        for (unsigned i = 0; i < std::size(names); ++i)
            if (key == names[i])
                m_backfillField = static_cast<BackfillField>(i);
        const unsigned bit = 1U << static_cast<unsigned>(m_backfillField);
        if (m_backfillField == BackfillField::none || (m_seenBackfill & bit) != 0)
            return false;
        m_seenBackfill |= bit;
        return true;
    }

    std::optional<std::string> *backfillText()
    {
        switch (m_backfillField) {
        case BackfillField::frontier:
            return &m_payload.backfill->frontier;
        case BackfillField::earliest:
            return &m_payload.backfill->earliest;
        case BackfillField::completeFrom:
            return &m_payload.backfill->completeFrom;
        default:
            return nullptr;
        }
    }

    // The record's fields in their JSON order; "num" is the last.
    static int recordField(const std::string &key)
    {
        // views, so that a comparison looks at the lengths first
        static constexpr std::string_view names[] = {"type", "source",  "device", "unit", "start",
                                                     "end",  "created", "value",  "num"};
        for (int i = 0; i <= numField; ++i)
            if (key == names[i])
                return i;
        return -1;
    }

    static std::optional<std::string> &recordText(WireRecord &record, int field)
    {
        std::optional<std::string> *fields[] = {&record.type,    &record.source, &record.device,
                                                &record.unit,    &record.start,  &record.end,
                                                &record.created, &record.value};
        return *fields[field];
    }

    IngestPayload &m_payload;
    int m_depth = 0;
    Top m_top = Top::none;
    unsigned m_seenTop = 0;
    bool m_inRecords = false;
    bool m_inBackfill = false;
    BackfillField m_backfillField = BackfillField::none;
    unsigned m_seenBackfill = 0;
    int m_field = -1;
    unsigned m_seenFields = 0;
};

} // namespace

bool IngestPayload::isEmpty() const
{
    return isMissingOrEmpty(records) && isMissingOrEmpty(workouts) && isMissingOrEmpty(ecg) &&
           isMissingOrEmpty(activity_summary) && isMissingOrEmpty(routes);
}

std::string IngestPayload::effectivePhase() const
{
    return phase.value_or("live");
}

IngestPayload IngestPayload::decode(std::string_view json)
{
    IngestPayload payload;
    FastPayloadReader fast(payload);
    if (nlohmann::json::sax_parse(json.begin(), json.end(), &fast))
        return payload;
    payload = IngestPayload();
    from_json(StrictJson::parse(json), payload);
    return payload;
}

std::string IngestPayload::encode() const
{
    return StrictJson::dump(StrictJson::writeValue(*this));
}

void to_json(nlohmann::json &json, const IngestPayload &payload)
{
    json = StrictJson::writeRecord(payload, payloadFields);
}

void from_json(const nlohmann::json &json, IngestPayload &payload)
{
    StrictJson::readRecord(json, payload, payloadFields);
}

void to_json(nlohmann::json &json, const IngestResult &result)
{
    nlohmann::json out = nlohmann::json::object();
    StrictJson::put(out, "ok", result.ok);
    resultCounts(result, [&out](std::string_view key, std::int64_t count) {
        StrictJson::put(out, key, count);
    });
    StrictJson::put(out, "warnings", result.warnings);
    StrictJson::put(out, "history", result.history);
    json = std::move(out);
}

void from_json(const nlohmann::json &json, IngestResult &result)
{
    StrictJson::expectObject(json);
    result.ok = StrictJson::optional<bool>(json, "ok").value_or(false);
    resultCounts(result, [&json](std::string_view key, std::int64_t &count) {
        count = StrictJson::optional<std::int64_t>(json, key).value_or(0);
    });
    result.warnings = StrictJson::optional<std::vector<std::string>>(json, "warnings")
                          .value_or(std::vector<std::string>());
    try {
        result.history = StrictJson::optional<HistoryHint>(json, "history");
    } catch (const StrictJson::Error &) {
        result.history.reset(); // a broken hint is dropped, not the result
    }
}

} // namespace cindervale
