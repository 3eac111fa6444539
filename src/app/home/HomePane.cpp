/*
 * Builds the data tab and keeps it in step with the ReceiverLink. The constructor lays out the
 * title, an optional banner, a dashboard of blocks and cards, the invitation and the spinner, then
 * connects the link's selection, status, overview and cards signals. memberChanged reloads pins
 * when the selected member's id differs, and showData stores the overview and cards; both end in
 * refresh. refresh chooses which of the dashboard, invitation or spinner is visible and feeds the
 * pinned grid, items card and devices card. Sheets and the refusal box are held in QPointer, so a
 * destroyed one reads as null.
 */
#include "app/home/HomePane.h"

#include "app/cards/MetricCardGrid.h"
#include "app/cards/MetricCardView.h"
#include "app/cards/MetricCardsView.h"
#include "app/cards/MetricSpecialButton.h"
#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/HomeDashboard.h"
#include "app/core/MainTab.h"
#include "app/core/MetricCardSections.h"
#include "app/core/ReceiverLink.h"
#include "app/home/DevicesCard.h"
#include "app/home/ImportBlock.h"
#include "app/home/SyncProgressBlock.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/KeyboardKeeper.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/Sheet.h"
#include "app/kit/SmallViews.h"
#include "app/kit/TextStyle.h"
#include "app/members/ImportSheet.h"

#include <QDragEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cindervale
{

namespace
{

using TextStyle::Font;
using Name = NamedColor::Name;

// The dashed frame with its hint, over the whole pane while a file is dragged over it.
class DropHint : public QWidget
{
public:
    explicit DropHint(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("home.dropHint"));
        // The frame is raised over the whole pane during a drag, so it lets mouse events through.
        // It starts hidden until a drag enters.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The frame is inset 9.5 points on every side, leaving margin around the rounded shape and
        // its 3-point stroke.
        const QRectF frame = QRectF(rect()).adjusted(9.5, 9.5, -9.5, -9.5);
        QPainterPath shape;
        shape.addRoundedRect(frame, 14, 14);
        QColor veil = palette().color(QPalette::Window);
        // A 60% veil of the window colour keeps the content underneath faintly visible.
        veil.setAlphaF(0.6f);
        painter.fillPath(shape, veil);
        QPen pen(NamedColor::of(Name::accent, this), 3);
        // Qt measures dash lengths in pen widths, so 8/3 at width 3 gives 8-point dashes with
        // 8-point gaps.
        pen.setDashPattern({8.0 / 3, 8.0 / 3});
        painter.setPen(pen);
        painter.drawPath(shape);
        QFont hint = TextStyle::font(font(), Font::title3, QFont::Bold);
        painter.setFont(hint);
        painter.setPen(palette().color(QPalette::WindowText));
        painter.drawText(rect(), Qt::AlignCenter, AppTexts::text("home.dropHint"));
    }
};

// The busy ring while the overview loads, with 37 points of room above and below.
QWidget *makeSpinner(QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("home.spinner"));
    auto *layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 37, 0, 37);
    layout->addWidget(new BusyIndicator(30, box), 0, Qt::AlignHCenter);
    return box;
}

// The invitation's rounded ground in the quaternary colour at 0.35.
class Invitation : public QWidget
{
public:
    explicit Invitation(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("home.emptyMembers"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintRounded(painter, QRectF(rect()), 12,
                     TextStyle::faded(NamedColor::of(Name::quaternaryLabel, this), 0.35));
    }
};

} // namespace

HomePane::HomePane(ReceiverLink &link, AppPreferences *preferences, MainTabRouter *router,
                   const Banner &banner, QWidget *parent)
    : QWidget(parent), m_link(link), m_preferences(preferences), m_router(router)
{
    setObjectName(QStringLiteral("pane.data"));
    setAcceptDrops(true);
    // One column of at most 980 points, centred in the width there is.
    const PaneColumn pane = addPaneColumn(this, MainTabs::title(MainTab::data));
    pane.scroll->setObjectName(QStringLiteral("home.scroll"));
    pane.scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    pane.scroll->widget()->setObjectName(QStringLiteral("home.page"));
    QVBoxLayout *column = pane.column;
    QWidget *columnWidget = column->parentWidget();
    column->addWidget(new TitleRow(m_link, columnWidget));
    // An empty function means no banner row is added.
    if (banner)
        column->addWidget(banner(columnWidget));

    // The request signal is emitted before openDetail, so listeners hear it even when no sheet
    // opens (no selected member, or a sheet already open).
    const auto open = [this](const std::string &key) {
        Q_EMIT openRequested(QString::fromStdString(key));
        openDetail(key);
    };
    const auto toggle = [this](const std::string &key) { toggleSpecial(key); };

    m_dashboard = new QWidget(columnWidget);
    m_dashboard->setObjectName(QStringLiteral("home.dashboard"));
    m_dashboardLayout = new QVBoxLayout(m_dashboard);
    m_dashboardLayout->setContentsMargins(0, 0, 0, 0);
    m_dashboardLayout->setSpacing(16);

    // The selected member's running import, then the phone's sync beside the totals.
    m_dashboardLayout->addWidget(new ImportBlock(m_link, m_dashboard));
    auto *progress = new SyncProgressBlock(m_link, m_dashboard);
    // The sync block's import button opens the import sheet with no path, so a file is chosen
    // there.
    connect(progress, &SyncProgressBlock::importFileRequested, this,
            [this] { openImport(std::nullopt); });
    connect(progress, &SyncProgressBlock::showAllRequested, this, [this] {
        if (m_router)
            m_router->request(MainTab::sessions);
    });
    m_dashboardLayout->addWidget(progress);

    m_pinnedPanel = new Panel(std::nullopt, false, m_dashboard);
    m_pinnedPanel->setObjectName(QStringLiteral("home.special"));
    auto *header = new QHBoxLayout;
    header->setSpacing(8);
    m_pinnedTitle =
        TextStyle::label(AppTexts::text("home.special.title"), Font::headline, m_pinnedPanel);
    m_pinnedCount = TextStyle::label({}, Font::caption, m_pinnedPanel, Name::secondaryLabel);
    header->addWidget(m_pinnedTitle, 0, Qt::AlignBaseline);
    header->addWidget(m_pinnedCount, 1, Qt::AlignBaseline);
    m_pinnedPanel->contentLayout()->addLayout(header);
    m_pinnedGrid = new MetricCardGrid(open, toggle, m_pinnedPanel);
    m_pinnedGrid->setObjectName(QStringLiteral("home.special.grid"));
    m_pinnedPanel->contentLayout()->addWidget(m_pinnedGrid);
    // The pinned panel starts hidden; refresh shows it only when there are pinned cards to list.
    m_pinnedPanel->hide();
    m_dashboardLayout->addWidget(m_pinnedPanel);

    m_items = new ItemsCard(open, toggle, m_dashboard);
    m_dashboardLayout->addWidget(m_items);
    // Freshness in the sources card is judged against the link's clock, read each time the card
    // asks.
    m_devices = new DevicesCard([this] { return m_link.clock().now(); }, m_dashboard);
    m_dashboardLayout->addWidget(m_devices);
    column->addWidget(m_dashboard);

    m_invitation = makeInvitation();
    column->addWidget(m_invitation);
    m_spinner = makeSpinner(columnWidget);
    column->addWidget(m_spinner);
    // The stretch keeps short content at the top of the column.
    column->addStretch(1);

    // The hint is a child of the pane itself rather than the scrolled column, so resizeEvent can
    // make it cover the whole pane.
    m_dropHint = new DropHint(this);

    connect(&m_link, &ReceiverLink::selectionChanged, this, &HomePane::memberChanged);
    // Status changes also reach memberChanged, because the member list they carry decides between
    // the invitation and the spinner.
    connect(&m_link, &ReceiverLink::statusChanged, this, &HomePane::memberChanged);
    const auto fromLink = [this] { showData(m_link.overview(), m_link.cards()); };
    connect(&m_link, &ReceiverLink::overviewChanged, this, fromLink);
    connect(&m_link, &ReceiverLink::cardsChanged, this, fromLink);
    // Pins are loaded for the current selection first, then the link's present data is shown, so
    // the pane is correct before any signal arrives.
    memberChanged();
    showData(m_link.overview(), m_link.cards());
    setFeed(linkFeed(m_link, this));
}

QWidget *HomePane::makeInvitation()
{
    auto *box = new Invitation(this);
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(10);
    column->addWidget(TextStyle::label(AppTexts::text("sum.empty.title"), Font::title3, box,
                                       Name::label, false, QFont::Bold));
    column->addWidget(TextStyle::label(AppTexts::text("home.noMembers"), Font::body, box,
                                       Name::secondaryLabel, true));
    auto *pair = new QPushButton(AppTexts::text("members.pairFirst"), box);
    pair->setObjectName(QStringLiteral("members.pairFirst"));
    // The pair button is the default button and asks the router for the pair tab, or does nothing
    // without a router.
    pair->setDefault(true);
    connect(pair, &QPushButton::clicked, this, [this] {
        if (m_router)
            m_router->request(MainTab::pair);
    });
    column->addWidget(pair, 0, Qt::AlignLeft);
    return box;
}

MetricCardsView *HomePane::cardsView() const
{
    return m_items->cardsView();
}

void HomePane::memberChanged()
{
    auto member = m_link.selectedMember();
    // With no selected member, pins are dropped. They are reloaded only for a different member id,
    // so a status change for the same member keeps the pins already toggled.
    if (!member)
        m_specials.reset();
    else if (!m_specials || m_specials->memberID() != member->id)
        m_specials = MetricSpecials::load(member->id, m_preferences);
    refresh();
}

void HomePane::showData(std::optional<MemberOverview> overview, std::optional<MetricCards> cards)
{
    m_overview = std::move(overview);
    m_cards = std::move(cards);
    refresh();
}

void HomePane::setFeed(CardsFeed feed)
{
    m_items->setFeed(std::move(feed));
}

void HomePane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Each time the pane comes on screen it asks for the overview once; later reloads (another
    // member, uploads, imports) are the link's.
    if (!event->spontaneous())
        m_link.loadOverview(this);
}

void HomePane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The drop hint follows the pane's size so it always covers the whole pane.
    m_dropHint->setGeometry(rect());
}

Sheet *HomePane::openDetail(const std::string &key)
{
    auto member = m_link.selectedMember();
    // A non-null m_detail means a sheet is still open; the QPointer clears once that sheet is
    // destroyed.
    if (!member || m_detail)
        return nullptr;
    const DisplayUnits::System units = DisplayUnits::current(m_preferences);
    // A new sheet for every opening: nothing stays from the last one.
    m_detail = MetricDetailView::present(window(), key, member->id, m_items->feed().series, units);
    return m_detail;
}

Sheet *HomePane::openImport(std::optional<std::string> path)
{
    // Any open import sheet is closed first, so m_import only ever tracks the newest one.
    if (m_import)
        m_import->close();
    m_import = ImportSheet::present(m_link, window(), std::move(path));
    return m_import;
}

void HomePane::toggleSpecial(const std::string &key)
{
    // Without an overview there is no member on display to pin for.
    if (!m_overview)
        return;
    auto member = m_link.selectedMember();
    // togglePin gets the selected member's id (possibly none) and the overview's person; an empty
    // result means nothing changed, and the current pins are kept.
    auto changed = togglePin(m_preferences, member ? std::optional(member->id) : std::nullopt,
                             m_overview->person_id, key, m_cards ? &*m_cards : nullptr);
    if (!changed)
        return;
    m_specials = std::move(changed);
    // A card unpinned from the keyboard leaves the pinned ones, its pin with it (and the key,
    // which the card holds): the keyboard goes to its pin among the cards below.
    QPointer<MetricCardView> below;
    // Focus is checked before refresh, because refresh redraws the pinned grid and the focused pin
    // may disappear. If the key appears in more than one grid, the last one checked (older) wins.
    // The QPointer reads null if refresh destroys that card.
    if (m_pinnedGrid->isAncestorOf(window()->focusWidget()))
        for (MetricCardGrid *grid :
             {cardsView()->todayGrid(), cardsView()->weekGrid(), cardsView()->olderGrid()})
            if (MetricCardView *card = grid->cardView(key))
                below = card;
    refresh();
    if (below)
        KeyboardReach::focus(below->pinButton());
}

void HomePane::refresh()
{
    // The dashboard whenever an overview is there; else the invitation without members; else
    // the overview is on its way.
    const bool members = !m_link.status().members.empty();
    // An overview shows the dashboard alone. With no overview and no members, the invitation
    // shows; with no overview but some members, the spinner shows.
    m_dashboard->setVisible(m_overview.has_value());
    m_invitation->setVisible(!m_overview && !members);
    m_spinner->setVisible(!m_overview && members);
    if (!m_overview)
        return;

    const DisplayUnits::System units = DisplayUnits::current(m_preferences);
    // Pins count only when they, the overview and the cards all belong to one member.
    const bool sameMember = m_specials && m_specials->memberID() == m_overview->person_id;
    const std::set<std::string, std::less<>> none;
    // `none` exists so the reference always binds to a set, empty when the pins belong to someone
    // else.
    const auto &pinnedIDs = sameMember ? m_specials->ids() : none;

    std::vector<MetricCard> pinned;
    // Pinned cards are listed only when the cards also belong to the overview's person; otherwise
    // the list stays empty and the panel hides.
    if (sameMember && m_cards && m_cards->person_id == m_overview->person_id)
        pinned = m_specials->cards(*m_cards);
    m_pinnedPanel->setVisible(!pinned.empty());
    m_pinnedCount->setText(MetricCardsTexts::count(pinned.size()));
    // Without cards, an empty string is passed as today.
    m_pinnedGrid->setCards(pinned, m_cards ? m_cards->today : std::string(), pinnedIDs, units);

    m_items->setData(*m_overview, m_cards, pinnedIDs, units);
    m_devices->setOverview(*m_overview);
}

void HomePane::setDropTargeted(bool on)
{
    m_dropHint->setVisible(on);
    // Raising keeps the hint above every sibling that may have been raised since it was made.
    if (on)
        m_dropHint->raise();
}

void HomePane::dragEnterEvent(QDragEnterEvent *event)
{
    // An ignored drag enter means Qt sends this pane no move or drop events for that drag.
    if (!event->mimeData()->hasUrls() || !HomeDrop::carriesFiles(event->mimeData()->urls())) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setDropTargeted(true);
}

void HomePane::dragLeaveEvent(QDragLeaveEvent *event)
{
    setDropTargeted(false);
    QWidget::dragLeaveEvent(event);
}

void HomePane::dropEvent(QDropEvent *event)
{
    // The hint goes away before the drop is judged, whatever the outcome.
    setDropTargeted(false);
    const HomeDrop drop = HomeDrop::judge(event->mimeData()->urls());
    if (drop.path) {
        event->acceptProposedAction();
        openImport(drop.path);
        return;
    }
    event->ignore();
    // Anything but an archive is refused with the reason, not silently dropped.
    if (m_refusal)
        m_refusal->close();
    auto *box = new QMessageBox(window());
    box->setObjectName(QStringLiteral("home.dropRefused"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setIcon(QMessageBox::Information);
    box->setText(AppTexts::text("home.drop.refused"));
    // The informative line stays blank when judge gives no reason.
    box->setInformativeText(drop.refusal.value_or(QString()));
    addDoneButton(box);
    m_refusal = box;
    // open() shows the box window-modal without blocking this handler.
    box->open();
}

} // namespace cindervale
