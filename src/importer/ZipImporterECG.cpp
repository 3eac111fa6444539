// ECG recordings: one CSV file per recording in the archive's "electrocardiograms" folder.
#include "importer/ZipImporter.h"
#include "platform/Utf8Text.h"

#include <algorithm>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

namespace cindervale
{

namespace
{

// Line feed, carriage return (alone or before a line feed), vertical tab, form feed, U+0085,
// U+2028 and U+2029 end a line; empty lines are dropped.
std::vector<std::string_view> lines(std::string_view text)
{
    std::vector<std::string_view> out;
    std::size_t start = 0;
    auto cut = [&](std::size_t end, std::size_t next) {
        if (end > start)
            out.push_back(text.substr(start, end - start));
        start = next;
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n' || c == '\v' || c == '\f') {
            cut(i, i + 1);
            i += 1;
        } else if (c == '\r') {
            const std::size_t next = i + 1 < text.size() && text[i + 1] == '\n' ? i + 2 : i + 1;
            cut(i, next);
            i = next;
        } else if (c == 0xC2 && i + 1 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x85) {
            cut(i, i + 2);
            i += 2;
        } else if (c == 0xE2 && i + 2 < text.size() &&
                   static_cast<unsigned char>(text[i + 1]) == 0x80 &&
                   (static_cast<unsigned char>(text[i + 2]) == 0xA8 ||
                    static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
            cut(i, i + 3);
            i += 3;
        } else {
            ++i;
        }
    }
    cut(text.size(), text.size());
    return out;
}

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

std::vector<std::string> ZipImporter::splitCSV(std::string_view line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    for (char c : line) {
        if (c == '"')
            quoted = !quoted;
        else if (c == ',' && !quoted)
            fields.emplace_back();
        else
            fields.back().push_back(c);
    }
    return fields;
}

std::optional<WireECG> ZipImporter::parseECG(std::string_view text)
{
    if (text.starts_with("\xEF\xBB\xBF"))
        text.remove_prefix(3);
    std::map<std::string, std::string, std::less<>> header;
    std::vector<double> samples;
    std::string lead, unit;
    for (std::string_view line : lines(text)) {
        const std::vector<std::string> fields = splitCSV(line);
        const std::string_view key = utf8::trimBlanks(fields[0]);
        const std::string_view value =
            fields.size() > 1 ? utf8::trimBlanks(fields[1]) : std::string_view();
        if (key.empty())
            continue;
        if (startsWithLead(key)) {
            lead = std::string(value.empty() ? key : value);
        } else if (key == "单位" || key == "Unit") {
            unit = std::string(value);
        } else if (auto sample = number(key)) {
            samples.push_back(*sample);
        } else if (!value.empty()) {
            header.insert_or_assign(std::string(key), std::string(value));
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
    auto field = [&](std::string_view chinese, std::string_view english) {
        auto found = header.find(chinese);
        if (found == header.end())
            found = header.find(english);
        return found == header.end() ? std::string() : stored(found->second);
    };
    WireECG ecg;
    ecg.recorded_at = field("记录日期", "Recorded Date");
    ecg.classification = field("分类", "Classification");
    ecg.symptoms = field("症状", "Symptoms");
    ecg.device = field("设备", "Device");
    ecg.sw_version = field("软件版本", "Software Version");
    ecg.person = field("姓名", "Name");
    ecg.birth_date = field("出生日期", "Date of Birth");
    ecg.sample_rate_hz = sampleRate(field("采样速率", "Sample Rate"));
    ecg.lead = stored(lead);
    ecg.unit = stored(unit);
    ecg.samples = std::move(samples);
    return ecg;
}

void ZipImporter::importECG()
{
    for (const ZipArchive::Entry &entry : ecgEntries(m_archive)) {
        if (cancelled())
            throw Cancelled();
        const std::optional<std::string> bytes = wholeFile(entry, maxECGBytes, "心电");
        if (!bytes)
            continue;
        auto ecg = parseECG(utf8::valid(*bytes) ? *bytes : utf8::repaired(*bytes));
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
