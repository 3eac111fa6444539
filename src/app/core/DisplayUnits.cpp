/*
 * Converts the metric values that replies carry into the US or UK display system, and picks the
 * system, the unit label, the date locale and a metric's catalog name. A key's conversion comes
 * from one of two fixed tables: the US one covers distances, lengths, masses and speeds, and the
 * UK one covers only miles and miles per hour. A key missing from the chosen table, or the metric
 * system, leaves values as they are. The inDisplayUnits overloads copy a card, a card set or a
 * series and multiply each value field by the one factor, so a reply must go through them only
 * once. The system is read afresh from preferences each time, with the locale as the fallback.
 */
#include "app/core/DisplayUnits.h"

#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "wire/MetricInfo.h"

#include <map>

namespace cindervale
{

namespace DisplayUnits
{

namespace
{

// The international definitions of the units.
constexpr double metresPerMile = 1609.344;
constexpr double metresPerYard = 0.9144;
constexpr double metresPerFoot = 0.3048;
constexpr double centimetresPerInch = 2.54;
constexpr double kilogramsPerPound = 0.45359237;

constexpr double kmToMi = 1000.0 / metresPerMile;
constexpr double mToYd = 1.0 / metresPerYard;
constexpr double mToFt = 1.0 / metresPerFoot;
constexpr double cmToIn = 1.0 / centimetresPerInch;
constexpr double kgToLb = 1.0 / kilogramsPerPound;
// Kilometres per hour become miles per hour by the same ratio as kilometres to miles, because the
// hour is shared.
constexpr double kmhToMph = 1000.0 / metresPerMile;
// Metres per second take the metre-to-foot factor alone, because the second is unchanged.
constexpr double msToFts = mToFt;

using Table = std::map<std::string, Conversion, std::less<>>;

// Built on first use and shared by both tables.
const Conversion &mph()
{
    static const Conversion value{kmhToMph, "英里/时", "mph"};
    return value;
}

// The keys are metric keys, and std::less<> lets a string_view key be found without building a
// std::string.
const Table &usTable()
{
    static const Table table = [] {
        const Conversion yards{mToYd, "码", "yd"};
        const Conversion feet{mToFt, "英尺", "ft"};
        const Conversion inches{cmToIn, "英寸", "in"};
        const Conversion pounds{kgToLb, "磅", "lb"};
        const Conversion feetPerSecond{msToFts, "英尺/秒", "ft/s"};
        return Table{
            {"DistanceWalkingRunning", miles()},
            {"DistanceCycling", miles()},
            {"routes", miles()},
            {"DistanceSwimming", yards},
            {"SixMinuteWalkTestDistance", yards},
            {"RunningStrideLength", feet},
            {"WalkingStepLength", inches},
            {"RunningVerticalOscillation", inches},
            {"Height", inches},
            {"BodyMass", pounds},
            {"LeanBodyMass", pounds},
            {"WalkingSpeed", mph()},
            {"RunningSpeed", mph()},
            {"StairAscentSpeed", feetPerSecond},
            {"StairDescentSpeed", feetPerSecond},
        };
    }();
    return table;
}

// Only distances and speeds go to miles here; swimming, lengths, height and mass keep their
// catalog units.
const Table &ukTable()
{
    static const Table table{
        {"DistanceWalkingRunning", miles()},
        {"DistanceCycling", miles()},
        {"routes", miles()},
        {"WalkingSpeed", mph()},
        {"RunningSpeed", mph()},
    };
    return table;
}

// An absent optional stays absent; only a present value is multiplied.
void scale(std::optional<double> &value, double factor)
{
    if (value)
        *value *= factor;
}

// A point's value and its band; everything else of it stays.
template <class Point> void scalePoint(Point &point, double factor)
{
    point.v *= factor;
    scale(point.lo, factor);
    scale(point.hi, factor);
}

} // namespace

const Conversion &miles()
{
    static const Conversion value{kmToMi, "英里", "mi"};
    return value;
}

double metresToFeet()
{
    return mToFt;
}

// Every measurement system other than the two imperial ones maps to metric.
System systemFor(QLocale::MeasurementSystem measurement)
{
    switch (measurement) {
    case QLocale::ImperialUSSystem:
        return System::us;
    case QLocale::ImperialUKSystem:
        return System::uk;
    default:
        return System::metric;
    }
}

System systemDefault()
{
    return systemFor(QLocale::system().measurementSystem());
}

// Only the exact strings "metric" and "us" override the locale, so a stored "uk" yields whatever
// the locale implies.
System fromSetting(const QString &setting, System localeDefault)
{
    if (setting == QLatin1String("metric"))
        return System::metric;
    if (setting == QLatin1String("us"))
        return System::us;
    return localeDefault;
}

System current(const AppPreferences &preferences)
{
    return fromSetting(preferences.unitsSystem(), systemDefault());
}

System current(const AppPreferences *preferences)
{
    // A null pointer means there are no preferences, so the locale's system applies.
    return preferences ? current(*preferences) : systemDefault();
}

std::optional<Conversion> conversion(std::string_view key, System system)
{
    // Metric is the catalog unit itself, so there is nothing to convert.
    if (system == System::metric)
        return std::nullopt;
    const Table &table = system == System::us ? usTable() : ukTable();
    auto it = table.find(key);
    return it == table.end() ? std::nullopt : std::optional<Conversion>(it->second);
}

MetricCard inDisplayUnits(const MetricCard &card, System system)
{
    auto found = conversion(card.key, system);
    if (!found)
        return card;
    const double f = found->factor;
    MetricCard out = card;
    scale(out.v, f);
    scale(out.lo, f);
    scale(out.hi, f);
    scale(out.mean, f);
    for (SparkPoint &point : out.spark)
        scalePoint(point, f);
    // Both sides scale by one factor, so their ratio is unchanged, while their difference scales
    // like the values.
    if (out.cmp) {
        out.cmp->cur *= f;
        out.cmp->base *= f;
    }
    return out;
}

MetricCards inDisplayUnits(const MetricCards &cards, System system)
{
    MetricCards out = cards;
    // Each card converts by its own key, so one set can mix converted and unconverted cards.
    for (MetricCard &card : out.cards)
        card = inDisplayUnits(card, system);
    return out;
}

MetricSeries inDisplayUnits(const MetricSeries &series, System system)
{
    auto found = conversion(series.key, system);
    if (!found)
        return series;
    const double f = found->factor;
    MetricSeries out = series;
    for (SeriesPoint &point : out.points)
        scalePoint(point, f);
    // Only each event's value is scaled.
    if (out.events)
        for (SeriesEvent &event : *out.events)
            scale(event.v, f);
    return out;
}

std::string displayUnit(std::string_view key, System system, AppLanguage language)
{
    const bool chinese = language == AppLanguage::zh;
    // E.g. BodyMass shows "lb" under the US system but falls through to the metric information's
    // unit under the UK one.
    if (auto found = conversion(key, system))
        return chinese ? found->unitZh : found->unitEn;
    if (const MetricInfo::Entry *entry = MetricInfo::entry(key))
        return chinese ? entry->unitZh : entry->unitEn;
    return {};
}

} // namespace DisplayUnits

QLocale formattingLocale(AppLanguage interfaceLanguage, const QLocale &current)
{
    // The user's locale is kept only when its name maps to the interface language; otherwise that
    // language's default locale is used.
    if (auto own = AppLanguage::match(current.name().toStdString());
        own && *own == interfaceLanguage)
        return current;
    return QLocale(interfaceLanguage == AppLanguage::zh ? QStringLiteral("zh_CN")
                                                        : QStringLiteral("en_US"));
}

const MetricCatalog::Item *catalogItem(std::string_view key)
{
    // A linear search of the whole catalog, where the first exact match wins.
    for (const MetricCatalog::Item &item : MetricCatalog::all())
        if (item.key == key)
            return &item;
    return nullptr;
}

QString metricName(std::string_view key, AppLanguage language)
{
    const MetricCatalog::Item *item = catalogItem(key);
    // An unknown key is shown as its own UTF-8 text.
    if (!item)
        return QString::fromUtf8(key.data(), static_cast<qsizetype>(key.size()));
    return QString::fromStdString(language == AppLanguage::zh ? item->zh : item->en);
}

QString metricName(std::string_view key)
{
    return metricName(key, AppTexts::language());
}

const std::set<std::string, std::less<>> &absoluteDiff()
{
    static const std::set<std::string, std::less<>> keys{"AppleStandHour"};
    return keys;
}

} // namespace cindervale
