// ECG files: every shape reads as it always has, the real ones included, and the preview names the
// person from the lines before the first sample, wherever the pieces it reads break.
#include "TempDir.h"
#include "ZipWriter.h"
#include "importer/ZipImporter.h"
#include "platform/Fs.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// A recording on one line: its header fields, rate, lead and unit, then its samples (past 20, their
// count, first, last and sum); "nothing" when the file gives none.
std::string shown(const std::optional<WireECG> &ecg)
{
    if (!ecg)
        return "nothing";
    std::ostringstream out;
    out.precision(17);
    for (const auto *text :
         {&ecg->person, &ecg->birth_date, &ecg->recorded_at, &ecg->classification, &ecg->symptoms,
          &ecg->sw_version, &ecg->device, &ecg->lead, &ecg->unit})
        out << text->value_or("(none)") << "|";
    out << ecg->sample_rate_hz.value_or(-1) << "|";
    const std::vector<double> samples = ecg->samples.value_or(std::vector<double>{});
    if (samples.size() > 20) {
        double sum = 0;
        for (double sample : samples)
            sum += sample;
        out << samples.size() << " samples " << samples.front() << " .. " << samples.back()
            << " sum " << sum;
    } else {
        for (double sample : samples)
            out << sample << " ";
    }
    return out.str();
}

struct Shape
{
    std::string text, read;
};

// Files of every shape, each with what it reads as.
const std::vector<Shape> &shapes()
{
    static const std::string commas(100000, ',');
    static const std::vector<Shape> all = {
        // The Health app's English layout, with a byte-order mark and CR LF.
        {"\xEF\xBB\xBF"
         "Name,Someone\r\nDate of Birth,\"Jan 1, 2000\"\r\nRecorded Date,2024-01-24 10:00:00 "
         "+0800\r\nClassification,Sinus Rhythm\r\nSymptoms,\r\nSoftware Version,1.90\r\nDevice,"
         "\"Watch5,1\"\r\nSample Rate,512.508 hertz\r\n\r\n\r\nLead,Lead I\r\nUnit,µV\r\n,\r\n-1."
         "5\r\n 2 \r\nnan\r\n3,x\r\n",
         "Someone|Jan 1, 2000|2024-01-24 10:00:00 +0800|Sinus Rhythm||1.90|Watch5,1|Lead I|µV|"
         "512.50800000000004|-1.5 2 3 "},
        // Its Chinese layout, an English key beside each Chinese one.
        {"记录日期,2021-12-17\n姓名,某人\nName,Other\n分类,窦性心律\nClassification,Sinus\n症状,"
         "\n软件版本,1.90\n设备,Watch\n出生日期,2000-01-01\n采样速率,0 赫兹\n导联I,\n单位,µV\n1\n",
         "某人|2000-01-01|2021-12-17|窦性心律||1.90|Watch|导联I|µV|512|1 "},
        // Every line end, CR before LF apart and together.
        {"Name,a\rLead,L\vUnit,u\f1\xC2\x85"
         "2\xE2\x80\xA8"
         "3\xE2\x80\xA9"
         "4\r\n\r\n5\n\r6\r\r\n7",
         "a|||||||L|u|512|1 2 3 4 5 6 7 "},
        // Quotes: commas inside them, doubled, spanning the first comma, never closed.
        {"\"Na,me\",x\nName,\"a \"\"b\"\" c\"\nDevice,\"x,y\",z\n\"Recorded Date,x\",y\n"
         "Classification\"\",A,B\nSymptoms,\"open, never closed\n\"1\",2\n",
         "a b c|||A|open, never closed||x,y|||512|1 "},
        // Lead lines in any case, the last one standing; a unit line even when empty.
        {"LEAD II,\nLeadership,x\nLea,y\n导联,\nlead,Lead III\nUnit,x\nUnit,\nunit,y\n1\n",
         "|||||||Lead III||512|1 "},
        {"导联I,\n单位,µV\nLead,\n1\n", "|||||||Lead|µV|512|1 "},
        // Sample lines: blanks around, hexadecimal, signs; not infinities, nor wide digits.
        {" 2 \n\t-1.5\t\n0x10\n+2\n1e999,x\n1e999\ninf\n.5\n5.\n1e-3\n-0\n１\n3,x\n",
         "|||||||||512|2 -1.5 16 2 0.5 5 0.001 -0 3 "},
        // Empty keys and values.
        {",\n,,,\n,x\nName,\nName,   \n\t,\t\n1\n", "|||||||||512|1 "},
        // Unicode blanks around keys and values.
        {"\u3000姓名\u3000,\u00A0某人\u2003\n\u2002Recorded Date ,\t2024\t\n1\n",
         "某人||2024|||||||512|1 "},
        // No sample: nothing.
        {"Name,x\nUnit,µV\n", "nothing"},
        {"", "nothing"},
        // Sample rates.
        {"Sample Rate,abc\n1\n", "|||||||||512|1 "},
        {"Sample Rate,５１２ Hz\n1\n", "|||||||||512|1 "},
        {"采样速率,512.5 赫兹\nSample Rate,100 hertz\n1\n", "|||||||||512.5|1 "},
        {"Sample Rate,-5\n1\n", "|||||||||5|1 "},
        {"Sample Rate,1.2.3\n1\n", "|||||||||512|1 "},
        // A later header line replaces an earlier one, samples or not between them; an empty one
        // does not.
        {"Name,a\nName,b\nName,\n1\nName,c\n", "c|||||||||512|1 "},
        // Characters XML forbids, and bytes that are not UTF-8, in values.
        {std::string("Name,a\0b\nDevice,\xEF\xBF\xBE\nSymptoms,\x01\n1\n", 33),
         "a\uFFFDb||||\uFFFD||\uFFFD|||512|1 "},
        {"Name,\xFF\n1\xC2\n2", "\uFFFD|||||||||512|2 "},
        // A byte-order mark only counts at the start.
        {"\xEF\xBB\xBF"
         "1\n\xEF\xBB\xBF"
         "2\n",
         "|||||||||512|1 "},
        // Lines of countless fields.
        {"Name,Anna" + commas + "\n" + commas + "\n1" + commas + "\n\"" + commas + "\n2",
         "Anna|||||||||512|1 2 "},
    };
    return all;
}

} // namespace

TEST(ZipImporterECG, EveryShapeReadsAsBefore)
{
    for (const Shape &shape : shapes())
        EXPECT_EQ(shown(ZipImporter::parseECG(shape.text)), shape.read) << shape.text;
    struct Real
    {
        const char *file, *read;
    };
    for (const Real &real :
         {Real{"ecg/dynamic_ecg_ecg_2024-01-24.csv",
               "REDACTED|Jan 1, 2000|2024-01-24 07:04:49 +0800|Heart Rate Below 50||1.90|Watch5,1|"
               "Lead I|µV|512.50800000000004|15375 samples -1.25 .. -15.319000000000001 sum "
               "-26.757999999933311"},
          Real{"ecg/dynamic_ecg_ecg_2021-12-17.csv",
               "REDACTED|Jan 1, 2000|2021-12-17 12:58:58 +0800|Sinus Rhythm||1.90|Watch5,1|Lead "
               "I|µV|513.625|15409 samples 27.648 .. 62.777999999999999 sum 11932.48899999991"}})
        EXPECT_EQ(shown(ZipImporter::parseECG(fs::readFile(realFixture(real.file)))), real.read);
}

TEST(ZipImporterECG, ThePreviewNamesThePersonFromTheLinesBeforeTheFirstSample)
{
    struct Case
    {
        std::string text, person;
    };
    std::vector<Case> cases;
    for (const Shape &shape : shapes()) {
        const auto ecg = ZipImporter::parseECG(shape.text);
        if (shape.text.find("Name,c") == std::string::npos) // a name after the samples
            cases.push_back({shape.text, ecg ? *ecg->person : ""});
    }
    // A line after the first sample is never read: the import takes the later name.
    cases.push_back({"Name,Anna\n1\nName,Late\n", "Anna"});
    // Files that the preview reads in several pieces, whose first sample line or the line end
    // before it lies across the edge of a piece.
    const std::size_t piece = ZipArchive::chunkSize;
    for (const std::string end : {"\n", "\r\n", "\xC2\x85", "\xE2\x80\xA8"})
        for (std::size_t before = 0; before <= end.size() + 1; ++before) {
            std::string text = "\xEF\xBB\xBFName,Anna\n";
            text.append(piece - before - text.size(), ',');
            cases.push_back({text + end + "1" + end + "Name,Late\n1\n", "Anna"});
        }
    cases.push_back({"Name,Anna\n" + std::string(3 * piece, ',') + "\n1\nName,Late\n", "Anna"});
    cases.push_back({"Name,Anna\n" + std::string(3 * piece, ',') + "\nName,Late\n", ""});

    TempDir dir;
    for (const Case &c : cases) {
        ZipWriter zip;
        zip.add("apple_health_export/electrocardiograms/ecg_2024-01-24.csv", c.text,
                ZipWriter::method(0));
        zip.write(dir / "export.zip");
        const ZipArchive archive((dir / "export.zip").string());
        EXPECT_EQ(ZipImporter::ecgPerson(archive, archive.entries().front()), c.person)
            << c.text.substr(0, 64) << "... " << c.text.size() << " bytes";
    }
}
