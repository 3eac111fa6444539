#pragma once

#include "app/core/MetricSpecials.h"
#include "control/MemberOverview.h"
#include "control/SeriesResults.h"

#include <QWidget>
#include <optional>

class QLabel;

namespace cindervale
{

class AppPreferences;
class MetricCardGrid;
class MetricCardsView;
class Panel;
class ReceiverLink;

// The data tab's cards: the panel of the selected member's pinned metrics (hidden while none of
// the member's cards is pinned) above all of the member's cards. Pins are read from the
// preferences when the member changes and before each toggle, and written on every toggle.
class CardsPane : public QWidget
{
    Q_OBJECT

public:
    CardsPane(ReceiverLink &link, AppPreferences *preferences, QWidget *parent = nullptr);

    // The selected member's overview and cards as the link holds them.
    void showData(std::optional<MemberOverview> overview, std::optional<MetricCards> cards);

    // A pin button's action for the key, as the member's overview names the member.
    void toggleSpecial(const std::string &key);

    MetricCardsView *cardsView() const { return m_cardsView; }
    Panel *pinnedPanel() const { return m_pinnedPanel; }
    MetricCardGrid *pinnedGrid() const { return m_pinnedGrid; }
    const std::optional<MetricSpecials> &specials() const { return m_specials; }

Q_SIGNALS:
    // A card asks for its metric's history.
    void openRequested(const QString &key);

private:
    void memberChanged();
    void refresh();

    ReceiverLink &m_link;
    AppPreferences *m_preferences;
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
