/*
 * Draws its runs left to right on one baseline taken from the tallest unscaled ascent, all shrunk
 * by one factor from TextStyle::fitScale of the natural width against the present width. The size
 * hint asks for the full natural width, but the minimum width is zero, so a layout may squeeze the
 * line and painting shrinks, then clips.
 */
#include "app/shell/FitLine.h"

#include "app/shell/TextStyle.h"

#include <QFontMetricsF>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace cindervale
{

FitLine::FitLine(std::vector<Run> runs, int spacing, QWidget *parent)
    : QWidget(parent), m_runs(std::move(runs)), m_spacing(spacing)
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QString FitLine::text() const
{
    QStringList parts;
    for (const Run &run : m_runs)
        parts << run.text;
    return parts.join(QLatin1Char(' '));
}

// Sum of the runs' advances plus spacing between neighbours, e.g. runs of 40 and 12 with spacing 4
// give 56.
qreal FitLine::naturalWidth() const
{
    qreal width = 0;
    for (const Run &run : m_runs)
        width += QFontMetricsF(run.font).horizontalAdvance(run.text);
    // The max keeps an empty line at zero rather than one negative gap.
    return width + m_spacing * std::max<qreal>(0, static_cast<qreal>(m_runs.size()) - 1);
}

qreal FitLine::scale() const
{
    return TextStyle::fitScale(naturalWidth(), width());
}

// Height is the largest ascent plus the largest descent, which may come from different runs.
QSize FitLine::sizeHint() const
{
    qreal ascent = 0;
    qreal descent = 0;
    for (const Run &run : m_runs) {
        const QFontMetricsF metrics(run.font);
        ascent = std::max(ascent, metrics.ascent());
        descent = std::max(descent, metrics.descent());
    }
    return {static_cast<int>(std::ceil(naturalWidth())),
            static_cast<int>(std::ceil(ascent + descent))};
}

QSize FitLine::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void FitLine::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setClipRect(rect());
    // The baseline uses unscaled ascents, so shrunk runs keep the same baseline as at full size.
    const qreal factor = scale();
    qreal ascent = 0;
    for (const Run &run : m_runs)
        ascent = std::max(ascent, QFontMetricsF(run.font).ascent());
    qreal x = 0;
    for (const Run &run : m_runs) {
        const QFont font = TextStyle::scaled(run.font, factor);
        painter.setFont(font);
        painter.setPen(NamedColor::of(run.color, this));
        painter.drawText(QPointF(x, ascent), run.text);
        // The gap shrinks with the text, so the whole line scales together.
        x += QFontMetricsF(font).horizontalAdvance(run.text) + m_spacing * factor;
    }
}

} // namespace cindervale
