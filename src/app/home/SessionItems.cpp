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
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.06f);
        paintCapsule(painter, QRectF(rect()), fill);
    }
};

} // namespace

SessionItems::SessionItems(const std::map<std::string, std::int64_t> &types, QWidget *parent)
    : QWidget(parent)
{
    auto *flow = new FlowLayout(6, 6, 2, this);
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
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

} // namespace cindervale
