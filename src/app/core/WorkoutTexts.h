#pragma once

#include "app/core/DisplayUnits.h"
#include "control/WorkoutResults.h"
#include "wire/AppLanguage.h"

#include <QLocale>
#include <QString>
#include <optional>
#include <string>

namespace cindervale
{

// A workout's numbers as short texts with their units, in the chosen unit system and the
// interface language. Numbers follow the locale's decimal point and grouping; a missing number is
// "workouts.notRecorded".
namespace WorkoutValue
{

// The number with `fewest` to `most` decimals, rounded as every value of the app is (correctly,
// a tie to the even digit: 0.125 gives 0.12), trailing zeros cut.
QString number(double v, int fewest, int most, const QLocale &locale = QLocale());
// At most two decimals, a space and the unit as given.
QString format(std::optional<double> v, const QString &unit, const QLocale &locale = QLocale());
// Kilometres, or miles in the US and UK systems.
QString distance(std::optional<double> km, DisplayUnits::System system, AppLanguage language,
                 const QLocale &locale = QLocale());
// Metres, or feet in the US system.
QString elevation(std::optional<double> metres, DisplayUnits::System system, AppLanguage language,
                  const QLocale &locale = QLocale());
// °C with at most one decimal, or °F in the US system.
QString temperature(std::optional<double> celsius, DisplayUnits::System system,
                    const QLocale &locale = QLocale());

} // namespace WorkoutValue

// The texts of one workout's card.
namespace WorkoutTexts
{

// "workouts.unspecified", "workouts.indoor" or "workouts.outdoor".
QString environment(std::optional<bool> indoor);
// The activity's name in the interface language; "workouts.notRecorded" for an empty type.
QString activityName(const std::string &activityType, AppLanguage language);
// "workouts.named" with the environment and the activity name.
QString title(const WorkoutEntry &workout, AppLanguage language);
// The source and the time range under the details.
QString footer(const WorkoutEntry &workout);

// What the card says about the humidity reading.
struct Humidity
{
    QString value;
    // The note under the details: shown only for a reading that cannot be trusted as it is.
    bool noteShown = false;
    QString noteFirst;
    QString noteRaw;
};

Humidity humidity(const WorkoutEntry &workout, const QLocale &locale = QLocale());

// The raw reading for the note: the raw text, else the value as its shortest round-trip text
// (a whole number keeps ".0") or "null", a space and the unit or "?".
QString rawReading(const WorkoutHumidity &reading);

} // namespace WorkoutTexts

} // namespace cindervale
