/*
 * A box of lines drawn over a chart view, with a vertical rule in the chart. Callers clear it,
 * fill it with addLine, addWidget and addSpacing, then call place, which draws the rule at a scene
 * x and sets the box beside or over it within the plot; with no x both are hidden. paintEvent
 * draws the rounded background under the rows.
 */
#include "app/kit/ChartTooltip.h"

#include "app/kit/CardFonts.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"

#include <QChart>
#include <QChartView>
#include <QGraphicsLineItem>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

namespace cindervale
{

ChartTooltip::ChartTooltip(QWidget *parent) : QFrame(parent)
{
    setObjectName(QStringLiteral("detail.tooltip"));
    // Mouse events pass through to the chart below, so hovering over the box still moves the rule.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFrameShape(QFrame::NoFrame);
    // Also makes the first column, which the add methods need.
    clear();
    hide();
}

void ChartTooltip::clear()
{
    // A widget holds one layout, so the old one goes before the new; the rows, direct children,
    // are deleted with it.
    delete layout();
    qDeleteAll(findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(8, 5, 8, 5);
    m_column->setSpacing(2);
}

void ChartTooltip::addLine(const DetailTexts::TipLine &line)
{
    // Taken from the box's font at each call, so lines follow a changed font.
    const CardFonts fonts = CardFonts::from(font());
    const QColor secondary = NamedColor::of(NamedColor::Name::secondaryLabel, this);
    auto *label = new QLabel(this);
    QFont f = fonts.caption2;
    QColor color = secondary;
    // Escaped because the label reads rich text; only the unit span below is markup.
    QString text = line.text.toHtmlEscaped();
    switch (line.style) {
    case DetailTexts::TipLine::Style::value:
        f = fonts.calloutBold;
        color = palette().color(QPalette::WindowText);
        // An empty unit leaves the value alone; otherwise it follows in caption2 size and the
        // secondary colour.
        if (!line.unit.isEmpty())
            text += QStringLiteral(" <span style=\"font-size:%1pt; color:%2\">%3</span>")
                        .arg(fonts.caption2.pointSizeF())
                        .arg(secondary.name())
                        .arg(line.unit.toHtmlEscaped());
        break;
    case DetailTexts::TipLine::Style::count:
        color = NamedColor::of(NamedColor::Name::tertiaryLabel, this);
        break;
    case DetailTexts::TipLine::Style::warning:
        color = NamedColor::of(NamedColor::Name::systemOrange, this);
        label->setWordWrap(true);
        // Warnings wrap at 240 px instead of widening the box.
        label->setMaximumWidth(240);
        break;
    // Other styles keep caption2 in the secondary colour.
    default:
        break;
    }
    label->setFont(f);
    label->setTextFormat(Qt::RichText);
    label->setText(text);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, color);
    label->setPalette(p);
    addWidget(label);
}

void ChartTooltip::addWidget(QWidget *row)
{
    m_column->addWidget(row);
    // Shown now, not on the layout's later turn: a row still hidden would take no room when the
    // box measures itself.
    row->show();
}

void ChartTooltip::addSpacing(int points)
{
    m_column->addSpacing(points);
}

void ChartTooltip::place(QChartView *view, QGraphicsLineItem *rule, std::optional<qreal> sceneX,
                         bool beside)
{
    // No x or no rule hides the box, and the rule too when there is one.
    if (!sceneX || !rule) {
        if (rule)
            rule->hide();
        hide();
        return;
    }
    const QRectF plot = view->chart()->plotArea();
    // The rule spans the plot's height at the given x.
    rule->setLine(*sceneX, plot.top(), *sceneX, plot.bottom());
    rule->show();
    // Wrapped lines take the height they need at the box's width.
    QSize size = sizeHint();
    if (hasHeightForWidth())
        size.setHeight(std::max(size.height(), heightForWidth(size.width())));
    // Kept inside the plot rather than cut off at its ends.
    const QPoint topLeft = view->mapFromScene(QPointF(*sceneX, plot.top()));
    constexpr int gap = 8;
    // Centred on the rule; beside puts it 8 px right of it, or left when it would pass the plot's
    // right: x 300, width 120, right 400 gives 428 > 400, so 300 − 8 − 120 = 172.
    int wanted = topLeft.x() - size.width() / 2;
    if (beside)
        wanted = topLeft.x() + gap + size.width() <= plot.right()
                     ? topLeft.x() + gap
                     : topLeft.x() - gap - size.width();
    // The upper bound is kept at least the lower, as std::clamp needs; a box wider than the plot
    // is pinned to the plot's left.
    const int left = std::clamp(
        wanted, static_cast<int>(plot.left()),
        std::max(static_cast<int>(plot.right()) - size.width(), static_cast<int>(plot.left())));
    // Likewise held within the view's height, top at 0 when taller.
    const int top = std::clamp(topLeft.y(), 0, std::max(view->height() - size.height(), 0));
    setGeometry(left, top, size.width(), size.height());
    show();
    // Raised above its siblings so the chart does not cover it.
    raise();
}

void ChartTooltip::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    // Inset half a pixel so the 1 px border lands on whole pixels, with a 6 px corner radius.
    paintRounded(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6,
                 palette().color(QPalette::Window),
                 QPen(NamedColor::of(NamedColor::Name::separator, this), 1));
}

} // namespace cindervale
