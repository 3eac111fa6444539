#pragma once

#include <QWidget>

class QHBoxLayout;
class QVBoxLayout;

namespace cindervale
{

class BackfillCard;
class LastSyncCard;
class ReceiverLink;
class TotalCard;

// The home pane's sync progress: the last sync card beside the totals card, and below them the
// back-fill card while the phone is still filling in older history. It shows itself only while
// the link holds an overview. The totals and back-fill cards follow the overview and the
// selection in place; the last sync card follows the transfer and is refreshed every 0.5 s, so that
// it turns idle once the transfer is no longer live even when nothing else changes.
class SyncProgressBlock : public QWidget
{
    Q_OBJECT

public:
    explicit SyncProgressBlock(ReceiverLink &link, QWidget *parent = nullptr);

    LastSyncCard *lastSyncCard() const { return m_lastSync; }
    TotalCard *totalCard() const { return m_total; }
    // None while no back-fill card is shown.
    BackfillCard *backfillCard() const;

    // Redraws the last sync card for the link's transfer at the link's time now (the 0.5 s
    // timer's tick).
    void refreshLastSync();

Q_SIGNALS:
    // The totals or the back-fill card asks for an import of an export archive.
    void importFileRequested();
    // The last sync card asks for the list of every sync session.
    void showAllRequested();
    // The last sync card switched between the live upload and the last session.
    void liveChanged(bool live);

protected:
    void changeEvent(QEvent *event) override;

private:
    void rebuild();

    ReceiverLink &m_link;
    QHBoxLayout *m_row;
    QVBoxLayout *m_column;
    LastSyncCard *m_lastSync;
    TotalCard *m_total = nullptr;
    BackfillCard *m_backfill = nullptr;
    bool m_selfHidden = false;
};

} // namespace cindervale
