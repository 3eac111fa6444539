/*
 * Builds the home card that shows a member's record kinds either as metric cards or as a list of
 * rows, grouped by catalog group or sorted by count. setData stores its own copies of the
 * overview, cards, pins and units and hands them to the cards view. It then rebuilds the list if a
 * list mode is on and asks loadIfDue whether to request cards through the feed. refreshList reuses
 * row and header widgets keyed by what they stand for, so only new kinds get new widgets, and it
 * lays out the column again only when the widget order changes. Hover is tracked by the card
 * rather than the rows, and linkFeed adapts a ReceiverLink into the feed the card loads through.
 */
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
#include <utility>

namespace cindervale
{

using TextStyle::Font;
using Name = NamedColor::Name;

// Every lambda holds the link by reference, so the link must outlive the feed and any card holding
// a copy of it.
CardsFeed linkFeed(ReceiverLink &link, QObject *context)
{
    CardsFeed feed;
    feed.load = [&link, context] { link.loadCards(context); };
    // Busy is true while this member syncs, or while any import runs, whichever member it belongs
    // to.
    feed.busy = [&link](const std::string &memberID) {
        return link.isSyncing(memberID) || link.importing();
    };
    // The link asks for the selected member: a request or a reply while another member is
    // selected goes nowhere.
    feed.series = [&link](const std::string &memberID, const std::string &key,
                          const std::optional<std::string> &from, QObject *requester,
                          std::function<void(std::optional<MetricSeries>, QString)> done) {
        // The member ID is captured by value, so the same test can run again when the reply
        // arrives, after the selection may have moved.
        const auto selected = [&link, memberID] {
            auto member = link.selectedMember();
            return member && member->id == memberID;
        };
        // A dropped request never calls done, so the caller gets neither a value nor an error.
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

// m_openable, taken from ItemsCardTexts::openable for the key, decides the tooltip, the chevron
// symbol, keyboard reach, highlighting and clicks; every row still gets its pin.
ItemRowView::ItemRowView(const ItemStat &stat, bool isSpecial,
                         std::optional<QString> unavailableReason, Action open,
                         Action toggleSpecial, QWidget *parent)
    : QWidget(parent), m_key(stat.key), m_openable(ItemsCardTexts::openable(stat.key)),
      m_open(std::move(open))
{
    // The child labels get the fixed names name, count, badge and time, so each can be found under
    // this per-key name.
    setObjectName(QStringLiteral("item:") + QString::fromStdString(stat.key));
    // Asks Qt for repaints as the pointer enters and leaves the row.
    setAttribute(Qt::WA_Hover);
    setToolTip(m_openable ? AppTexts::text("md.openHelp") : QString());
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(12);

    // The two name labels are parented to the widget that holds the column, not to the row itself.
    QVBoxLayout *column = addNameColumn(row, this);
    QWidget *names = column->parentWidget();
    m_name = TextStyle::label(metricName(stat.key), Font::body, names, Name::label, false,
                              QFont::Medium);
    m_name->setObjectName(QStringLiteral("name"));
    column->addWidget(m_name);
    column->addWidget(TextStyle::label(QString::fromStdString(stat.key), Font::caption2, names,
                                       Name::tertiaryLabel));

    // The count, time, badge and colours start blank or default; the setStat call at the end of
    // the constructor fills them.
    m_count = cindervale::countLabel({}, this, Name::label);
    m_count->setObjectName(QStringLiteral("count"));
    row->addWidget(m_count);
    auto *unit =
        TextStyle::label(ItemsCardTexts::unit(stat.key), Font::caption, this, Name::secondaryLabel);
    // The fixed widths of 30 for the unit and 150 for the time keep these columns lined up from
    // row to row.
    unit->setFixedWidth(30);
    row->addWidget(unit);
    row->addStretch(1);
    m_badge = new StatusBadgeView(StatusBadge::freshness(stat.count, stat.last), this);
    m_badge->setObjectName(QStringLiteral("badge"));
    row->addWidget(m_badge);
    m_time = TextStyle::label({}, Font::callout, this, Name::secondaryLabel);
    m_time->setObjectName(QStringLiteral("time"));
    m_time->setFixedWidth(150);
    m_time->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(m_time);
    // The chevron keeps its place on rows that open nothing.
    auto *chevron = new QLabel(this);
    // The chevron slot is as wide as the caption font's ascent.
    const int size = QFontMetrics(TextStyle::font(font(), Font::caption)).ascent();
    chevron->setFixedWidth(size);
    if (m_openable)
        setSymbol(chevron, "chevron.right", NamedColor::of(Name::tertiaryLabel, this), size);
    row->addWidget(chevron);
    setAccessibleName(m_name->text());
    if (m_openable)
        KeyboardReach::reach(this, 6, [this] { m_open(m_key); });
    // The pin's handler captures the key and the toggle by value, so it does not reach back into
    // the row's members.
    m_pin = new MetricSpecialButton(stat.key, isSpecial, unavailableReason, this);
    connect(m_pin, &QAbstractButton::clicked, this,
            [key = m_key, toggleSpecial = std::move(toggleSpecial)] { toggleSpecial(key); });
    row->addWidget(m_pin);
    setStat(stat, isSpecial, std::move(unavailableReason));
}

// Runs from the constructor and again from refreshList each time a row is reused for a new
// overview.
void ItemRowView::setStat(const ItemStat &stat, bool isSpecial,
                          std::optional<QString> unavailableReason)
{
    m_records = stat.count;
    m_last = stat.last;
    // A count of zero greys both the count and the name.
    m_hasRecords = stat.count != 0;
    m_count->setText(AppTexts::groupedNumber(stat.count));
    TextStyle::setTextColor(m_count, m_hasRecords ? Name::label : Name::secondaryLabel);
    paintName();
    m_time->setText(QString::fromStdString(Stamp::seconds(stat.last)));
    // Using the current clock here keeps the badge right until the card's clock tick calls
    // refreshAge again.
    refreshAge(nowSeconds());
    m_pin->setState(isSpecial, std::move(unavailableReason));
}

// Highlight wins over records: accent when highlighted, otherwise label with records and
// secondaryLabel without.
void ItemRowView::paintName()
{
    TextStyle::setTextColor(m_name, m_highlighted  ? Name::accent
                                    : m_hasRecords ? Name::label
                                                   : Name::secondaryLabel);
}

void ItemRowView::refreshAge(double now)
{
    m_badge->setBadge(StatusBadge::freshness(m_records, m_last, now));
}

void ItemRowView::setHighlighted(bool on)
{
    // Rows that open nothing never highlight; returning early on no change spares a recolour and a
    // repaint.
    on = on && m_openable;
    if (on == m_highlighted)
        return;
    m_highlighted = on;
    paintName();
    if (on)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    update();
}

void ItemRowView::enterEvent(QEnterEvent *event)
{
    // The row does not highlight itself; the card's rowHovered decides which rows light up.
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
    // The base handler is not called. A release outside the row opens nothing, so a press dragged
    // off the row is dropped.
    if (m_openable && event->button() == Qt::LeftButton &&
        rect().contains(event->position().toPoint()))
        m_open(m_key);
}

void ItemRowView::paintEvent(QPaintEvent *)
{
    // Only a highlighted row paints a fill: primary colour at 5% opacity, corner radius 6.
    if (!m_highlighted)
        return;
    QPainter painter(this);
    paintRounded(painter, QRectF(rect()), 6, NamedColor::primary(this, 0.05));
}

// The shape keeper's callback reruns refreshList; this is how a list deferred by a wait verdict
// gets built later.
ItemsCard::ItemsCard(Action open, Action toggleSpecial, QWidget *parent)
    : Panel(std::nullopt, false, parent), m_open(std::move(open)),
      m_toggle(std::move(toggleSpecial)),
      m_listShape(new ShapeKeeper([this] { refreshList(); }, this))
{
    setObjectName(QStringLiteral("home.items"));
    // The freshness of the rows follows the clock between overviews.
    followClock(this, clockTick, [this] {
        const double now = nowSeconds();
        for (ItemRowView *row : rows())
            row->refreshAge(now);
    });
    followLook(this, [this] { recolour(); });
    auto *header = new QHBoxLayout;
    m_title = TextStyle::label(ItemsCardTexts::title(), Font::headline, this);
    header->addWidget(m_title);
    m_subtitle = TextStyle::label({}, Font::caption, this, Name::secondaryLabel);
    m_subtitle->setObjectName(QStringLiteral("home.items.subtitle"));
    header->addWidget(m_subtitle);
    header->addStretch(1);
    m_modes = new QButtonGroup(this);
    // The mode buttons take the Mode values as their group IDs, which idClicked casts back.
    header->addLayout(itemsModeRow(m_modes, "home.items.", "home.items.", this, m_mode));
    connect(m_modes, &QButtonGroup::idClicked, this,
            [this](int id) { setMode(static_cast<Mode>(id)); });
    contentLayout()->addLayout(header);

    // The cards view and the list rows share the same open and toggle actions. The list page
    // starts hidden because the first mode is cards.
    m_cardsView = new MetricCardsView(m_open, m_toggle, this);
    contentLayout()->addWidget(m_cardsView);
    m_listPage = new QWidget(this);
    m_listPage->setObjectName(QStringLiteral("home.items.list"));
    m_listColumn = new QVBoxLayout(m_listPage);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(0);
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
    // A mode with no button in the group is still applied.
    if (QAbstractButton *button = modeButton(mode))
        button->setChecked(true);
    m_cardsView->setVisible(mode == Mode::cards);
    m_listPage->setVisible(mode != Mode::cards);
    // Marking the list stale forces a rebuild even when the data did not change. In cards mode
    // refreshList returns at once and the flag stays set until a list mode shows.
    m_listStale = true;
    refreshList();
    m_subtitle->setText(subtitle());
    // An empty subtitle is hidden so it takes no room in the header.
    m_subtitle->setVisible(!m_subtitle->text().isEmpty());
}

QString ItemsCard::subtitle() const
{
    // List modes always show the same caption. Cards mode shows nothing until an overview arrives,
    // then whatever justSynced gives, or nothing.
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
    // The cards view gets pointers into the card's own copies, which stay valid until the next
    // setData replaces them.
    m_cardsView->setData(m_cards ? &*m_cards : nullptr, &*m_overview, m_specialIDs, m_units);
    m_subtitle->setText(subtitle());
    m_subtitle->setVisible(!m_subtitle->text().isEmpty());
    m_listStale = true;
    refreshList();
    loadIfDue();
}

void ItemsCard::setFeed(CardsFeed feed)
{
    m_feed = std::move(feed);
    // A new feed starts with a fresh trigger, so it may load even for an overview already seen.
    m_trigger.reset();
    loadIfDue();
}

void ItemsCard::showEvent(QShowEvent *event)
{
    Panel::showEvent(event);
    m_trigger.reset(); // appearing loads once more
    loadIfDue();
}

void ItemsCard::recolour()
{
    TextStyle::setColor(m_subtitle, Name::secondaryLabel);
    // The rows take their colours when built: another look builds the list again.
    if (m_order.empty())
        return;
    for (QWidget *widget : m_order)
        dispose(widget);
    m_rowViews.clear();
    m_headerViews.clear();
    m_dividers.clear();
    m_rows.clear();
    m_headers.clear();
    m_order.clear();
    m_listShape->forget();
    // Everything the list held is gone, so the rebuild makes every header, row and divider anew in
    // the new colours.
    m_listStale = true;
    refreshList();
}

void ItemsCard::loadIfDue()
{
    // Nothing loads before an overview or a feed, or while the card is hidden; showEvent and
    // setFeed try again later.
    if (!m_overview || !m_feed.load || !isVisible())
        return;
    // Cards of another member (just after a switch) count as missing.
    const bool haveCards = m_cards && m_cards->person_id == m_overview->person_id;
    const bool busy = m_feed.busy && m_feed.busy(m_overview->person_id);
    // The overview's generated_at lets the trigger tell a new overview from the same one seen
    // again.
    if (m_trigger.overview(m_overview->generated_at, haveCards, busy, false))
        m_feed.load();
}

void ItemsCard::refreshList()
{
    // Skips cards mode, an unchanged list and the time before any overview arrives.
    if (m_mode == Mode::cards || !m_listStale || !m_overview)
        return;
    struct Section
    {
        QString header; // none in the list by count
        std::string id;
        std::vector<ItemStat> rows;
    };
    std::vector<Section> sections;
    // Each catalog group becomes a section whose header uses the group's row count and total and
    // whose ID is the group's en name; kinds outside the catalog follow in one extra section.
    if (m_mode == Mode::byGroup) {
        for (ItemRows::GroupRows &group : ItemRows::byGroup(m_overview->items))
            sections.push_back(
                {ItemsCardTexts::groupHeader(*group.group, group.rows.size(), group.total),
                 group.group->en, std::move(group.rows)});
        if (auto unknown = ItemRows::unknownKinds(m_overview->items); !unknown.empty())
            sections.push_back(
                {AppTexts::text("home.items.extra"), "home.items.extra", std::move(unknown)});
    } else {
        // By count there is a single section with no header and an empty ID.
        sections.push_back({{}, {}, ItemRows::allByCount(m_overview->items)});
    }
    // The list's shape is its sections and the kinds in each, in order; new counts, pins and
    // ages change the rows there are.
    QString shape = QString::number(static_cast<int>(m_mode));
    // For example, two rows a and b by count give the mode number, then 0x1e with the empty ID,
    // then 0x1f a and 0x1f b.
    for (const Section &section : sections) {
        shape += QChar(0x1e) + QString::fromStdString(section.id);
        for (const ItemStat &stat : section.rows)
            shape += QChar(0x1f) + QString::fromStdString(stat.key);
    }
    // Never while a pin of the list is held: the list comes after its release.
    if (m_listShape->check(shape, m_listPage) == ShapeKeeper::Verdict::wait)
        return;
    // On a wait verdict the flag stays set, so the next call builds the list.
    m_listStale = false;

    // Each row stands for a kind (and which of its repeats it is), each header for a section:
    // they are kept from list to list, moved where the list puts them now.
    auto oldRows = std::exchange(m_rowViews, {});
    auto oldHeaders = std::exchange(m_headerViews, {});
    std::vector<QWidget *> order; // none: a gap between sections
    std::vector<ItemRowView *> rows;
    std::vector<QLabel *> headers;
    // Repeats count a key across all sections, so its second row gets index 1 and a widget of its
    // own.
    std::map<std::string, int, std::less<>> repeats;
    const MetricCards *loaded = m_cards ? &*m_cards : nullptr;
    const auto shown = [this](QWidget *fresh) {
        // A child made while its parent is on screen waits for its show.
        if (m_listPage->isVisible())
            fresh->show();
    };
    for (const Section &section : sections) {
        if (!section.header.isEmpty()) {
            QLabel *header = nullptr;
            if (auto old = oldHeaders.find(section.id); old != oldHeaders.end())
                header = std::exchange(old->second, nullptr);
            if (!header) {
                header = TextStyle::label({}, Font::caption, m_listPage, Name::secondaryLabel,
                                          false, QFont::DemiBold);
                header->setObjectName(QStringLiteral("home.items.header"));
                header->setContentsMargins(0, 6, 0, 0);
                shown(header);
            }
            header->setText(section.header);
            m_headerViews[section.id] = header;
            headers.push_back(header);
            // Gaps go before every header but the first and after each header. Two sections give
            // header, gap, rows, gap, header, gap, rows.
            if (!order.empty())
                order.push_back(nullptr);
            order.push_back(header);
            order.push_back(nullptr);
        }
        for (const ItemStat &stat : section.rows) {
            const RowID id{stat.key, repeats[stat.key]++};
            const bool special = m_specialIDs.contains(stat.key);
            auto reason = specialUnavailableReason(stat.key, loaded, m_overview->person_id);
            ItemRowView *row = nullptr;
            // A reused row keeps its hover connection and its highlight; a new row takes its
            // highlight from the key under the pointer.
            if (auto old = oldRows.find(id); old != oldRows.end() && old->second) {
                row = std::exchange(old->second, nullptr);
                row->setStat(stat, special, std::move(reason));
            } else {
                row =
                    new ItemRowView(stat, special, std::move(reason), m_open, m_toggle, m_listPage);
                row->setHighlighted(m_hovered == stat.key);
                connect(row, &ItemRowView::hovered, this,
                        [this, key = stat.key](bool entered) { rowHovered(key, entered); });
                shown(row);
            }
            m_rowViews[id] = row;
            rows.push_back(row);
            order.push_back(row);
            // Dividers follow positions, not kinds: divider n always sits under row n, the last
            // row included, and grows as rows grow.
            if (m_dividers.size() < rows.size()) {
                m_dividers.push_back(TextStyle::divider(m_listPage, 0.5));
                shown(m_dividers.back());
            }
            order.push_back(m_dividers[rows.size() - 1]);
        }
    }
    for (auto &[id, row] : oldRows)
        dispose(row);
    for (auto &[id, header] : oldHeaders)
        dispose(header);
    // Dividers past the new row count are disposed from the end.
    while (m_dividers.size() > rows.size()) {
        dispose(m_dividers.back());
        m_dividers.pop_back();
    }
    m_rows = std::move(rows);
    m_headers = std::move(headers);
    // The layout lists them anew only when their order changed.
    if (order == m_order)
        return;
    m_order = std::move(order);
    // Deleting a layout item leaves its widget alive under m_listPage; only the entries are
    // renewed.
    while (QLayoutItem *item = m_listColumn->takeAt(0))
        delete item;
    for (QWidget *widget : m_order)
        if (widget)
            m_listColumn->addWidget(widget);
        else
            m_listColumn->addSpacing(4);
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
    // Every row is set again, so the row that was lit goes dark and every row with the hovered key
    // lights up.
    for (ItemRowView *row : rows())
        row->setHighlighted(m_hovered == row->key());
}

std::vector<ItemRowView *> ItemsCard::rows() const
{
    // m_rows keeps the list's widgets while the cards show, but callers see none.
    if (m_mode == Mode::cards)
        return {};
    return m_rows;
}

ItemRowView *ItemsCard::row(std::string_view key) const
{
    // With repeated keys the first row in list order is returned.
    for (ItemRowView *r : rows())
        if (r->key() == key)
            return r;
    return nullptr;
}

std::vector<QString> ItemsCard::headers() const
{
    // These are the headers of the list last built: empty after a list by count, and unchanged
    // while the cards show.
    std::vector<QString> texts;
    for (const QLabel *label : m_headers)
        texts.push_back(label->text());
    return texts;
}

} // namespace cindervale
