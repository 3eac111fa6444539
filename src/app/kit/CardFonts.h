#pragma once

#include <QFont>

namespace cindervale
{

// The text styles the metric cards and the detail charts draw with, made once per base font
// (points at the body size of 13).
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
