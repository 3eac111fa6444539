#include "app/kit/CardFonts.h"

namespace cindervale
{

namespace
{

QFont scaled(const QFont &base, qreal points, QFont::Weight weight)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * points / 13.0);
    f.setWeight(weight);
    return f;
}

} // namespace

CardFonts CardFonts::from(const QFont &base)
{
    return {
        scaled(base, 10, QFont::Normal),   scaled(base, 9.5, QFont::Normal),
        scaled(base, 12, QFont::Normal),   scaled(base, 12, QFont::DemiBold),
        scaled(base, 15, QFont::Bold),     scaled(base, 13, QFont::DemiBold),
        scaled(base, 24, QFont::DemiBold),
    };
}

} // namespace cindervale
