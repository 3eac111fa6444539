/*
 * Shows the devices card: setOverview turns the overview's devices into a DevicesCardModel, and
 * refresh asks a ShapeKeeper, with a key made from the listed names and whether a rest line
 * exists, whether to rebuild the rows, keep them or return with nothing changed. After a build or
 * keep, refresh fills each row's merged text, count, bar and time from the model and then updates
 * the badges. A clock subscription reruns refreshAges, so freshness badges change with time even
 * when no new overview comes. m_rowParts follows m_model.listed by index, since build makes one
 * Row per listed device in order.
 */
#include "app/home/DevicesCard.h"

#include "app/core/AppTexts.h"
#include "app/home/SmallViews.h"
#include "app/shell/InPlace.h"
#include "app/shell/Palette.h"
#include "app/shell/TextStyle.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

namespace cindervale
{

using TextStyle::Font;

DeviceBar::DeviceBar(QWidget *parent) : QWidget(parent)
{
    // The bar grows with free space but stays between 40 and 150 points wide, at a fixed 12 points
    // tall.
    setMinimumWidth(40);
    setMaximumWidth(150);
    setFixedHeight(12);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DeviceBar::set(const DevicesCardModel &model, std::int64_t count)
{
    m_scale.scale = model.scale; // only the scale is needed
    m_count = count;
    update();
}

void DeviceBar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A 5-point capsule centred in the 12-point height, so its top is at 3.5; its width is
    // barWidth capped at the widget's width, and the 2.5 radius rounds its ends fully.
    const QRectF bar(0, (height() - 5) / 2.0, std::min<double>(barWidth(), width()), 5);
    QPainterPath capsule;
    capsule.addRoundedRect(bar, 2.5, 2.5);
    painter.fillPath(capsule,
                     TextStyle::faded(NamedColor::of(NamedColor::Name::accent, this), 0.8));
}

DevicesCard::DevicesCard(std::function<double()> now, QWidget *parent)
    : Panel(std::nullopt, false, parent), m_now(std::move(now)),
      m_shape(new ShapeKeeper([this] { refresh(); }, this))
{
    setObjectName(QStringLiteral("home.devices"));
    auto *header = new QHBoxLayout;
    m_title = TextStyle::label({}, Font::headline, this);
    header->addWidget(m_title);
    header->addWidget(TextStyle::label(AppTexts::text("home.items.sub"), Font::caption, this,
                                       NamedColor::Name::secondaryLabel));
    header->addStretch(1);
    contentLayout()->addLayout(header);
    // The badges age with the clock, not only with a new overview.
    followClock(this, clockTick, [this] { refreshAges(); });
}

void DevicesCard::setOverview(const MemberOverview &overview)
{
    m_model = DevicesCardModel::from(overview.devices);
    refresh();
}

void DevicesCard::refresh()
{
    // The rows are built for the sources listed; new counts and ages change them in place.
    QString shape = QString::number(m_model.rest.empty());
    for (const DeviceStat &device : m_model.listed)
        shape += QChar(0x1f) + QString::fromStdString(device.name);
    switch (m_shape->check(shape, m_rows)) {
    case ShapeKeeper::Verdict::wait:
        return;
    case ShapeKeeper::Verdict::build:
        build();
        break;
    case ShapeKeeper::Verdict::keep:
        break;
    }
    m_title->setText(m_model.title());
    for (std::size_t i = 0; i < m_model.listed.size(); ++i) {
        const DeviceStat &device = m_model.listed[i];
        Row &row = m_rowParts[i];
        const auto merged = DevicesCardModel::merged(device);
        row.merged->setText(merged.value_or(QString()));
        // The merged line is hidden when the model has no merged text for the device.
        row.merged->setVisible(merged.has_value());
        row.count->setText(AppTexts::groupedNumber(device.count));
        row.bar->set(m_model, device.count);
        row.time->setText(QString::fromStdString(Stamp::seconds(device.last)));
    }
    // m_rest exists only when the last build saw a non-empty rest.
    if (m_rest)
        m_rest->setText(m_model.restLine().value_or(QString()));
    refreshAges();
}

void DevicesCard::refreshAges()
{
    const double now = m_now();
    // Both sizes bound the loop because the clock can fire while the rows and the model differ in
    // length, as after a refresh that returned on a wait verdict.
    for (std::size_t i = 0; i < m_model.listed.size() && i < m_rowParts.size(); ++i) {
        const DeviceStat &device = m_model.listed[i];
        m_rowParts[i].badge->setBadge(StatusBadge::freshness(device.count, device.last, now));
    }
}

void DevicesCard::build()
{
    if (m_rows) {
        // The old rows are hidden at once, since deleteLater frees them only when the event loop
        // comes back; m_rest goes with them, so it is reset too.
        m_rows->hide();
        m_rows->deleteLater();
    }
    m_rowParts.clear();
    m_rest = nullptr;
    m_rows = new QWidget(this);
    m_rows->setObjectName(QStringLiteral("home.devices.rows"));
    auto *list = new QVBoxLayout(m_rows);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    // Each row holds a name column with the name and merged line, then the count, the bar taking
    // spare width, a stretch, the badge and a fixed 150-point right-aligned time, followed by a
    // divider.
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
        Row parts;
        parts.merged = TextStyle::label({}, Font::caption2, names, NamedColor::Name::tertiaryLabel);
        parts.merged->setObjectName(QStringLiteral("merged"));
        nameColumn->addWidget(parts.merged);
        parts.count = countLabel({}, row, NamedColor::Name::label);
        parts.count->setObjectName(QStringLiteral("count"));
        line->addWidget(parts.count);
        parts.bar = new DeviceBar(row);
        parts.bar->setObjectName(QStringLiteral("bar"));
        line->addWidget(parts.bar, 1);
        line->addStretch(1);
        parts.badge = new StatusBadgeView({}, row);
        line->addWidget(parts.badge);
        parts.time = TextStyle::label({}, Font::callout, row, NamedColor::Name::secondaryLabel);
        parts.time->setFixedWidth(150);
        parts.time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        line->addWidget(parts.time);
        list->addWidget(row);
        list->addWidget(TextStyle::divider(m_rows, 0.5));
        // Parts are pushed in model order, which refresh relies on when it indexes m_rowParts by
        // the listed device's index.
        m_rowParts.push_back(parts);
    }
    // The rest line is created only when some sources are not listed.
    if (!m_model.rest.empty()) {
        m_rest = TextStyle::label({}, Font::caption, m_rows, NamedColor::Name::secondaryLabel);
        m_rest->setObjectName(QStringLiteral("home.devices.rest"));
        m_rest->setContentsMargins(0, 6, 0, 0);
        list->addWidget(m_rest);
    }
    // The new rows go at the end of the content layout, under the header.
    contentLayout()->addWidget(m_rows);
}

} // namespace cindervale
