/*
 * Paints one metric card and handles its pointer and keyboard input. Its texts come from
 * MetricCardContent, which refresh computes from the card, the day, the unit system and the
 * current time. Only the sparkline and the pin button are child widgets. rows() derives three row
 * bands from the fonts, and place, sublineRect and paintEvent all take positions from it;
 * cardHeight repeats the same sum so the grid knows a card's height without an instance. Hover and
 * keyboard focus within the card together decide whether the pin shows.
 */
#include "app/cards/MetricCardView.h"

#include "app/cards/MetricSpecialButton.h"
#include "app/cards/Sparkline.h"
#include "app/core/Stamp.h"
#include "app/kit/Accessible.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/Symbols.h"
#include "app/kit/TextStyle.h"
#include "app/kit/ToolTips.h"

#include <QEnterEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>

namespace cindervale
{

namespace
{

// Layout metrics in pixels, shared by rows(), cardHeight(), place() and paintEvent(); changing one
// moves both the painted text and the child widgets.
constexpr int padding = 12;
constexpr int rowSpacing = 3;
constexpr int bottomRowGap = 8;
constexpr int sparkWidth = 100;
constexpr int sparkHeight = 48;
// pinSize is both the side of the pin button and the minimum height of row 3.
constexpr int pinSize = 24;
constexpr qreal radius = 10;

// Scales the colour's existing alpha instead of replacing it: an alpha of 0.5 times 0.6 gives 0.3.
QColor withAlpha(QColor c, qreal alpha)
{
    c.setAlphaF(static_cast<float>(c.alphaF() * alpha));
    return c;
}

} // namespace

// A null `fonts` falls back to fonts derived from the card's own font. setCard runs last, after
// both children exist, because refresh writes to the sparkline and the pin.
MetricCardView::MetricCardView(const MetricCard &card, std::string today,
                               DisplayUnits::System units, bool isSpecial, Open open,
                               Toggle toggleSpecial, std::shared_ptr<const CardFonts> fonts,
                               QWidget *parent)
    : QWidget(parent), m_open(std::move(open)), m_toggle(std::move(toggleSpecial)),
      m_fonts(fonts ? std::move(fonts)
                    : std::make_shared<const CardFonts>(CardFonts::from(font()))),
      m_sparkline(new Sparkline(this)),
      m_pin(new MetricSpecialButton(card.key, isSpecial, std::nullopt, this))
{
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_pin->hide(); // shown while the pointer is over the card, or the keyboard's focus
    // The pin's click calls the toggle without a key; the grid's toggle closure already holds the
    // key.
    connect(m_pin, &QAbstractButton::clicked, this, [this] {
        if (m_toggle)
            m_toggle();
    });
    // Keyboard activation reads m_card.key at call time, so a reused view opens the card it shows
    // now.
    KeyboardReach::reach(this, radius, [this] {
        if (m_open)
            m_open(m_card.key);
    });
    // The pin shows while either focus is within the card or the pointer is over it; either
    // condition alone keeps it visible.
    KeyboardReach::revealOnFocus(m_pin, this, [this](bool within) {
        m_focusWithin = within;
        m_pin->setVisible(m_hovered || m_focusWithin);
    });
    setCard(card, std::move(today), units, isSpecial);
}

MetricCardView::~MetricCardView()
{
    // Undoes the focus-reveal registration made for the pin in the constructor.
    KeyboardReach::stopRevealing(m_pin);
}

void MetricCardView::setCard(const MetricCard &card, std::string today, DisplayUnits::System units,
                             bool isSpecial)
{
    m_card = card;
    m_today = std::move(today);
    m_units = units;
    m_isSpecial = isSpecial;
    refresh();
}

void MetricCardView::refresh()
{
    // The current time is read only here, so time-dependent texts stay as computed until the next
    // setCard or refresh.
    m_content = MetricCardContent::of(m_card, m_today, m_units, nowSeconds());
    // The object name follows the key, because a reused view can now show a different card.
    setObjectName(QStringLiteral("metric.card.") + QString::fromStdString(m_card.key));
    // Painted, not labels: a screen reader hears the metric and what the card shows of it.
    Accessible::setName(this, m_content.title);
    Accessible::setDescription(this, m_content.spoken());
    m_sparkline->setCard(m_card, m_content.chart, m_today, m_content.color);
    m_sparkline->setDimmed(m_content.dimmed);
    m_pin->setState(m_isSpecial, std::nullopt);
    update();
}

// This is the same sum rows() builds. With font heights of caption 16, callout bold 18 and big 34,
// the height is 12 + 18 + 3 + max(50, 48) + 3 + 8 + max(16, 24) + 12 = 130.
int MetricCardView::cardHeight(const CardFonts &fonts)
{
    const int caption = QFontMetrics(fonts.caption).height();
    const int row1 = std::max(QFontMetrics(fonts.calloutBold).height(), caption);
    const int row2 = std::max(caption + QFontMetrics(fonts.big).height(), sparkHeight);
    const int row3 = std::max(caption, pinSize);
    return padding + row1 + rowSpacing + row2 + rowSpacing + bottomRowGap + row3 + padding;
}

QSize MetricCardView::sizeHint() const
{
    // The width of 300 is only a hint; the grid sets each card's actual width.
    return {300, cardHeight(*m_fonts)};
}

MetricCardView::Rows MetricCardView::rows() const
{
    const int caption = QFontMetrics(m_fonts->caption).height();
    Rows r{};
    r.top1 = padding;
    r.height1 = std::max(QFontMetrics(m_fonts->calloutBold).height(), caption);
    r.top2 = r.top1 + r.height1 + rowSpacing;
    r.height2 = std::max(caption + QFontMetrics(m_fonts->big).height(), sparkHeight);
    // Row 3 sits an extra bottomRowGap below row 2.
    r.top3 = r.top2 + r.height2 + rowSpacing + bottomRowGap;
    r.height3 = std::max(caption, pinSize);
    return r;
}

QRect MetricCardView::sublineRect() const
{
    const Rows r = rows();
    // The width stops short of the pin and the 4 pixels before it, so both the subline text and
    // its tooltip area end before the button.
    return {padding, r.top3, width() - 2 * padding - 4 - pinSize, r.height3};
}

void MetricCardView::place()
{
    const Rows r = rows();
    // The sparkline is bottom-aligned in row 2 and right-aligned inside the padding; the pin is
    // centred vertically in row 3.
    m_sparkline->setGeometry(width() - padding - sparkWidth, r.top2 + r.height2 - sparkHeight,
                             sparkWidth, sparkHeight);
    m_pin->move(width() - padding - pinSize, r.top3 + (r.height3 - pinSize) / 2);
}

void MetricCardView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void MetricCardView::setHovered(bool hovered)
{
    // Returning early on repeated enter or leave events avoids needless repaints.
    if (m_hovered == hovered)
        return;
    m_hovered = hovered;
    m_pin->setVisible(hovered || m_focusWithin); // invisible, and deaf to clicks, until then
    update();
}

void MetricCardView::enterEvent(QEnterEvent *event)
{
    QWidget::enterEvent(event);
    setHovered(true);
}

void MetricCardView::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    setHovered(false);
}

void MetricCardView::mousePressEvent(QMouseEvent *event)
{
    event->accept(); // the release that follows is the card's
}

void MetricCardView::mouseReleaseEvent(QMouseEvent *event)
{
    // A card opens only on a left release that is still inside it, so dragging out before
    // releasing cancels.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_open)
        m_open(m_card.key);
    QWidget::mouseReleaseEvent(event);
}

bool MetricCardView::event(QEvent *event)
{
    if (event->type() == QEvent::ToolTip) {
        auto *help = static_cast<QHelpEvent *>(event);
        // Only the subline has a tooltip, and passing sublineRect as its area hides the tip once
        // the pointer leaves that area. Returning true for every ToolTip event keeps the base
        // class from showing any other tip.
        if (sublineRect().contains(help->pos()))
            QToolTip::showText(help->globalPos(), ToolTips::wrappable(m_content.sublineTip), this,
                               sublineRect());
        else
            QToolTip::hideText();
        return true;
    }
    // Colours are looked up at paint time, so a palette change needs only a repaint.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::LanguageChange)
        update();
    return QWidget::event(event);
}

void MetricCardView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // A dimmed card paints everything at 0.75 opacity, including its frame; the sparkline is
    // dimmed separately through setDimmed.
    if (m_content.dimmed)
        painter.setOpacity(0.75);
    const CardFonts &fonts = *m_fonts;
    const Rows r = rows();
    const int inner = width() - 2 * padding;

    // The half-pixel inset keeps the 1-pixel border on whole pixels instead of smearing it across
    // two. Hovering doubles the fill strength from 0.035 to 0.07.
    paintRounded(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius,
                 NamedColor::primary(this, m_hovered ? 0.07 : 0.035),
                 QPen(withAlpha(NamedColor::of(NamedColor::Name::separator, this), 0.6), 1));

    const QColor secondary = NamedColor::of(NamedColor::Name::secondaryLabel, this);
    const QColor tertiary = NamedColor::of(NamedColor::Name::tertiaryLabel, this);

    // Row 1: the name, and at the trailing edge the age and a chevron.
    const QFontMetrics captionMetrics(fonts.caption);
    const int chevron = QFontMetrics(fonts.caption2).ascent();
    // Row 1 is laid out from the trailing edge inward: the chevron, a 6-pixel gap, the age, then 4
    // more pixels only when there is an age. The title gets what remains and is elided on the
    // right.
    int trailing = width() - padding;
    painter.drawPixmap(trailing - chevron, r.top1 + (r.height1 - chevron) / 2,
                       Symbols::pixmap("chevron.right", tertiary, chevron, devicePixelRatioF()));
    trailing -= chevron + 6;
    const int whenWidth = captionMetrics.horizontalAdvance(m_content.when);
    painter.setFont(fonts.caption);
    painter.setPen(secondary);
    painter.drawText(QRect(trailing - whenWidth, r.top1, whenWidth, r.height1),
                     Qt::AlignRight | Qt::AlignVCenter, m_content.when);
    trailing -= whenWidth + (whenWidth > 0 ? 4 : 0);
    const QFontMetrics titleMetrics(fonts.calloutBold);
    painter.setFont(fonts.calloutBold);
    painter.setPen(NamedColor::accentOr(m_content.color, this));
    painter.drawText(QRect(padding, r.top1, trailing - padding, r.height1),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     titleMetrics.elidedText(m_content.title, Qt::ElideRight, trailing - padding));

    // Row 2: the label over the big number and its unit, beside the sparkline.
    const int columnWidth = inner - sparkWidth - 8 - 4;
    // The label and the number are bottom-aligned in row 2, so when the sparkline makes the row
    // taller, the extra space goes above the text.
    const int columnTop =
        r.top2 + r.height2 - captionMetrics.height() - QFontMetrics(fonts.big).height();
    painter.setFont(fonts.caption);
    painter.setPen(secondary);
    painter.drawText(QRect(padding, columnTop, columnWidth, captionMetrics.height()),
                     Qt::AlignLeft | Qt::AlignVCenter,
                     captionMetrics.elidedText(m_content.label, Qt::ElideRight, columnWidth));

    // One line; the text shrinks down to 0.6 of its size before it is cut.
    qreal needed = 0;
    // The runs and the unit (with its 3-pixel gap) are measured at full size; fitScale turns that
    // width and the column width into a single factor for both fonts.
    for (const auto &run : m_content.value)
        needed += QFontMetricsF(run.big ? fonts.big : fonts.caption).horizontalAdvance(run.text);
    if (!m_content.unit.isEmpty())
        needed += 3 + QFontMetricsF(fonts.caption).horizontalAdvance(m_content.unit);
    const qreal factor = TextStyle::fitScale(needed, columnWidth);
    const QFont big = TextStyle::scaled(fonts.big, factor);
    const QFont small = TextStyle::scaled(fonts.caption, factor);
    // The baseline comes from the full-size big font, so every run shares one baseline whatever
    // the scale factor.
    const qreal baseline = columnTop + captionMetrics.height() + QFontMetricsF(fonts.big).ascent();
    painter.save();
    // The clip stops any overflow left after scaling from running under the sparkline; save and
    // restore keep the clip from reaching row 3.
    painter.setClipRect(QRect(padding, r.top2, columnWidth, r.height2));
    qreal x = padding;
    const QColor label = palette().color(QPalette::WindowText);
    for (const auto &run : m_content.value) {
        painter.setFont(run.big ? big : small);
        painter.setPen(run.big ? label : secondary);
        painter.drawText(QPointF(x, baseline), run.text);
        x += QFontMetricsF(run.big ? big : small).horizontalAdvance(run.text);
    }
    if (!m_content.unit.isEmpty()) {
        painter.setFont(small);
        painter.setPen(secondary);
        painter.drawText(QPointF(x + 3, baseline), m_content.unit);
    }
    painter.restore();

    // Row 3: the range or the comparison; the pin button sits at its end.
    const QRect subline = sublineRect();
    painter.setFont(fonts.caption);
    painter.setPen(secondary);
    painter.drawText(subline, Qt::AlignLeft | Qt::AlignVCenter,
                     captionMetrics.elidedText(m_content.subline, Qt::ElideRight, subline.width()));
}

} // namespace cindervale
