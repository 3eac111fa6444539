/*
 * Lays out a sync session's record types as capsule chips in a flow layout, each with a name and a
 * grouped count, followed by one link button that emits more(). The constructor creates the link
 * and adds it as the flow's only item. From then on it stays the last item: fill deletes every
 * chip in front of it and builds new ones. setTypes calls fill only when the map differs from the
 * stored one.
 */
#include "app/home/SessionItems.h"

#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/FlowArrangement.h"
#include "app/kit/FlowLayout.h"
#include "app/kit/LinkButton.h"
#include "app/kit/RoundedFill.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>

namespace cindervale
{

namespace
{

// One record type and its count on a faint capsule.
class Chip : public QWidget
{
public:
    // The chip's font is 85% of the inherited size, and both labels take it from the chip; only
    // the count label is made DemiBold.
    Chip(const QString &label, const QString &count, QWidget *parent) : QWidget(parent)
    {
        QFont caption = font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        setFont(caption);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(7, 3, 7, 3);
        row->setSpacing(4);
        row->addWidget(new QLabel(label, this));
        auto *number = new QLabel(count, this);
        QFont bold = caption;
        bold.setWeight(QFont::DemiBold);
        number->setFont(bold);
        row->addWidget(number);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The fill is the palette's text colour at 6% opacity, so the capsule follows whatever
        // palette is active.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06f);
        paintCapsule(painter, QRectF(rect()), fill);
    }
};

} // namespace

// The link starts with no text and is the flow's only item when fill first runs, so fill's loop
// removes nothing and its takeAt(0) takes the link.
SessionItems::SessionItems(const std::map<std::string, std::int64_t> &types, QWidget *parent)
    : QWidget(parent), m_flow(new FlowLayout(6, 6, 2, this)), m_link(new LinkButton({}, this))
{
    QFont caption = m_link->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    m_link->setFont(caption);
    m_link->setContentsMargins(0, 3, 0, 3);
    connect(m_link, &LinkButton::clicked, this, &SessionItems::more);
    m_flow->addWidget(m_link);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    fill(types);
}

void SessionItems::setTypes(const std::map<std::string, std::int64_t> &types)
{
    // Equal maps keep the existing chip widgets instead of deleting and recreating them.
    if (types != m_types)
        fill(types);
}

void SessionItems::fill(const std::map<std::string, std::int64_t> &types)
{
    m_types = types;
    // Every item but the last is a chip; the last is the link, which this loop leaves in place.
    while (m_flow->count() > 1) {
        QLayoutItem *item = m_flow->takeAt(0);
        delete item->widget();
        delete item;
    }
    // The link is taken out so the new chips go before it, then added back after the loop.
    QLayoutItem *link = m_flow->takeAt(0);
    const auto order = sessionItemOrder(types);
    for (const auto &[key, count] : order) {
        auto *chip = new Chip(metricName(key), AppTexts::groupedNumber(count), this);
        m_flow->addWidget(chip);
        // Widgets added to a parent that is already visible stay hidden until shown explicitly.
        if (isVisible())
            chip->show();
    }
    m_flow->addItem(link);
    // The number in the link's text is the count of entries placed, taken from the ordered list.
    m_link->setText(
        AppTexts::text("home.allItems", {QString::number(static_cast<qint64>(order.size()))}));
}

} // namespace cindervale
