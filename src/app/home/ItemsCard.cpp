#include "app/home/ItemsCard.h"

#include "app/cards/MetricCardsView.h"
#include "app/cards/MetricSpecialButton.h"
#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/HomeDashboard.h"
#include "app/core/ItemRows.h"
#include "app/core/MetricSpecials.h"
#include "app/core/ReceiverLink.h"
#include "app/kit/InPlace.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/Segments.h"
#include "app/kit/SmallViews.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextStyle.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace cindervale
{

using TextStyle::Font;
using Name = NamedColor::Name;

CardsFeed linkFeed(ReceiverLink &link, QObject *context)
{
    CardsFeed feed;
    feed.load = [&link, context] { link.loadCards(context); };
    feed.busy = [&link](const std::string &memberID) {
        return link.isSyncing(memberID) || link.importing();
    };
    // The link asks for the selected member: a request or a reply while another member is
    // selected goes nowhere.
    feed.series = [&link](const std::string &memberID, const std::string &key,
                          const std::optional<std::string> &from, QObject *requester,
                          std::function<void(std::optional<MetricSeries>, QString)> done) {
        const auto selected = [&link, memberID] {
            auto member = link.selectedMember();
            return member && member->id == memberID;
        };
        if (!selected())
            return;
        link.loadSeries(key, from, requester,
                        [selected, done = std::move(done)](LinkReply<MetricSeries> reply) {
                            if (selected())
                                done(std::move(reply.value), reply.error);
                        });
    };
    return feed;
}

ItemRowView::ItemRowView(const ItemStat &stat, bool isSpecial,
                         std::optional<QString> unavailableReason, Action open,
                         Action toggleSpecial, QWidget *parent)
    : QWidget(parent), m_key(stat.key), m_records(stat.count), m_last(stat.last),
      m_openable(ItemsCardTexts::openable(stat.key)), m_hasRecords(stat.count != 0),
      m_open(std::move(open))
{
    setObjectName(QStringLiteral("item:") + QString::fromStdString(stat.key));
    setAttribute(Qt::WA_Hover);
    setToolTip(m_openable ? AppTexts::text("md.openHelp") : QString());
    const Name text = m_hasRecords ? Name::label : Name::secondaryLabel;
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(12);

    QVBoxLayout *column = addNameColumn(row, this);
    QWidget *names = column->parentWidget();
    m_name = TextStyle::label(metricName(stat.key), Font::body, names, text, false, QFont::Medium);
    m_name->setObjectName(QStringLiteral("name"));
    column->addWidget(m_name);
    column->addWidget(TextStyle::label(QString::fromStdString(stat.key), Font::caption2, names,
                                       Name::tertiaryLabel));

    m_count = cindervale::countLabel(AppTexts::groupedNumber(stat.count), this, text);
    m_count->setObjectName(QStringLiteral("count"));
    row->addWidget(m_count);
    auto *unit =
        TextStyle::label(ItemsCardTexts::unit(stat.key), Font::caption, this, Name::secondaryLabel);
    unit->setFixedWidth(30);
    row->addWidget(unit);
    row->addStretch(1);
    m_badge = new StatusBadgeView(StatusBadge::freshness(stat.count, stat.last), this);
    m_badge->setObjectName(QStringLiteral("badge"));
    row->addWidget(m_badge);
    auto *time = TextStyle::label(QString::fromStdString(Stamp::seconds(stat.last)), Font::callout,
                                  this, Name::secondaryLabel);
    time->setObjectName(QStringLiteral("time"));
    time->setFixedWidth(150);
    time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(time);
    // The chevron keeps its place on rows that open nothing.
    auto *chevron = new QLabel(this);
    const int size = QFontMetrics(TextStyle::font(font(), Font::caption)).ascent();
    chevron->setFixedWidth(size);
    if (m_openable)
        setSymbol(chevron, "chevron.right", NamedColor::of(Name::tertiaryLabel, this), size);
    row->addWidget(chevron);
    setAccessibleName(m_name->text());
    if (m_openable)
        KeyboardReach::reach(this, 6, [this] { m_open(m_key); });
    m_pin = new MetricSpecialButton(stat.key, isSpecial, std::move(unavailableReason), this);
    connect(m_pin, &QAbstractButton::clicked, this,
            [key = m_key, toggleSpecial = std::move(toggleSpecial)] { toggleSpecial(key); });
    row->addWidget(m_pin);
}

void ItemRowView::refreshAge(double now)
{
    m_badge->setBadge(StatusBadge::freshness(m_records, m_last, now));
}

void ItemRowView::setHighlighted(bool on)
{
    on = on && m_openable;
    if (on == m_highlighted)
        return;
    m_highlighted = on;
    TextStyle::setColor(m_name, NamedColor::of(on             ? Name::accent
                                               : m_hasRecords ? Name::label
                                                              : Name::secondaryLabel,
                                               this));
    if (on)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void ItemRowView::enterEvent(QEnterEvent *event)
{
    Q_EMIT hovered(true);
    QWidget::enterEvent(event);
}

void ItemRowView::leaveEvent(QEvent *event)
{
    Q_EMIT hovered(false);
    QWidget::leaveEvent(event);
}

void ItemRowView::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_openable && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        m_open(m_key);
}

void ItemRowView::paintEvent(QPaintEvent *)
{
    if (!m_highlighted)
        return;
    QPainter painter(this);
    paintRounded(painter, QRectF(rect()), 6, NamedColor::primary(this, 0.05));
}

ItemsCard::ItemsCard(Action open, Action toggleSpecial, QWidget *parent)
    : Panel(std::nullopt, false, parent), m_open(std::move(open)),
      m_toggle(std::move(toggleSpecial)),
      m_listShape(new ShapeKeeper([this] { rebuildList(); }, this))
{
    setObjectName(QStringLiteral("home.items"));
    // The freshness of the rows follows the clock between overviews.
    followClock(this, clockTick, [this] {
        const double now = nowSeconds();
        for (ItemRowView *row : rows())
            row->refreshAge(now);
    });
    auto *header = new QHBoxLayout;
    m_title = TextStyle::label(ItemsCardTexts::title(), Font::headline, this);
    header->addWidget(m_title);
    m_subtitle = TextStyle::label({}, Font::caption, this, Name::secondaryLabel);
    m_subtitle->setObjectName(QStringLiteral("home.items.subtitle"));
    header->addWidget(m_subtitle);
    header->addStretch(1);
    m_modes = new QButtonGroup(this);
    header->addLayout(itemsModeRow(m_modes, "home.items.", "home.items.", this, m_mode));
    connect(m_modes, &QButtonGroup::idClicked, this,
            [this](int id) { setMode(static_cast<Mode>(id)); });
    contentLayout()->addLayout(header);

    m_cardsView = new MetricCardsView(m_open, m_toggle, this);
    contentLayout()->addWidget(m_cardsView);
    m_listPage = new QWidget(this);
    m_listPage->setObjectName(QStringLiteral("home.items.list"));
    auto *page = new QVBoxLayout(m_listPage);
    page->setContentsMargins(0, 0, 0, 0);
    m_listPage->hide();
    contentLayout()->addWidget(m_listPage);
}

QAbstractButton *ItemsCard::modeButton(Mode mode) const
{
    return m_modes->button(static_cast<int>(mode));
}

void ItemsCard::setMode(Mode mode)
{
    // The cards come back as they first show, their older section collapsed.
    if (mode == Mode::cards && m_mode != Mode::cards)
        m_cardsView->setOlderOpen(false);
    m_mode = mode;
    if (QAbstractButton *button = modeButton(mode))
        button->setChecked(true);
    m_cardsView->setVisible(mode == Mode::cards);
    m_listPage->setVisible(mode != Mode::cards);
    m_listStale = true;
    rebuildList();
    m_subtitle->setText(subtitle());
    m_subtitle->setVisible(!m_subtitle->text().isEmpty());
}

QString ItemsCard::subtitle() const
{
    if (m_mode != Mode::cards)
        return AppTexts::text("home.items.sub");
    if (!m_overview)
        return {};
    return ItemsCardTexts::justSynced(m_cards ? &*m_cards : nullptr, *m_overview)
        .value_or(QString());
}

void ItemsCard::setData(const MemberOverview &overview, const std::optional<MetricCards> &cards,
                        const std::set<std::string, std::less<>> &specialIDs,
                        DisplayUnits::System units)
{
    m_overview = overview;
    m_cards = cards;
    m_specialIDs = specialIDs;
    m_units = units;
    m_cardsView->setData(m_cards ? &*m_cards : nullptr, &*m_overview, m_specialIDs, m_units);
    m_subtitle->setText(subtitle());
    m_subtitle->setVisible(!m_subtitle->text().isEmpty());
    m_listStale = true;
    rebuildList();
    loadIfDue();
}

void ItemsCard::setFeed(CardsFeed feed)
{
    m_feed = std::move(feed);
    m_trigger.reset();
    loadIfDue();
}

void ItemsCard::showEvent(QShowEvent *event)
{
    Panel::showEvent(event);
    m_trigger.reset(); // appearing loads once more
    loadIfDue();
}

void ItemsCard::loadIfDue()
{
    if (!m_overview || !m_feed.load || !isVisible())
        return;
    // Cards of another member (just after a switch) count as missing.
    const bool haveCards = m_cards && m_cards->person_id == m_overview->person_id;
    const bool busy = m_feed.busy && m_feed.busy(m_overview->person_id);
    if (m_trigger.overview(m_overview->generated_at, haveCards, busy, false))
        m_feed.load();
}

QWidget *ItemsCard::rowsOf(const std::vector<ItemStat> &stats, QWidget *parent)
{
    auto *box = new QWidget(parent);
    auto *list = new QVBoxLayout(box);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(0);
    const MetricCards *loaded = m_cards ? &*m_cards : nullptr;
    for (const ItemStat &stat : stats) {
        auto *row =
            new ItemRowView(stat, m_specialIDs.contains(stat.key),
                            specialUnavailableReason(stat.key, loaded, m_overview->person_id),
                            m_open, m_toggle, box);
        row->setHighlighted(m_hovered == stat.key);
        connect(row, &ItemRowView::hovered, this,
                [this, key = stat.key](bool entered) { rowHovered(key, entered); });
        list->addWidget(row);
        list->addWidget(TextStyle::divider(box, 0.5));
    }
    return box;
}

void ItemsCard::rebuildList()
{
    if (m_mode == Mode::cards || !m_listStale || !m_overview)
        return;
    // Never while a pin of the old list is held: the list comes after its release.
    if (m_listShape->check(QString::number(++m_listCount), m_list) == ShapeKeeper::Verdict::wait)
        return;
    m_listStale = false;
    // A pin click that rebuilds the list runs inside one of its rows: the old list goes later.
    if (m_list) {
        m_list->hide();
        m_list->deleteLater();
    }
    m_list = new QWidget(m_listPage);
    auto *column = new QVBoxLayout(m_list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    const auto header = [this](const QString &text) {
        auto *label = TextStyle::label(text, Font::caption, m_list, Name::secondaryLabel, false,
                                       QFont::DemiBold);
        label->setObjectName(QStringLiteral("home.items.header"));
        label->setContentsMargins(0, 6, 0, 0);
        return label;
    };
    if (m_mode == Mode::byGroup) {
        for (const ItemRows::GroupRows &group : ItemRows::byGroup(m_overview->items)) {
            column->addWidget(
                header(ItemsCardTexts::groupHeader(*group.group, group.rows.size(), group.total)));
            column->addWidget(rowsOf(group.rows, m_list));
        }
        const auto unknown = ItemRows::unknownKinds(m_overview->items);
        if (!unknown.empty()) {
            column->addWidget(header(AppTexts::text("home.items.extra")));
            column->addWidget(rowsOf(unknown, m_list));
        }
    } else {
        column->addWidget(rowsOf(ItemRows::allByCount(m_overview->items), m_list));
    }
    m_listPage->layout()->addWidget(m_list);
}

void ItemsCard::rowHovered(const std::string &key, bool entered)
{
    // A leave that arrives after the next row's enter does not clear that row.
    if (entered)
        m_hovered = key;
    else if (m_hovered == key)
        m_hovered.reset();
    else
        return;
    for (ItemRowView *row : rows())
        row->setHighlighted(m_hovered == row->key());
}

std::vector<ItemRowView *> ItemsCard::rows() const
{
    if (!m_list || m_mode == Mode::cards)
        return {};
    const auto found = m_list->findChildren<ItemRowView *>();
    return {found.begin(), found.end()};
}

ItemRowView *ItemsCard::row(std::string_view key) const
{
    for (ItemRowView *r : rows())
        if (r->key() == key)
            return r;
    return nullptr;
}

std::vector<QString> ItemsCard::headers() const
{
    std::vector<QString> texts;
    if (!m_list)
        return texts;
    for (QLabel *label : m_list->findChildren<QLabel *>(QStringLiteral("home.items.header"),
                                                        Qt::FindDirectChildrenOnly))
        texts.push_back(label->text());
    return texts;
}

} // namespace cindervale
