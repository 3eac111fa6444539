#include "wire/FastPayload.h"

#include "platform/Utf8Text.h"
#include "wire/StrictJson.h"

#include <array>
#include <charconv>
#include <cmath>
#include <new>
#include <optional>
#include <simdjson.h>
#include <utility>

namespace cindervale::FastPayload
{
namespace
{

namespace od = simdjson::ondemand;

// Reads past the value of a key the strict reader ignores, which it still checks: the value's
// text, `depth` arrays and objects deep in the upload, goes through the strict reader's check,
// which builds nothing.
bool skipChecked(od::value value, int depth)
{
    od::json_type type{};
    if (value.type().get(type))
        return false;
    std::string_view text;
    bool failed = false;
    switch (type) {
    case od::json_type::array: {
        od::array array;
        failed = value.get_array().get(array) || array.raw_json().get(text);
        break;
    }
    case od::json_type::object: {
        od::object object;
        failed = value.get_object().get(object) || object.raw_json().get(text);
        break;
    }
    case od::json_type::string: {
        text = value.raw_json_token();
        od::raw_json_string raw;
        failed = value.get_raw_json_string().get(raw);
        break;
    }
    case od::json_type::number: {
        text = value.raw_json_token();
        od::number number;
        failed = value.get_number().get(number);
        break;
    }
    case od::json_type::boolean: {
        text = value.raw_json_token();
        bool flag = false;
        failed = value.get_bool().get(flag);
        break;
    }
    case od::json_type::null: {
        text = value.raw_json_token();
        bool null = false;
        failed = value.is_null().get(null) || !null;
        break;
    }
    }
    if (failed)
        return false;
    try {
        StrictJson::check(text, StrictJson::maxDepth - depth);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        return false;
    }
    return true;
}

// Whether a key holds an escape: it may be a known key written otherwise. The library has checked
// that the key ends at a quote.
bool escaped(const od::raw_json_string &key)
{
    for (const char *at = key.raw(); *at != '"'; ++at)
        if (*at == '\\')
            return true;
    return false;
}

// Reads each field of the object, `depth` arrays and objects deep in the upload, with
// `read(index, value)`, the index of its key in `names`; a null reads as an absent key and an
// unknown key is read past, as the strict reader reads them. False at the first key that is
// repeated (the strict reader keeps the last) and at the first failed read. `seen` gets a bit for
// each key read.
template <std::size_t N, class Read>
bool readFields(od::object object, const std::array<std::string_view, N> &names, int depth,
                unsigned &seen, Read &&read)
{
    unsigned met = 0; // null or not
    for (auto item : object) {
        od::field field;
        if (std::move(item).get(field))
            return false;
        // Compared as written: a known key written with escapes is unknown here, and the strict
        // reader decides.
        const od::raw_json_string key = field.key();
        std::size_t index = 0;
        while (index < N && !key.unsafe_is_equal(names[index]))
            ++index;
        od::value value = field.value();
        if (index == N) {
            if (escaped(key) || !skipChecked(value, depth))
                return false;
            continue;
        }
        const unsigned bit = 1U << index;
        bool null = false;
        if ((met & bit) != 0 || value.is_null().get(null))
            return false;
        met |= bit;
        if (null)
            continue;
        if (!read(index, value))
            return false;
        seen |= bit;
    }
    return true;
}

bool readText(od::value value, std::optional<std::string> &out)
{
    // A text without escapes is taken where it lies: the library would otherwise copy every text
    // of the upload into a buffer of its own, which for a large upload takes as much memory
    // again. The library has checked the whole input (its UTF-8, its strings' characters) first.
    std::string_view text = value.raw_json_token(); // with the white space after it
    const std::size_t close = text.find_last_of('"');
    if (text.empty() || text.front() != '"' || close == 0 || close == std::string_view::npos)
        return false;
    text = text.substr(1, close - 1);
    // Either way the value is read, so that the reading goes on after it.
    od::raw_json_string raw;
    if (text.find('\\') != std::string_view::npos ? value.get_string().get(text)
                                                  : value.get_raw_json_string().get(raw))
        return false;
    if (out)
        out->assign(text); // a reused record's storage
    else
        out.emplace(text);
    return true;
}

// The library converts some numbers of twenty and more characters wrongly (twenty and more
// digits after "0.", an exponent of many digits), and none shorter: a number that long is
// converted again from its text, which the standard library rounds correctly, as the strict
// reader does.
constexpr std::size_t longNumber = 20;

// A finite number; an integer's zero is positive, as the strict reader reads "-0".
bool readNumber(od::value value, std::optional<double> &out)
{
    // with the white space that may follow it
    const std::string_view token = value.raw_json_token();
    od::number_type type{};
    double number = 0;
    // The library's reading also checks the number's form.
    if (value.get_number_type().get(type) || value.get_double().get(number))
        return false;
    if (token.size() >= longNumber)
        if (const std::string_view text = utf8::trimWhitespace(token); text.size() >= longNumber) {
            const char *end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, number);
            if (error != std::errc() || stop != end)
                return false; // beyond a double's range: the strict reader decides
        }
    if (!std::isfinite(number))
        return false;
    if (number == 0 && type != od::number_type::floating_point_number)
        number = 0;
    out = number;
    return true;
}

bool readRecord(od::value value, WireRecord &record)
{
    static constexpr std::array<std::string_view, 9> names{
        "type", "source", "device", "unit", "start", "end", "created", "value", "num"};
    std::optional<std::string> *texts[] = {&record.type,    &record.source, &record.device,
                                           &record.unit,    &record.start,  &record.end,
                                           &record.created, &record.value};
    od::object object;
    unsigned seen = 0;
    if (value.get_object().get(object) ||
        !readFields(object, names, 3, seen, [&](std::size_t index, od::value field) {
            return index == 8 ? readNumber(field, record.num) : readText(field, *texts[index]);
        }))
        return false;
    // A reused record keeps nothing of its last reading.
    for (std::size_t index = 0; index < 8; ++index)
        if ((seen & (1U << index)) == 0)
            texts[index]->reset();
    if ((seen & (1U << 8)) == 0)
        record.num.reset();
    return true;
}

bool readBackfill(od::value value, BackfillState &state)
{
    static constexpr std::array<std::string_view, 4> names{"frontier", "earliest", "done",
                                                           "completeFrom"};
    od::object object;
    unsigned seen = 0;
    return !value.get_object().get(object) &&
           readFields(object, names, 2, seen,
                      [&](std::size_t index, od::value field) {
                          switch (index) {
                          case 0:
                              return readText(field, state.frontier);
                          case 1:
                              return readText(field, state.earliest);
                          case 2:
                              return !field.get_bool().get(state.done);
                          default:
                              return readText(field, state.completeFrom);
                          }
                      }) &&
           (seen & 4U) != 0; // "done" is required
}

bool readRecords(od::value value, std::vector<WireRecord> &records, std::size_t bytes,
                 const RecordPart *part, std::size_t partSize, std::vector<WireRecord> *spare)
{
    od::array array;
    if (value.get_array().get(array))
        return false;
    // a record takes a few hundred bytes
    records.reserve(part != nullptr ? partSize : bytes / 256);
    for (auto element : array) {
        if (spare != nullptr && !spare->empty()) {
            records.push_back(std::move(spare->back()));
            spare->pop_back();
        } else {
            records.emplace_back();
        }
        od::value item;
        if (std::move(element).get(item) || !readRecord(item, records.back()))
            return false;
        if (part != nullptr && records.size() == partSize) {
            if (!(*part)(std::move(records)))
                return false;
            records = {};
            records.reserve(partSize);
        }
    }
    return part == nullptr || records.empty() || (*part)(std::move(records));
}

// Workouts, ring days, ECG recordings and routes, few beside the records, are read by the strict
// reader from their own text (`key` names which), so that an upload carrying them is still read
// here rather than whole by the strict reader.
bool readStrictly(od::value value, std::string_view key, IngestPayload &out)
{
    od::array array;
    std::string_view text;
    if (value.get_array().get(array) || array.raw_json().get(text))
        return false;
    IngestPayload read;
    try {
        nlohmann::json wrapped = nlohmann::json::object();
        // one level less than in the whole upload
        wrapped[std::string(key)] = StrictJson::parse(text, StrictJson::maxDepth - 1);
        from_json(wrapped, read);
    } catch (const std::bad_alloc &) {
        throw;
    } catch (const std::exception &) {
        return false; // the strict reader decides on the whole upload, and names where it fails
    }
    if (read.workouts)
        out.workouts = std::move(read.workouts);
    if (read.activity_summary)
        out.activity_summary = std::move(read.activity_summary);
    if (read.ecg)
        out.ecg = std::move(read.ecg);
    if (read.routes)
        out.routes = std::move(read.routes);
    return true;
}

} // namespace

static_assert(padding >= simdjson::SIMDJSON_PADDING);

std::string_view pad(std::string &json)
{
    const std::size_t size = json.size();
    json.append(padding, ' ');
    return {json.data(), size};
}

bool read(std::string_view json, IngestPayload &out, bool padded)
{
    return read(json, out, {}, 0, nullptr, padded);
}

bool read(std::string_view json, IngestPayload &out, const RecordPart &part, std::size_t partSize,
          std::vector<WireRecord> *spare, bool padded)
{
    static constexpr std::array<std::string_view, 11> names{
        "person",   "person_id", "device_id",        "phase", "session_end", "records",
        "backfill", "workouts",  "activity_summary", "ecg",   "routes"};
    std::optional<simdjson::padded_string> copy;
    if (!padded)
        copy.emplace(json);
    const simdjson::padded_string_view input =
        padded ? simdjson::padded_string_view(json, json.size() + padding)
               : simdjson::padded_string_view(*copy);
    od::parser parser;
    od::document document;
    od::object top;
    if (parser.iterate(input).get(document) || document.get_object().get(top))
        return false;
    unsigned seen = 0;
    const bool ok = readFields(top, names, 1, seen, [&](std::size_t index, od::value field) {
        switch (index) {
        case 0:
            return readText(field, out.person);
        case 1:
            return readText(field, out.person_id);
        case 2:
            return readText(field, out.device_id);
        case 3:
            return readText(field, out.phase);
        case 4:
            return !field.get_bool().get(out.session_end.emplace());
        case 5: {
            std::vector<WireRecord> &records = out.records.emplace();
            return readRecords(field, records, json.size(), part ? &part : nullptr, partSize,
                               spare);
        }
        case 6:
            return readBackfill(field, out.backfill.emplace());
        default:
            return readStrictly(field, names[index], out);
        }
    });
    return ok && document.current_location().error() == simdjson::OUT_OF_BOUNDS; // nothing after it
}

} // namespace cindervale::FastPayload
