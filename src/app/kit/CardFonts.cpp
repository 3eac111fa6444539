/*
 * Builds each card font from the base font through TextStyle, listed in the order of CardFonts's
 * members, which the brace initialisation depends on.
 */
#include "app/kit/CardFonts.h"

#include "app/kit/TextStyle.h"

namespace cindervale
{

CardFonts CardFonts::from(const QFont &base)
{
    using TextStyle::Font;
    return {
        TextStyle::font(base, Font::caption),
        TextStyle::font(base, Font::caption2),
        TextStyle::font(base, Font::callout),
        TextStyle::font(base, Font::callout, QFont::DemiBold),
        TextStyle::font(base, Font::title3, QFont::Bold),
        TextStyle::font(base, Font::headline),
        TextStyle::font(base, 24.0 / 13, QFont::DemiBold),
    };
}

} // namespace cindervale
