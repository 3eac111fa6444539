/*
 * Turns the library's parse and type failures into StrictJson::Error, and reads and writes the
 * four scalar kinds strictly. parse and check drive the same event parse: parse goes through
 * DocumentBuilder, and check goes through the local Checker, which only counts nesting. Both
 * report a parse stopped by a handler as nesting too deep. The scalar readers throw with an empty
 * path, and the container and field readers widen it with under() and at() as the error passes out
 * through each level.
 */
#include "wire/StrictJson.h"

#include <cmath>
#include <limits>

namespace cindervale::StrictJson
{
namespace
{

std::string describe(const std::string &path, const std::string &reason)
{
    // An empty path gives a message such as "bad JSON: integer out of range"; otherwise the place
    // is named, as "bad JSON at records[3].num: expected a number".
    return path.empty() ? "bad JSON: " + reason : "bad JSON at " + path + ": " + reason;
}

Error tooDeep(int depthLimit)
{
    return Error({}, "nested deeper than " + std::to_string(depthLimit) + " levels");
}

} // namespace

Error::Error(std::string path, std::string reason)
    : ReceiverError(describe(path, reason)), m_path(std::move(path)), m_reason(std::move(reason))
{}

Error Error::under(std::string_view key) const
{
    std::string path(key);
    if (!m_path.empty()) {
        // An inner path that starts with an index joins directly, and any other takes a dot:
        // "records" over "[3].num" gives "records[3].num", and over "num" gives "records.num".
        path += m_path.front() == '[' ? "" : ".";
        path += m_path;
    }
    return Error(std::move(path), m_reason);
}

Error Error::at(std::size_t index) const
{
    std::string path(1, '[');
    path += std::to_string(index);
    path += ']';
    if (!m_path.empty()) {
        path += m_path.front() == '[' ? "" : ".";
        path += m_path;
    }
    return Error(std::move(path), m_reason);
}

Json parse(std::string_view bytes, int depthLimit)
{
    Json document;
    DocumentBuilder builder(document, depthLimit);
    // A handler that stops the parse is taken as nesting past depthLimit; syntax errors have
    // already thrown inside parseWith.
    if (!parseWith(bytes, builder))
        throw tooDeep(depthLimit);
    return document;
}

namespace
{

// The parser's events, only counted for depth.
class Checker
{
public:
    explicit Checker(int depthLimit) : m_limit(depthLimit) {}

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string &) { return true; }
    bool string(std::string &) { return true; }
    bool binary(Json::binary_t &) { return true; }
    // With a limit of 64, the 65th nested opening raises the count to 65 and stops the parse;
    // "[[1]]" reaches depth 2.
    bool start_object(std::size_t) { return ++m_depth <= m_limit; }
    bool key(std::string &) { return true; }
    bool end_object()
    {
        --m_depth;
        return true;
    }
    bool start_array(std::size_t) { return ++m_depth <= m_limit; }
    bool end_array()
    {
        --m_depth;
        return true;
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string &, const Exception &error)
    {
        throw error; // as the document builder does
    }

private:
    int m_limit;
    int m_depth = 0;
};

} // namespace

void check(std::string_view bytes, int depthLimit)
{
    Checker checker(depthLimit);
    if (!parseWith(bytes, checker))
        throw tooDeep(depthLimit);
}

std::string dump(const Json &value)
{
    try {
        return value.dump();
    } catch (const Json::exception &error) {
        // The library throws here for text that is not valid UTF-8; the path stays empty because
        // no place in the document is known.
        throw Error({}, error.what());
    }
}

void expectObject(const Json &value)
{
    if (!value.is_object()) {
        throw Error({}, "expected an object");
    }
}

const Json *find(const Json &object, std::string_view key)
{
    auto found = object.find(key);
    // A null value counts as missing, so optional() reads it as absent and required() reports it
    // as missing.
    if (found == object.end() || found->is_null()) {
        return nullptr;
    }
    return &*found;
}

void readValue(const Json &value, std::string &out)
{
    if (!value.is_string()) {
        throw Error({}, "expected a text");
    }
    out = value.get_ref<const std::string &>();
}

void readValue(const Json &value, double &out)
{
    // The parser refuses numbers beyond double's range, so every number here is finite.
    if (!value.is_number()) {
        throw Error({}, "expected a number");
    }
    out = value.get<double>();
}

void readValue(const Json &value, std::int64_t &out)
{
    // The library counts unsigned values as integers too, so they are kept out of this branch and
    // range-checked below.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        out = value.get<std::int64_t>();
        return;
    }
    if (value.is_number_unsigned()) {
        auto unsignedValue = value.get<std::uint64_t>();
        // Non-negative integers are parsed as unsigned, so they come here: 9223372036854775807 is
        // accepted, and 9223372036854775808 is out of range.
        if (unsignedValue <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
            out = std::int64_t(unsignedValue);
            return;
        }
        throw Error({}, "integer out of range");
    }
    if (value.is_number_float()) {
        // 12.0 and 1e3 are integers written another way; 12.5 is not.
        double number = value.get<double>();
        constexpr double limit = 9223372036854775808.0; // 2^63
        // -2^63 converts exactly and is kept, while 2^63 and beyond would not fit; 12.5 fails the
        // truncation test.
        if (std::trunc(number) == number && number >= -limit && number < limit) {
            out = std::int64_t(number);
            return;
        }
        throw Error({}, "expected an integer");
    }
    throw Error({}, "expected an integer");
}

void readValue(const Json &value, bool &out)
{
    if (!value.is_boolean()) {
        throw Error({}, "expected a boolean");
    }
    out = value.get<bool>();
}

Json writeValue(const std::string &value)
{
    return value;
}

Json writeValue(double value)
{
    // NaN and infinities have no JSON form, so they are refused before they enter a document.
    if (!std::isfinite(value)) {
        throw Error({}, "a number that is not finite cannot be written");
    }
    return value;
}

Json writeValue(std::int64_t value)
{
    return value;
}

Json writeValue(bool value)
{
    return value;
}

} // namespace cindervale::StrictJson
