/*
 * Lays out the home pane's sync cards and keeps them in step with the receiver link. The
 * constructor puts the last sync card in a row inside the column, connects the link's signals and
 * builds once. Overview, selection and status changes go through rebuild, which shows or hides the
 * block, makes the totals and back-fill cards the first time, feeds them and ends by refreshing
 * the last sync card. Transfer changes and the clock's ticks refresh only the last sync card. A
 * palette change throws all three cards away and builds them anew.
 */
#include "app/home/SyncProgressBlock.h"

#include "app/core/LiveSync.h"
#include "app/core/ReceiverLink.h"
#include "app/home/SyncCards.h"
#include "app/kit/InPlace.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace cindervale
{

namespace
{

// The period at which the clock calls refreshLastSync.
constexpr std::chrono::milliseconds tick{500};

} // namespace

SyncProgressBlock::SyncProgressBlock(ReceiverLink &link, QWidget *parent)
    : QWidget(parent), m_link(link), m_row(new QHBoxLayout), m_column(new QVBoxLayout(this)),
      m_lastSync(new LastSyncCard(this))
{
    setObjectName(QStringLiteral("home.syncBlock"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    m_row->setContentsMargins(0, 0, 0, 0);
    m_row->setSpacing(14);
    // Stretch 1 here and for the totals card added later, so the two share the row's width
    // equally.
    m_row->addWidget(m_lastSync, 1);
    m_column->addLayout(m_row);
    // As tall as its cards need at the width it is given (their texts wrap).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);

    connect(m_lastSync, &LastSyncCard::showAll, this, &SyncProgressBlock::showAllRequested);
    followClock(this, tick, [this] { refreshLastSync(); });
    connect(&m_link, &ReceiverLink::overviewChanged, this, &SyncProgressBlock::rebuild);
    connect(&m_link, &ReceiverLink::selectionChanged, this, &SyncProgressBlock::rebuild);
    connect(&m_link, &ReceiverLink::statusChanged, this, &SyncProgressBlock::rebuild);
    connect(&m_link, &ReceiverLink::transferChanged, this, &SyncProgressBlock::refreshLastSync);
    // Built at once, so a link that has no overview yet leaves the block hidden from the start.
    rebuild();
}

void SyncProgressBlock::rebuild()
{
    const auto &overview = m_link.overview();
    // Hidden while there is nothing to show; shown again only when this block hid itself.
    if (!overview) {
        // A block that something else hid keeps m_selfHidden false, so a later overview does not
        // show it again.
        if (!isHidden()) {
            hide();
            m_selfHidden = true;
        }
        return;
    }
    if (m_selfHidden) {
        m_selfHidden = false;
        show();
    }

    // The cards are made once and follow each overview in place.
    if (!m_total) {
        // Also taken after a palette change, which clears these pointers; the totals card goes
        // right of the last sync card and the back-fill card below the row.
        m_total = new TotalCard(this);
        connect(m_total, &TotalCard::importFile, this, &SyncProgressBlock::importFileRequested);
        m_row->addWidget(m_total, 1);
        m_backfill = new BackfillCard(this);
        connect(m_backfill, &BackfillCard::importFile, this,
                &SyncProgressBlock::importFileRequested);
        m_column->addWidget(m_backfill);
    }
    // Stays empty while no member is selected, and the totals card is given none.
    std::optional<std::string> dbPath;
    if (auto member = m_link.selectedMember())
        dbPath = member->db_path;
    m_total->setOverview(*overview, dbPath);

    std::optional<BackfillProgress> progress;
    // A finished back-fill, or none, leaves progress empty, and the card is hidden below.
    if (overview->backfill && !overview->backfill->done)
        progress = BackfillProgress::from(*overview->backfill, m_link.clock().now());
    if (progress)
        m_backfill->setProgress(*progress);
    // Hidden rather than removed, which is what backfillCard() checks to return none.
    m_backfill->setVisible(progress.has_value());
    // Last, so the last sync card shows the same overview the other two cards were just given.
    refreshLastSync();
}

BackfillCard *SyncProgressBlock::backfillCard() const
{
    return m_backfill && !m_backfill->isHidden() ? m_backfill : nullptr;
}

void SyncProgressBlock::refreshLastSync()
{
    const auto &overview = m_link.overview();
    // With no overview the card is left as it is; rebuild has hidden the block then.
    if (!overview)
        return;
    // Taken before display, so a switch either way emits liveChanged once: a transfer that is no
    // longer live at a tick turns isLive from true to false and emits liveChanged(false).
    const bool wasLive = m_lastSync->isLive();
    const double now = m_link.clock().now();
    // One `now` serves liveAt and display, so both judge the transfer at the same moment.
    m_lastSync->display(*overview, LiveSync::liveAt(m_link.transfer(), now), now);
    if (m_lastSync->isLive() != wasLive)
        Q_EMIT liveChanged(m_lastSync->isLive());
}

void SyncProgressBlock::changeEvent(QEvent *event)
{
    // The cards take their colours when built; a new appearance builds them again.
    if (event->type() == QEvent::PaletteChange) {
        // The old card's connection goes with it, so the new one is connected again and put at
        // index 0 to stay left of the totals card.
        delete m_lastSync;
        m_lastSync = new LastSyncCard(this);
        connect(m_lastSync, &LastSyncCard::showAll, this, &SyncProgressBlock::showAllRequested);
        m_row->insertWidget(0, m_lastSync, 1);
        // With both pointers null, rebuild's first-time branch makes fresh cards in the new
        // colours and puts them back in their places.
        dispose(m_total);
        dispose(m_backfill);
        m_total = nullptr;
        m_backfill = nullptr;
        rebuild();
    }
    // Every event, the palette change too, still goes on to the base class.
    QWidget::changeEvent(event);
}

} // namespace cindervale
