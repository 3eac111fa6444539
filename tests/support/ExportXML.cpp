/*
 * Builds synthetic Health export XML for import tests and pads text to a size. Record fields all
 * come from the loop index, so any record count gives a fixed, repeatable document.
 */
#include "ExportXML.h"

#include <cstdio>

namespace cindervale::test
{

std::string exportXML(int records, int workouts)
{
    std::string xml =
        "<?xml version=\"1.0\"?>\n<!DOCTYPE HealthData [ <!ELEMENT HealthData ANY> ]>\n"
        "<HealthData locale=\"en_US\">\n <ExportDate value=\"2024-06-01 10:00:00 +0800\"/>\n";
    // Each field is a separate function of i, for example i = 3725 gives month 1, day 2, time
    // 14:05:03 and value 734.
    for (int i = 0; i < records; ++i) {
        // 400 bytes leaves room for the longest formatted record line, since every number printed
        // has at most three digits.
        char line[400];
        std::snprintf(
            line, sizeof line,
            " <Record type=\"HKQuantityTypeIdentifierStepCount\" sourceName=\"Phone\" "
            "unit=\"count\" creationDate=\"2024-01-01 00:00:00 +0800\" startDate=\"2024-%02d-%02d "
            "%02d:%02d:%02d +0800\" endDate=\"2024-01-01 00:00:00 +0800\" value=\"%d\"/>\n",
            1 + i / 100000 % 12, 1 + i / 3600 % 28, i / 60 % 24, i % 60, i / 1000 % 60, i % 997);
        xml += line;
    }
    for (int i = 0; i < workouts; ++i)
        xml += " <Workout workoutActivityType=\"HKWorkoutActivityTypeRunning\" duration=\"30\" "
               "sourceName=\"Watch\" startDate=\"2024-02-0" +
               std::to_string(1 + i) +
               " 07:00:00 +0800\" endDate=\"2024-02-01 07:30:00 +0800\">\n"
               "  <WorkoutStatistics type=\"HKQuantityTypeIdentifierDistanceWalkingRunning\" "
               "sum=\"5000\" unit=\"m\"/>\n"
               "  <MetadataEntry key=\"HKWeatherHumidity\" value=\"63 %\"/>\n"
               " </Workout>\n";
    xml += " <ActivitySummary dateComponents=\"1999-12-31\" activeEnergyBurned=\"1\"/>\n"
           " <ActivitySummary dateComponents=\"2024-02-01\" activeEnergyBurned=\"inf\" "
           "appleStandHours=\"12\"/>\n"
           "</HealthData>\n";
    return xml;
}

// Whole pieces are appended, so the result can pass `bytes` by less than one piece; `bytes` 0
// gives an empty text.
std::string repeated(const std::string &piece, std::size_t bytes)
{
    std::string out;
    while (out.size() < bytes)
        out += piece;
    return out;
}

} // namespace cindervale::test
