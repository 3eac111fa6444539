/*
 * Checks DisplayUnits: which metric gets which factor and unit labels under the US and UK systems,
 * how a card, a list of cards or a series is scaled, how the system is chosen from the setting and
 * the locale, and the formatting locale and catalog lookup. The expected factors are the exact
 * definitions of the mile, yard, foot, inch and pound. Results are compared with EXPECT_DOUBLE_EQ,
 * so a rounded or separately derived factor would fail.
 */
#include "app/core/DisplayUnits.h"

#include "TempDir.h"
#include "app/core/AppPreferences.h"

#include <QSettings>
#include <gtest/gtest.h>

using namespace cindervale;
using DisplayUnits::System;

namespace
{

// Miles per kilometre: 1000 m / 1609.344 m ≈ 0.6214.
constexpr double kmToMi = 1000.0 / 1609.344;
// Pounds per kilogram, about 2.2046.
constexpr double kgToLb = 1.0 / 0.45359237;

// A BodyMass card with every scalable field set: value, range, mean, a sparkline with one bare and
// one full point, and a mean comparison.
MetricCard bodyMassCard()
{
    MetricCard card;
    card.key = "BodyMass";
    card.last = "2024-05-01 07:00:00 +0800";
    card.label = "latest";
    card.day = "2024-05-01";
    card.v = 70;
    card.lo = 69;
    card.hi = 71;
    card.mean = 70.5;
    card.spark = {{"2024-04-30", 70.2, std::nullopt, std::nullopt}, {"2024-05-01", 70, 69, 71}};
    card.cmp = CardCompare{"mean", 70, 72, 7};
    return card;
}

} // namespace

TEST(DisplayUnits, ConversionsOfTheThreeSystems)
{
    struct Case
    {
        const char *key;
        System system;
        std::optional<double> factor;
        const char *zh;
        const char *en;
    };
    // The UK table converts road distances and speeds to miles. Swimming, height and body mass are
    // not converted there, nor is any metric under the metric system. Step counts have no
    // conversion, and the key match is case-sensitive ("bodymass").
    const Case cases[] = {
        {"DistanceWalkingRunning", System::us, kmToMi, "英里", "mi"},
        {"routes", System::uk, kmToMi, "英里", "mi"},
        {"DistanceSwimming", System::us, 1 / 0.9144, "码", "yd"},
        {"DistanceSwimming", System::uk, std::nullopt, "", ""},
        {"RunningStrideLength", System::us, 1 / 0.3048, "英尺", "ft"},
        {"Height", System::us, 1 / 2.54, "英寸", "in"},
        {"Height", System::uk, std::nullopt, "", ""},
        {"BodyMass", System::us, kgToLb, "磅", "lb"},
        {"BodyMass", System::uk, std::nullopt, "", ""},
        {"WalkingSpeed", System::uk, kmToMi, "英里/时", "mph"},
        {"StairDescentSpeed", System::us, 1 / 0.3048, "英尺/秒", "ft/s"},
        {"StepCount", System::us, std::nullopt, "", ""},
        {"BodyMass", System::metric, std::nullopt, "", ""},
        {"bodymass", System::us, std::nullopt, "", ""},
    };
    for (const Case &c : cases) {
        auto found = DisplayUnits::conversion(c.key, c.system);
        // The presence of a conversion must match the table before the factor and the two labels
        // are compared.
        ASSERT_EQ(found.has_value(), c.factor.has_value()) << c.key;
        if (!found)
            continue;
        EXPECT_DOUBLE_EQ(found->factor, *c.factor) << c.key;
        EXPECT_EQ(found->unitZh, c.zh);
        EXPECT_EQ(found->unitEn, c.en);
    }
}

TEST(DisplayUnits, ACardIsScaledWholeAndNothingIsRounded)
{
    const MetricCard in = bodyMassCard();
    const MetricCard out = DisplayUnits::inDisplayUnits(in, System::us);
    EXPECT_DOUBLE_EQ(*out.v, 70 * kgToLb);
    // 70 × 2.20462262… = 154.3235835…. The unrounded product is expected.
    EXPECT_DOUBLE_EQ(*out.v, 154.32358352941430);
    EXPECT_DOUBLE_EQ(*out.lo, 69 * kgToLb);
    EXPECT_DOUBLE_EQ(*out.hi, 71 * kgToLb);
    EXPECT_DOUBLE_EQ(*out.mean, 70.5 * kgToLb);
    EXPECT_DOUBLE_EQ(out.spark[0].v, 70.2 * kgToLb);
    // An absent low value stays absent instead of becoming zero.
    EXPECT_FALSE(out.spark[0].lo);
    EXPECT_DOUBLE_EQ(*out.spark[1].hi, 71 * kgToLb);
    EXPECT_DOUBLE_EQ(out.cmp->cur, 70 * kgToLb);
    // The current and base values are scaled by the same factor, so their ratio is unchanged. The
    // kind, day count and timestamp pass through as they are.
    EXPECT_DOUBLE_EQ(out.cmp->cur / out.cmp->base, in.cmp->cur / in.cmp->base);
    EXPECT_EQ(out.cmp->kind, "mean");
    EXPECT_EQ(out.cmp->days, 7);
    EXPECT_EQ(out.last, in.last);

    // The UK system has no BodyMass conversion, so the card comes back equal to the input, as it
    // does under the metric system.
    EXPECT_EQ(DisplayUnits::inDisplayUnits(in, System::uk), in);
    EXPECT_EQ(DisplayUnits::inDisplayUnits(in, System::metric), in);
    MetricCard steps = in;
    steps.key = "StepCount";
    steps.mean.reset();
    steps.cmp.reset();
    EXPECT_EQ(DisplayUnits::inDisplayUnits(steps, System::us), steps);

    // Each card is converted by its own key: the step card is unchanged and the mass card matches
    // `out`. The other fields of the list pass through.
    MetricCards cards{"m1", 1.5, "2024-05-01", {steps, in}, {"x"}};
    const MetricCards converted = DisplayUnits::inDisplayUnits(cards, System::us);
    EXPECT_EQ(converted.person_id, "m1");
    EXPECT_EQ(converted.cards[0], steps);
    EXPECT_EQ(converted.cards[1], out);
    EXPECT_EQ(converted.extra, cards.extra);
}

TEST(DisplayUnits, ASeriesKeepsGoalsPartsAndSleepButScalesEvents)
{
    MetricSeries series;
    series.key = "DistanceWalkingRunning";
    series.agg = "sum";
    SeriesPoint point;
    point.day = "2024-05-01";
    point.v = 10;
    point.hi = 12;
    point.goal = 8;
    point.parts = std::map<std::string, double>{{"Running", 30}};
    series.points = {point};
    series.events =
        std::vector<SeriesEvent>{{"2024-05-01", 5.0, "x"}, {"2024-05-02", std::nullopt, {}}};
    series.naps = std::vector<SeriesPoint>{point};

    // Under the UK system, walking distance has a mile factor. Values, highs and event values are
    // scaled, while goals, parts and naps are kept as given.
    const MetricSeries out = DisplayUnits::inDisplayUnits(series, System::uk);
    EXPECT_DOUBLE_EQ(out.points[0].v, 10 * kmToMi);
    EXPECT_DOUBLE_EQ(*out.points[0].hi, 12 * kmToMi);
    EXPECT_FALSE(out.points[0].lo);
    EXPECT_EQ(out.points[0].goal, 8);
    EXPECT_EQ(out.points[0].parts, point.parts);
    EXPECT_DOUBLE_EQ(*(*out.events)[0].v, 5 * kmToMi);
    // An event without a value stays without one.
    EXPECT_FALSE((*out.events)[1].v);
    EXPECT_EQ((*out.naps)[0], point);
}

TEST(DisplayUnits, TheSettingFixesTheSystemOrFollowsTheLocale)
{
    EXPECT_EQ(DisplayUnits::systemFor(QLocale::ImperialUSSystem), System::us);
    EXPECT_EQ(DisplayUnits::systemFor(QLocale::ImperialUKSystem), System::uk);
    EXPECT_EQ(DisplayUnits::systemFor(QLocale::MetricSystem), System::metric);
    for (System locale : {System::metric, System::us, System::uk}) {
        // Only the exact lowercase "metric" and "us" override the locale. "uk", "US", "imperial",
        // "auto" and the empty string all fall back to the locale's system.
        EXPECT_EQ(DisplayUnits::fromSetting(QStringLiteral("metric"), locale), System::metric);
        EXPECT_EQ(DisplayUnits::fromSetting(QStringLiteral("us"), locale), System::us);
        for (const char *other : {"auto", "uk", "", "US", "imperial"})
            EXPECT_EQ(DisplayUnits::fromSetting(QString::fromLatin1(other), locale), locale);
    }
    test::TempDir dir;
    // The preferences read a fresh INI file in a temporary folder, so no units setting is stored
    // at first.
    QSettings settings(QString::fromStdString((dir / "p.ini").string()), QSettings::IniFormat);
    AppPreferences prefs(settings);
    // With nothing stored, the current system equals the system default.
    EXPECT_EQ(DisplayUnits::current(prefs), DisplayUnits::systemDefault());
    prefs.setUnitsSystem(QStringLiteral("us"));
    EXPECT_EQ(DisplayUnits::current(prefs), System::us);
}

TEST(DisplayUnits, UnitLabelsFollowTheSystemThenTheMetricInformation)
{
    EXPECT_EQ(DisplayUnits::displayUnit("BodyMass", System::us, AppLanguage::en), "lb");
    EXPECT_EQ(DisplayUnits::displayUnit("BodyMass", System::us, AppLanguage::zh), "磅");
    // The UK has no mass conversion, so the label falls back to the metric's own "kg".
    EXPECT_EQ(DisplayUnits::displayUnit("BodyMass", System::uk, AppLanguage::en), "kg");
    EXPECT_EQ(DisplayUnits::displayUnit("NoSuchMetric", System::us, AppLanguage::en), "");
}

TEST(DisplayUnits, FormattingLocaleIsTheUsersWhenItSpeaksTheInterfaceLanguage)
{
    auto name = [](AppLanguage language, const char *current) {
        return formattingLocale(language, QLocale(QString::fromLatin1(current))).name();
    };
    // The user's locale is kept when its language is the interface language (en_GB, zh_TW).
    // Otherwise en_US or zh_CN is used.
    EXPECT_EQ(name(AppLanguage::en, "en_GB"), QStringLiteral("en_GB"));
    EXPECT_EQ(name(AppLanguage::en, "de_DE"), QStringLiteral("en_US"));
    EXPECT_EQ(name(AppLanguage::zh, "zh_TW"), QStringLiteral("zh_TW"));
    EXPECT_EQ(name(AppLanguage::zh, "en_US"), QStringLiteral("zh_CN"));
}

TEST(DisplayUnits, CatalogLookupIsExactAndStandHoursCompareByDifference)
{
    ASSERT_NE(catalogItem("StepCount"), nullptr);
    EXPECT_EQ(catalogItem("StepCount")->key, "StepCount");
    // Catalog lookup is case-sensitive. absoluteDiff() holds exactly one key.
    EXPECT_EQ(catalogItem("stepcount"), nullptr);
    EXPECT_EQ(absoluteDiff(), (std::set<std::string, std::less<>>{"AppleStandHour"}));
}
