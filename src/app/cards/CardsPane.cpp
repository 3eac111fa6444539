/*
 * Keeps the data tab's cards in step with the receiver link for whichever member is selected. The
 * link's signals feed `memberChanged` and `showData`, both of which end in `refresh`, which
 * redraws the pinned panel and the full card view. `loadIfDue` asks the feed for cards through
 * `m_trigger` only while the pane is visible. Pins are honoured only when the member's pins,
 * overview and cards all carry one member ID, so the stale data seen just after a switch shows no
 * pins. `linkFeed` adapts the link to `CardsFeed`, and its series requests are dropped once the
 * member they were made for is no longer selected.
 */
#include "app/cards/CardsPane.h"

#include "app/cards/CardFonts.h"
#include "app/cards/MetricCardGrid.h"
#include "app/cards/MetricCardsView.h"
#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/MetricCardSections.h"
#include "app/core/ReceiverLink.h"
#include "app/home/SmallViews.h"
#include "app/shell/Palette.h"
#include "app/shell/Sheet.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cindervale
{

CardsFeed linkFeed(ReceiverLink &link, QObject *context)
{
    CardsFeed feed;
    // The lambdas hold the link by reference, so the link must outlive the feed and every copy of
    // it, including the copy a detail sheet keeps as its series source.
    feed.load = [&link, context] { link.loadCards(context); };
    feed.busy = [&link](const std::string &memberID) {
        // A member counts as busy while its own sync runs or while any import runs, whichever
        // member that import belongs to.
        return link.isSyncing(memberID) || link.importing();
    };
    // The link asks for the selected member: a request or a reply while another member is
    // selected goes nowhere.
    feed.series = [&link](const std::string &memberID, const std::string &key,
                          const std::optional<std::string> &from, QObject *requester,
                          std::function<void(std::optional<MetricSeries>, QString)> done) {
        // Checked twice, when the request is made and again when its reply arrives. For example,
        // if member A's series is requested and B is selected before the reply comes, `done` is
        // never called.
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

CardsPane::CardsPane(ReceiverLink &link, AppPreferences *preferences, QWidget *parent)
    : QWidget(parent), m_link(link), m_preferences(preferences)
{
    setObjectName(QStringLiteral("pane.data"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("cards.scroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("cards.page"));
    scroll->setWidget(page);
    outer->addWidget(scroll);

    auto *column = new QVBoxLayout(page);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(16);
    // The title row, the pinned panel, the card panel and a trailing stretch are stacked in this
    // order, so the cards sit at the top of a page taller than its content.
    column->addWidget(new TitleRow(m_link, page));

    // Both the pinned grid and the full view share these actions. Opening a card first emits
    // `openRequested` and then tries to open the sheet, so the signal fires even when `openDetail`
    // declines.
    const auto open = [this](const std::string &key) {
        Q_EMIT openRequested(QString::fromStdString(key));
        openDetail(key);
    };
    const auto toggle = [this](const std::string &key) { toggleSpecial(key); };

    m_pinnedPanel = new Panel(std::nullopt, false, page);
    m_pinnedPanel->setObjectName(QStringLiteral("home.special"));
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    const CardFonts fonts = CardFonts::from(font());
    m_pinnedTitle = new QLabel(m_pinnedPanel);
    m_pinnedTitle->setFont(fonts.headline);
    m_pinnedCount = new QLabel(m_pinnedPanel);
    m_pinnedCount->setFont(fonts.caption);
    QPalette secondary = m_pinnedCount->palette();
    secondary.setColor(QPalette::WindowText,
                       NamedColor::of(NamedColor::Name::secondaryLabel, this));
    m_pinnedCount->setPalette(secondary);
    header->addWidget(m_pinnedTitle, 0, Qt::AlignBaseline);
    header->addWidget(m_pinnedCount, 1, Qt::AlignBaseline);
    m_pinnedPanel->contentLayout()->addLayout(header);
    m_pinnedGrid = new MetricCardGrid(open, toggle, m_pinnedPanel);
    m_pinnedGrid->setObjectName(QStringLiteral("home.special.grid"));
    m_pinnedPanel->contentLayout()->addWidget(m_pinnedGrid);
    column->addWidget(m_pinnedPanel);

    auto *items = new Panel(std::nullopt, false, page);
    items->setObjectName(QStringLiteral("home.items"));
    m_cardsView = new MetricCardsView(open, toggle, items);
    items->contentLayout()->addWidget(m_cardsView);
    column->addWidget(items);
    column->addStretch(1);

    connect(&m_link, &ReceiverLink::selectionChanged, this, &CardsPane::memberChanged);
    connect(&m_link, &ReceiverLink::statusChanged, this, &CardsPane::memberChanged);
    // Reads both values back from the link instead of using the signal's arguments, so either
    // signal leaves the overview and the cards consistent with each other.
    const auto fromLink = [this] { showData(m_link.overview(), m_link.cards()); };
    connect(&m_link, &ReceiverLink::overviewChanged, this, fromLink);
    connect(&m_link, &ReceiverLink::cardsChanged, this, fromLink);
    // Pins are loaded before the first `showData`, so its refresh can already show them. At this
    // point `m_feed.load` is still empty, so no load happens until `setFeed` installs the link
    // feed and retries.
    memberChanged();
    showData(m_link.overview(), m_link.cards());
    setFeed(linkFeed(m_link, this));
}

void CardsPane::memberChanged()
{
    auto member = m_link.selectedMember();
    // A pin set is reloaded from the preferences only when the member ID differs, so a status
    // change for the same member keeps the pins already in memory.
    if (!member)
        m_specials.reset();
    else if (!m_specials || m_specials->memberID() != member->id)
        m_specials = MetricSpecials::load(member->id, m_preferences);
    refresh();
}

void CardsPane::showData(std::optional<MemberOverview> overview, std::optional<MetricCards> cards)
{
    m_overview = std::move(overview);
    m_cards = std::move(cards);
    refresh();
    loadIfDue();
}

void CardsPane::setFeed(CardsFeed feed)
{
    m_feed = std::move(feed);
    // A new feed starts with a fresh trigger, so it gets its own chance to load the current
    // overview.
    m_trigger.reset();
    loadIfDue();
}

void CardsPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // `loadIfDue` does nothing while the pane is hidden. Resetting the trigger here lets the
    // overview that arrived meanwhile cause a load once the pane is shown.
    m_trigger.reset(); // appearing loads once more
    loadIfDue();
}

Sheet *CardsPane::openDetail(const std::string &key)
{
    auto member = m_link.selectedMember();
    // At most one sheet is open at a time. `m_detail` is a `QPointer`, so it becomes null when the
    // sheet is destroyed, and the next card can then open a new one.
    if (!member || m_detail)
        return nullptr;
    const DisplayUnits::System units =
        m_preferences ? DisplayUnits::current(*m_preferences) : DisplayUnits::systemDefault();
    // A new sheet for every opening: nothing stays from the last one.
    m_detail = MetricDetailView::present(window(), key, member->id, m_feed.series, units);
    return m_detail;
}

void CardsPane::loadIfDue()
{
    if (!m_overview || !m_feed.load || !isVisible())
        return;
    // Cards of another member (just after a switch) count as missing.
    const bool haveCards = m_cards && m_cards->person_id == m_overview->person_id;
    // `haveCards`, `busy` and the overview's `generated_at` are passed to the trigger, which alone
    // decides whether this overview asks for a load.
    const bool busy = m_feed.busy && m_feed.busy(m_overview->person_id);
    if (m_trigger.overview(m_overview->generated_at, haveCards, busy, false))
        m_feed.load();
}

void CardsPane::toggleSpecial(const std::string &key)
{
    if (!m_overview)
        return;
    auto member = m_link.selectedMember();
    auto changed = togglePin(m_preferences, member ? std::optional(member->id) : std::nullopt,
                             m_overview->person_id, key, m_cards ? &*m_cards : nullptr);
    // An empty result means no pin changed, so neither the pins nor the view are touched.
    if (!changed)
        return;
    m_specials = std::move(changed);
    refresh();
}

void CardsPane::refresh()
{
    const DisplayUnits::System units =
        m_preferences ? DisplayUnits::current(*m_preferences) : DisplayUnits::systemDefault();
    // Pins count only when they, the overview and the cards all belong to one member.
    const bool sameMember =
        m_specials && m_overview && m_specials->memberID() == m_overview->person_id;
    // This empty set outlives the `pinnedIDs` reference below, which binds to it whenever the pins
    // belong to another member, for instance after a switch when the overview has not yet
    // followed.
    const std::set<std::string, std::less<>> none;
    const auto &pinnedIDs = sameMember ? m_specials->ids() : none;

    std::vector<MetricCard> pinned;
    // The cards are checked for the same member too: pins for member B are never matched against
    // member A's cards that still remain.
    if (sameMember && m_cards && m_cards->person_id == m_overview->person_id)
        pinned = m_specials->cards(*m_cards);
    // With no matching pinned card the whole panel is hidden, title and count included.
    m_pinnedPanel->setVisible(!pinned.empty());
    m_pinnedTitle->setText(AppTexts::text("home.special.title"));
    m_pinnedCount->setText(MetricCardsTexts::count(pinned.size()));
    m_pinnedGrid->setCards(pinned, m_cards ? m_cards->today : std::string(), pinnedIDs, units);

    m_cardsView->setData(m_cards ? &*m_cards : nullptr, m_overview ? &*m_overview : nullptr,
                         pinnedIDs, units);
}

} // namespace cindervale
