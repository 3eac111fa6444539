/*
 * Wraps widgets into rows by passing their size hints to FlowArrangement, which decides where each
 * item goes; SessionItems builds its chips on it. measure collects width and height hints in item
 * order. heightForWidth, sizeHint and setGeometry each pass those hints with the same spacing,
 * line spacing and row limit, so the reported height and the applied places come from one
 * calculation. setGeometry also hides the items FlowArrangement marks as hidden, and shows them
 * again once they fit.
 */
#include "app/home/FlowLayout.h"

#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/FlowArrangement.h"
#include "app/shell/LinkButton.h"
#include "app/shell/Palette.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QWidget>
#include <cmath>

namespace cindervale
{

namespace
{

// One record type and its count on a faint capsule.
class Chip : public QWidget
{
public:
    // The smaller font is set on the chip before its labels are made, so the name label takes it
    // from its parent. The count gets its own DemiBold copy at the same reduced size.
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
        painter.setRenderHint(QPainter::Antialiasing);
        // The fill is the text colour at 6% opacity, so the capsule follows a light or dark
        // palette without a colour of its own.
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06f);
        QPainterPath capsule;
        // A radius of half the height makes both ends fully round at any chip height.
        capsule.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
        painter.fillPath(capsule, fill);
    }
};

} // namespace

FlowLayout::FlowLayout(qreal spacing, qreal lineSpacing, std::optional<int> maxRows,
                       QWidget *parent)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing), m_maxRows(maxRows)
{
    // Margins are zeroed because setGeometry places items from the rect's own corner and never
    // subtracts contents margins.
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
    // An out-of-range index returns null, which is how QLayout's item walks know where to stop.
    return index >= 0 && index < count() ? m_items[static_cast<std::size_t>(index)] : nullptr;
}

// The taken item leaves m_items, so it becomes the caller's to delete and the destructor no longer
// frees it.
QLayoutItem *FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    QLayoutItem *item = m_items[static_cast<std::size_t>(index)];
    m_items.erase(m_items.begin() + index);
    return item;
}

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
    // The arrangement's height is rounded up, so a fractional last row is not clipped; for
    // example, 37.2 points becomes 38.
    return static_cast<int>(
        std::ceil(FlowArrangement::sizeThatFits(widths, heights, m_spacing, m_lineSpacing,
                                                m_maxRows, static_cast<double>(width))
                      .height));
}

QSize FlowLayout::sizeHint() const
{
    std::vector<double> widths, heights;
    measure(widths, heights);
    // With no width limit passed, this is the arrangement's natural size before any wrapping at a
    // given width.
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
    // The base call records the rect first; places is then read by item index, one entry per
    // measured item.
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
        // Hidden items get no geometry. The others are offset by the rect's corner and rounded to
        // whole points.
        if (!place.hidden)
            m_items[i]->setGeometry(QRect(rect.x() + qRound(place.x), rect.y() + qRound(place.y),
                                          qRound(place.width), qRound(place.height)));
    }
}

SessionItems::SessionItems(const std::map<std::string, std::int64_t> &types, QWidget *parent)
    : QWidget(parent)
{
    // Six points between chips and between rows, with at most two rows.
    auto *flow = new FlowLayout(6, 6, 2, this);
    // The link's number is the count of every record type in order, not just the chips that end up
    // visible.
    const auto order = sessionItemOrder(types);
    for (const auto &[key, count] : order) {
        flow->addWidget(new Chip(metricName(key), AppTexts::groupedNumber(count), this));
    }
    auto *link = new LinkButton(
        AppTexts::text("home.allItems", {QString::number(static_cast<qint64>(order.size()))}),
        this);
    QFont caption = link->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    link->setFont(caption);
    link->setContentsMargins(0, 3, 0, 3);
    connect(link, &LinkButton::clicked, this, &SessionItems::more);
    flow->addWidget(link);
    // Expanding horizontally gives the flow the full available width to wrap at.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace cindervale
