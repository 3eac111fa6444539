/*
 * Builds the small painted and laid-out pieces the app's panes are made of: a status badge, a
 * rounded card, key/value rows, a title bound to the selected member, a pulsing dot, and helpers
 * that add list-row columns and a pane's scrolling column. The badge shares its geometry between
 * sizing and painting through badgeTextLeft and badgeTextRight, so the text box it paints matches
 * the width its size hints asked for. Every pulsing dot reads one file-wide switch, g_animations,
 * and only at the moment it is shown.
 */
#include "app/kit/SmallViews.h"

#include "app/core/AppTexts.h"
#include "app/core/ReceiverLink.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/Symbols.h"
#include "app/kit/TextStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <cmath>

namespace cindervale
{

namespace
{

// Read by PulseDot::showEvent each time a dot is shown; false leaves a newly shown dot at full
// opacity, since showEvent resets m_opacity to 1 and then skips starting the animation.
bool g_animations = true;

// Caption text at 85% of the base point size, semibold; a 13-point base gives 11.05 points.
QFont captionSemibold(const QFont &base)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * 0.85);
    f.setWeight(QFont::DemiBold);
    return f;
}

// Callout text at 95% of the base size, used for the key labels and for KV values and notes.
QFont callout(const QFont &base)
{
    QFont f = base;
    f.setPointSizeF(base.pointSizeF() * 0.95);
    return f;
}

// The key column shared by KV and KVRow: a fixed width of 96 so keys line up across rows, with the
// secondary colour taken once here from the parent.
QLabel *keyLabel(const QString &k, QWidget *parent)
{
    auto *label = new QLabel(k, parent);
    label->setFixedWidth(96);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, NamedColor::of(NamedColor::Name::secondaryLabel, parent));
    label->setPalette(p);
    label->setFont(callout(parent->font()));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

} // namespace

StatusBadgeView::StatusBadgeView(const StatusBadge &badge, QWidget *parent)
    : QWidget(parent), m_badge(badge)
{
    // The font is set before any size is asked for, since sizeHint, minimumSizeHint and the paint
    // geometry all measure with font().
    setFont(captionSemibold(font()));
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Painted, not a label: a screen reader reads the status from its name.
    setAccessibleName(m_badge.text);
}

// Warning and serious share one symbol and differ only in colour; none, or any value outside the
// enum, falls through to the dashed circle.
std::string_view StatusBadgeView::symbolName(StatusBadge::Kind kind)
{
    switch (kind) {
    case StatusBadge::Kind::good:
        return "checkmark.circle.fill";
    case StatusBadge::Kind::warning:
    case StatusBadge::Kind::serious:
        return "exclamationmark.circle.fill";
    case StatusBadge::Kind::critical:
        return "xmark.circle.fill";
    case StatusBadge::Kind::none:
        break;
    }
    return "circle.dashed";
}

// Same fall-through as symbolName: none gives the secondary label colour.
QColor StatusBadgeView::colorOf(StatusBadge::Kind kind, const QWidget *widget)
{
    using Name = NamedColor::Name;
    switch (kind) {
    case StatusBadge::Kind::good:
        return NamedColor::of(Name::systemGreen, widget);
    case StatusBadge::Kind::warning:
        return NamedColor::of(Name::systemOrange, widget);
    case StatusBadge::Kind::serious:
        return NamedColor::of(Name::burntOrange, widget);
    case StatusBadge::Kind::critical:
        return NamedColor::of(Name::systemRed, widget);
    case StatusBadge::Kind::none:
        break;
    }
    return NamedColor::of(Name::secondaryLabel, widget);
}

void StatusBadgeView::setBadge(const StatusBadge &badge)
{
    // Unchanged kind and text return early, so repeated updates with the same badge cause no
    // relayout or repaint; a text change needs updateGeometry because the size hints depend on the
    // text width.
    if (badge.kind == m_badge.kind && badge.text == m_badge.text)
        return;
    m_badge = badge;
    setAccessibleName(m_badge.text);
    updateGeometry();
    update();
}

namespace
{

// A badge's text stands after its padding and symbol, with padding after it.
int badgeTextLeft(const QFontMetrics &metrics)
{
    // Left padding 7, then the symbol, which paintEvent draws at line height minus 2, then a gap
    // of 4; a 14-pixel line height puts the text at 7 + 12 + 4 = 23.
    return 7 + (metrics.height() - 2) + 4;
}
// Right padding used by sizeHint, minimumSizeHint and textBox alike, so all three agree.
constexpr int badgeTextRight = 7;

} // namespace

int StatusBadgeView::textWidth() const
{
    // Whole pixels rounded up: a width rounded down is a fraction short of the text, and the
    // text would be cut by that fraction.
    return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(m_badge.text)));
}

// Height is the line height plus 4, leaving 2 above and below; a 14-pixel line and a 60.3-wide
// text give a width of 23 + 61 + 7 = 91 and a height of 18.
QSize StatusBadgeView::sizeHint() const
{
    const QFontMetrics metrics(font());
    return {badgeTextLeft(metrics) + textWidth() + badgeTextRight, metrics.height() + 4};
}

QSize StatusBadgeView::minimumSizeHint() const
{
    // A badge's own texts always fit; only one holding a long name may be cut, and only where
    // its row has no room left for it.
    constexpr int longestChars = 40;
    const QFontMetrics metrics(font());
    // The text part is capped at 40 average characters; a shorter text keeps its full width, so
    // its minimum equals its size hint and a layout cannot shrink it.
    const int text = std::min(textWidth(), longestChars * metrics.averageCharWidth());
    return {badgeTextLeft(metrics) + text + badgeTextRight, metrics.height() + 4};
}

bool StatusBadgeView::isCut() const
{
    // Compared with the full size hint, not the minimum, so any width below the ideal one counts
    // as cut, which makes paintEvent elide the text and set the tooltip.
    return width() < sizeHint().width();
}

QRect StatusBadgeView::textBox() const
{
    const int left = badgeTextLeft(QFontMetrics(font()));
    // The room between the left inset and the right padding, at full height; it shrinks with the
    // badge's width.
    return QRect(left, 0, width() - left - badgeTextRight, height());
}

void StatusBadgeView::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor color = kindColor();
    QColor fill = color;
    // The capsule is the kind's colour at 12% opacity, behind a symbol and text drawn at full
    // colour.
    fill.setAlphaF(0.12f);
    paintCapsule(painter, QRectF(rect()), fill);
    const QFontMetrics metrics(font());
    const int icon = metrics.height() - 2;
    // The symbol sits at x 7, centred vertically, at the widget's pixel ratio; Symbols::pixmap
    // caches each name, colour, size and ratio, so repaints do not render the SVG again.
    painter.drawPixmap(7, (height() - icon) / 2,
                       Symbols::pixmap(symbolName(m_badge.kind), color, icon, devicePixelRatioF()));
    painter.setPen(color);
    const QRect box = textBox();
    const bool cut = isCut();
    const QString shown =
        cut ? metrics.elidedText(m_badge.text, Qt::ElideRight, box.width()) : m_badge.text;
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, shown);
    // Set on every paint, so it follows resizes and is cleared once the badge is wide enough
    // again.
    setToolTip(cut ? m_badge.text : QString());
}

Panel::Panel(std::optional<QColor> tint, bool fillHeight, QWidget *parent)
    : QFrame(parent), m_tint(tint), m_layout(new QVBoxLayout)
{
    // The content takes the full width and sits at the top: a taller panel puts the room under
    // it. An alignment of the layout instead would hold it to its size hint and cut off what
    // wraps onto more lines at the width it gets; so would a maximum height policy.
    auto *frame = new QVBoxLayout(this);
    // Outer padding of 16 around the inner layout, whose items are 10 apart; the stretch added
    // after it takes any extra height.
    frame->setContentsMargins(16, 16, 16, 16);
    frame->setSpacing(0);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(10);
    frame->addLayout(m_layout);
    frame->addStretch(1);
    // The panel always widens to its space; fillHeight also lets it take extra height, otherwise
    // it keeps its preferred height.
    setSizePolicy(QSizePolicy::Expanding,
                  fillHeight ? QSizePolicy::Expanding : QSizePolicy::Preferred);
}

void Panel::setTint(std::optional<QColor> tint)
{
    // std::optional compares presence and colour, so only a real change repaints.
    if (tint == m_tint)
        return;
    m_tint = tint;
    update();
}

void Panel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so the 1-pixel border is centred on whole pixels and not spread across
    // two by antialiasing.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = NamedColor::of(NamedColor::Name::controlBackground, this);
    QColor border = NamedColor::of(NamedColor::Name::separator, this);
    // A tint replaces both colours: the fill at 6% and the border at 45% of the tint, in place of
    // the control background and separator; the corner radius is 12 either way.
    if (m_tint) {
        fill = *m_tint;
        fill.setAlphaF(0.06f);
        border = *m_tint;
        border.setAlphaF(0.45f);
    }
    paintRounded(painter, box, 12, fill, QPen(border, 1));
}

KV::KV(const QString &k, const QString &v, const std::optional<QString> &note, QWidget *parent)
    : QWidget(parent), m_value(new QLabel(this)), m_note(new QLabel(this))
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    // Centred, not top-aligned: a Chinese key is taller than a value of digits, and their
    // baselines would part.
    row->addWidget(keyLabel(k, this), 0, Qt::AlignVCenter);
    QFont medium = callout(font());
    medium.setWeight(QFont::Medium);
    m_value->setFont(medium);
    row->addWidget(m_value, 0, Qt::AlignVCenter);
    m_note->setFont(callout(font()));
    QPalette p = m_note->palette();
    p.setColor(QPalette::WindowText, NamedColor::of(NamedColor::Name::tertiaryLabel, this));
    m_note->setPalette(p);
    row->addWidget(m_note, 0, Qt::AlignVCenter);
    // The stretch takes the rest of the row, so key, value and note stay packed together.
    row->addStretch(1);
    set(v, note);
}

void KV::set(const QString &v, const std::optional<QString> &note)
{
    m_value->setText(v);
    // The text is cleared as well as hidden, so an old note cannot come back if the widget is
    // shown again.
    m_note->setText(note.value_or(QString()));
    m_note->setVisible(note.has_value());
}

QString KV::value() const
{
    return m_value->text();
}

KVRow::KVRow(const QString &k, QWidget *content, QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(keyLabel(k, this), 0, Qt::AlignTop);
    // Reparented to the row so it is deleted with the row, whatever parent the caller gave.
    content->setParent(this);
    // All the remaining width, and the height the content needs at that width.
    row->addWidget(content, 1, Qt::AlignTop);
}

// The link is held by reference and must outlive the row; the connections use the row as context,
// so they end when the row is deleted.
TitleRow::TitleRow(ReceiverLink &link, QWidget *parent) : ElidedLabel({}, parent), m_link(link)
{
    setObjectName(QStringLiteral("titleRow"));
    QFont large = font();
    large.setPointSizeF(large.pointSizeF() * 2.0);
    large.setBold(true);
    setFont(large);
    connect(&m_link, &ReceiverLink::selectionChanged, this, &TitleRow::refresh);
    connect(&m_link, &ReceiverLink::statusChanged, this, &TitleRow::refresh);
    // Sets the first text at once rather than waiting for a signal.
    refresh();
}

void TitleRow::refresh()
{
    auto member = m_link.selectedMember();
    // The member's name is converted from a UTF-8 std::string; no selected member shows the app's
    // title text.
    setText(member ? QString::fromStdString(member->name) : AppTexts::text("win.title"));
}

void PulseDot::setAnimationsEnabled(bool enabled)
{
    // Only later showEvent calls see this; a dot already pulsing keeps going until it is hidden.
    g_animations = enabled;
}

bool PulseDot::animationsEnabled()
{
    return g_animations;
}

PulseDot::PulseDot(const QColor &color, QWidget *parent)
    : QWidget(parent), m_color(color), m_animation(new QVariantAnimation(this))
{
    setFixedSize(9, 9);
    // Opacity runs from 1.0 down to 0.25 over 550 ms, easing in and out; each value change
    // repaints.
    m_animation->setStartValue(1.0);
    m_animation->setEndValue(0.25);
    m_animation->setDuration(550);
    m_animation->setEasingCurve(QEasingCurve::InOutQuad);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
        m_opacity = value.toReal();
        update();
    });
    // Forever, reversing at each end.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        m_animation->setDirection(m_animation->direction() == QAbstractAnimation::Forward
                                      ? QAbstractAnimation::Backward
                                      : QAbstractAnimation::Forward);
        // Forward ends at 0.25, the next run goes backward from 0.25 to 1.0, and so on, without
        // end.
        m_animation->start();
    });
}

void PulseDot::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    update();
}

void PulseDot::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each showing starts from full opacity going forward, whatever state the last hide left; with
    // animations off the dot stays at 1.0.
    m_opacity = 1.0;
    m_animation->setDirection(QAbstractAnimation::Forward);
    if (g_animations)
        m_animation->start();
}

void PulseDot::hideEvent(QHideEvent *event)
{
    // Stopping does not emit finished, so the restart handler does not run and a hidden dot drives
    // no repaints.
    m_animation->stop();
    QWidget::hideEvent(event);
}

void PulseDot::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(m_opacity);
    painter.setBrush(m_color);
    painter.setPen(Qt::NoPen);
    // A filled circle the size of the widget, without outline, at the current opacity.
    painter.drawEllipse(rect());
}

QVBoxLayout *addNameColumn(QHBoxLayout *line, QWidget *row)
{
    auto *names = new QWidget(row);
    names->setMinimumWidth(150);
    names->setMaximumWidth(230);
    auto *column = new QVBoxLayout(names);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // Stretch 100 gives the column nearly all the line's extra width, against smaller factors,
    // until it reaches its 230 maximum.
    line->addWidget(names, 100);
    return column;
}

QLabel *countLabel(const QString &count, QWidget *row, NamedColor::Name color)
{
    QLabel *label =
        TextStyle::label(count, TextStyle::Font::body, row, color, false, QFont::DemiBold);
    // The fixed width keeps counts right-aligned in one column across rows.
    label->setFixedWidth(90);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

PaneColumn addPaneColumn(QWidget *pane, const QString &name)
{
    // Widget tree: pane, scroll area, a holder that follows the viewport's width through
    // setWidgetResizable, a page capped at 980 inside the holder, then the column on the page.
    auto *outer = new QVBoxLayout(pane);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(pane);
    scroll->setAccessibleName(name);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    outer->addWidget(scroll);
    auto *holder = new QWidget(scroll);
    auto *centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    auto *page = new QWidget(holder);
    page->setMaximumWidth(980);
    centre->addWidget(page);
    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);
    scroll->setWidget(holder);
    return {scroll, column};
}

} // namespace cindervale
