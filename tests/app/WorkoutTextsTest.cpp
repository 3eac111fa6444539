/*
 * Checks how WorkoutValue and WorkoutTexts turn numbers and workouts into text. Numbers keep at
 * most the requested decimals and use the locale's separators. Distance, elevation and temperature
 * are converted per unit system, and a missing value shows the not-recorded text. The suite also
 * checks the title and the raw humidity reading. The fixture forces English texts, so unit words
 * and fixed strings are in English.
 */
#include "app/core/WorkoutTexts.h"

#include "ForcedLanguage.h"
#include "app/core/AppTexts.h"

#include <gtest/gtest.h>

using namespace cindervale;
using DisplayUnits::System;

namespace
{

const QLocale english(QLocale::English, QLocale::UnitedStates);
const QLocale german(QLocale::German, QLocale::Germany);

using WorkoutTextsTest = test::EnglishTexts;

} // namespace

TEST_F(WorkoutTextsTest, NumbersKeepTwoDecimalsAtMostWithTheLocalesSeparators)
{
    struct Case
    {
        double v;
        const QLocale *locale;
        const char *expected;
    };
    // With zero minimum decimals, trailing zeros are dropped. Values that round to zero, negative
    // ones included, read "0" with no minus sign. 0.125 and 0.375 are exact in binary, so they are
    // true ties and go to the even digit. 2.675 is stored slightly below itself, so it gives 2.67.
    const Case cases[] = {
        {5, &english, "5"},
        {5.5, &english, "5.5"},
        {5.257, &english, "5.26"},
        {1234.5, &english, "1,234.5"},
        {1234.5, &german, "1.234,5"},
        {0.004, &english, "0"},
        {-0.001, &english, "0"},
        {-3.1, &english, "-3.1"},
        {100, &english, "100"},
        {0.125, &english, "0.12"},
        {0.375, &english, "0.38"},
        {2.675, &english, "2.67"},
        {-1234567.125, &german, "-1.234.567,12"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(WorkoutValue::number(c.v, 0, 2, *c.locale).toStdString(), c.expected) << c.v;
    EXPECT_EQ(WorkoutValue::number(21.46, 0, 1, english), QStringLiteral("21.5"));
    // Ties go to the even digit, here as in every value of the app.
    EXPECT_EQ(WorkoutValue::temperature(21.25, System::metric, english), QStringLiteral("21.2 °C"));
    // 21.35 is not exactly representable in binary, so it is no tie; it rounds to 21.4.
    EXPECT_EQ(WorkoutValue::number(21.35, 0, 1, english), QStringLiteral("21.4"));
    // A minimum of one decimal keeps the zero in 2 → "2.0".
    EXPECT_EQ(WorkoutValue::number(2, 1, 2, english), QStringLiteral("2.0"));
}

TEST_F(WorkoutTextsTest, ValuesInTheThreeUnitSystems)
{
    const AppLanguage en = AppLanguage::en;
    struct Case
    {
        System system;
        const char *distance10km;
        const char *elevation100m;
        const char *temperature21_5;
    };
    // The us system converts all three values: 10 km ÷ 1.609344 ≈ 6.21 mi, 100 m ÷ 0.3048 ≈ 328.08
    // ft, and 21.5 × 1.8 + 32 = 70.7 °F. The uk system converts only the distance.
    const Case cases[] = {
        {System::metric, "10 km", "100 m", "21.5 °C"},
        {System::us, "6.21 mi", "328.08 ft", "70.7 °F"},
        {System::uk, "6.21 mi", "100 m", "21.5 °C"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(WorkoutValue::distance(10, c.system, en, english).toStdString(), c.distance10km);
        EXPECT_EQ(WorkoutValue::elevation(100, c.system, en, english).toStdString(),
                  c.elevation100m);
        EXPECT_EQ(WorkoutValue::temperature(21.5, c.system, english).toStdString(),
                  c.temperature21_5);
        // A missing number is the not-recorded text alone, whatever the system.
        EXPECT_EQ(WorkoutValue::distance(std::nullopt, c.system, en, english),
                  QStringLiteral("Not recorded"));
        EXPECT_EQ(WorkoutValue::elevation(std::nullopt, c.system, en, english),
                  QStringLiteral("Not recorded"));
        EXPECT_EQ(WorkoutValue::temperature(std::nullopt, c.system, english),
                  QStringLiteral("Not recorded"));
    }
    EXPECT_EQ(WorkoutValue::distance(0, System::metric, en, english), QStringLiteral("0 km"));
    // The language chooses the unit word, while the English locale still formats the number.
    EXPECT_EQ(WorkoutValue::distance(10, System::us, AppLanguage::zh, english),
              QStringLiteral("6.21 英里"));
    EXPECT_EQ(WorkoutValue::elevation(100, System::metric, AppLanguage::zh, english),
              QStringLiteral("100 米"));
    EXPECT_EQ(WorkoutValue::temperature(21.46, System::metric, english), QStringLiteral("21.5 °C"));
    EXPECT_EQ(WorkoutValue::temperature(-4.26, System::metric, english), QStringLiteral("-4.3 °C"));
    // Grouping follows the locale, so 1500 reads 1,500.
    EXPECT_EQ(WorkoutValue::format(1500, QStringLiteral("kcal"), english),
              QStringLiteral("1,500 kcal"));
    EXPECT_EQ(WorkoutValue::format(std::nullopt, QStringLiteral("kcal"), english),
              QStringLiteral("Not recorded"));
}

TEST_F(WorkoutTextsTest, TitleNamesTheEnvironmentAndTheActivity)
{
    WorkoutEntry w;
    w.activity_type = "TraditionalStrengthTraining";
    // With no environment set, the title says Unspecified. The activity type is split into words
    // at each capital.
    EXPECT_EQ(WorkoutTexts::title(w, AppLanguage::en),
              QStringLiteral("Unspecified Traditional Strength Training"));
    w.indoor = false;
    w.activity_type.clear();
    // An empty activity type shows as the not-recorded text inside the title.
    EXPECT_EQ(WorkoutTexts::title(w, AppLanguage::en), QStringLiteral("Outdoor Not recorded"));
    w.indoor = true;
    EXPECT_EQ(WorkoutTexts::environment(w.indoor), QStringLiteral("Indoor"));
}

TEST_F(WorkoutTextsTest, RawReadingOfTheHumidityNote)
{
    WorkoutHumidity r;
    r.encoding = "legacy_percent";
    // With no raw value and no unit, the reading falls back to "null" and "?".
    EXPECT_EQ(WorkoutTexts::rawReading(r), QStringLiteral("null ?"));
    r.raw_value = 45;
    r.raw_unit = "%";
    // A whole-number reading shows one decimal, and 0.63 keeps both of its decimals. When raw text
    // is present, it is shown as given instead.
    EXPECT_EQ(WorkoutTexts::rawReading(r), QStringLiteral("45.0 %"));
    r.raw_value = 0.63;
    EXPECT_EQ(WorkoutTexts::rawReading(r), QStringLiteral("0.63 %"));
    r.raw_text = "63 %RH";
    EXPECT_EQ(WorkoutTexts::rawReading(r), QStringLiteral("63 %RH"));
}
