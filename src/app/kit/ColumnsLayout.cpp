/*
 * Lays items out in equal-width columns, filled row by row in item order. Measuring and placing
 * share one routine, arrange, so the height that heightForWidth reports is the height that
 * setGeometry fills. The layout owns the items it holds: it deletes those still in it when
 * destroyed, and takeAt hands an item back to the caller.
 */
#include "app/kit/ColumnsLayout.h"

#include <QWidget>
#include <algorithm>

namespace cindervale
{

ColumnsLayout::ColumnsLayout(int minWidth, int maxWidth, int spacing, int rowSpacing,
                             QWidget *parent)
    : QLayout(parent), m_minWidth(minWidth), m_maxWidth(maxWidth), m_rowSpacing(rowSpacing)
{
    setSpacing(spacing);
    setContentsMargins(0, 0, 0, 0);
}

ColumnsLayout::~ColumnsLayout()
{
    for (QLayoutItem *item : m_items)
        delete item;
}

void ColumnsLayout::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
}

QLayoutItem *ColumnsLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem *ColumnsLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

int ColumnsLayout::columns(int width) const
{
    // Adding one spacing to the width makes room for n columns with only n-1 gaps between them.
    // For example, minWidth 200, spacing 10 and width 650 give (650+10)/(200+10) = 3 columns. Any
    // width narrower than one column still gets 1.
    return std::max(1, (width + spacing()) / (m_minWidth + spacing()));
}

int ColumnsLayout::arrange(const QRect &rect, bool apply) const
{
    const int n = columns(rect.width());
    // Continuing the example, (650 - 2*10)/3 = 210 per column, which drops to maxWidth when that
    // is set and smaller. The floor of 1 keeps a zero or negative width from producing empty or
    // inverted cells.
    int column = (rect.width() - spacing() * (n - 1)) / n;
    if (m_maxWidth > 0)
        column = std::min(column, m_maxWidth);
    column = std::max(column, 1);
    int y = rect.y();
    std::size_t i = 0;
    while (i < m_items.size()) {
        int rowHeight = 0;
        const std::size_t end = std::min(m_items.size(), i + static_cast<std::size_t>(n));
        for (std::size_t k = i; k < end; ++k) {
            QLayoutItem *item = m_items[k];
            // Items with a height for their width are asked at the column width, so wrapping
            // content makes its row taller.
            const int h = item->hasHeightForWidth() ? item->heightForWidth(column)
                                                    : item->sizeHint().height();
            rowHeight = std::max(rowHeight, h);
        }
        if (apply)
            for (std::size_t k = i; k < end; ++k)
                m_items[k]->setGeometry(
                    QRect(rect.x() + static_cast<int>(k - i) * (column + spacing()), y, column,
                          rowHeight));
        y += rowHeight;
        i = end;
        // Row spacing goes only between rows, so there is no gap under the last one; an empty
        // layout measures 0.
        if (i < m_items.size())
            y += m_rowSpacing;
    }
    return y - rect.y();
}

int ColumnsLayout::heightForWidth(int width) const
{
    return arrange(QRect(0, 0, width, 0), false);
}

QSize ColumnsLayout::sizeHint() const
{
    // At minWidth there is one column, so the hint is every item stacked.
    return {m_minWidth, heightForWidth(m_minWidth)};
}

QSize ColumnsLayout::minimumSize() const
{
    // Height 0 here, since the real height comes from heightForWidth.
    return {m_minWidth, 0};
}

void ColumnsLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

} // namespace cindervale
