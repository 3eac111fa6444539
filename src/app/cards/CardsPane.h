#pragma once

#include "app/core/MetricCardSections.h"
#include "app/core/MetricSpecials.h"
#include "app/detail/MetricDetailView.h"
#include "app/shell/Sheet.h"
#include "control/MemberOverview.h"
#include "control/SeriesResults.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;

namespace cindervale
{

class AppPreferences;
class MetricCardGrid;
class MetricCardsView;
class Panel;
class Sheet;
class ReceiverLink;

// What the cards pane needs of the receiver to keep the cards loaded: a request for the selected
// member's cards, whether the member's upload is live or an import runs, and the metric
// histories that the detail sheet loads.
struct CardsFeed
{
    std::function<void()> load;
    std::function<bool(const std::string &memberID)> busy;
    SeriesSource series;
};

// The feed of the receiver link: its cards request, its upload and import state and its series
// requests for the selected member.
CardsFeed linkFeed(ReceiverLink &link, QObject *context);

// The data tab's cards: the panel of the selected member's pinned metrics (hidden while none of
// the member's cards is pinned) above all of the member's cards. Pins are read from the
// preferences when the member changes and before each toggle, and written on every toggle.
class CardsPane : public QWidget
{
    Q_OBJECT

public:
    CardsPane(ReceiverLink &link, AppPreferences *preferences, QWidget *parent = nullptr);

    // The selected member's overview and cards as the link holds them. A new overview (another
    // `generated_at`) asks the feed for the cards: always while the member's cards are missing,
    // otherwise only while no upload or import is under way.
    void showData(std::optional<MemberOverview> overview, std::optional<MetricCards> cards);
    void setFeed(CardsFeed feed);

    // A pin button's action for the key, as the member's overview names the member.
    void toggleSpecial(const std::string &key);

    MetricCardsView *cardsView() const { return m_cardsView; }
    Panel *pinnedPanel() const { return m_pinnedPanel; }
    MetricCardGrid *pinnedGrid() const { return m_pinnedGrid; }
    const std::optional<MetricSpecials> &specials() const { return m_specials; }

    // The metric's detail sheet over the window, for the selected member; none without one.
    Sheet *openDetail(const std::string &key);
    Sheet *detailSheet() const { return m_detail; }

Q_SIGNALS:
    // A card asks for its metric's history.
    void openRequested(const QString &key);

protected:
    void showEvent(QShowEvent *event) override;

private:
    void memberChanged();
    void loadIfDue();
    void refresh();

    ReceiverLink &m_link;
    AppPreferences *m_preferences;
    CardsFeed m_feed;
    CardsLoading::Trigger m_trigger;
    QPointer<Sheet> m_detail;
    std::optional<MetricSpecials> m_specials;
    std::optional<MemberOverview> m_overview;
    std::optional<MetricCards> m_cards;
    Panel *m_pinnedPanel;
    QLabel *m_pinnedTitle;
    QLabel *m_pinnedCount;
    MetricCardGrid *m_pinnedGrid;
    MetricCardsView *m_cardsView;
};

} // namespace cindervale
