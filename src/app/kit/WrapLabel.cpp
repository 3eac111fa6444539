#include "app/kit/WrapLabel.h"

#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <algorithm>
#include <cmath>

namespace cindervale
{

namespace
{

// The widths a wrapping label asks for, in average characters: a comfortable line, and at
// least what a word of ordinary length needs.
constexpr int preferredChars = 80;
constexpr int longestWordChars = 16;

} // namespace

WrapLabel::WrapLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setWordWrap(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

qreal WrapLabel::lay(QTextLayout &layout, qreal width) const
{
    QTextOption option(QStyle::visualAlignment(layoutDirection(), alignment()));
    // A word wider than the line fills its lines, as do the words around it (a name in a
    // sentence reads on from the sentence's first line rather than leaving it nearly empty).
    option.setWrapMode(widestWord() > width ? QTextOption::WrapAnywhere : QTextOption::WordWrap);
    option.setTextDirection(layoutDirection());
    layout.setText(text());
    layout.setFont(font());
    layout.setTextOption(option);
    qreal height = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(std::max<qreal>(width, 1));
        line.setPosition(QPointF(0, height));
        height += line.height();
    }
    layout.endLayout();
    return height;
}

int WrapLabel::extraWidth() const
{
    const QMargins m = contentsMargins();
    return m.left() + m.right() + 2 * margin();
}

int WrapLabel::extraHeight() const
{
    const QMargins m = contentsMargins();
    return m.top() + m.bottom() + 2 * margin();
}

int WrapLabel::heightForWidth(int width) const
{
    QTextLayout layout;
    const int lines = static_cast<int>(std::ceil(lay(layout, width - extraWidth())));
    return std::max(lines, fontMetrics().height()) + extraHeight();
}

QSize WrapLabel::sizeHint() const
{
    QTextLayout layout;
    lay(layout, QWIDGETSIZE_MAX);
    const int natural = static_cast<int>(std::ceil(layout.maximumWidth()));
    const int width =
        std::min(natural, fontMetrics().averageCharWidth() * preferredChars) + extraWidth();
    return {width, heightForWidth(width)};
}

qreal WrapLabel::widestWord() const
{
    QTextLayout layout(text(), font());
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    qreal widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(0);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return widest;
}

QSize WrapLabel::minimumSizeHint() const
{
    // The widest word, unless it is longer than words usually are: then it wraps within itself.
    const int word = std::min(static_cast<int>(std::ceil(widestWord())),
                              fontMetrics().averageCharWidth() * longestWordChars);
    // One line high, as a word-wrapping QLabel: layouts take the height for the width they give.
    return {word + extraWidth(), fontMetrics().height() + extraHeight()};
}

void WrapLabel::paintEvent(QPaintEvent *)
{
    const QRect box = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    QTextLayout layout;
    const qreal height = lay(layout, box.width());
    qreal top = box.top();
    if (alignment() & Qt::AlignVCenter)
        top += (box.height() - height) / 2;
    else if (alignment() & Qt::AlignBottom)
        top += box.height() - height;
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    layout.draw(&painter, QPointF(box.left(), top));
}

} // namespace cindervale
