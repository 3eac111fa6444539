/*
 * Tests the medical-record helpers on small indicators built in memory. The helpers cover how a
 * flag string becomes a tone, indicator identity and display name, ordering and pinning, category
 * colours, sparkline and chart positions, value and reference-range texts, bounds and statistics,
 * and the record source that has nothing. The local point and indicator builders fill only the
 * fields each case reads.
 */
#include "app/core/MedicalData.h"

#include "wire/AppleFormat.h"

#include <gtest/gtest.h>

using namespace cindervale;
using Tone = MedicalSource::Tone;

namespace
{

// A point's date and sort key are the same day string, and raw is the value's std::to_string, or
// empty when there is no value.
MedicalPoint point(const std::string &day, std::optional<double> value, std::string flag = "")
{
    MedicalPoint p;
    p.date = day;
    p.sortKey = day;
    p.value = value;
    p.raw = value ? std::to_string(*value) : "";
    p.flag = std::move(flag);
    return p;
}

// Point i gets value i, so an indicator with three points holds the values 0, 1 and 2 on
// consecutive days.
MedicalIndicator indicator(const std::string &name, std::size_t points,
                           const std::string &category = "血常规")
{
    MedicalIndicator ind;
    ind.category = category;
    ind.name = name;
    for (std::size_t i = 0; i < points; ++i)
        ind.points.push_back(point("2024-01-0" + std::to_string(i + 1), static_cast<double>(i)));
    return ind;
}

} // namespace

TEST(MedicalData, ToneOfAFlag)
{
    struct Case
    {
        const char *flag;
        Tone tone;
    };
    // Spaces, tabs, U+3000 and U+00A0 around a flag are ignored, but a trailing newline is not, so
    // that flag no longer matches a normal word and reads as abnormal. Any other non-blank flag is
    // abnormal, and a blank flag has no tone.
    const Case cases[] = {
        {"正常", Tone::normal}, {" 正常\t", Tone::normal}, {"\u3000正常\u00a0", Tone::normal},
        {"阴性", Tone::normal}, {"良性", Tone::normal},    {"正常\n", Tone::abnormal},
        {"↑", Tone::abnormal},  {"H", Tone::abnormal},     {"   ", Tone::none},
        {"", Tone::none},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MedicalSource::tone(c.flag), c.tone) << c.flag;
}

TEST(MedicalData, IdentityDisplayNameAndAllIndicators)
{
    MedicalIndicator a = indicator("白细胞", 1);
    a.abbr = "WBC";
    a.unit = "10^9/L";
    EXPECT_EQ(a.displayName(), "白细胞(WBC)");
    // The literal is split so that the unit's leading digits are not read as part of the \x1f hex
    // escape. The identity is name, abbreviation and unit joined by 0x1f, and empty parts keep
    // their separators.
    EXPECT_EQ(a.id(), "白细胞\x1fWBC\x1f"
                      "10^9/L");
    MedicalIndicator b = indicator("尿酸", 1);
    EXPECT_EQ(b.displayName(), "尿酸");
    EXPECT_EQ(b.id(), "尿酸\x1f\x1f");
    // The category is not part of the identity.
    MedicalIndicator c = a;
    c.category = "生化检验";
    EXPECT_EQ(c.id(), a.id());

    MedicalData data;
    // These indicators sit under three categories, and one of those categories is never listed in
    // categories below.
    data.indicators = {{"血常规", {a}}, {"生化检验", {b}}, {"未列出", {c}}};
    // With no categories listed, nothing is returned, because allIndicators walks the categories
    // list rather than the map.
    EXPECT_TRUE(data.allIndicators().empty());
    data.categories = {"生化检验", "血常规", "生化检验", "没有条目"};
    std::vector<std::string> names;
    for (const auto &ind : data.allIndicators())
        names.push_back(ind.name);
    // The listed category that appears twice yields its indicator twice. The listed category
    // without entries and the unlisted category with entries both add nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"尿酸", "白细胞", "尿酸"}));

    // Pins follow the order of all indicators; an identity pins every indicator that has it.
    data.indicators["生化检验"].push_back(c);
    names.clear();
    for (const auto &ind : Medical::pinned(data, {a.id(), "nothing"}))
        names.push_back(ind.category);
    // The walk is now [b, c], [a], [b, c]. c shares a's identity, so it is pinned each time the
    // walk reaches it, and the unknown identity matches nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"生化检验", "血常规", "生化检验"}));
}

TEST(MedicalData, OrderByCountThenName)
{
    std::vector<MedicalIndicator> list{indicator("Zinc", 3), indicator("Iron", 3),
                                       indicator("Calcium", 7), indicator("Iron", 3, "尿常规")};
    Medical::sortByCount(list);
    std::vector<std::string> got;
    for (const auto &ind : list)
        got.push_back(ind.name + "/" + ind.category);
    // The order is by point count first, then by name. Equal count and name keep their input
    // order, even though ordering by category would put the second Iron first.
    EXPECT_EQ(got, (std::vector<std::string>{"Calcium/血常规", "Iron/血常规", "Iron/尿常规",
                                             "Zinc/血常规"}));
}

TEST(MedicalData, CategoryColours)
{
    EXPECT_EQ(MedicalStyle::color("心电图"), 0x3976A8u);
    EXPECT_EQ(MedicalStyle::color("骨密度"), 0x34868Cu);
    EXPECT_EQ(MedicalStyle::color("HIV抗体"), 0x626DA6u);
    // The lookup is exact: a trailing space, an extra character or an empty name gives no colour.
    EXPECT_FALSE(MedicalStyle::color("血常规 "));
    EXPECT_FALSE(MedicalStyle::color("血常规二"));
    EXPECT_FALSE(MedicalStyle::color(""));
}

TEST(MedicalData, SparklinePositions)
{
    MedicalIndicator ind;
    ind.points = {point("2024-01-01", 1), point("2024-01-02", std::nullopt),
                  point("2024-01-03", 2)};
    using P = std::vector<std::pair<double, double>>;
    // In a 100 by 40 box, the point without a value is skipped. The lowest value sits at y 37 and
    // the highest at y 5, and x spans from 0 to the width.
    EXPECT_EQ(Medical::sparkline(ind, 100, 40), (P{{0, 37}, {100, 5}}));
    ind.points = {point("2024-01-01", 5), point("2024-01-02", 5), point("2024-01-03", 5)};
    // When all values are equal there is no spread, so every point sits on the lowest line, y 37.
    EXPECT_EQ(Medical::sparkline(ind, 100, 40), (P{{0, 37}, {50, 37}, {100, 37}}));
    ind.points = {point("2024-01-01", 5), point("2024-01-02", std::nullopt)};
    // Only one point has a value, which is too few for a line, so there is no sparkline and no
    // trend.
    EXPECT_TRUE(Medical::sparkline(ind, 100, 40).empty());
    EXPECT_FALSE(Medical::showsTrend(ind));
}

TEST(MedicalData, ValueTextsAndReferenceRanges)
{
    MedicalIndicator ind;
    ind.unit = "mmol/L";
    // With no points at all, both texts show the dash.
    EXPECT_EQ(Medical::valueText(ind), QStringLiteral("—"));
    EXPECT_EQ(Medical::bigText(ind), QStringLiteral("—"));
    ind.points = {point("2024-01-01", 5.6)};
    // valueText adds the unit after a space, while bigText shows only the number.
    EXPECT_EQ(Medical::valueText(ind), QStringLiteral("5.6 mmol/L"));
    EXPECT_EQ(Medical::bigText(ind), QStringLiteral("5.6"));
    ind.unit.clear();
    EXPECT_EQ(Medical::valueText(ind), QStringLiteral("5.6"));
    // Only the latest point counts.
    ind.unit = "mmol/L";
    ind.points.push_back(point("2024-02-01", std::nullopt));
    ind.points.back().raw = "阳性(+)";
    // When the latest point has no value, its raw text is shown in place of the value, and the
    // unit is not added.
    EXPECT_EQ(Medical::valueText(ind), QStringLiteral("阳性(+)"));
    ind.points.back().raw.clear();
    EXPECT_EQ(Medical::valueText(ind), QStringLiteral("—"));
    EXPECT_EQ(Medical::bigText(ind), QStringLiteral("—"));

    MedicalPoint p;
    // refRange returns nothing for a point without reference values, while refText falls back to
    // the dash.
    EXPECT_FALSE(Medical::refRange(p));
    EXPECT_EQ(Medical::refText(p), QStringLiteral("—"));
    p.refLow = 1;
    p.refHigh = 2;
    EXPECT_EQ(Medical::refText(p), QStringLiteral("1 ~ 2"));
    p.refText = "阴性";
    // A textual reference takes precedence over the numeric bounds.
    EXPECT_EQ(Medical::refText(p), QStringLiteral("阴性"));
    p.refText.clear();
    p.refLow.reset();
    p.refHigh = 5.6;
    EXPECT_EQ(Medical::refText(p), QStringLiteral("≤ 5.6"));
    p.refHigh.reset();
    p.refLow = 0.25;
    EXPECT_EQ(Medical::refRange(p), QStringLiteral("≥ 0.25"));
}

TEST(MedicalData, BoundsAndStatistics)
{
    MedicalIndicator ind;
    ind.points = {point("2023-05-03", 2), point("2023-06-01", 3), point("2024-01-10", 4)};
    ind.points[0].refLow = 3.5;
    ind.points[2].refHigh = 9.5;
    auto b = Medical::bounds(ind);
    // The low bound comes from the first point and the high bound from the third, so each bound is
    // taken from whichever point carries it.
    EXPECT_EQ(b.low, 3.5);
    EXPECT_EQ(b.high, 9.5);
    ind.points[2].refLow = 4.5;
    // A later low of 4.5 replaces the earlier 3.5.
    EXPECT_EQ(Medical::bounds(ind).low, 4.5);

    auto s = Medical::stats(ind);
    EXPECT_EQ(s.highest, &ind.points[2]);
    EXPECT_EQ(s.lowest, &ind.points[0]);
    // The values 2, 3 and 4 give the highest at the third point, the lowest at the first, and an
    // average of 9 / 3 = 3.
    EXPECT_EQ(s.average, 3);
    EXPECT_EQ(s.count, 3u);

    ind.points = {point("2023-05-03", 7), point("2023-06-01", 7)};
    s = Medical::stats(ind);
    // When values tie, both extremes point at the first point.
    EXPECT_EQ(s.highest, &ind.points[0]);
    EXPECT_EQ(s.lowest, &ind.points[0]);
}

TEST(MedicalData, ChartPointsAndTheNearestOne)
{
    MedicalIndicator ind;
    ind.points = {point("2023-05-03", 1), point("2023-05", 2), point("2024-01-10", 3)};
    // Only points whose date parses as a full day become chart points, so the month-only entry is
    // dropped.
    const auto points = Medical::chartPoints(ind);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0].point, &ind.points[0]);
    EXPECT_EQ(points[1].point, &ind.points[2]);
    EXPECT_EQ(points[0].date, AppleFormat::dayParser().parse("2023-05-03"));

    EXPECT_FALSE(Medical::nearest(points, std::nullopt));
    EXPECT_FALSE(Medical::nearest({}, 0.0));
    const double half = (points[0].date + points[1].date) / 2;
    // Exactly halfway between two dates, the earlier point wins, and one second past halfway the
    // later one wins.
    EXPECT_EQ(Medical::nearest(points, half), 0u);
    EXPECT_EQ(Medical::nearest(points, half + 1), 1u);
    // An x far beyond the last date still picks the last point.
    EXPECT_EQ(Medical::nearest(points, points[1].date + 1e9), 1u);

    MedicalIndicator none;
    none.points = {point("x", 1)};
    EXPECT_TRUE(Medical::chartPoints(none).empty());
}

TEST(MedicalData, ThisSystemHasNoRecords)
{
    // This source returns nothing, whether a member is named or not.
    EXPECT_FALSE(NoMedicalRecords().load(std::string("Mum")));
    EXPECT_FALSE(NoMedicalRecords().load(std::nullopt));
}
