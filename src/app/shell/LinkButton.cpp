/*
 * Paints the text itself instead of a native button, in the accent colour when enabled and the
 * secondary one when disabled. Hover state is kept in m_hovering, set on enter and cleared on
 * leave or hide, and it drives both the underline and the pointing-hand cursor.
 */
#include "app/shell/LinkButton.h"

#include "app/shell/Palette.h"

#include <QEnterEvent>
#include <QPainter>

namespace cindervale
{

LinkButton::LinkButton(const QString &text, QWidget *parent) : QAbstractButton(parent)
{
    setText(text);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LinkButton::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Two pixels beyond the text in each direction.
    return {metrics.horizontalAdvance(text()) + 2, metrics.height() + 2};
}

void LinkButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Pressing dims the whole button to 0.55.
    painter.setOpacity(isDown() ? 0.55 : 1.0);
    QFont f = font();
    f.setUnderline(m_hovering && isEnabled());
    painter.setFont(f);
    painter.setPen(NamedColor::of(
        isEnabled() ? NamedColor::Name::accent : NamedColor::Name::secondaryLabel, this));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

void LinkButton::setHovering(bool hovering)
{
    // Unchanged state skips the cursor change and repaint.
    if (m_hovering == hovering)
        return;
    m_hovering = hovering;
    // A disabled button stays hovered but keeps the default cursor.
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
    // A button hidden under the pointer comes back without its underline.
    setHovering(false);
    QAbstractButton::hideEvent(event);
}

void LinkButton::changeEvent(QEvent *event)
{
    // Disabling while hovered drops the hand cursor at once.
    if (event->type() == QEvent::EnabledChange && !isEnabled())
        unsetCursor();
    QAbstractButton::changeEvent(event);
}

} // namespace cindervale
