/*
 * Turns workout values and entries into display text. WorkoutValue rounds numbers with fixed(),
 * then reapplies the locale's minus sign, grouping, decimal point and digits, and adds units
 * converted for the chosen measurement system; a missing value becomes the not-recorded text.
 * WorkoutTexts builds titles, footers, environment and activity names from AppTexts keys, and
 * describes a humidity reading with a note and its raw value whenever its status is not "valid".
 */
#include "app/core/WorkoutTexts.h"

#include "app/core/AppTexts.h"
#include "app/core/Stamp.h"
#include "control/WorkoutFilters.h"
#include "summary/SummaryStrings.h"
#include "wire/NumberText.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace cindervale
{

namespace WorkoutValue
{

namespace
{

QString notRecorded()
{
    return AppTexts::text("workouts.notRecorded");
}

QString word(AppLanguage language, const char *zh, const char *en)
{
    // Only AppLanguage::zh gets the Chinese literal; every other language gets the English one.
    return QString::fromUtf8(language == AppLanguage::zh ? zh : en);
}

} // namespace

QString number(double v, int fewest, int most, const QLocale &locale)
{
    // Infinity and NaN skip the digit handling and go to the locale unchanged.
    if (!std::isfinite(v))
        return locale.toString(v);
    // The digits as the app rounds every value (a tie goes to the even digit), then the locale's
    // signs: its minus, grouping and decimal point.
    std::string digits = fixed(v, most);
    const bool negative = digits.front() == '-';
    if (negative)
        digits.erase(0, 1);
    const std::size_t point = digits.find('.');
    std::string whole = digits.substr(0, point);
    std::string fraction = point == std::string::npos ? std::string() : digits.substr(point + 1);
    // Trailing zeros are cut down to `fewest` decimals, a negative count acting as 0; e.g. with
    // fewest 0 and most 2, "12.50" becomes 12.5 and "3.00" becomes 3.
    while (fraction.size() > static_cast<std::size_t>(std::max(fewest, 0)) &&
           fraction.back() == '0')
        fraction.pop_back();
    // A negative number that rounds to zero is written as zero.
    const bool zero = whole.find_first_not_of('0') == std::string::npos &&
                      fraction.find_first_not_of('0') == std::string::npos;
    // E.g. -0.004 with most 2 rounds to "-0.00", which is all zeros, so no minus sign is written.
    QString text = (negative && !zero) ? locale.negativeSign() : QString();
    bool ok = false;
    // The whole part is parsed so the locale can group it, e.g. 12345 as "12,345" in English; a
    // part too long to parse is appended ungrouped.
    const qulonglong integer = QString::fromStdString(whole).toULongLong(&ok);
    text += ok ? locale.toString(integer) : QString::fromStdString(whole);
    if (!fraction.empty()) {
        text += locale.decimalPoint();
        // For a locale whose zero digit is not '0', each fraction digit is shifted by its distance
        // from '0' into that locale's digit range.
        const QString zeroDigit = locale.zeroDigit();
        for (const char c : fraction)
            text += zeroDigit == QStringLiteral("0")
                        ? QString(QLatin1Char(c))
                        : QString(QChar(zeroDigit.at(0).unicode() + (c - '0')));
    }
    return text;
}

QString format(std::optional<double> v, const QString &unit, const QLocale &locale)
{
    if (!v)
        return notRecorded();
    // Up to two decimals with the unit after a space, e.g. 5.25 and "km" give "5.25 km".
    return number(*v, 0, 2, locale) + QLatin1Char(' ') + unit;
}

QString distance(std::optional<double> km, DisplayUnits::System system, AppLanguage language,
                 const QLocale &locale)
{
    if (!km)
        return notRecorded();
    if (system == DisplayUnits::System::metric)
        return format(km, word(language, "公里", "km"), locale);
    const DisplayUnits::Conversion &miles = DisplayUnits::miles();
    // Any system other than metric converts kilometres by the miles factor before rounding.
    return format(*km * miles.factor,
                  QString::fromStdString(language == AppLanguage::zh ? miles.unitZh : miles.unitEn),
                  locale);
}

QString elevation(std::optional<double> metres, DisplayUnits::System system, AppLanguage language,
                  const QLocale &locale)
{
    if (!metres)
        return notRecorded();
    // Only the us system converts metres to feet; every other system keeps metres.
    if (system == DisplayUnits::System::us)
        return format(*metres * DisplayUnits::metresToFeet(), word(language, "英尺", "ft"), locale);
    return format(metres, word(language, "米", "m"), locale);
}

QString temperature(std::optional<double> celsius, DisplayUnits::System system,
                    const QLocale &locale)
{
    if (!celsius)
        return notRecorded();
    // E.g. 20 °C becomes 20 × 9 / 5 + 32 = 68 °F; temperatures keep at most one decimal.
    if (system == DisplayUnits::System::us)
        return number(*celsius * 9.0 / 5.0 + 32.0, 0, 1, locale) + QStringLiteral(" °F");
    return number(*celsius, 0, 1, locale) + QStringLiteral(" °C");
}

} // namespace WorkoutValue

namespace WorkoutTexts
{

QString environment(std::optional<bool> indoor)
{
    // A missing flag means unspecified, never outdoor.
    if (!indoor)
        return AppTexts::text("workouts.unspecified");
    return AppTexts::text(*indoor ? "workouts.indoor" : "workouts.outdoor");
}

QString activityName(const std::string &activityType, AppLanguage language)
{
    if (activityType.empty())
        return AppTexts::text("workouts.notRecorded");
    return QString::fromStdString(cindervale::activityName(
        language == AppLanguage::zh ? SummaryLang::zh : SummaryLang::en, activityType));
}

QString title(const WorkoutEntry &workout, AppLanguage language)
{
    // The named text gets the environment first and the activity second.
    return AppTexts::text("workouts.named", {environment(workout.indoor),
                                             activityName(workout.activity_type, language)});
}

QString footer(const WorkoutEntry &workout)
{
    // An empty source shows as not recorded.
    const QString source = workout.source.empty() ? AppTexts::text("workouts.notRecorded")
                                                  : QString::fromStdString(workout.source);
    return AppTexts::text("workouts.source", {source}) + QStringLiteral(" · ") +
           AppTexts::text("workouts.timeRange",
                          {QString::fromStdString(Stamp::seconds(workout.start)),
                           QString::fromStdString(Stamp::seconds(workout.end))});
}

Humidity humidity(const WorkoutEntry &workout, const QLocale &locale)
{
    Humidity out;
    const std::optional<WorkoutHumidity> reading = workout.humidityReading();
    if (!reading) {
        out.value = WorkoutValue::format(std::nullopt, QStringLiteral("%"), locale);
        return out;
    }
    const std::string status = reading->status();
    // These two statuses show an unverified text instead of any value; only other statuses reach
    // the anomaly check.
    const bool unverified = status == "unverified_scale" || status == "legacy_unverified";
    if (unverified)
        out.value = AppTexts::text("workouts.humidityUnverified");
    else if (isAnomaly(*reading))
        out.value = AppTexts::text("workouts.humidityInvalid");
    else
        out.value = WorkoutValue::format(humidityPercent(workout), QStringLiteral("%"), locale);
    // Every status other than "valid" adds the note: the verify text for unverified readings,
    // otherwise the anomaly text, plus the raw reading with its encoding.
    if (status != "valid") {
        out.noteShown = true;
        out.noteFirst =
            AppTexts::text(unverified ? "workouts.humidityVerifyNote" : "workouts.humidityAnomaly");
        out.noteRaw =
            AppTexts::text("workouts.humidityRaw",
                           {rawReading(*reading), QString::fromStdString(reading->encoding)});
    }
    return out;
}

QString rawReading(const WorkoutHumidity &reading)
{
    // Raw text, when present, wins over the raw value and is shown without a unit.
    if (reading.raw_text)
        return QString::fromStdString(*reading.raw_text);
    QString value = QStringLiteral("null");
    if (reading.raw_value) {
        char buffer[64];
        // On a conversion error the text stays empty.
        const auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, *reading.raw_value);
        std::string text(buffer, ec == std::errc() ? end : buffer);
        // A finite whole number such as 45 is written "45.0"; text already holding a point or
        // exponent, and non-finite values, stay as they are.
        if (std::isfinite(*reading.raw_value) && text.find_first_of(".e") == std::string::npos)
            text += ".0";
        value = QString::fromStdString(text);
    }
    // Missing pieces still show: no raw value gives "null" and no unit gives "?", e.g. "null ?".
    return value + QLatin1Char(' ') +
           (reading.raw_unit ? QString::fromStdString(*reading.raw_unit) : QStringLiteral("?"));
}

} // namespace WorkoutTexts

} // namespace cindervale
