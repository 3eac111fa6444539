/*
 * Builds a synthetic export archive on disk without holding it in memory. writeExport produces the
 * XML one chunk of records at a time and hands each piece to ZipStream, which deflates it straight
 * into the file. ZipStream must be driven as begin, any number of writes and end for each entry,
 * then close once. It tracks the file offset itself, so each entry's sizes and header position are
 * known for the central directory. ExportFigures tallies what went in, so a bench can compare it
 * with what an import reports.
 */
#pragma once

// A synthetic Health export archive written as a stream: export.xml deflated on the fly (about
// 420 bytes a record, metadata entries, workouts with statistics, activity rings), a few ECG
// recordings and GPX routes. Memory stays small whatever the record count.

#include "RecordGenerator.h"

#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>
#include <zlib.h>

namespace cindervale::bench
{

// Writes entries one after the other, each deflated as it comes; sizes and CRC go into a data
// descriptor after the data and into the central directory.
class ZipStream
{
public:
    // The file opens in binary mode because ZIP records hold raw bytes; a failed open throws, so
    // every other member can count on m_file being set until close.
    explicit ZipStream(const std::string &path) : m_file(std::fopen(path.c_str(), "wb"))
    {
        if (!m_file)
            throw std::runtime_error("cannot write " + path);
    }
    ~ZipStream()
    {
        if (m_file)
            std::fclose(m_file);
    }
    ZipStream(const ZipStream &) = delete;
    ZipStream &operator=(const ZipStream &) = delete;

    // Starts an entry at the current offset; the CRC and both sizes are not known yet, so the
    // local header carries zeros for them and end writes the real values after the data.
    void begin(const std::string &name)
    {
        Entry e{name, m_offset, 0, 0, 0};
        m_entries.push_back(e);
        std::string h;
        put32(h, 0x04034b50);
        put16(h, 20);
        put16(h, 0x0808); // data descriptor, UTF-8 name
        // Method 8 is deflate; the four zero words that follow are the time and date, the CRC, the
        // compressed size and the uncompressed size.
        put16(h, 8);
        put32(h, 0);
        put32(h, 0);
        put32(h, 0);
        put32(h, 0);
        put16(h, name.size());
        put16(h, 0);
        h += name;
        raw(h);
        m_z = {};
        // Negative window bits ask zlib for raw deflate, with no zlib header or checksum, as ZIP
        // entry data needs; m_z is cleared first so no state from the previous entry survives.
        deflateInit2(&m_z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
        m_crc = crc32(0, nullptr, 0);
    }

    void write(const std::string &data)
    {
        m_crc = crc32(m_crc, reinterpret_cast<const Bytef *>(data.data()),
                      static_cast<uInt>(data.size()));
        // The CRC and the size are taken over the uncompressed text, which is what ZIP records for
        // them; the compressed length is worked out in end.
        m_entries.back().size += data.size();
        pump(data, Z_NO_FLUSH);
    }

    void end()
    {
        // Empty input with Z_FINISH drains what deflate still holds and ends the stream.
        pump({}, Z_FINISH);
        deflateEnd(&m_z);
        Entry &e = m_entries.back();
        e.crc = static_cast<std::uint32_t>(m_crc);
        // Everything written since the entry began is the 30-byte fixed local header, the name and
        // the deflated data, so the data's length is the rest: an entry named "a.csv" at offset 0,
        // with m_offset now 1035, gives 1035 − 0 − 30 − 5 = 1000.
        e.compressed = m_offset - e.offset - 30 - e.name.size();
        std::string d;
        put32(d, 0x08074b50);
        put32(d, e.crc);
        put32(d, e.compressed);
        put32(d, e.size);
        raw(d);
    }

    void close()
    {
        // The central directory starts right after the last entry's descriptor, and the end record
        // needs that offset; call close only after the last entry's end.
        const std::uint64_t dirAt = m_offset;
        std::string dir;
        for (const Entry &e : m_entries) {
            put32(dir, 0x02014b50);
            put16(dir, 20);
            put16(dir, 20);
            put16(dir, 0x0808);
            put16(dir, 8);
            put32(dir, 0);
            put32(dir, e.crc);
            put32(dir, e.compressed);
            put32(dir, e.size);
            put16(dir, e.name.size());
            put16(dir, 0);
            put16(dir, 0);
            put16(dir, 0);
            put16(dir, 0);
            put32(dir, 0);
            put32(dir, e.offset);
            dir += e.name;
        }
        raw(dir);
        std::string end;
        // The end record gives the entry count twice, for this disk and in all, then the
        // directory's size and start; this zero word covers both disk numbers.
        put32(end, 0x06054b50);
        put32(end, 0);
        put16(end, m_entries.size());
        put16(end, m_entries.size());
        put32(end, dir.size());
        put32(end, dirAt);
        put16(end, 0);
        raw(end);
        std::fclose(m_file);
        m_file = nullptr;
    }

private:
    struct Entry
    {
        std::string name;
        std::uint64_t offset, size, compressed;
        std::uint32_t crc;
    };

    // Little-endian writers: put16 keeps the low two bytes of v, and put32 writes the low four as
    // two put16 calls, low half first, so 0x01020304 appends 04 03 02 01.
    static void put16(std::string &s, std::uint64_t v)
    {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>(v >> 8 & 0xFF));
    }
    static void put32(std::string &s, std::uint64_t v)
    {
        put16(s, v & 0xFFFF);
        put16(s, v >> 16 & 0xFFFF);
    }

    // Every byte that reaches the file goes through raw or pump, and both advance m_offset, so
    // m_offset stays the file position that the header offsets and the size arithmetic rely on.
    void raw(const std::string &bytes)
    {
        std::fwrite(bytes.data(), 1, bytes.size(), m_file);
        m_offset += bytes.size();
    }

    // Feeds data through deflate into a 64 KiB stack buffer and writes each filled part; the loop
    // repeats while the buffer comes back full, since more output may be pending, and on Z_FINISH
    // while input remains.
    void pump(const std::string &data, int flush)
    {
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
        m_z.avail_in = static_cast<uInt>(data.size());
        char out[1 << 16];
        do {
            m_z.next_out = reinterpret_cast<Bytef *>(out);
            m_z.avail_out = sizeof out;
            deflate(&m_z, flush);
            const std::size_t n = sizeof out - m_z.avail_out;
            std::fwrite(out, 1, n, m_file);
            m_offset += n;
        } while (m_z.avail_out == 0 || (flush == Z_FINISH && m_z.avail_in > 0));
    }

    std::FILE *m_file;
    std::vector<Entry> m_entries;
    std::uint64_t m_offset = 0;
    z_stream m_z{};
    uLong m_crc = 0;
};

// Makes text fit inside a double-quoted XML attribute by replacing the four characters that could
// end or break it, so "<<HKDevice" becomes "&lt;&lt;HKDevice"; apostrophes pass through, which
// double quotes allow.
inline std::string escaped(const std::string &text)
{
    std::string out;
    for (char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

// Counts of what writeExport put in the archive; xmlBytes is the uncompressed size of export.xml,
// header and closing tag included.
struct ExportFigures
{
    std::uint64_t records = 0, workouts = 0, days = 0, ecg = 0, routes = 0, xmlBytes = 0;
};

// The whole archive; `records` Record elements in all.
inline ExportFigures writeExport(const std::string &path, std::size_t records)
{
    ExportFigures f;
    ZipStream zip(path);
    zip.begin("apple_health_export/export.xml");
    std::string buf =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE HealthData [\n"
        "<!ELEMENT HealthData (ExportDate,Me,(Record|Correlation|Workout|ActivitySummary)*)>\n"
        "<!ATTLIST HealthData\n  locale CDATA #REQUIRED\n>\n<!ELEMENT Record ((MetadataEntry|"
        "HeartRateVariabilityMetadataList)*)>\n<!ATTLIST Record\n  type CDATA #REQUIRED\n  "
        "unit CDATA #IMPLIED\n  value CDATA #IMPLIED\n>\n]>\n<HealthData locale=\"zh_CN\">\n"
        " <ExportDate value=\"2025-06-01 10:00:00 +0800\"/>\n"
        " <Me HKCharacteristicTypeIdentifierDateOfBirth=\"1990-01-01\"/>\n";
    RecordGenerator generator;
    const std::string watchDevice =
        escaped("<<HKDevice: 0x283a1c0f0>, name:Apple Watch, manufacturer:Apple Inc., "
                "model:Watch, hardware:Watch6,1, software:10.2>");
    const std::string phoneDevice =
        escaped("<<HKDevice: 0x283a1d2e0>, name:iPhone, manufacturer:Apple Inc., "
                "model:iPhone, hardware:iPhone14,2, software:17.4>");
    std::string lastDay;
    std::size_t done = 0;
    while (done < records) {
        // Records come in chunks of at most 5,000, and each chunk's XML is written and cleared
        // before the next: 12,000 records give chunks of 5,000, 5,000 and 2,000, and the first
        // chunk also carries the header.
        std::vector<WireRecord> chunk = generator.next(std::min<std::size_t>(5000, records - done));
        for (const WireRecord &r : chunk) {
            const std::string day = r.start->substr(0, 10);
            // A day's workout and activity summary are written when the first record of a later
            // day arrives, so they follow that day's records and the final day gets none; with
            // zero records, export.xml holds only the header and the closing tag.
            if (day != lastDay && !lastDay.empty()) {
                // One workout and one ring day per day of records.
                buf +=
                    " <Workout workoutActivityType=\"HKWorkoutActivityTypeRunning\" "
                    "duration=\"32.5\" "
                    "durationUnit=\"min\" sourceName=\"Anna\u2019s Apple\u00a0Watch\" "
                    "sourceVersion=\"10.2\" creationDate=\"" +
                    lastDay + " 07:40:00 +0800\" startDate=\"" + lastDay +
                    " 07:00:00 +0800\" endDate=\"" + lastDay +
                    " 07:32:30 +0800\">\n"
                    "  <MetadataEntry key=\"HKIndoorWorkout\" value=\"0\"/>\n"
                    "  <MetadataEntry key=\"HKElevationAscended\" value=\"2170 cm\"/>\n"
                    "  <MetadataEntry key=\"HKAverageMETs\" value=\"9.8 kcal/hr·kg\"/>\n"
                    "  <MetadataEntry key=\"HKWeatherTemperature\" value=\"68 degF\"/>\n"
                    "  <MetadataEntry key=\"HKWeatherHumidity\" value=\"6300 %\"/>\n"
                    "  <WorkoutEvent type=\"HKWorkoutEventTypeSegment\" date=\"" +
                    lastDay +
                    " 07:10:00 +0800\"/>\n"
                    "  <WorkoutStatistics type=\"HKQuantityTypeIdentifierActiveEnergyBurned\" "
                    "startDate=\"" +
                    lastDay +
                    " 07:00:00 +0800\" sum=\"312.4\" unit=\"kcal\"/>\n"
                    "  <WorkoutStatistics type=\"HKQuantityTypeIdentifierBasalEnergyBurned\" "
                    "sum=\"40.1\" unit=\"kcal\"/>\n"
                    "  <WorkoutStatistics type=\"HKQuantityTypeIdentifierDistanceWalkingRunning\" "
                    "sum=\"5.21\" unit=\"km\"/>\n"
                    "  <WorkoutStatistics type=\"HKQuantityTypeIdentifierHeartRate\" "
                    "average=\"151\" minimum=\"98\" maximum=\"178\" unit=\"count/min\"/>\n"
                    "  <WorkoutRoute sourceName=\"Anna\u2019s Apple\u00a0Watch\">\n"
                    "   <MetadataEntry key=\"HKMetadataKeySyncVersion\" value=\"2\"/>\n"
                    "   <FileReference path=\"/workout-routes/route_" +
                    lastDay +
                    ".gpx\"/>\n"
                    "  </WorkoutRoute>\n </Workout>\n"
                    " <ActivitySummary dateComponents=\"" +
                    lastDay +
                    "\" activeEnergyBurned=\"512.3\" "
                    "activeEnergyBurnedGoal=\"500\" activeEnergyBurnedUnit=\"kcal\" "
                    "appleMoveTime=\"0\" "
                    "appleMoveTimeGoal=\"0\" appleExerciseTime=\"41\" appleExerciseTimeGoal=\"30\" "
                    "appleStandHours=\"11\" appleStandHoursGoal=\"12\"/>\n";
                ++f.workouts;
                ++f.days;
            }
            lastDay = day;
            // Sources whose name holds "Watch" get the watch's software version and device text;
            // all others get the phone's.
            const bool watch = r.source->find("Watch") != std::string::npos;
            buf += " <Record type=\"" + *r.type + "\" sourceName=\"" + *r.source +
                   "\" sourceVersion=\"" + (watch ? "10.2" : "17.4") + "\" device=\"" +
                   (watch ? watchDevice : phoneDevice) + "\" unit=\"" + *r.unit +
                   "\" creationDate=\"" + *r.created + "\" startDate=\"" + *r.start +
                   "\" endDate=\"" + *r.end + "\" value=\"" + *r.value + "\"";
            // The generator's heart-rate and resting heart-rate types both end with "HeartRate"
            // and get the metadata child; heart-rate variability does not.
            if (r.type->ends_with("HeartRate"))
                buf += ">\n  <MetadataEntry key=\"HKMetadataKeyHeartRateMotionContext\" "
                       "value=\"0\"/>\n </Record>\n";
            else
                buf += "/>\n";
            ++f.records;
        }
        done += chunk.size();
        f.xmlBytes += buf.size();
        zip.write(buf);
        buf.clear();
    }
    buf = "</HealthData>\n";
    f.xmlBytes += buf.size();
    zip.write(buf);
    zip.end();

    for (int i = 0; i < 4; ++i) {
        zip.begin("apple_health_export/electrocardiograms/ecg_2024-03-0" + std::to_string(i + 1) +
                  ".csv");
        std::string csv = "Name,Anna\nDate of Birth,1990-01-01\nRecorded Date,2024-03-0" +
                          std::to_string(i + 1) +
                          " 09:00:00 +0800\nClassification,Sinus Rhythm\nSymptoms,\nSoftware "
                          "Version,2\nDevice,\"Watch6,1\"\nSample Rate,512 hertz\n,\nLead,Lead "
                          "I\nUnit,µV\n,\n";
        // The 15,360 rows make 30 seconds at the 512 hertz the header states; row s = 1 gives 37 −
        // 1000 = −963 with the fraction "1", so "-963.1".
        for (int s = 0; s < 15360; ++s)
            csv += std::to_string((s * 37 % 2001) - 1000) + "." + std::to_string(s % 1000) + "\n";
        zip.write(csv);
        zip.end();
        ++f.ecg;
    }
    for (int i = 0; i < 8; ++i) {
        zip.begin("apple_health_export/workout-routes/route_2024-04-0" + std::to_string(i + 1) +
                  ".gpx");
        std::string gpx = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<gpx version=\"1.1\" "
                          "creator=\"Apple Health Export\"><trk><name>Route " +
                          std::to_string(i) + "</name><trkseg>\n";
        // One track point a second for 3,600 points, so the time runs through a single hour, with
        // p = 3599 giving 06:59:59, while the coordinates move by 1e-5 degrees a point.
        for (int p = 0; p < 3600; ++p) {
            char line[400];
            std::snprintf(
                line, sizeof line,
                "<trkpt lon=\"%.6f\" lat=\"%.6f\"><ele>%.2f</ele><time>2024-04-0%dT%02d:%02d:"
                "%02dZ</time><extensions><speed>%.2f</speed><course>%.1f</course>"
                "<hAcc>4.5</hAcc><vAcc>3.2</vAcc></extensions></trkpt>\n",
                121.4 + p * 1e-5, 31.2 + p * 1e-5, 10 + p % 50 * 0.1, i + 1, 6 + p / 3600,
                p / 60 % 60, p % 60, 3 + p % 7 * 0.1, p % 360 * 1.0);
            gpx += line;
        }
        gpx += "</trkseg></trk></gpx>\n";
        zip.write(gpx);
        zip.end();
        ++f.routes;
    }
    zip.close();
    return f;
}

} // namespace cindervale::bench
