#include "importer/ExportXMLScanner.h"

#include "platform/ReceiverError.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <utility>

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
    // Only a construct held at the front of the buffer has a scan to go on with. A callback that
    // throws leaves none, and the next feed scans what is held afresh.
    const Resume resume = std::exchange(m_resume, {});
    m_scanned += n - std::min(n, resume.at);
    std::size_t pos = 0;
    while (pos < n) {
        const std::size_t i = findByte(data, n, pos, '<');
        if (i == keep)
            return n;
        const std::size_t next = construct(data, n, i, i == 0 ? resume : Resume{});
        if (next == keep)
            return i;
        pos = next;
    }
    return n;
}

std::size_t ExportXMLScanner::construct(const char *data, std::size_t n, std::size_t i,
                                        const Resume &resume)
{
    using Kind = Resume::Kind;
    // The end of a comment, CDATA section or processing instruction, looked for from `from` past
    // the "<", or from where the last look stopped short of it.
    auto search = [&](std::size_t from, std::string_view pattern) {
        const std::size_t at = resume.kind == Kind::search ? resume.at : from;
        const std::size_t end = find(data, n, i + at, pattern);
        if (end != keep)
            return end + pattern.size();
        const std::size_t held = n - i;
        m_resume = {Kind::search, std::max(from, held - std::min(held, pattern.size() - 1))};
        return keep;
    };
    if (i + 1 == n)
        return keep;
    const char c = data[i + 1];
    if (c == '!') {
        if (i + 3 >= n)
            return keep;
        if (data[i + 2] == '[')
            return search(3, "]]>");
        if (data[i + 2] == '-' && data[i + 3] == '-')
            return search(4, "-->");
        std::size_t k = i + 2;
        int depth = 0;
        char quote = 0;
        if (resume.kind == Kind::walk) {
            k = i + resume.at;
            depth = resume.depth;
            quote = resume.quote;
        }
        for (; k < n; ++k) {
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
                return k + 1;
            }
        }
        m_resume = {Kind::walk, n - i, depth, quote};
        return keep;
    }
    if (c == '?')
        return search(2, "?>");
    if (c == '/') {
        if (i + 2 >= n)
            return keep;
        const std::size_t end =
            findByte(data, n, i + (resume.kind == Kind::endTag ? resume.at : 2), '>');
        if (end == keep) {
            m_resume = {Kind::endTag, n - i};
            return keep;
        }
        std::size_t a = i + 2, b = end;
        while (a < b && isSpace(data[a]))
            ++a;
        while (b > a && isSpace(data[b - 1]))
            --b;
        m_ownedUsed = 0;
        onEnd(text(std::string_view(data + a, b - a)));
        return end + 1;
    }
    return startTag(data, n, i, resume.kind == Kind::startTag);
}

std::size_t ExportXMLScanner::startTag(const char *data, std::size_t n, std::size_t i, bool resumed)
{
    using Step = TagWalk::Step;
    // Walked in a copy that a pause writes back, so that its state stays in registers.
    TagWalk w = resumed ? m_tag : TagWalk{};
    if (!resumed)
        m_raws.clear();
    // The walk counts from the "<", so that it goes on in the next feed's buffer; values to
    // decode are decoded after it, so a tag that is not complete yet costs none.
    const char *tag = data + i;
    const std::size_t len = n - i;
    std::size_t k = w.k;
    auto pause = [&] {
        w.k = k;
        m_tag = w;
        m_resume = {Resume::Kind::startTag, k};
        return keep;
    };
    // Whether a byte other than white space follows from k on.
    auto pastBlanks = [&] {
        while (k < len && isSpace(tag[k]))
            ++k;
        return k < len;
    };
    bool selfClosing = false;
    std::size_t end = keep;
    while (end == keep) {
        switch (w.step) {
        case Step::name:
            while (k < len && !isSpace(tag[k]) && tag[k] != '/' && tag[k] != '>')
                ++k;
            if (k >= len)
                return pause();
            w.nameEnd = k;
            w.wanted = m_wanted.find(std::string_view(tag + 1, k - 1)) != m_wanted.end();
            w.step = Step::between;
            break;
        case Step::between:
            if (!pastBlanks())
                return pause();
            if (tag[k] == '/') {
                if (k + 1 >= len)
                    return pause();
                selfClosing = true;
                end = k + 2;
            } else if (tag[k] == '>') {
                end = k + 1;
            } else {
                w.attrStart = k;
                w.step = Step::attrName;
            }
            break;
        case Step::attrName:
            k = nameEnd(tag, len, k);
            if (k >= len)
                return pause();
            w.attrNameEnd = k;
            w.step = Step::beforeEquals;
            break;
        case Step::beforeEquals:
            if (!pastBlanks())
                return pause();
            if (tag[k] == '=') {
                ++k;
                w.step = Step::afterEquals;
            } else {
                w.step = Step::between; // a name without a value: the walk goes on at this byte
            }
            break;
        case Step::afterEquals:
            if (!pastBlanks())
                return pause();
            if (tag[k] == '"' || tag[k] == '\'') {
                w.quote = tag[k];
                w.valueStart = ++k;
                w.step = Step::value;
            } else {
                ++k; // no value: what follows reads as further names
                w.step = Step::between;
            }
            break;
        case Step::value: {
            const std::size_t close = findByte(tag, len, k, w.quote);
            if (close == keep) {
                k = len;
                return pause();
            }
            if (w.wanted) {
                if (m_raws.size() < maxAttributes)
                    m_raws.push_back({w.attrStart, w.attrNameEnd, w.valueStart, close});
                else
                    w.cut = true;
            }
            k = close + 1;
            w.step = Step::between;
            break;
        }
        }
    }

    m_ownedUsed = 0;
    m_attrs.clear();
    // Quotes, "=" and white space never fall inside a UTF-8 sequence: when the whole tag is
    // well-formed XML text, so is each of its parts, and none needs a look of its own.
    const bool wellFormed = w.wanted && utf8::xmlText(std::string_view(tag, end));
    const std::string_view rawName(tag + 1, w.nameEnd - 1);
    const std::string_view name = wellFormed ? rawName : text(rawName);
    std::size_t held = 0;
    for (const RawAttribute &raw : m_raws) {
        const std::string_view rawValue(tag + raw.valueStart, raw.valueEnd - raw.valueStart);
        std::string_view value = wellFormed ? rawValue : text(rawValue);
        if (value.find('&') != std::string_view::npos) {
            if (m_ownedUsed == m_owned.size())
                m_owned.emplace_back();
            std::string &slot = m_owned[m_ownedUsed++];
            decodeEntities(value, slot);
            value = slot;
        }
        const std::string_view attrName(tag + raw.nameStart, raw.nameEnd - raw.nameStart);
        m_attrs.push_back({wellFormed ? attrName : text(attrName), value});
        const Attribute &kept = m_attrs.back();
        held += sizeof kept + kept.name.size() + kept.value.size();
    }
    onStart(Tag{name, &m_attrs, selfClosing, w.cut, held});
    if (selfClosing)
        onEnd(name);
    return i + end;
}

} // namespace cindervale
