/*
 * Gives a metric card its colour, its short dates, its age text and its big number, and words its
 * comparison with a baseline. Dates go through ICU: dayFormatter caches one formatter per locale
 * and skeleton on each thread, and shortDate hands it the local calendar day as noon GMT so the
 * formatter's zone cannot shift the day. `when` and `compare` build on shortDate, MetricDetail's
 * number formatting and AppTexts, and `compare` takes each key's flat threshold in percent from
 * MetricCardRules.
 */
#include "app/core/MetricCardStyle.h"

#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/MetricDetail.h"
#include "app/core/Stamp.h"
#include "wire/MetricCardRules.h"
#include "wire/MetricCatalog.h"

#include <QLocale>
#include <chrono>
#include <cmath>
#include <map>
#include <memory>
#include <unicode/dtptngen.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace cindervale::MetricCardStyle
{

namespace
{

constexpr std::uint32_t rgb(int r, int g, int b)
{
    // Packs 0–255 components as 0xRRGGBB, e.g. rgb(255, 45, 85) gives 0xFF2D55.
    return static_cast<std::uint32_t>((r << 16) | (g << 8) | b);
}

// The fewest days of history a comparison rests on, shown in the few-days tip.
constexpr int comparisonMinimumDays = 5;

QString fromIcu(const icu::UnicodeString &text)
{
    // Both sides are UTF-16, so ICU's code units map one to one onto QChar.
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

// A formatter of the locale's best pattern for a skeleton ("Md", "yMd"), in GMT: it is given the
// local calendar day at noon GMT, so ICU's own idea of the time zone never matters. Built once
// per locale and skeleton on each thread.
const icu::SimpleDateFormat *dayFormatter(const QString &localeName, const char *skeleton)
{
    // Being thread_local, each thread builds and uses its own formatters, so the cache needs no
    // lock.
    thread_local std::map<std::pair<QString, std::string>, std::unique_ptr<icu::SimpleDateFormat>>
        cache;
    // operator[] creates an empty slot on first use; a failed build below leaves it empty, so the
    // next call tries again.
    auto &slot = cache[{localeName, skeleton}];
    if (slot)
        return slot.get();
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.toLatin1().constData());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status))
        return nullptr;
    const icu::UnicodeString pattern =
        generator->getBestPattern(icu::UnicodeString(skeleton), status);
    if (U_FAILURE(status))
        return nullptr;
    auto formatter = std::make_unique<icu::SimpleDateFormat>(pattern, locale, status);
    if (U_FAILURE(status))
        return nullptr;
    // The formatter takes ownership of the zone it is given.
    formatter->adoptTimeZone(icu::TimeZone::createTimeZone("GMT"));
    slot = std::move(formatter);
    return slot.get();
}

} // namespace

std::optional<std::uint32_t> color(std::string_view key)
{
    static const std::map<std::string_view, std::uint32_t> fixedColors{
        {"SleepAnalysis", rgb(94, 92, 230)},
        {"RespiratoryRate", rgb(50, 173, 230)},
        {"OxygenSaturation", rgb(50, 173, 230)},
        {"HandwashingEvent", rgb(50, 173, 230)},
        {"MindfulSession", rgb(48, 176, 199)},
        {"workouts", rgb(242, 84, 45)},
        {"ecg", rgb(255, 45, 85)},
        {"routes", rgb(52, 199, 89)},
    };
    // Recognised by the group's Chinese name, so a renamed group falls back to the secondary
    // colour.
    static const std::map<std::string_view, std::uint32_t> groupColors{
        {"活动与能量", rgb(242, 84, 45)},     {"心肺", rgb(255, 45, 85)},
        {"步态与移动能力", rgb(255, 149, 0)}, {"跑步与游泳", rgb(255, 149, 0)},
        {"身体成分", rgb(175, 82, 222)},      {"听觉环境", rgb(10, 132, 255)},
        {"睡眠与其他", rgb(94, 92, 230)},     {"独立存储的四类", rgb(52, 199, 89)},
    };
    // Fixed colours are checked first, so a listed key keeps its colour whatever its catalog
    // group.
    if (auto it = fixedColors.find(key); it != fixedColors.end())
        return it->second;
    // The first catalog item with the key decides; a key outside the catalog, or in a group
    // without a colour, gets the secondary colour.
    for (const MetricCatalog::Group &group : MetricCatalog::groups())
        for (const MetricCatalog::Item &item : group.items)
            if (item.key == key) {
                auto found = groupColors.find(group.zh);
                return found == groupColors.end() ? std::nullopt : std::optional(found->second);
            }
    return std::nullopt;
}

QString shortDate(double instant, double now)
{
    auto date = Stamp::localDate(instant);
    auto today = Stamp::localDate(now);
    if (!date)
        return {};
    // When today's date is unknown, the year is always shown.
    const bool thisYear = today && today->year() == date->year();
    const QLocale locale = formattingLocale(AppTexts::language());
    const icu::SimpleDateFormat *formatter = dayFormatter(locale.name(), thisYear ? "Md" : "yMd");
    if (!formatter) // no ICU data for the locale: the day text itself
        return QString::fromStdString(Stamp::full(instant).substr(0, 10));
    // Days since the epoch times 86400 plus 43200 seconds is noon UTC of that calendar day, e.g.
    // day 1 gives 129600 s; ICU wants milliseconds, hence the × 1000.
    const double noon =
        static_cast<double>(std::chrono::sys_days{*date}.time_since_epoch().count()) * 86400.0 +
        43200.0;
    icu::UnicodeString out;
    formatter->format(noon * 1000.0, out);
    return fromIcu(out);
}

QString shortDate(double instant)
{
    return shortDate(instant, nowSeconds());
}

QString when(std::string_view stamp, double now)
{
    auto date = Stamp::date(stamp);
    if (!date)
        return {};
    // A day count that cannot be worked out counts as today. Days 2 to 6, 30 and more, and
    // negative counts fall through to the short date.
    const std::int64_t days = Stamp::daysBetween(*date, now).value_or(0);
    if (days == 0)
        return relativeTime(*date, now);
    if (days == 1)
        return AppTexts::text("cards.yesterday");
    if (days >= 7 && days <= 29)
        return AppTexts::text("time.days", {QString::number(days)});
    return shortDate(*date, now);
}

QString when(std::string_view stamp)
{
    return when(stamp, nowSeconds());
}

QString big(double v)
{
    if (!std::isfinite(v))
        return QStringLiteral("—");
    // Example: 72.4 shows as a whole number, 12.34 with one decimal and 3.456 with two.
    if (std::fabs(v) >= 40)
        return MetricDetail::wholeNumber(v, true);
    return MetricDetail::decimals(v, std::fabs(v) >= 10 ? 1 : 2);
}

Comparison compare(const MetricCard &card, const QString &unit)
{
    if (!card.cmp)
        return {};
    const auto &rules = MetricCardRules::compare();
    auto rule = rules.find(card.key);
    if (rule == rules.end())
        return {};
    const CardCompare &cmp = *card.cmp;
    const double threshold = rule->second;
    const QString prefix =
        AppTexts::text(cmp.kind == "sameTime" ? "cards.cmp.sameTime" : "cards.cmp.mean");
    // Four days of history or fewer give no subline, only a tip naming the days and the minimum of
    // five.
    if (cmp.days <= 4)
        return {{},
                AppTexts::text("cards.cmp.fewDays", {QString::number(cmp.days),
                                                     QString::number(comparisonMinimumDays)})};
    if (!std::isfinite(cmp.cur) || !std::isfinite(cmp.base))
        return {};
    const QString tip = AppTexts::text("cards.cmp.tip", {MetricDetail::fmt(cmp.base), unit});
    const QString up = QStringLiteral("▲ ");
    const QString down = QStringLiteral("▼ ");

    if (absoluteDiff().contains(card.key)) {
        // Keys in absoluteDiff compare by the rounded difference in the unit; e.g. 7.6 against 7.2
        // rounds to 0 and reads flat.
        const double difference = std::round(cmp.cur - cmp.base);
        if (!std::isfinite(difference))
            return {};
        if (difference == 0)
            return {prefix + AppTexts::text("cards.cmp.flat"), tip};
        const QString amount = MetricDetail::wholeNumber(std::fabs(difference), false);
        if (difference > 0)
            return {up + prefix + AppTexts::text("cards.cmp.more", {amount, unit}), tip};
        return {down + prefix + AppTexts::text("cards.cmp.less", {amount, unit}), tip};
    }

    // A zero baseline has no percent change, so nothing is shown.
    if (cmp.base == 0)
        return {};
    // Dividing by |base| keeps the sign of the change even for a negative baseline; e.g. 90
    // against 100 gives −10 %.
    const double percent = (cmp.cur - cmp.base) / std::fabs(cmp.base) * 100;
    if (!std::isfinite(percent))
        return {};
    // The change is flat only when strictly below the threshold; a change equal to it shows an
    // arrow. The threshold appears in the tip truncated toward zero.
    if (threshold > std::fabs(percent))
        return {prefix + AppTexts::text("cards.cmp.flat"),
                tip + AppTexts::text("cards.cmp.flatTip",
                                     {QString::number(static_cast<long long>(threshold))})};
    const QString rounded = MetricDetail::wholeNumber(std::fabs(percent), false);
    if (percent > 0)
        return {up + prefix + AppTexts::text("cards.cmp.higher", {rounded}), tip};
    return {down + prefix + AppTexts::text("cards.cmp.lower", {rounded}), tip};
}

} // namespace cindervale::MetricCardStyle
