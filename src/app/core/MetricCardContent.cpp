/*
 * Turns one metric card into every text and flag the card view shows. `of` fills the title,
 * colour, age text, label, value runs, unit, subline with its tip, chart kind and dimming from the
 * card's key, label word, day and comparison, asking MetricCardStyle, MetricDetail, DisplayUnits
 * and the metric catalog for the pieces. The helpers in the anonymous namespace parse the card's
 * day and build the big-number runs, and `spoken` joins the finished fields into one screen-reader
 * line in the current language's punctuation.
 */
#include "app/core/MetricCardContent.h"

#include "app/core/AppTexts.h"
#include "app/core/ChartPalette.h"
#include "app/core/DisplayUnits.h"
#include "app/core/MetricCardStyle.h"
#include "app/core/MetricDetail.h"
#include "app/core/Stamp.h"
#include "wire/AppleFormat.h"

#include <QStringList>
#include <cmath>

namespace cindervale
{

namespace
{

// A card's day as an instant, and whether the calendar calls it yesterday.
std::optional<double> dayOf(const MetricCard &card)
{
    // Text that is no day parses to none, and every caller then falls back: no "yesterday", and
    // the raw text as the day.
    return AppleFormat::dayParser().parse(card.day);
}

bool isYesterday(std::optional<double> day, double now)
{
    // A day count that cannot be worked out never counts as yesterday.
    return day && Stamp::daysBetween(*day, now) == 1;
}

// The short date of the card's day, or its text when it is no day.
QString dayText(const MetricCard &card, double now)
{
    auto day = dayOf(card);
    return day ? MetricCardStyle::shortDate(*day, now) : QString::fromStdString(card.day);
}

std::vector<MetricCardContent::Run> valueRuns(const MetricCard &card)
{
    // An ECG card shows its note, else the "recorded" word, never a number, even when it has a
    // value.
    if (card.key == "ecg")
        return {
            {card.note ? QString::fromStdString(*card.note) : AppTexts::text("cards.recorded")}};
    if (!card.v)
        return {{AppTexts::text("—")}};
    if (card.label == "night") {
        // Hours in the value; shown as whole hours and minutes.
        auto parts = MetricDetail::splitHours(std::round(*card.v * 60));
        if (!parts)
            return {{QStringLiteral("—")}};
        // Numbers are big runs; the unit words are small runs padded with spaces so the joined
        // text reads "7 h 31 min"-like.
        return {{parts->first, true},
                {u' ' + AppTexts::text("cards.unit.hours") + u' ', false},
                {parts->second, true},
                {u' ' + AppTexts::text("cards.unit.minutes"), false}};
    }
    return {{MetricCardStyle::big(*card.v)}};
}

} // namespace

QString MetricCardContent::labelText(const MetricCard &card, double now)
{
    // Any label word not matched below falls through to the event label.
    if (card.label == "today")
        return AppTexts::text("cards.lbl.today");
    if (card.label == "latest")
        return AppTexts::text("cards.lbl.latest");
    if (card.label == "avg")
        return AppTexts::text("cards.lbl.avg");
    if (card.label == "night") {
        // A night whose day is yesterday reads as last night; any other day, or an unparsable one,
        // is named by its short date.
        if (isYesterday(dayOf(card), now))
            return AppTexts::text("cards.lbl.lastNight");
        return AppTexts::text("cards.lbl.night", {dayText(card, now)});
    }
    if (card.label == "lastDay")
        return AppTexts::text(isYesterday(dayOf(card), now) ? "cards.yesterday"
                                                            : "cards.lbl.lastDay");
    return AppTexts::text("cards.lbl.event");
}

MetricCardContent MetricCardContent::of(const MetricCard &card, const std::string &today,
                                        DisplayUnits::System units, double now)
{
    const AppLanguage language = AppTexts::language();
    const MetricInfo::Entry *info = MetricInfo::entry(card.key);
    const bool night = card.label == "night";
    const QString displayUnit =
        QString::fromStdString(DisplayUnits::displayUnit(card.key, units, language));

    MetricCardContent c;
    c.title = metricName(card.key, language);
    c.color = MetricCardStyle::color(card.key);
    c.when = MetricCardStyle::when(card.last, now);
    c.label = labelText(card, now);
    c.value = valueRuns(card);
    // A key missing from MetricInfo draws the bar sparkline and, lacking an entry, never gets the
    // band subline or the workout category.
    c.chart = info ? info->chart : MetricInfo::Chart::bar;
    // Seven days or more matches the older section in MetricCardSections::split, which starts at
    // age 7.
    c.dimmed = card.age >= 7;

    // ECG and night cards carry no unit line, since their value runs already hold their words.
    if (card.key != "ecg" && !night) {
        c.unit = displayUnit;
        if (info && info->chart == MetricInfo::Chart::stacked && card.note)
            c.unit += QStringLiteral(" · ") + WorkoutCats::name(WorkoutCats::of(*card.note));
    }

    std::optional<QString> tip;
    if (card.key == "ecg") {
        c.subline = AppTexts::text("cards.ecgNote");
    } else if (info && info->chart == MetricInfo::Chart::band && card.lo && card.hi && card.mean) {
        // "Today" only when the card's day string equals `today` exactly; otherwise the short date
        // or the raw day text.
        const QString day =
            card.day == today ? AppTexts::text("cards.lbl.today") : dayText(card, now);
        c.subline = AppTexts::text("cards.range",
                                   {day, MetricDetail::fmt(*card.lo), MetricDetail::fmt(*card.hi),
                                    MetricDetail::fmt(*card.mean)});
    } else {
        // A night compares in the hours word because its value is in hours, not in the display
        // unit.
        auto comparison = MetricCardStyle::compare(card, night ? AppTexts::text("cards.unit.hours")
                                                               : displayUnit);
        c.subline = comparison.text;
        tip = comparison.tip;
    }
    // The ECG and band branches leave `tip` unset, so they always get the open hint.
    c.sublineTip = tip.value_or(AppTexts::text("md.openHelp"));
    return c;
}

QString MetricCardContent::spoken() const
{
    QString number;
    // Runs are joined with no extra separator; their own padding already spaces the night runs.
    for (const Run &run : value)
        number += run.text;
    if (!unit.isEmpty())
        number += u' ' + unit;
    QStringList parts;
    // An empty label leaves the number alone; parts blank after trimming are dropped, so "Today 72
    // bpm" with an empty subline and "5 min ago" reads "Today 72 bpm, 5 min ago".
    for (const QString &part : {label.isEmpty() ? number : label + u' ' + number, subline, when})
        if (!part.trimmed().isEmpty())
            parts << part.trimmed();
    // Chinese joins with a full-width comma, other languages with a comma and a space.
    return parts.join(AppTexts::language() == AppLanguage::zh ? QStringLiteral("，")
                                                              : QStringLiteral(", "));
}

} // namespace cindervale
