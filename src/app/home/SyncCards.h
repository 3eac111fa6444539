#pragma once

#include "app/core/HomeCards.h"
#include "app/core/LiveSync.h"
#include "app/kit/SmallViews.h"
#include "control/MemberOverview.h"

#include <QLabel>
#include <QWidget>
#include <optional>
#include <string>

class QHBoxLayout;
class QVBoxLayout;
class QProgressBar;
class QTimer;
class QVariantAnimation;

namespace cindervale
{

class LinkButton;
class SessionItems;

// A thin bar of a fraction 0…1 in a tint; a fraction out of range or not a number is held to it.
QProgressBar *progressBar(const QColor &tint, QWidget *parent);
void setProgress(QProgressBar *bar, double fraction);

// A count of records, grouped, with every digit in a cell of the same width so that changing
// values do not jiggle; a screen reader hears the number with what it counts. A rolling one climbs
// to a new value over a moment (at once while animations are off, as in screenshots and tests).
class CountLabel : public QWidget
{
    Q_OBJECT

public:
    explicit CountLabel(bool rolling = false, QWidget *parent = nullptr);

    void setValue(std::int64_t value);
    std::int64_t value() const { return m_value; }
    // What it shows now (below the value while rolling).
    QString text() const;
    void setColor(const QColor &color);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void nameValue();

    bool m_rolling;
    std::int64_t m_value = 0;
    std::int64_t m_shown = 0;
    std::optional<QColor> m_color;
    QVariantAnimation *m_animation = nullptr;
};

// The member's totals: records, metrics covered, when counted, newest data, database size and
// from which day the history is complete, with the database's folder and an import of history.
class TotalCard : public Panel
{
    Q_OBJECT

public:
    explicit TotalCard(QWidget *parent = nullptr);

    // The overview's totals, in the widgets there are; `dbPath` is the member's database.
    void setOverview(const MemberOverview &overview, const std::optional<std::string> &dbPath);

Q_SIGNALS:
    void importFile();

private:
    std::optional<std::string> m_dbPath;
    LinkButton *m_folder;
    CountLabel *m_count;
    QLabel *m_itemsOf;
    QLabel *m_zero;
    KV *m_refreshed;
    KV *m_latest;
    KV *m_size;
    QLabel *m_complete;
    LinkButton *m_importHistory;
};

// How much of the phone's history the receiver holds, and the two ways to complete it.
class BackfillCard : public Panel
{
    Q_OBJECT

public:
    explicit BackfillCard(QWidget *parent = nullptr);

    void setProgress(const BackfillProgress &progress);

Q_SIGNALS:
    void importFile();

private:
    QLabel *m_title;
    QProgressBar *m_bar;
    QLabel *m_line;
};

// The replay of an upload's newest batch: metric by metric with a count climbing from 0, and a
// day label walking across the batch's days, over 1.6 s; a new batch starts it again.
class BatchReplayView : public QWidget
{
    Q_OBJECT

public:
    BatchReplayView(const LiveTransfer &transfer, bool descending, QWidget *parent = nullptr);

    // The newest transfer; a new batch time restarts the replay.
    void setTransfer(const LiveTransfer &transfer);
    // One tick of the replay's timer (the view's own timer calls it every 0.05 s).
    void tick();
    const BatchReplay &replay() const { return m_replay; }

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void render();

    LiveTransfer m_transfer;
    bool m_descending;
    BatchReplay m_replay;
    QTimer *m_timer;
    QLabel *m_name;
    QLabel *m_key;
    CountLabel *m_count;
    QProgressBar *m_bar;
    QLabel *m_day;
    std::optional<std::string> m_shownKey;
};

// How the selected member's phone syncs: the live upload with the replay of its newest batch, or
// the newest recorded session when no upload is live.
class LastSyncCard : public QWidget
{
    Q_OBJECT

public:
    explicit LastSyncCard(QWidget *parent = nullptr);

    // Shows the overview with the transfer while it is live (else none) at the time `now`. What
    // has not changed stays as it is: the pulse, the rolling count and the replay go on.
    void display(const MemberOverview &overview, const std::optional<LiveTransfer> &live,
                 double now);
    bool isLive() const { return m_shownLive.has_value(); }
    BatchReplayView *replay() const { return m_replay; }

Q_SIGNALS:
    void showAll();

private:
    void recolour();
    void showLive(const LiveTransfer &transfer, const HomeCards::Live &texts);
    void showIdle(const HomeCards::Idle &texts);
    void buildLive(const LiveTransfer &transfer, bool backfill);
    void buildIdle(bool empty);
    void setHeader(const QString &name, const std::optional<QColor> &tint,
                   const std::optional<QColor> &dot, const QString &title,
                   const std::optional<QString> &viewAll);
    // A new body under the header, its column returned; the parts of the old one are forgotten.
    QVBoxLayout *replaceBody();

    Panel *m_panel;
    PulseDot *m_dot;
    QLabel *m_title;
    LinkButton *m_viewAll;
    QWidget *m_body = nullptr;
    // The live body's parts that change in place.
    BatchReplayView *m_replay = nullptr;
    CountLabel *m_count = nullptr;
    QLabel *m_typesDot = nullptr;
    QLabel *m_types = nullptr;
    KV *m_finished = nullptr;
    KV *m_started = nullptr;
    KV *m_liveSource = nullptr;
    // The idle body's parts that change in place.
    CountLabel *m_idleCount = nullptr;
    QLabel *m_idleCaption = nullptr;
    QWidget *m_content = nullptr;
    SessionItems *m_sessionItems = nullptr;
    KV *m_syncTime = nullptr;
    KV *m_source = nullptr;
    std::optional<HomeCards::Live> m_shownLive;
    std::optional<LiveTransfer> m_shownTransfer;
    std::optional<HomeCards::Idle> m_shownIdle;
};

} // namespace cindervale
