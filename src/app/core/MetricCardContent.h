#pragma once

#include "app/core/DisplayUnits.h"
#include "control/SeriesResults.h"
#include "wire/MetricInfo.h"

#include <QString>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cindervale
{

// Everything one metric card shows, worked out from the card: the view only lays it out.
struct MetricCardContent
{
    // A piece of the big number line: the number in the big font, unit words in the small one.
    struct Run
    {
        QString text;
        bool big = true;

        bool operator==(const Run &) const = default;
    };

    QString title;                      // the catalog name, else the key
    std::optional<std::uint32_t> color; // 0xRRGGBB; none: the secondary label colour
    QString when;                       // age of the newest sample
    QString label;                      // what the number is: today, latest, last night …
    std::vector<Run> value;             // the big number (hours and minutes for a night)
    QString unit;
    QString subline;    // the day's range or the comparison; may be empty
    QString sublineTip; // the comparison's tip, else the open hint
    MetricInfo::Chart chart = MetricInfo::Chart::bar; // the sparkline's kind
    bool dimmed = false;                              // a week old or older

    static MetricCardContent of(const MetricCard &card, const std::string &today,
                                DisplayUnits::System units, double now);

    // What the card shows, after its title, in one line as a screen reader reads it.
    QString spoken() const;

    // The label's text for the card's label word, judged at `now`.
    static QString labelText(const MetricCard &card, double now);
};

} // namespace cindervale
