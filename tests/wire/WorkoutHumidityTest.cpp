/*
 * Tests a workout humidity reading, which holds a raw value, unit, raw text, encoding and source
 * fields, and the status that classifies it. status is checked case by case over percent,
 * fraction, value, legacy and export encodings. fromExportText parses strings such as 63 % into a
 * value and a unit, keeping the raw text. JSON conversion goes through StrictJson, leaving absent
 * fields out and requiring a string encoding. Equality compares field by field, with texts in
 * canonical form.
 */
#include "wire/WorkoutHumidity.h"

#include "wire/StrictJson.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <nlohmann/json.hpp>
#include <vector>

namespace cindervale
{
namespace
{

// Builds a reading with a percent unit and a default source id unless the caller overrides them.
WorkoutHumidity reading(std::string encoding, std::optional<double> value,
                        std::optional<std::string> unit = "%",
                        std::optional<std::string> source = "com.apple.Workout")
{
    WorkoutHumidity humidity;
    humidity.encoding = std::move(encoding);
    humidity.raw_value = value;
    humidity.raw_unit = std::move(unit);
    humidity.source_bundle_id = std::move(source);
    return humidity;
}

struct StatusCase
{
    WorkoutHumidity humidity;
    std::string expected;
};

TEST(WorkoutHumidity, StatusFollowsTheFirstRuleThatApplies)
{
    const double inf = std::numeric_limits<double>::infinity();
    const std::string uuid = "com.apple.health.6F9619FF-8B86-D011-B42D-00C04FC964ff";
    // The percent range is 0 to 100 inclusive, with negative zero counting as 0. healthkit_value
    // is range-checked only when the source is exactly the given prefix plus a well-formed UUID;
    // any other source, even with a trailing character, a leading space or a changed case, gives
    // unverified_scale. A missing or non-finite value is invalid_value. An unknown encoding or
    // unit, including one differing only in case, is unrecognized_representation.
    const std::vector<StatusCase> cases = {
        {reading("healthkit_percent", 55), "valid"},
        {reading("healthkit_percent", 100), "valid"},
        {reading("healthkit_percent", 100.0000001), "out_of_range"},
        {reading("healthkit_percent", 0), "valid"},
        {reading("healthkit_percent", -0.0), "valid"},
        {reading("healthkit_percent", -0.5), "out_of_range"},
        {reading("healthkit_fraction", 0.63, "%", "com.apple.health"), "valid"},
        {reading("healthkit_value", 55, "%", uuid), "valid"},
        {reading("healthkit_value", 155, "%", uuid), "out_of_range"},
        {reading("healthkit_value", 55, "%", uuid + "0"), "unverified_scale"},
        {reading("healthkit_value", 55, "%", "com.apple.health.not-a-uuid"), "unverified_scale"},
        {reading("healthkit_value", 55, "%", "com.apple.Health"), "unverified_scale"},
        {reading("healthkit_value", 55, "%", " com.apple.Workout"), "unverified_scale"},
        {reading("healthkit_value", 555, "%", std::nullopt), "unverified_scale"},
        {reading("legacy_percent", 150), "legacy_unverified"},
        {reading("legacy_percent", -1), "out_of_range"},
        {reading("legacy_percent", std::nullopt), "invalid_value"},
        {reading("healthkit_value", inf), "invalid_value"},
        {reading("healthkit_value", std::nan("")), "invalid_value"},
        {reading("xml_percent", 55), "unverified_scale"},
        {reading("HEALTHKIT_PERCENT", 55), "unrecognized_representation"},
        {reading("healthkit_percent", 55, "percent"), "unrecognized_representation"},
        {reading("healthkit_percent", 55, std::nullopt), "unrecognized_representation"},
        {reading("other", std::nullopt, std::nullopt), "unrecognized_representation"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // The case index in the message identifies which entry failed.
        EXPECT_EQ(cases[i].humidity.status(), cases[i].expected) << "case " << i;
    }
}

struct ExportCase
{
    std::string text;
    std::optional<double> value;
    bool hasUnit;
    std::string status;
};

TEST(WorkoutHumidity, ReadsTheExportText)
{
    // Any whitespace, including a tab, a no-break space or a newline, may surround the number and
    // the % sign. The number may omit digits before or after the point and may carry a sign or an
    // exponent. Anything other than a single % leaves both value and unit empty. An overflowing
    // 1e999 or non-ASCII digits keep the unit but drop the value.
    const std::vector<ExportCase> cases = {
        {"63%", 63, true, "unverified_scale"},
        {" 63 % ", 63, true, "unverified_scale"},
        {"\t63\u00a0%\n", 63, true, "unverified_scale"},
        {"63.5%", 63.5, true, "unverified_scale"},
        {".5%", 0.5, true, "unverified_scale"},
        {"5.%", 5, true, "unverified_scale"},
        {"+1e2%", 100, true, "unverified_scale"},
        {"-3%", -3, true, "out_of_range"},
        {"63", std::nullopt, false, "unrecognized_representation"},
        {"63 %%", std::nullopt, false, "unrecognized_representation"},
        {"63 percent", std::nullopt, false, "unrecognized_representation"},
        {"", std::nullopt, false, "unrecognized_representation"},
        {"1e999%", std::nullopt, true, "invalid_value"},
        {"\u0666\u0663%", std::nullopt, true, "invalid_value"}, // Arabic-Indic digits
    };
    for (const auto &c : cases) {
        WorkoutHumidity humidity = WorkoutHumidity::fromExportText(c.text);
        EXPECT_EQ(humidity.raw_value, c.value) << c.text;
        EXPECT_EQ(humidity.raw_unit.has_value(), c.hasUnit) << c.text;
        if (c.hasUnit) {
            EXPECT_EQ(humidity.raw_unit, "%");
        }
        EXPECT_EQ(humidity.raw_text, c.text);
        // Every export reading gets the xml_percent encoding and no source, so a valid-looking
        // value reaches only unverified_scale.
        EXPECT_EQ(humidity.encoding, "xml_percent");
        EXPECT_FALSE(humidity.source_bundle_id || humidity.source_version);
        EXPECT_EQ(humidity.status(), c.status) << c.text;
    }
}

TEST(WorkoutHumidity, JsonLeavesOutMissingFieldsAndRequiresEncoding)
{
    WorkoutHumidity humidity = reading("healthkit_percent", 55.5);
    humidity.raw_unit.reset();
    // Fields without a value, here raw_unit and the unset source version, are omitted from the
    // JSON rather than written as null.
    nlohmann::json written = humidity;
    EXPECT_EQ(written, nlohmann::json::parse(R"({"raw_value":55.5,"encoding":"healthkit_percent",
                                                 "source_bundle_id":"com.apple.Workout"})"));
    EXPECT_EQ(written.get<WorkoutHumidity>(), humidity);

    // Reading accepts null for an optional field and ignores unknown keys.
    auto read =
        nlohmann::json::parse(R"({"raw_value":55,"raw_unit":null,"encoding":"x","later_key":[1]})")
            .get<WorkoutHumidity>();
    EXPECT_EQ(read.raw_value, 55.0);
    EXPECT_EQ(read.raw_unit, std::nullopt);

    // A missing, null or non-string encoding, a string value, a boolean unit or a top-level array
    // each throw StrictJson::Error.
    for (const char *bad : {R"({"raw_value":55,"raw_unit":"%"})", R"({"encoding":null})",
                            R"({"encoding":"x","raw_value":"55"})", R"({"encoding":5})",
                            R"({"encoding":"x","raw_unit":true})", R"(["encoding"])"}) {
        EXPECT_THROW(nlohmann::json::parse(bad).get<WorkoutHumidity>(), StrictJson::Error) << bad;
    }

    humidity.raw_value = std::numeric_limits<double>::infinity();
    // Infinity has no JSON form, so writing refuses it.
    EXPECT_THROW(StrictJson::writeValue(humidity), StrictJson::Error);
}

TEST(WorkoutHumidity, EqualityIsFieldByFieldWithCanonicalTexts)
{
    WorkoutHumidity a = reading("healthkit_percent", 55);
    // Precomposed and decomposed forms of the same accented text compare equal.
    a.source_version = "caf\u00e9";
    WorkoutHumidity b = a;
    b.source_version = "cafe\u0301";
    EXPECT_EQ(a, b);
    b.source_version.reset();
    EXPECT_NE(a, b);
    b = a;
    b.raw_value = 55.0000001;
    EXPECT_NE(a, b);
    b.raw_value.reset();
    EXPECT_NE(a, b);
    // NaN is unequal to itself, so a reading that holds it is unequal even to itself.
    a.raw_value = std::nan("");
    EXPECT_NE(a, a);
}

} // namespace
} // namespace cindervale
