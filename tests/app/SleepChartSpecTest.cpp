#include "app/core/SleepChartSpec.h"

#include "ForcedLanguage.h"
#include "QtPrinters.h"
#include "TimeZone.h"
#include "app/core/AppTexts.h"
#include "app/core/MetricDetail.h"
#include "app/core/Stamp.h"
#include "wire/AppleFormat.h"

#include <gtest/gtest.h>
#include <tuple>

using namespace cindervale;
using namespace cindervale::SleepChartSpec;
using SeriesPipeline::Bucket;
using Style = DetailTexts::TipLine::Style;

namespace
{

double at(const std::string &stamp)
{
    return *AppleFormat::stampParser().parse(stamp);
}

SleepSegment seg(std::string night, const std::string &from, const std::string &to,
                 std::string stage, std::optional<bool> nap = std::nullopt)
{
    return {std::move(night), at(from), at(to), std::move(stage), nap};
}

Bucket night(const std::string &day, double v)
{
    Bucket b;
    b.date = *AppleFormat::dayParser().parse(day);
    b.v = v;
    b.days = 1;
    b.label = QString::fromStdString(day);
    return b;
}

QString t(std::string_view key, const QStringList &args = {})
{
    return AppTexts::text(key, args);
}

// The night of 2024-05-01 with its stages, in the series' order (times in UTC).
std::vector<SleepSegment> stagedNight()
{
    return {
        seg("2024-05-01", "2024-05-01 23:10:00 +0000", "2024-05-02 01:00:00 +0000", "core"),
        seg("2024-05-01", "2024-05-02 01:00:00 +0000", "2024-05-02 01:40:00 +0000", "deep"),
        seg("2024-05-01", "2024-05-02 01:40:00 +0000", "2024-05-02 02:30:00 +0000", "rem"),
        seg("2024-05-01", "2024-05-02 02:30:00 +0000", "2024-05-02 02:35:00 +0000", "awake"),
        seg("2024-05-01", "2024-05-01 22:50:00 +0000", "2024-05-02 06:30:00 +0000", "inbed"),
    };
}

using SleepChartSpecTest = test::EnglishTexts;

} // namespace

TEST_F(SleepChartSpecTest, ANightAcrossMidnightOnTheClockAxisWithItsTooltip)
{
    const auto segs = stagedNight();
    const std::vector<Bucket> buckets{night("2024-05-01", 2.6)};
    const Chart chart = build(buckets, segs, std::nullopt);
    ASSERT_EQ(chart.nights, std::vector<std::string>{"2024-05-01"});
    ASSERT_EQ(chart.bars.size(), 5u);
    EXPECT_EQ(chart.bars[0], (Bar{0, 23 + 10 / 60.0, 25, SleepStage::core, 1}));
    EXPECT_EQ(chart.bars[4].stage, SleepStage::inbed); // later segments draw over earlier ones
    EXPECT_NEAR(chart.bars[4].from, 22.833, 1e-3);
    EXPECT_DOUBLE_EQ(chart.bars[4].to, 30.5);
    // Whole 2-hour steps around the bars; the legend in the stages' own order.
    EXPECT_EQ(chart.lo, 22);
    EXPECT_EQ(chart.hi, 32);
    EXPECT_EQ(chart.ticks, (std::vector<double>{22, 24, 26, 28, 30, 32}));
    EXPECT_EQ(chart.stages,
              (std::vector<SleepStage>{SleepStage::awake, SleepStage::rem, SleepStage::core,
                                       SleepStage::deep, SleepStage::inbed}));
    const auto entries = legend(chart);
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[0].caption, t("md.sleep.awake"));
    EXPECT_EQ(entries[0].color, SleepStages::color(SleepStage::awake));

    // In-bed time counts for the span; only core, deep and REM get rows, in that order.
    const Tip tip = tooltip("2024-05-01", &buckets[0], segs, QStringLiteral("hr"));
    EXPECT_EQ(tip.head, (std::vector<DetailTexts::TipLine>{
                            {Style::label, QStringLiteral("2024-05-01"), {}},
                            {Style::value, QStringLiteral("2.6"), QStringLiteral("hr")},
                            {Style::detail, t("md.sleep.span", {"22:50", "06:30"}), {}}}));
    EXPECT_EQ(tip.stages,
              (std::vector<StageRow>{
                  {SleepStage::core, t("md.sleep.core"), MetricDetail::hoursMinutes(110)},
                  {SleepStage::deep, t("md.sleep.deep"), MetricDetail::hoursMinutes(40)},
                  {SleepStage::rem, t("md.sleep.rem"), MetricDetail::hoursMinutes(50)}}));
    EXPECT_FALSE(tip.naps);
}

TEST_F(SleepChartSpecTest, NapsAndStagesThatAreNoStage)
{
    auto segs = stagedNight();
    segs.push_back(seg("2024-05-02", "2024-05-02 14:00:00 +0000", "2024-05-02 14:40:00 +0000",
                       "asleep", true));
    // Awake during a nap is awake; in bed during a nap draws as a nap but adds no nap minutes.
    segs.push_back(
        seg("2024-05-02", "2024-05-02 14:40:00 +0000", "2024-05-02 14:50:00 +0000", "awake", true));
    segs.push_back(
        seg("2024-05-02", "2024-05-02 14:50:00 +0000", "2024-05-02 15:00:00 +0000", "inbed", true));
    // A stage text of no known stage: no bar, no legend entry, no row; still part of the span.
    segs.push_back(
        seg("2024-05-01", "2024-05-02 06:30:00 +0000", "2024-05-02 07:00:00 +0000", "Deep"));
    const std::vector<Bucket> buckets{night("2024-05-01", 2.6)};
    const Chart chart = build(buckets, segs, std::nullopt);
    ASSERT_EQ(chart.nights, (std::vector<std::string>{"2024-05-01", "2024-05-02"}));
    ASSERT_EQ(chart.bars.size(), 8u);
    EXPECT_EQ(chart.bars[5].stage, SleepStage::nap);
    EXPECT_EQ(chart.bars[5].column, 1u);
    EXPECT_DOUBLE_EQ(chart.bars[5].from, 14);
    EXPECT_NEAR(chart.bars[5].to, 14.667, 1e-3);
    EXPECT_EQ(chart.bars[6].stage, SleepStage::awake);
    EXPECT_EQ(chart.bars[7].stage, SleepStage::nap);
    EXPECT_EQ(chart.stages.back(), SleepStage::inbed);
    EXPECT_EQ(chart.stages[chart.stages.size() - 2], SleepStage::nap);
    EXPECT_EQ(chart.lo, 14);

    const Tip main = tooltip("2024-05-01", &buckets[0], {segs.begin(), segs.begin() + 5}, {});
    std::vector<SleepSegment> first(segs.begin(), segs.begin() + 5);
    first.push_back(segs.back());
    EXPECT_EQ(tooltip("2024-05-01", &buckets[0], first, {}).head[2].text,
              t("md.sleep.span", {"22:50", "07:00"}));
    EXPECT_EQ(tooltip("2024-05-01", &buckets[0], first, {}).stages, main.stages);

    // A night of naps without a value: its key and the nap line only.
    const Tip naps = tooltip("2024-05-02", nullptr, {segs.begin() + 5, segs.begin() + 8}, {});
    EXPECT_EQ(naps.head, (std::vector<DetailTexts::TipLine>{
                             {Style::label, QStringLiteral("2024-05-02"), {}}}));
    EXPECT_TRUE(naps.stages.empty());
    ASSERT_TRUE(naps.naps);
    EXPECT_EQ(naps.naps->text, t("md.sleep.napTip", {"40"}));
}

TEST_F(SleepChartSpecTest, HoveringANightDimsTheOthersAndGivesItsTooltip)
{
    const auto segs = stagedNight();
    const std::vector<Bucket> buckets{night("2024-04-30", 7.5), night("2024-05-01", 2.6)};
    const Chart plain = build(buckets, segs, std::nullopt);
    EXPECT_FALSE(plain.selected);
    for (const Bar &b : plain.bars)
        EXPECT_EQ(b.opacity, 1);
    EXPECT_FALSE(selectedTip(plain, buckets, segs, {}));

    // The night with bars keeps them opaque; hovering the empty night dims them.
    const Chart hovered = build(buckets, segs, std::string("2024-05-01"));
    EXPECT_EQ(hovered.selected, 1u);
    for (const Bar &b : hovered.bars)
        EXPECT_EQ(b.opacity, 1);
    const Chart other = build(buckets, segs, std::string("2024-04-30"));
    EXPECT_EQ(other.selected, 0u);
    for (const Bar &b : other.bars)
        EXPECT_EQ(b.opacity, 0.4);
    // A night with a value and no segments: an empty column; the key and the value only.
    const auto tip = selectedTip(other, buckets, segs, QStringLiteral("hr"));
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->head.size(), 2u);
    EXPECT_EQ(tip->head[1].text, QStringLiteral("7.5"));
    EXPECT_TRUE(tip->stages.empty());
    EXPECT_FALSE(tip->naps);
    EXPECT_EQ(selectedTip(hovered, buckets, segs, {})->stages.size(), 3u);

    // The pointer's column position gives the night; off the columns none.
    EXPECT_EQ(nightAt(plain, -0.4), "2024-04-30");
    EXPECT_EQ(nightAt(plain, 1.3), "2024-05-01");
    EXPECT_FALSE(nightAt(plain, -0.6));
    EXPECT_FALSE(nightAt(plain, 1.6));
    // A night that is no column selects nothing rather than dimming every bar.
    EXPECT_FALSE(build(buckets, segs, std::string("2024-06-01")).selected);
}

TEST_F(SleepChartSpecTest, NightLabelsAndClockLabels)
{
    const struct
    {
        std::size_t nights;
        std::size_t stride;
    } strides[] = {{0, 1}, {5, 1}, {11, 1}, {12, 2}, {30, 5}, {365, 60}};
    for (const auto &c : strides)
        EXPECT_EQ(labelStride(c.nights), c.stride) << c.nights;
    std::vector<std::string> month;
    for (int d = 1; d <= 30; ++d)
        month.push_back(*Stamp::dayShifted("2024-04-30", d));
    EXPECT_EQ(nightLabel(month, 0), QStringLiteral("05-01"));
    EXPECT_EQ(nightLabel(month, 5), QStringLiteral("05-06"));
    EXPECT_FALSE(nightLabel(month, 4));
    EXPECT_FALSE(nightLabel(month, 30));

    const struct
    {
        double hours;
        const char *label;
    } clocks[] = {{22, "22:00"},   {24, "00:00"}, {26, "02:00"}, {36, "12:00"},
                  {22.5, "23:00"}, {0, "00:00"},  {-2, "22:00"}, {-1.5, "22:00"}};
    for (const auto &c : clocks)
        EXPECT_EQ(clockLabel(c.hours), QString::fromLatin1(c.label)) << c.hours;
    EXPECT_FALSE(clockLabel(std::nan("")));
}

TEST_F(SleepChartSpecTest, ADaylightSavingNightStandsOnTheWallClock)
{
    test::TimeZone zone("Europe/Berlin");
    // Clocks go forward at 02:00 on 31 March and back at 03:00 on 27 October: the night still
    // runs from 23:00 to 06:30 on the axis, as the tooltip says.
    for (const auto &[day, from, to] :
         {std::tuple{"2024-03-30", "2024-03-30 23:00:00 +0100", "2024-03-31 06:30:00 +0200"},
          std::tuple{"2024-10-26", "2024-10-26 23:00:00 +0200", "2024-10-27 06:30:00 +0100"}}) {
        const std::vector<SleepSegment> segs{seg(day, from, to, "core")};
        const std::vector<Bucket> buckets{night(day, 7.5)};
        const Chart chart = build(buckets, segs, std::nullopt);
        ASSERT_EQ(chart.bars.size(), 1u);
        EXPECT_DOUBLE_EQ(chart.bars[0].from, 23) << day;
        EXPECT_DOUBLE_EQ(chart.bars[0].to, 30.5) << day;
        EXPECT_EQ(tooltip(day, &buckets[0], segs, {}).head[2].text,
                  t("md.sleep.span", {"23:00", "06:30"}));
    }
}

TEST_F(SleepChartSpecTest, AnEmptyRangeHasNoColumns)
{
    const Chart chart = build({}, {}, std::string("2024-05-01"));
    EXPECT_TRUE(chart.nights.empty());
    EXPECT_TRUE(chart.bars.empty());
    EXPECT_TRUE(legend(chart).empty());
    EXPECT_FALSE(chart.selected);
    EXPECT_FALSE(nightAt(chart, 0));
    // The clock axis still spans an evening to a morning.
    EXPECT_EQ(chart.lo, 20);
    EXPECT_EQ(chart.hi, 32);
}
