/*
 * A flat button drawn as a link, with an optional leading symbol. Its text is painted in the
 * accent colour when enabled and in the secondary label colour when disabled, and the whole button
 * is dimmed while pressed. Enter, leave and hide events all go through setHovering, which keeps
 * the hover flag, the pointing-hand cursor and the underline in step. sizeHint and paintEvent
 * share symbolSide and symbolGap, so the measured width matches the painted layout.
 */
#include "app/kit/LinkButton.h"

#include "app/kit/KeyboardReach.h"
#include "app/kit/Palette.h"
#include "app/kit/Symbols.h"

#include <QEnterEvent>
#include <QPainter>

namespace cindervale
{

LinkButton::LinkButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    KeyboardReach::reach(this, 4);
}

void LinkButton::setSymbol(std::string symbol)
{
    m_symbol = std::move(symbol);
    // The size hint's width depends on whether a symbol is set, so layouts must be asked to
    // measure again.
    updateGeometry();
    update();
}

namespace
{

// The symbol's side and the gap after it, for a font.
int symbolSide(const QFontMetrics &metrics)
{
    // The symbol is a square as tall as the font's ascent.
    return metrics.ascent();
}
constexpr int symbolGap = 4;

} // namespace

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Example: an ascent of 12 gives 12 + 4 = 16 px for the symbol; with a text advance of 50 the
    // hint is 16 + 50 + 2 = 68 px wide.
    const int symbol = m_symbol.empty() ? 0 : symbolSide(metrics) + symbolGap;
    return {symbol + metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // A pressed button paints everything, symbol included, at 55% opacity.
    painter.setOpacity(isDown() ? 0.55 : 1.0);
    QFont f = font();
    f.setUnderline(m_underlined && m_hovering && isEnabled());
    painter.setFont(f);
    const QColor color = NamedColor::of(
        isEnabled() ? NamedColor::Name::accent : NamedColor::Name::secondaryLabel, this);
    painter.setPen(color);
    QRect textRect = rect();
    if (!m_symbol.empty()) {
        // Measured from the font actually used for drawing, which differs from font() only by the
        // underline.
        const int side = symbolSide(QFontMetrics(f));
        // Centred vertically: for a height of 20 and a side of 12 the symbol's top is at y = 4.
        painter.drawPixmap(0, (height() - side) / 2,
                           Symbols::pixmap(m_symbol, color, side, devicePixelRatioF()));
        // The text begins after the symbol and its gap, as sizeHint counts them.
        textRect.setLeft(side + symbolGap);
    }
    painter.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter, text());
}

void LinkButton::setHovering(bool hovering)
{
    // An unchanged state returns early, which avoids needless cursor changes and repaints.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    // A disabled button never gets the pointing hand, even while the pointer is over it.
    if (hovering && isEnabled())
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void LinkButton::enterEvent(QEnterEvent *event)
{
    setHovering(true);
    QAbstractButton::enterEvent(event);
}

void LinkButton::leaveEvent(QEvent *event)
{
    setHovering(false);
    QAbstractButton::leaveEvent(event);
}

void LinkButton::hideEvent(QHideEvent *event)
{
    // Clears hover so a button shown again starts without the underline or the hand cursor.
    setHovering(false);
    QAbstractButton::hideEvent(event);
}

void LinkButton::changeEvent(QEvent *event)
{
    // Disabling drops the hand cursor at once. The hover flag is kept, and paintEvent already
    // hides the underline through isEnabled.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        unsetCursor();
    QAbstractButton::changeEvent(event);
}

} // namespace cindervale
