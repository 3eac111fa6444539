#pragma once

#include "control/SeriesResults.h"
#include "wire/AppLanguage.h"
#include "wire/MetricCatalog.h"

#include <QLocale>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace cindervale
{

class AppPreferences;

// The unit system values are shown in. The receiver reports catalog units (km, m, cm, kg, km/h,
// m/s); replies are converted once, right after decoding, and never again.
namespace DisplayUnits
{

enum class System
{
    metric,
    us,
    uk,
};

struct Conversion
{
    double factor = 1; // catalog unit × factor = display unit
    std::string unitZh;
    std::string unitEn;

    bool operator==(const Conversion &) const = default;
};

// Kilometres into miles, with the unit words.
const Conversion &miles();
double metresToFeet();

// The system a locale's measurement system implies.
System systemFor(QLocale::MeasurementSystem measurement);
// The system of the user's locale.
System systemDefault();
// "metric" and "us" fix the system; anything else (absent, "auto", "uk") follows the locale.
System fromSetting(const QString &setting, System localeDefault);
// The system in force now, read afresh from the preferences.
System current(const AppPreferences &preferences);
// The same; without preferences the locale's system.
System current(const AppPreferences *preferences);

// None for the metric system and for every key the system's table lacks.
std::optional<Conversion> conversion(std::string_view key, System system);

MetricCard inDisplayUnits(const MetricCard &card, System system);
MetricCards inDisplayUnits(const MetricCards &cards, System system);
MetricSeries inDisplayUnits(const MetricSeries &series, System system);

// The unit label next to a metric's values: the conversion's, else the metric information's,
// else empty.
std::string displayUnit(std::string_view key, System system, AppLanguage language);

} // namespace DisplayUnits

// The locale dates are formatted in: the user's own when its language is the interface
// language, else zh_CN or en_US.
QLocale formattingLocale(AppLanguage interfaceLanguage, const QLocale &current = QLocale::system());

// The catalog item of a key (exact match), or nullptr.
const MetricCatalog::Item *catalogItem(std::string_view key);
// A metric's catalog name in the language (the interface language when none is given); the key
// itself when the catalog lacks it.
QString metricName(std::string_view key, AppLanguage language);
QString metricName(std::string_view key);

// The metrics whose card comparison is an absolute difference rather than a percentage.
const std::set<std::string, std::less<>> &absoluteDiff();

} // namespace cindervale
