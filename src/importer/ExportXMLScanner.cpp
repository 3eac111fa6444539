#include "importer/ExportXMLScanner.h"

#include "platform/ReceiverError.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>

namespace cindervale
{

namespace
{

constexpr std::size_t keep = static_cast<std::size_t>(-1);

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// What ends an attribute's name: white space or "=".
constexpr auto endsName = [] {
    std::array<bool, 256> table{};
    for (const char c : {' ', '\t', '\n', '\r', '='})
        table[static_cast<unsigned char>(c)] = true;
    return table;
}();

// Where the attribute name that starts at `k` ends: the first white space or "=" from there, else
// `n`. Names being most of what a tag's walk reads byte by byte, eight bytes go at a time: a word
// is flagged where a byte is "=" or below 0x21 (a borrow may flag bytes above such a byte, never
// one below), and the lowest flag is looked at.
std::size_t nameEnd(const char *data, std::size_t n, std::size_t k)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
        while (n - k >= 8) {
            std::uint64_t word;
            std::memcpy(&word, data + k, 8);
            const std::uint64_t equals = word ^ (ones * '=');
            const std::uint64_t flagged =
                (((word - ones * 0x21) & ~word) | ((equals - ones) & ~equals)) & highs;
            if (flagged == 0) {
                k += 8;
                continue;
            }
            k += static_cast<std::size_t>(std::countr_zero(flagged) / 8);
            if (endsName[static_cast<unsigned char>(data[k])])
                return k;
            ++k; // a control byte, part of the name
        }
    }
    while (k < n && !endsName[static_cast<unsigned char>(data[k])])
        ++k;
    return k;
}

// The first occurrence of `pattern` at or after `from` that lies wholly inside the buffer.
std::size_t find(const char *data, std::size_t n, std::size_t from, std::string_view pattern)
{
    if (from >= n)
        return keep;
    std::string_view hay(data + from, n - from);
    const std::size_t at = hay.find(pattern);
    return at == std::string_view::npos ? keep : from + at;
}

std::size_t findByte(const char *data, std::size_t n, std::size_t from, char byte)
{
    if (from >= n)
        return keep;
    const void *hit = std::memchr(data + from, byte, n - from);
    return hit ? static_cast<std::size_t>(static_cast<const char *>(hit) - data) : keep;
}

void appendScalar(std::string &out, std::uint32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | c >> 18));
        out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// The named entities: a name (between "&" and ";") and what it stands for.
struct NamedEntity
{
    std::string_view name, text;
};
constexpr NamedEntity kNamedEntities[] = {
    {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};

// The replacement of one entity name, or nothing to keep it as written.
std::optional<std::string_view> namedEntity(std::string_view name)
{
    for (const NamedEntity &e : kNamedEntities)
        if (name == e.name)
            return e.text;
    return std::nullopt;
}

// The named entity that `after` (what follows an "&") starts with, ";" included.
const NamedEntity *leadingEntity(std::string_view after)
{
    for (const NamedEntity &e : kNamedEntities)
        if (after.size() > e.name.size() && after[e.name.size()] == ';' &&
            after.starts_with(e.name))
            return &e;
    return nullptr;
}

// A character an XML 1.0 document may hold: no other controls than tab, line feed and return, no
// surrogates, not U+FFFE or U+FFFF.
bool xmlCharacter(std::uint32_t c)
{
    if (c < 0x20)
        return c == '\t' || c == '\n' || c == '\r';
    return (c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Whether `to` stands at most `count` characters after `from` (a UTF-8 sequence counting once):
// at most four bytes a character, so never more than that many looked at.
bool withinCharacters(std::string_view s, std::size_t from, std::size_t to, std::size_t count)
{
    if (to - from > 4 * count)
        return false;
    std::size_t characters = 0;
    for (std::size_t i = from + 1; i <= to; ++i)
        characters += (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80;
    return characters <= count;
}

std::optional<std::uint32_t> characterReference(std::string_view name)
{
    if (name.size() < 2 || name[0] != '#')
        return std::nullopt;
    int base = 10;
    std::string_view digits = name.substr(1);
    if (digits[0] == 'x' || digits[0] == 'X') {
        base = 16;
        digits.remove_prefix(1);
    }
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
    if (ec != std::errc{} || end != digits.data() + digits.size() || !xmlCharacter(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<std::string_view> ExportXMLScanner::Tag::attr(std::string_view key) const
{
    for (auto it = attrs->rbegin(); it != attrs->rend(); ++it)
        if (it->name == key)
            return it->value;
    return std::nullopt;
}

ExportXMLScanner::ExportXMLScanner(std::initializer_list<std::string_view> wanted)
{
    for (std::string_view name : wanted)
        m_wanted.emplace(name);
}

std::string ExportXMLScanner::decodeEntities(std::string_view s)
{
    std::string out;
    decodeEntities(s, out);
    return out;
}

void ExportXMLScanner::decodeEntities(std::string_view s, std::string &out)
{
    out.clear();
    std::size_t amp = s.find('&');
    if (amp == std::string_view::npos) {
        out.assign(s);
        return;
    }
    out.reserve(s.size());
    std::size_t from = 0;
    // The first ";" at or after `semiFrom`: every "&" before it looks at the same one, so the
    // value is searched for ";" once in all, not once for each "&".
    std::size_t semi = 0, semiFrom = 0;
    for (; amp != std::string_view::npos; amp = s.find('&', from)) {
        out.append(s.substr(from, amp - from));
        // The entities exports are full of, read without looking for the ";" first.
        if (const NamedEntity *e = leadingEntity(s.substr(amp + 1))) {
            out.append(e->text);
            from = amp + 2 + e->name.size();
            continue;
        }
        if (semiFrom <= amp) {
            semi = s.find(';', amp + 1);
            semiFrom = semi == std::string_view::npos ? s.size() : semi;
        }
        if (semi == std::string_view::npos || !withinCharacters(s, amp, semi, 10)) {
            out.push_back('&');
            from = amp + 1;
            continue;
        }
        const std::string_view name = s.substr(amp + 1, semi - amp - 1);
        if (auto named = namedEntity(name))
            out.append(*named);
        else if (auto scalar = characterReference(name))
            appendScalar(out, *scalar);
        else
            out.append(s.substr(amp, semi - amp + 1));
        from = semi + 1;
    }
    out.append(s.substr(from));
}

std::string_view ExportXMLScanner::text(std::string_view bytes)
{
    if (utf8::xmlText(bytes))
        return bytes;
    if (m_ownedUsed == m_owned.size())
        m_owned.emplace_back();
    std::string &slot = m_owned[m_ownedUsed++];
    slot = utf8::repairedForXML(bytes);
    return slot;
}

void ExportXMLScanner::feed(std::string_view bytes)
{
    // Bytes are scanned where they lie; only an unfinished construct is copied, and it is
    // finished with as few of the new bytes as it takes (usually one tag's worth).
    if (!m_buf.empty()) {
        const std::size_t held = m_buf.size();
        const std::size_t bridge = std::min(bytes.size(), bridgeBytes);
        m_buf.append(bytes.substr(0, bridge));
        std::size_t used = scan(m_buf.data(), m_buf.size());
        if (used < held && bridge < bytes.size()) {
            // Still unfinished: everything goes behind it.
            m_buf.append(bytes.substr(bridge));
            used = scan(m_buf.data(), m_buf.size());
        }
        if (used < held || bridge == bytes.size()) {
            m_buf.erase(0, used);
            m_offset += used;
            checkHeld();
            return;
        }
        // The held construct is done: what is left of the bridge is the new bytes' own.
        m_offset += used;
        bytes.remove_prefix(used - held);
        m_buf.clear();
    }
    const std::size_t used = scan(bytes.data(), bytes.size());
    m_offset += used;
    m_buf.assign(bytes.substr(used));
    checkHeld();
}

void ExportXMLScanner::checkHeld() const
{
    if (m_buf.size() > maxConstruct)
        throw ReceiverError("XML 在第 " + std::to_string(m_offset) + " 字节处有一段超过 " +
                            std::to_string(maxConstruct >> 20) +
                            " MiB 还没结束(文件被截断或损坏?)");
}

std::size_t ExportXMLScanner::scan(const char *data, std::size_t n)
{
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t i = findByte(data, n, pos, '<');
        if (i == keep)
            return n;
        if (i + 1 == n)
            return i;
        const char c = data[i + 1];
        std::size_t next = keep;
        if (c == '!') {
            if (i + 3 >= n)
                return i;
            if (data[i + 2] == '[') {
                const std::size_t end = find(data, n, i + 3, "]]>");
                next = end == keep ? keep : end + 3;
            } else if (data[i + 2] == '-' && data[i + 3] == '-') {
                const std::size_t end = find(data, n, i + 4, "-->");
                next = end == keep ? keep : end + 3;
            } else {
                int depth = 0;
                char quote = 0;
                for (std::size_t k = i + 2; k < n; ++k) {
                    const char b = data[k];
                    if (quote) {
                        if (b == quote)
                            quote = 0;
                    } else if (b == '"' || b == '\'') {
                        quote = b;
                    } else if (b == '[') {
                        ++depth;
                    } else if (b == ']') {
                        --depth;
                    } else if (b == '>' && depth < 1) {
                        next = k + 1;
                        break;
                    }
                }
            }
        } else if (c == '?') {
            const std::size_t end = find(data, n, i + 2, "?>");
            next = end == keep ? keep : end + 2;
        } else if (c == '/') {
            if (i + 2 >= n)
                return i;
            const std::size_t end = findByte(data, n, i + 2, '>');
            if (end != keep) {
                std::size_t a = i + 2, b = end;
                while (a < b && isSpace(data[a]))
                    ++a;
                while (b > a && isSpace(data[b - 1]))
                    --b;
                m_ownedUsed = 0;
                onEnd(text(std::string_view(data + a, b - a)));
                next = end + 1;
            }
        } else {
            next = startTag(data, n, i);
        }
        if (next == keep)
            return i;
        pos = next;
    }
    return n;
}

std::size_t ExportXMLScanner::startTag(const char *data, std::size_t n, std::size_t i)
{
    std::size_t k = i + 1;
    while (k < n && !isSpace(data[k]) && data[k] != '/' && data[k] != '>')
        ++k;
    if (k >= n)
        return keep;
    const std::string_view rawName(data + i + 1, k - i - 1);
    const bool wanted = m_wanted.find(rawName) != m_wanted.end();

    // Values to decode are decoded after the walk, so a tag that is not complete yet costs none.
    struct Raw
    {
        std::string_view name, value;
    };
    m_attrs.clear();
    thread_local std::vector<Raw> raws;
    raws.clear();
    bool selfClosing = false;
    bool cut = false;
    std::size_t next = keep;
    while (next == keep) {
        if (k >= n)
            return keep;
        const char b = data[k];
        if (isSpace(b)) {
            ++k;
        } else if (b == '/') {
            if (k + 1 >= n)
                return keep;
            selfClosing = true;
            next = k + 2;
        } else if (b == '>') {
            next = k + 1;
        } else {
            const std::size_t nameStart = k;
            k = nameEnd(data, n, k);
            const std::size_t nameEnd = k;
            while (k < n && isSpace(data[k]))
                ++k;
            if (k >= n)
                return keep;
            if (data[k] != '=')
                continue;
            ++k;
            while (k < n && isSpace(data[k]))
                ++k;
            if (k >= n)
                return keep;
            const char quote = data[k];
            if (quote != '"' && quote != '\'') {
                ++k;
                continue;
            }
            const std::size_t close = findByte(data, n, k + 1, quote);
            if (close == keep)
                return keep;
            if (wanted) {
                if (raws.size() < maxAttributes)
                    raws.push_back({std::string_view(data + nameStart, nameEnd - nameStart),
                                    std::string_view(data + k + 1, close - k - 1)});
                else
                    cut = true;
            }
            k = close + 1;
        }
    }

    m_ownedUsed = 0;
    // Quotes, "=" and white space never fall inside a UTF-8 sequence: when the whole tag is
    // well-formed XML text, so is each of its parts, and none needs a look of its own.
    const std::string_view whole(data + i, next - i);
    const bool wellFormed = wanted && utf8::xmlText(whole);
    const std::string_view name = wellFormed ? rawName : text(rawName);
    std::size_t held = 0;
    for (const Raw &raw : raws) {
        std::string_view value = wellFormed ? raw.value : text(raw.value);
        if (value.find('&') != std::string_view::npos) {
            if (m_ownedUsed == m_owned.size())
                m_owned.emplace_back();
            std::string &slot = m_owned[m_ownedUsed++];
            decodeEntities(value, slot);
            value = slot;
        }
        m_attrs.push_back({wellFormed ? raw.name : text(raw.name), value});
        const Attribute &kept = m_attrs.back();
        held += sizeof kept + kept.name.size() + kept.value.size();
    }
    onStart(Tag{name, &m_attrs, selfClosing, cut, held});
    if (selfClosing)
        onEnd(name);
    return next;
}

} // namespace cindervale
