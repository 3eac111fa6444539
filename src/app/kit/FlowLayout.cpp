/*
 * Places items in wrapping rows computed by FlowArrangement from each item's size hint, measured
 * afresh on every call. With a row limit, FlowArrangement can mark items as hidden; setGeometry
 * then hides those widgets and shows them again once they fit. The layout owns its items.
 */
#include "app/kit/FlowLayout.h"

#include "app/core/FlowArrangement.h"

#include <QWidget>
#include <cmath>

namespace cindervale
{

FlowLayout::FlowLayout(qreal spacing, qreal lineSpacing, std::optional<int> maxRows,
                       QWidget *parent)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing), m_maxRows(maxRows)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    for (QLayoutItem *item : m_items)
        delete item; // items a QLayout holds are its own to delete
}

void FlowLayout::addItem(QLayoutItem *item)
{
    m_items.push_back(item);
}

int FlowLayout::count() const
{
    return static_cast<int>(m_items.size());
}

QLayoutItem *FlowLayout::itemAt(int index) const
{
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

// Appends values, so callers pass empty vectors; entry i in each vector stays aligned with
// m_items[i].
void FlowLayout::measure(std::vector<double> &widths, std::vector<double> &heights) const
{
    for (QLayoutItem *item : m_items) {
        const QSize hint = item->sizeHint();
        widths.push_back(hint.width());
        heights.push_back(hint.height());
    }
}

int FlowLayout::heightForWidth(int width) const
{
    std::vector<double> widths, heights;
    measure(widths, heights);
    // Fractional heights are rounded up so the last row is never cut by a pixel.
    return static_cast<int>(
        std::ceil(FlowArrangement::sizeThatFits(widths, heights, m_spacing, m_lineSpacing,
                                                m_maxRows, static_cast<double>(width))
                      .height));
}

QSize FlowLayout::sizeHint() const
{
    std::vector<double> widths, heights;
    measure(widths, heights);
    // With no width given, the arrangement is measured without a width limit.
    const auto size = FlowArrangement::sizeThatFits(widths, heights, m_spacing, m_lineSpacing,
                                                    m_maxRows, std::nullopt);
    return {static_cast<int>(std::ceil(size.width)), static_cast<int>(std::ceil(size.height))};
}

QSize FlowLayout::minimumSize() const
{
    // As narrow as the widest single item, and at least one row high; the height a width needs
    // comes from heightForWidth.
    int widest = 0;
    for (QLayoutItem *item : m_items)
        widest = std::max(widest, item->sizeHint().width());
    return {widest, sizeHint().height()};
}

void FlowLayout::setGeometry(const QRect &rect)
{
    QLayout::setGeometry(rect);
    std::vector<double> widths, heights;
    measure(widths, heights);
    const auto places =
        FlowArrangement::place(widths, heights, m_spacing, m_lineSpacing, m_maxRows, rect.width());
    for (std::size_t i = 0; i < m_items.size(); ++i) {
        const auto &place = places[i];
        // What does not fit is hidden, keeping its size for the next arrangement; what fits
        // again comes back.
        if (QWidget *widget = m_items[i]->widget(); widget && place.hidden != widget->isHidden()) {
            QSizePolicy policy = widget->sizePolicy();
            policy.setRetainSizeWhenHidden(place.hidden);
            widget->setSizePolicy(policy);
            widget->setVisible(!place.hidden);
        }
        if (!place.hidden)
            m_items[i]->setGeometry(QRect(rect.x() + qRound(place.x), rect.y() + qRound(place.y),
                                          qRound(place.width), qRound(place.height)));
    }
}

} // namespace cindervale
