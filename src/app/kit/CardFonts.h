#pragma once

#include <QFont>

namespace cindervale
{

// The text styles of the metric cards, scaled from the widget's font the way the platform's
// text styles scale from the body size (13 points).
struct CardFonts
{
    QFont caption;     // 10
    QFont caption2;    // 9.5
    QFont callout;     // 12
    QFont calloutBold; // 12, semibold
    QFont title3Bold;  // 15, bold
    QFont headline;    // 13, semibold
    QFont big;         // 24, semibold

    static CardFonts from(const QFont &base);
};

} // namespace cindervale
