#pragma once

#include "app/core/DisplayUnits.h"
#include "app/core/MetricCardSections.h"
#include "app/detail/MetricDetailView.h"
#include "app/kit/Segments.h"
#include "app/kit/SmallViews.h"
#include "control/MemberOverview.h"
#include "control/SeriesResults.h"

#include <QWidget>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QStackedWidget;
class QVBoxLayout;

namespace cindervale
{

class MetricCardsView;
class MetricSpecialButton;
class ReceiverLink;
class ShapeKeeper;

// What the data items card needs of the receiver to keep the cards loaded: a request for the
// selected member's cards, whether the member's upload is live or an import runs, and the metric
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

// One record kind of the member as a row: name and raw key, count, unit, freshness, newest
// record, a chevron when it opens a history, and the pin button.
class ItemRowView : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void(const std::string &key)>;

    ItemRowView(const ItemStat &stat, bool isSpecial, std::optional<QString> unavailableReason,
                Action open, Action toggleSpecial, QWidget *parent = nullptr);

    // The row's record kind as the newest overview has it, in the widgets there are.
    void setStat(const ItemStat &stat, bool isSpecial, std::optional<QString> unavailableReason);
    const std::string &key() const { return m_key; }
    bool openable() const { return m_openable; }
    MetricSpecialButton *pinButton() const { return m_pin; }
    QLabel *nameLabel() const { return m_name; }
    QLabel *countLabel() const { return m_count; }
    // The freshness badge at the time `now` (seconds since 1970).
    void refreshAge(double now);
    // Whether the row is drawn as the one under the pointer.
    void setHighlighted(bool on);
    bool highlighted() const { return m_highlighted; }

Q_SIGNALS:
    void hovered(bool entered);

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void paintName();

    std::string m_key;
    std::int64_t m_records = 0;
    std::optional<std::string> m_last;
    bool m_openable;
    bool m_hasRecords = false;
    bool m_highlighted = false;
    Action m_open;
    QLabel *m_name;
    QLabel *m_count;
    StatusBadgeView *m_badge;
    QLabel *m_time;
    MetricSpecialButton *m_pin;
};

// The data items card: the member's metric cards, or every record kind by catalog group or by
// count, switched by a segmented picker. It keeps the member's cards loaded: once when it
// appears and once per new overview, but not while the member's upload is live or an import
// runs, unless the cards are missing.
class ItemsCard : public Panel
{
    Q_OBJECT

public:
    using Mode = ItemsMode;
    using Action = std::function<void(const std::string &key)>;

    ItemsCard(Action open, Action toggleSpecial, QWidget *parent = nullptr);

    // The overview on display, the link's cards and the member's pinned keys.
    void setData(const MemberOverview &overview, const std::optional<MetricCards> &cards,
                 const std::set<std::string, std::less<>> &specialIDs, DisplayUnits::System units);
    void setFeed(CardsFeed feed);
    const CardsFeed &feed() const { return m_feed; }

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    QAbstractButton *modeButton(Mode mode) const;
    MetricCardsView *cardsView() const { return m_cardsView; }
    // The rows of the list on show, in order (none in the cards mode).
    std::vector<ItemRowView *> rows() const;
    ItemRowView *row(std::string_view key) const;
    const std::optional<std::string> &hoveredKey() const { return m_hovered; }
    QString subtitle() const;
    // The section headers of the grouped list, in order.
    std::vector<QString> headers() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void loadIfDue();
    void refreshList();
    void recolour();
    void rowHovered(const std::string &key, bool entered);

    // A row's kind, and which of the kind's rows it is (the kinds outside the catalog may repeat).
    using RowID = std::pair<std::string, int>;

    Action m_open;
    Action m_toggle;
    CardsFeed m_feed;
    CardsLoading::Trigger m_trigger;
    std::optional<MemberOverview> m_overview;
    std::optional<MetricCards> m_cards;
    std::set<std::string, std::less<>> m_specialIDs;
    DisplayUnits::System m_units = DisplayUnits::System::metric;
    Mode m_mode = Mode::cards;
    std::optional<std::string> m_hovered;
    QLabel *m_title;
    QLabel *m_subtitle;
    QButtonGroup *m_modes;
    QStackedWidget *m_pages;
    MetricCardsView *m_cardsView;
    QWidget *m_listPage;
    QVBoxLayout *m_listColumn;
    // The list's widgets by what they stand for, and in the order shown.
    std::map<RowID, ItemRowView *> m_rowViews;
    std::map<std::string, QLabel *, std::less<>> m_headerViews;
    std::vector<QWidget *> m_dividers;
    std::vector<ItemRowView *> m_rows;
    std::vector<QLabel *> m_headers;
    std::vector<QWidget *> m_order;
    bool m_listStale = true;
    ShapeKeeper *m_listShape;
};

} // namespace cindervale
