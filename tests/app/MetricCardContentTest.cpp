/*
 * Tests how a metric card's raw data becomes the texts and looks it shows: the label, value runs,
 * unit, subline and tip, title, colour, chart kind and dimming. Each case builds a card with the
 * local card helper and renders it through the fixture's of(), with a fixed today, metric units
 * and a fixed now. Expected texts are built from AppTexts keys, so they follow the English texts
 * the fixture sets.
 */
#include "app/core/MetricCardContent.h"

#include "ForcedLanguage.h"
#include "QtPrinters.h"
#include "app/core/AppTexts.h"
#include "app/core/ChartPalette.h"
#include "app/core/MetricCardStyle.h"
#include "wire/AppleFormat.h"

#include <gtest/gtest.h>

using namespace cindervale;
using TextRun = MetricCardContent::Run;

namespace
{

class MetricCardContentTest : public test::EnglishTexts
{
protected:
    MetricCardContent of(const MetricCard &card)
    {
        // Today's day string, metric units and m_now are fixed, so relative labels such as
        // yesterday and last night come out the same on every run.
        return MetricCardContent::of(card, "2024-05-07", DisplayUnits::System::metric, m_now);
    }

    // m_now is 15:00 on the fixture's today, parsed as a day in seconds plus 15 hours.
    const double m_now = *AppleFormat::dayParser().parse("2024-05-07") + 15 * 3600;
};

QString t(const char *key, const QStringList &args = {})
{
    return AppTexts::text(key, args);
}

MetricCard card(const std::string &key, const std::string &label, std::optional<double> v,
                const std::string &day = "2024-05-07")
{
    MetricCard c;
    c.key = key;
    // The last timestamp is 08:00 UTC on the card's day.
    c.last = day + " 08:00:00 +0000";
    c.label = label;
    c.day = day;
    c.v = v;
    return c;
}

} // namespace

TEST_F(MetricCardContentTest, LabelsByWordAndDay)
{
    const struct
    {
        MetricCard card;
        QString label;
    } cases[] = {
        {card("StepCount", "today", 1), t("cards.lbl.today")},
        {card("BodyMass", "latest", 1), t("cards.lbl.latest")},
        {card("HeartRate", "avg", 1), t("cards.lbl.avg")},
        {card("SleepAnalysis", "night", 1, "2024-05-06"), t("cards.lbl.lastNight")},
        {card("SleepAnalysis", "night", 1, "2024-05-05"),
         t("cards.lbl.night",
           {MetricCardStyle::shortDate(*AppleFormat::dayParser().parse("2024-05-05"), m_now)})},
        {card("SleepAnalysis", "night", 1, "someday"), t("cards.lbl.night", {"someday"})},
        {card("StepCount", "lastDay", 1, "2024-05-06"), t("cards.yesterday")},
        {card("StepCount", "lastDay", 1, "2024-05-01"), t("cards.lbl.lastDay")},
        {card("MindfulSession", "event", 1), t("cards.lbl.event")},
        {card("MindfulSession", "Today", 1), t("cards.lbl.event")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(of(c.card).label, c.label) << c.card.label << " " << c.card.day;
}

TEST_F(MetricCardContentTest, ValuesAndUnits)
{
    const QString hr = t("cards.unit.hours");
    const QString min = t("cards.unit.minutes");
    // The value is rounded and grouped, 12345.6 to 12,346, and a missing value shows a dash.
    EXPECT_EQ(of(card("StepCount", "today", 12345.6)).value, std::vector<TextRun>{{"12,346"}});
    EXPECT_EQ(of(card("StepCount", "today", std::nullopt)).value, std::vector<TextRun>{{"—"}});
    EXPECT_EQ(of(card("StepCount", "today", 1)).unit, QStringLiteral("steps"));
    // The US system gives miles for walking and running distance.
    EXPECT_EQ(MetricCardContent::of(card("DistanceWalkingRunning", "today", 1), "2024-05-07",
                                    DisplayUnits::System::us, m_now)
                  .unit,
              QStringLiteral("mi"));

    // A night in hours becomes hours and minutes, without a unit of its own.
    auto sleep = of(card("SleepAnalysis", "night", 7.5, "2024-05-06"));
    // The second field of each unit run is false, and the 7.5 hours split into 7 hours and 30
    // minutes.
    EXPECT_EQ(sleep.value,
              (std::vector<TextRun>{{"7"}, {" " + hr + " ", false}, {"30"}, {" " + min, false}}));
    EXPECT_TRUE(sleep.unit.isEmpty());
    // 7.999 h is 479.94 min, which rounds to 480, so the split gives 8 hours and 0 minutes and
    // never 60 minutes.
    EXPECT_EQ(of(card("SleepAnalysis", "night", 7.999)).value[0].text, QStringLiteral("8"));
    EXPECT_EQ(of(card("SleepAnalysis", "night", 7.999)).value[2].text, QStringLiteral("0"));

    // ECG: the classification as the big text, no unit, its own line.
    MetricCard ecg = card("ecg", "event", 30);
    ecg.note = "Sinus rhythm";
    EXPECT_EQ(of(ecg).value, std::vector<TextRun>{{"Sinus rhythm"}});
    EXPECT_TRUE(of(ecg).unit.isEmpty());
    EXPECT_EQ(of(ecg).subline, t("cards.ecgNote"));
    ecg.note.reset();
    // Without a classification, the value falls back to the recorded text.
    EXPECT_EQ(of(ecg).value, std::vector<TextRun>{{t("cards.recorded")}});

    // The latest workout names its category after the unit.
    MetricCard workout = card("workouts", "today", 42);
    workout.note = "Running";
    EXPECT_EQ(of(workout).unit, QStringLiteral("min · ") + WorkoutCats::name(WorkoutCat::run));
    workout.note = "Yoga";
    // A note naming no known category files the workout under other.
    EXPECT_EQ(of(workout).unit, QStringLiteral("min · ") + WorkoutCats::name(WorkoutCat::other));
}

TEST_F(MetricCardContentTest, SublineIsTheRangeOrTheComparison)
{
    MetricCard heart = card("HeartRate", "avg", 72);
    heart.lo = 55;
    heart.hi = 120.25;
    heart.mean = 72.44;
    // Low and high are rounded to whole numbers, 120.25 to 120, and the mean keeps one decimal,
    // 72.44 to 72.4.
    EXPECT_EQ(of(heart).subline, t("cards.range", {t("cards.lbl.today"), "55", "120", "72.4"}));
    EXPECT_EQ(of(heart).sublineTip, t("md.openHelp"));
    heart.day = "2024-05-03";
    // On an earlier day, the short date replaces the today label.
    EXPECT_EQ(of(heart).subline,
              t("cards.range",
                {MetricCardStyle::shortDate(*AppleFormat::dayParser().parse("2024-05-03"), m_now),
                 "55", "120", "72.4"}));

    // Without a mean: the comparison, with too few days only its tip.
    MetricCard resting = card("RestingHeartRate", "today", 60);
    resting.cmp = CardCompare{"mean", 60, 50, 3};
    // Three days is below the five needed, so the subline stays empty and only the tip explains
    // why.
    EXPECT_TRUE(of(resting).subline.isEmpty());
    EXPECT_EQ(of(resting).sublineTip, t("cards.cmp.fewDays", {"3", "5"}));
    resting.cmp->days = 9;
    // With nine days the comparison shows. 60 against 50 is a rise of 20 in percent, and the ▲
    // marks it as higher.
    EXPECT_EQ(of(resting).subline, "▲ " + t("cards.cmp.mean") + t("cards.cmp.higher", {"20"}));
    EXPECT_EQ(of(resting).sublineTip, t("cards.cmp.tip", {"50", "bpm"}));

    // Sleep compares in hours.
    MetricCard sleep = card("SleepAnalysis", "night", 6, "2024-05-06");
    sleep.cmp = CardCompare{"mean", 6, 7, 9};
    // For sleep, the comparison tip gives the baseline 7 in hours.
    EXPECT_EQ(of(sleep).sublineTip, t("cards.cmp.tip", {"7", t("cards.unit.hours")}));
}

TEST_F(MetricCardContentTest, TitleColourChartAndAge)
{
    MetricCard unknown = card("Mystery", "latest", 3);
    auto content = of(unknown);
    // An unknown key falls back to its own name as title, with no colour and a bar chart.
    EXPECT_EQ(content.title, QStringLiteral("Mystery"));
    EXPECT_FALSE(content.color);
    EXPECT_EQ(content.chart, MetricInfo::Chart::bar);
    EXPECT_EQ(of(card("HeartRate", "avg", 1)).title, QStringLiteral("Heart Rate"));
    EXPECT_EQ(of(card("HeartRate", "avg", 1)).chart, MetricInfo::Chart::band);

    unknown.age = 6;
    EXPECT_FALSE(of(unknown).dimmed);
    unknown.age = 7;
    // An age of 6 leaves the card normal, and 7 dims it.
    EXPECT_TRUE(of(unknown).dimmed);

    // Switching to Chinese changes the title, which shows titles come from the active language.
    AppTexts::forceLanguage(AppLanguage::zh);
    EXPECT_EQ(of(card("HeartRate", "avg", 1)).title, QStringLiteral("心率"));
}
