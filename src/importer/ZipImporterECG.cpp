// ECG recordings: one CSV file per recording in the archive's "electrocardiograms" folder.
#include "importer/ZipImporter.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unordered_map>
#include <utility>

namespace cindervale
{

namespace
{

// Where a line ends and the next one begins.
struct LineEnd
{
    std::size_t at = 0, next = 0;
};

// The first line end at or after `from`: line feed, carriage return (alone or before a line feed),
// vertical tab, form feed, U+0085, U+2028 or U+2029. None when the text holds none, or only the
// first bytes of one.
std::optional<LineEnd> lineEnd(std::string_view text, std::size_t from)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    for (std::size_t i = from; i < text.size(); ++i) {
        const unsigned char c = byte(i);
        if (c == '\n' || c == '\v' || c == '\f')
            return LineEnd{i, i + 1};
        if (c == '\r')
            return LineEnd{i, i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1};
        if (c == 0xC2 && i + 1 < text.size() && byte(i + 1) == 0x85)
            return LineEnd{i, i + 2};
        if (c == 0xE2 && i + 2 < text.size() && byte(i + 1) == 0x80 &&
            (byte(i + 2) == 0xA8 || byte(i + 2) == 0xA9))
            return LineEnd{i, i + 3};
    }
    return std::nullopt;
}

// What an ECG line says: its first two fields, split at commas outside double quotes (the quotes
// dropped) and trimmed of blanks; the rest of the line is never read. A field without a quote is
// a view into the line, one with quotes a copy into its scratch string; so a line of countless
// fields costs no more than its bytes.
class LineFields
{
public:
    std::string_view key, value;

    void read(std::string_view line)
    {
        m_line = line;
        m_at = 0;
        m_quoted = false;
        key = utf8::trimBlanks(field(m_key));
        value = utf8::trimBlanks(field(m_value));
    }

private:
    std::string_view field(std::string &scratch)
    {
        const std::size_t from = m_at;
        bool quotes = false;
        for (; m_at < m_line.size(); ++m_at) {
            const char c = m_line[m_at];
            if (c == '"') {
                m_quoted = !m_quoted;
                quotes = true;
            } else if (c == ',' && !m_quoted) {
                break;
            }
        }
        const std::string_view raw = m_line.substr(from, m_at - from);
        if (m_at < m_line.size())
            ++m_at; // past the comma
        if (!quotes)
            return raw;
        scratch.clear();
        std::remove_copy(raw.begin(), raw.end(), std::back_inserter(scratch), '"');
        return scratch;
    }

    std::string_view m_line;
    std::size_t m_at = 0;
    bool m_quoted = false;
    std::string m_key, m_value;
};

bool startsWithLead(std::string_view key)
{
    if (key.starts_with("导联"))
        return true;
    if (key.size() < 4)
        return false;
    std::string head(key.substr(0, 4));
    for (char &c : head)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return head == "lead";
}

// "512.508 hertz" or "512 赫兹": the digits and points, read as a number above 0, else 512.
double sampleRate(std::string_view text)
{
    std::string kept;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(text.data());
    const auto n = static_cast<std::int32_t>(text.size());
    for (std::int32_t i = 0; i < n;) {
        const std::int32_t start = i;
        UChar32 c;
        U8_NEXT(bytes, i, n, c);
        if (c == '.' || (c >= 0 && u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE))
            kept.append(
                text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(i - start)));
    }
    const auto rate = ZipImporter::number(kept);
    return rate && *rate > 0 ? *rate : 512;
}

// The header lines a recording keeps, each by its Chinese key and its English one; the Chinese
// value wins where a file has both.
enum class Header
{
    recordedAt,
    classification,
    symptoms,
    device,
    swVersion,
    person,
    birthDate,
    sampleRate,
};
constexpr std::pair<std::string_view, std::string_view> headerKeys[] = {
    {"记录日期", "Recorded Date"},
    {"分类", "Classification"},
    {"症状", "Symptoms"},
    {"设备", "Device"},
    {"软件版本", "Software Version"},
    {"姓名", "Name"},
    {"出生日期", "Date of Birth"},
    {"采样速率", "Sample Rate"}};

// The last value that is not empty of each header key: the Chinese at 2 × Header, the English
// after it. Other lines are of no use and are not kept.
class HeaderValues
{
public:
    void note(std::string_view key, std::string_view value)
    {
        static const auto slots = [] {
            std::unordered_map<std::string_view, std::size_t> out;
            for (std::size_t i = 0; i < std::size(headerKeys); ++i) {
                out.emplace(headerKeys[i].first, 2 * i);
                out.emplace(headerKeys[i].second, 2 * i + 1);
            }
            return out;
        }();
        if (const auto slot = slots.find(key); slot != slots.end())
            m_values[slot->second].assign(value);
    }

    const std::string &operator[](Header field) const
    {
        const auto i = 2 * static_cast<std::size_t>(field);
        return m_values[i].empty() ? m_values[i + 1] : m_values[i];
    }

private:
    std::array<std::string, 2 * std::size(headerKeys)> m_values;
};

// A file's bytes read as UTF-8, ill-formed sequences as U+FFFD, then parsed.
std::optional<WireECG> parseBytes(std::string_view bytes)
{
    if (utf8::valid(bytes))
        return ZipImporter::parseECG(bytes);
    return ZipImporter::parseECG(utf8::repaired(bytes));
}

} // namespace

std::vector<ZipArchive::Entry> ZipImporter::ecgEntries(const ZipArchive &archive)
{
    std::vector<ZipArchive::Entry> out;
    for (const auto &entry : archive.entries())
        if (isECGFile(entry.name))
            out.push_back(entry);
    std::stable_sort(out.begin(), out.end(),
                     [](const auto &a, const auto &b) { return a.name < b.name; });
    return out;
}

bool ZipImporter::isECGFile(std::string_view entryName)
{
    return entryName.find("electrocardiograms/") != std::string_view::npos &&
           entryName.ends_with(".csv") && !isAppleDouble(entryName);
}

std::optional<WireECG> ZipImporter::parseECG(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    HeaderValues header;
    std::vector<double> samples;
    std::string lead, unit;
    LineFields fields;
    for (std::size_t start = 0; start < text.size();) {
        const auto end = lineEnd(text, start);
        const std::string_view line = text.substr(start, (end ? end->at : text.size()) - start);
        start = end ? end->next : text.size();
        fields.read(line);
        const std::string_view key = fields.key, value = fields.value;
        if (key.empty())
            continue;
        if (startsWithLead(key)) {
            lead.assign(value.empty() ? key : value);
        } else if (key == "单位" || key == "Unit") {
            unit.assign(value);
        } else if (auto sample = number(key)) {
            samples.push_back(*sample);
        } else if (!value.empty()) {
            header.note(key, value);
        }
    }
    if (samples.empty())
        return std::nullopt;
    // Texts are stored as an export's are: characters XML forbids become U+FFFD. Lines were
    // split first, at the vertical tabs and form feeds among them.
    auto stored = [](std::string value) {
        utf8::repairForXML(value);
        return value;
    };
    WireECG ecg;
    ecg.recorded_at = stored(header[Header::recordedAt]);
    ecg.classification = stored(header[Header::classification]);
    ecg.symptoms = stored(header[Header::symptoms]);
    ecg.device = stored(header[Header::device]);
    ecg.sw_version = stored(header[Header::swVersion]);
    ecg.person = stored(header[Header::person]);
    ecg.birth_date = stored(header[Header::birthDate]);
    ecg.sample_rate_hz = sampleRate(stored(header[Header::sampleRate]));
    ecg.lead = stored(lead);
    ecg.unit = stored(unit);
    ecg.samples = std::move(samples);
    return ecg;
}

std::string ZipImporter::ecgPerson(const ZipArchive &archive, const ZipArchive::Entry &entry)
{
    // The bytes up to the end of the first sample line, which shows that the file gives a
    // recording; the lines are walked once, each piece's from where the last one's stopped.
    std::string head;
    std::size_t lineStart = 0, searched = 0;
    std::optional<std::size_t> sampleEnd;
    LineFields fields;
    archive.stream(entry, ZipArchive::chunkSize, [&](std::string_view piece) {
        head.append(piece);
        if (lineStart == 0 && head.starts_with("\xEF\xBB\xBF"))
            lineStart = searched = 3;
        while (auto end = lineEnd(head, std::max(lineStart, searched))) {
            fields.read(std::string_view(head).substr(lineStart, end->at - lineStart));
            if (number(fields.key)) {
                sampleEnd = end->next;
                return false;
            }
            lineStart = searched = end->next;
        }
        // A line end may have begun in the last two bytes.
        searched = std::max(lineStart, head.size() - std::min<std::size_t>(head.size(), 2));
        return true;
    });
    const auto recording =
        parseBytes(std::string_view(head).substr(0, sampleEnd.value_or(head.size())));
    return recording ? recording->person.value_or("") : "";
}

void ZipImporter::importECG()
{
    for (const ZipArchive::Entry &entry : ecgEntries(m_archive)) {
        if (cancelled())
            throw Cancelled();
        const std::optional<std::string> bytes = wholeFile(entry, maxECGBytes, "心电");
        if (!bytes)
            continue;
        auto ecg = parseBytes(*bytes);
        if (!ecg)
            continue;
        IngestPayload payload;
        payload.ecg.emplace().push_back(std::move(*ecg));
        payload.phase = "zip";
        flush(payload);
        m_status.current_type = "ecg";
        report(false);
    }
}

} // namespace cindervale
