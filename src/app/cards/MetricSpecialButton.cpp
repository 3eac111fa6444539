/*
 * A 24-by-24 pin toggle for one metric key. Its tooltip, accessible name, enabled state and symbol
 * all follow from two values, whether the metric is pinned and an optional reason it cannot be,
 * which setState passes through the PinButton helpers.
 */
#include "app/cards/MetricSpecialButton.h"

#include "app/core/MetricSpecials.h"
#include "app/kit/Accessible.h"
#include "app/kit/CardFonts.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"

#include <QFontMetrics>
#include <QPainter>

namespace cindervale
{

MetricSpecialButton::MetricSpecialButton(std::string key, bool isSpecial,
                                         std::optional<QString> unavailableReason, QWidget *parent)
    : QAbstractButton(parent), m_key(std::move(key))
{
    setObjectName(PinButton::identifier(m_key));
    setFixedSize(24, 24);
    KeyboardReach::reach(this, 6);
    // Runs setState from the constructor so the tooltip, accessible name and enabled state exist
    // before the button is first shown.
    setState(isSpecial, std::move(unavailableReason));
}

void MetricSpecialButton::setState(bool isSpecial, std::optional<QString> unavailableReason)
{
    m_isSpecial = isSpecial;
    m_reason = std::move(unavailableReason);
    const QString help = PinButton::help(m_isSpecial, m_reason);
    setToolTip(help);
    Accessible::setName(this, PinButton::accessibleName(m_key, help));
    setEnabled(PinButton::enabled(m_isSpecial, m_reason));
    update();
}

void MetricSpecialButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    if (isDown())
        painter.setOpacity(0.6);
    const auto name =
        isEnabled() ? NamedColor::Name::secondaryLabel : NamedColor::Name::tertiaryLabel;
    // The symbol at the caption size, centred.
    const int size = QFontMetrics(CardFonts::from(font()).caption).ascent();
    const QPixmap symbol = Symbols::pixmap(PinButton::symbol(m_isSpecial),
                                           NamedColor::of(name, this), size, devicePixelRatioF());
    // Integer centring: with a 24-point button and an 11-point caption ascent, the symbol starts
    // at (24 − 11) / 2 = 6 on each axis.
    painter.drawPixmap((width() - size) / 2, (height() - size) / 2, symbol);
}

} // namespace cindervale
