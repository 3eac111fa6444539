#include "app/members/MemberWidgets.h"

#include "app/kit/KeyboardReach.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/Symbols.h"
#include "app/kit/TextStyle.h"

#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace cindervale
{

namespace MemberWidgets
{

void tintButton(QAbstractButton *button, const QColor &tint)
{
    // The style paints a button lighter and paler than its colour; starting from a deeper
    // shade keeps the white label readable on it.
    const QColor fill = tint.darker(125);
    QPalette p = button->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive}) {
        p.setColor(group, QPalette::Button, fill);
        p.setColor(group, QPalette::ButtonText, Qt::white);
    }
    button->setPalette(p);
}

QWidget *noteBox(const QString &content, const QColor &tint, const QColor &textColour,
                 QWidget *parent)
{
    QColor fill = tint;
    fill.setAlphaF(0.08f);
    auto *box = new RoundedFill(
        8, [fill](const QWidget *) { return fill; }, parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *label = TextStyle::label(content, TextStyle::Member::callout, box,
                                   NamedColor::Name::label, TextStyle::Fit::wrap);
    label->setObjectName(QStringLiteral("text"));
    TextStyle::setColor(label, textColour);
    layout->addWidget(label);
    return box;
}

} // namespace MemberWidgets

HoverIconButton::HoverIconButton(std::string_view symbol, const QString &help,
                                 NamedColor::Name tint, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_tint(tint)
{
    setToolTip(help);
    setFixedSize(sizeHint());
    KeyboardReach::reach(this, 6);
}

bool HoverIconButton::event(QEvent *event)
{
    // A symbol says nothing to a screen reader: it reads the help, whichever help is shown now
    // (a restore button's changes with the roster, a delete button's while it is blocked).
    if (event->type() == QEvent::ToolTipChange) {
        if (m_named)
            setAccessibleDescription(toolTip());
        else
            setAccessibleName(toolTip());
    }
    return QAbstractButton::event(event);
}

void HoverIconButton::setSpokenName(const QString &name)
{
    m_named = true;
    setAccessibleName(name);
    setAccessibleDescription(toolTip());
}

void HoverIconButton::enterEvent(QEnterEvent *)
{
    m_hovering = true;
    update();
}

void HoverIconButton::leaveEvent(QEvent *)
{
    m_hovering = false;
    update();
}

void HoverIconButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    const double highlight = isDown() ? 0.14 : (m_hovering && isEnabled() ? 0.08 : 0.0);
    if (highlight > 0) {
        QColor fill = NamedColor::of(NamedColor::Name::label, this);
        fill.setAlphaF(static_cast<float>(highlight));
        paintRounded(painter, QRectF(rect()), 6, fill);
    }
    painter.drawPixmap(
        3, 3, Symbols::pixmap(m_symbol, NamedColor::of(m_tint, this), 16, devicePixelRatioF()));
}

} // namespace cindervale
