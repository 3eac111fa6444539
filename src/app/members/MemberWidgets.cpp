#include "app/members/MemberWidgets.h"

#include "app/kit/SmallViews.h"
#include "app/kit/Symbols.h"
#include "app/kit/TextStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace cindervale
{

namespace MemberWidgets
{

QFont font(const QFont &base, Size size, bool bold)
{
    static constexpr double factors[] = {0.8, 0.85, 0.95, 1.0, 1.0, 1.25, 1.45, 1.8};
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * factors[static_cast<int>(size)]);
    if (bold || size == Size::headline)
        f.setBold(true);
    return f;
}

QLabel *text(const QString &content, Size size, std::optional<NamedColor::Name> colour,
             QWidget *parent, bool wrap)
{
    auto *label = new QLabel(content, parent);
    label->setFont(font(parent ? parent->font() : label->font(), size));
    label->setWordWrap(wrap);
    label->setTextFormat(Qt::PlainText);
    if (colour)
        TextStyle::setColor(label, NamedColor::of(*colour, parent));
    return label;
}

QWidget *symbolText(std::string_view symbol, const QString &content, Size size,
                    const QColor &colour, QWidget *parent, bool wrap)
{
    auto *row = new QWidget(parent);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto *icon = new QLabel(row);
    const QFont f = font(parent ? parent->font() : row->font(), size);
    // As tall as a line of the text, so the symbol's strokes read at caption sizes too.
    const int px = QFontMetrics(f).height();
    icon->setPixmap(Symbols::pixmap(symbol, colour, px, row->devicePixelRatioF()));
    icon->setAlignment(Qt::AlignTop);
    layout->addWidget(icon, 0, Qt::AlignTop);
    auto *label = new QLabel(content, row);
    label->setObjectName(QStringLiteral("text"));
    label->setTextFormat(Qt::PlainText);
    label->setFont(f);
    label->setWordWrap(wrap);
    // The text starts at the top beside the symbol, however tall the row is laid out (a label
    // centres its text in its height by default, which drops it below the symbol).
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    TextStyle::setColor(label, colour);
    layout->addWidget(label, 1);
    return row;
}

namespace
{

class Divider : public QWidget
{
public:
    explicit Divider(QWidget *parent) : QWidget(parent) { setFixedHeight(1); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter(this).fillRect(rect(), NamedColor::of(NamedColor::Name::separator, this));
    }
};

class NoteBox : public QWidget
{
public:
    NoteBox(const QColor &tint, QWidget *parent) : QWidget(parent), m_tint(tint) {}

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = m_tint;
        fill.setAlphaF(0.08f);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(path, fill);
    }

private:
    QColor m_tint;
};

} // namespace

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

QWidget *divider(QWidget *parent)
{
    return new Divider(parent);
}

QWidget *noteBox(const QString &content, const QColor &tint, const QColor &textColour,
                 QWidget *parent)
{
    auto *box = new NoteBox(tint, parent);
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(10, 10, 10, 10);
    auto *label = text(content, Size::callout, std::nullopt, box);
    label->setObjectName(QStringLiteral("text"));
    TextStyle::setColor(label, textColour);
    layout->addWidget(label);
    return box;
}

} // namespace MemberWidgets

BusyIndicator::BusyIndicator(int size, QWidget *parent)
    : QWidget(parent), m_size(size), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("busy"));
    setFixedSize(size, size);
    m_timer->setInterval(60);
    connect(m_timer, &QTimer::timeout, this, [this] {
        m_angle = (m_angle + 30) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent *)
{
    if (PulseDot::animationsEnabled())
        m_timer->start();
}

void BusyIndicator::hideEvent(QHideEvent *)
{
    m_timer->stop();
}

void BusyIndicator::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal pen = std::max(1.5, m_size / 8.0);
    const QRectF ring = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
    painter.setPen(QPen(NamedColor::of(NamedColor::Name::quaternaryLabel, this), pen));
    painter.drawEllipse(ring);
    painter.setPen(QPen(NamedColor::of(NamedColor::Name::secondaryLabel, this), pen, Qt::SolidLine,
                        Qt::RoundCap));
    painter.drawArc(ring, -m_angle * 16, 100 * 16);
}

HoverIconButton::HoverIconButton(std::string_view symbol, const QString &help,
                                 NamedColor::Name tint, QWidget *parent)
    : QAbstractButton(parent), m_symbol(symbol), m_tint(tint)
{
    setToolTip(help);
    setAccessibleName(help);
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::NoFocus);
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
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 6, 6);
        painter.fillPath(path, fill);
    }
    painter.drawPixmap(
        3, 3, Symbols::pixmap(m_symbol, NamedColor::of(m_tint, this), 16, devicePixelRatioF()));
}

} // namespace cindervale
