#pragma once

#include "platform/ReceiverError.h"

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Strict reading and writing of JSON records.
//
// Reading: a required key that is missing or null, or a value of another JSON kind anywhere (text
// for a number, a fraction for an integer, a number for a boolean, a non-object for a record)
// throws StrictJson::Error and so fails the whole document. An optional key that is missing or
// null reads as absent; unknown keys are ignored. Numbers are finite doubles (integers accepted),
// integers are signed 64-bit.
//
// Writing: absent optionals are left out; a non-finite double throws, since JSON cannot hold it.
namespace cindervale::StrictJson
{

using Json = nlohmann::json;

// A failed read; the message names where in the document it failed, as "records[3].num".
class Error : public ReceiverError
{
public:
    Error(std::string path, std::string reason);

    const std::string &path() const { return m_path; }
    const std::string &reason() const { return m_reason; }

    // The same failure one level further out: under `key` of an object, or `[index]` of an array.
    Error under(std::string_view key) const;
    Error at(std::size_t index) const;

private:
    std::string m_path;
    std::string m_reason;
};

// How deep a document may nest: each array or object inside another is one level more. Nothing
// this system reads comes near it. A deeper document is refused while it is read, before it is
// built, so that nothing walking a document later (copying, writing, comparing it, all of which
// recurse) can run out of stack, whatever a peer sends.
inline constexpr int maxDepth = 64;

// Builds a document from the parser's events, as the library's own parse does, without recursing
// on the input's nesting; an array or object deeper than the limit stops the parse (the event
// returns false). Readers that look at the events themselves wrap it.
class DocumentBuilder
{
public:
    DocumentBuilder(Json &root, int depthLimit) : m_dom(root), m_limit(depthLimit) {}

    // Arrays and objects open around the current event.
    int depth() const { return m_depth; }

    bool null() { return m_dom.null(); }
    bool boolean(bool value) { return m_dom.boolean(value); }
    bool number_integer(Json::number_integer_t value) { return m_dom.number_integer(value); }
    bool number_unsigned(Json::number_unsigned_t value) { return m_dom.number_unsigned(value); }
    bool number_float(Json::number_float_t value, const std::string &text)
    {
        return m_dom.number_float(value, text);
    }
    bool string(std::string &value) { return m_dom.string(value); }
    bool binary(Json::binary_t &value) { return m_dom.binary(value); }
    bool start_object(std::size_t size) { return enter() && m_dom.start_object(size); }
    bool key(std::string &key) { return m_dom.key(key); }
    bool end_object()
    {
        --m_depth;
        return m_dom.end_object();
    }
    bool start_array(std::size_t size) { return enter() && m_dom.start_array(size); }
    bool end_array()
    {
        --m_depth;
        return m_dom.end_array();
    }
    template <class Exception>
    bool parse_error(std::size_t position, const std::string &token, const Exception &error)
    {
        return m_dom.parse_error(position, token, error); // throws it
    }

private:
    bool enter() { return ++m_depth <= m_limit; }

    nlohmann::detail::json_sax_dom_parser<Json> m_dom;
    int m_limit;
    int m_depth = 0;
};

// The JSON document in `bytes` (UTF-8); a syntax error, invalid UTF-8 or nesting deeper than
// `depthLimit` throws Error.
Json parse(std::string_view bytes, int depthLimit = maxDepth);
// Throws what parse() would throw, without building the document: a large text that turns out
// broken then costs no more memory than itself.
void check(std::string_view bytes, int depthLimit = maxDepth);
// The same with any reader of the events that wraps a DocumentBuilder; false when `reader`
// stopped the parse.
template <class Reader> bool parseWith(std::string_view bytes, Reader &reader)
{
    try {
        return Json::sax_parse(bytes.begin(), bytes.end(), &reader);
    } catch (const Json::exception &error) {
        throw Error({}, error.what());
    }
}
// Compact JSON text; a text that is not valid UTF-8 throws Error.
std::string dump(const Json &value);

// The value itself must be a JSON object.
void expectObject(const Json &value);

// Reading one value. Records are read with their from_json, which is expected to be strict.
void readValue(const Json &value, std::string &out);
void readValue(const Json &value, double &out);
void readValue(const Json &value, std::int64_t &out);
void readValue(const Json &value, bool &out);

template <class T> void readValue(const Json &value, T &out)
{
    from_json(value, out);
}

template <class T> void readValue(const Json &value, std::vector<T> &out)
{
    if (!value.is_array()) {
        throw Error({}, "expected an array");
    }
    out.clear();
    out.reserve(value.size());
    std::size_t index = 0;
    try {
        for (const Json &element : value) {
            readValue(element, out.emplace_back());
            ++index;
        }
    } catch (const Error &error) {
        throw error.at(index);
    }
}

// An object whose values are all of one kind, such as counts per key.
template <class T> void readValue(const Json &value, std::map<std::string, T> &out)
{
    if (!value.is_object()) {
        throw Error({}, "expected an object");
    }
    out.clear();
    for (const auto &[key, element] : value.items()) {
        try {
            readValue(element, out[key]);
        } catch (const Error &error) {
            throw error.under(key);
        }
    }
}

// The value under `key`, or nullptr when the key is missing or null.
const Json *find(const Json &object, std::string_view key);

template <class T> std::optional<T> optional(const Json &object, std::string_view key)
{
    const Json *value = find(object, key);
    if (value == nullptr) {
        return std::nullopt;
    }
    std::optional<T> out(std::in_place);
    try {
        readValue(*value, *out);
    } catch (const Error &error) {
        throw error.under(key);
    }
    return out;
}

template <class T> T required(const Json &object, std::string_view key)
{
    if (find(object, key) == nullptr) {
        throw Error(std::string(key), "missing");
    }
    return *optional<T>(object, key);
}

// Writing one value. Records are written with their to_json.
Json writeValue(const std::string &value);
Json writeValue(double value);
Json writeValue(std::int64_t value);
Json writeValue(bool value);

template <class T> Json writeValue(const T &value)
{
    Json out;
    to_json(out, value);
    return out;
}

template <class T> Json writeValue(const std::vector<T> &values)
{
    Json out = Json::array();
    for (const T &value : values) {
        out.push_back(writeValue(value));
    }
    return out;
}

template <class T> Json writeValue(const std::map<std::string, T> &values)
{
    Json out = Json::object();
    for (const auto &[key, value] : values) {
        try {
            out[key] = writeValue(value);
        } catch (const Error &error) {
            throw error.under(key);
        }
    }
    return out;
}

template <class T> void put(Json &object, std::string_view key, const T &value)
{
    try {
        object[key] = writeValue(value);
    } catch (const Error &error) {
        throw error.under(key);
    }
}

template <class T> void put(Json &object, std::string_view key, const std::optional<T> &value)
{
    if (value) {
        put(object, key, *value);
    }
}

// Records through one list of their fields: `fields(record, visit)` calls visit(key, field) for
// every field in JSON order, and is called with a const record for writing. A std::optional field
// is optional, any other field required.
template <class T> void readField(const Json &object, std::string_view key, std::optional<T> &out)
{
    out = optional<T>(object, key);
}

template <class T> void readField(const Json &object, std::string_view key, T &out)
{
    out = required<T>(object, key);
}

template <class Record, class Fields> Json writeRecord(const Record &record, Fields fields)
{
    Json out = Json::object();
    fields(record, [&out](std::string_view key, const auto &field) { put(out, key, field); });
    return out;
}

template <class Record, class Fields>
void readRecord(const Json &json, Record &record, Fields fields)
{
    expectObject(json);
    fields(record, [&json](std::string_view key, auto &field) { readField(json, key, field); });
}

} // namespace cindervale::StrictJson
