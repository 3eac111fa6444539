#include "app/home/DevicesCard.h"

#include "app/core/AppTexts.h"
#include "app/home/SmallViews.h"
#include "app/shell/Palette.h"
#include "app/shell/TextStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace cindervale
{

using TextStyle::Font;

DeviceBar::DeviceBar(const DevicesCardModel &model, std::int64_t count, QWidget *parent)
    : QWidget(parent), m_count(count)
{
    m_scale.scale = model.scale; // only the scale is needed
    setMinimumWidth(40);
    setMaximumWidth(150);
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DeviceBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar(0, (height() - 5) / 2.0, std::min<double>(barWidth(), width()), 5);
    QPainterPath capsule;
    capsule.addRoundedRect(bar, 2.5, 2.5);
    painter.fillPath(capsule,
                     TextStyle::faded(NamedColor::of(NamedColor::Name::accent, this), 0.8));
}

DevicesCard::DevicesCard(QWidget *parent) : Panel(std::nullopt, false, parent)
{
    setObjectName(QStringLiteral("home.devices"));
    auto *header = new QHBoxLayout;
    m_title = TextStyle::label({}, Font::headline, this);
    header->addWidget(m_title);
    header->addWidget(TextStyle::label(AppTexts::text("home.items.sub"), Font::caption, this,
                                       NamedColor::Name::secondaryLabel));
    header->addStretch(1);
    contentLayout()->addLayout(header);
}

void DevicesCard::setOverview(const MemberOverview &overview)
{
    // An overview with the same sources leaves the rows alone.
    if (m_built && overview.devices == m_shown)
        return;
    m_built = true;
    m_shown = overview.devices;
    m_model = DevicesCardModel::from(overview.devices);
    m_title->setText(m_model.title());
    if (m_rows) {
        m_rows->hide();
        m_rows->deleteLater();
    }
    m_rows = new QWidget(this);
    m_rows->setObjectName(QStringLiteral("home.devices.rows"));
    auto *list = new QVBoxLayout(m_rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    for (const DeviceStat &device : m_model.listed) {
        auto *row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("device:") + QString::fromStdString(device.name));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 6, 0, 6);
        line->setSpacing(12);
        QVBoxLayout *nameColumn = addNameColumn(line, row);
        QWidget *names = nameColumn->parentWidget();
        auto *name = TextStyle::label(QString::fromStdString(device.name), Font::body, names,
                                      NamedColor::Name::label, false, QFont::Medium);
        name->setObjectName(QStringLiteral("name"));
        nameColumn->addWidget(name);
        if (auto merged = DevicesCardModel::merged(device)) {
            auto *note =
                TextStyle::label(*merged, Font::caption2, names, NamedColor::Name::tertiaryLabel);
            note->setObjectName(QStringLiteral("merged"));
            nameColumn->addWidget(note);
        }
        line->addWidget(
            countLabel(AppTexts::groupedNumber(device.count), row, NamedColor::Name::label));
        auto *bar = new DeviceBar(m_model, device.count, row);
        bar->setObjectName(QStringLiteral("bar"));
        line->addWidget(bar, 1);
        line->addStretch(1);
        line->addWidget(
            new StatusBadgeView(StatusBadge::freshness(device.count, device.last), row));
        auto *time = TextStyle::label(QString::fromStdString(Stamp::seconds(device.last)),
                                      Font::callout, row, NamedColor::Name::secondaryLabel);
        time->setFixedWidth(150);
        time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(time);
        list->addWidget(row);
        list->addWidget(TextStyle::divider(m_rows, 0.5));
    }
    if (auto rest = m_model.restLine()) {
        auto *line =
            TextStyle::label(*rest, Font::caption, m_rows, NamedColor::Name::secondaryLabel);
        line->setObjectName(QStringLiteral("home.devices.rest"));
        line->setContentsMargins(0, 6, 0, 0);
        list->addWidget(line);
    }
    contentLayout()->addWidget(m_rows);
}

} // namespace cindervale
