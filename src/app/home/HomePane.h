#pragma once

#include "app/core/MetricSpecials.h"
#include "app/home/ItemsCard.h"
#include "app/kit/Sheet.h"
#include "control/MemberOverview.h"
#include "control/SeriesResults.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace cindervale
{

class AppPreferences;
class DevicesCard;
class MainTabRouter;
class MetricCardGrid;
class MetricCardsView;
class Panel;
class ReceiverLink;

// The data tab: the selected member's home dashboard under the title and the update banner (the
// running import, the sync progress, the pinned metrics, the data items and the sources), or the
// invitation to pair a first phone, or a spinner while the overview loads. An export archive
// dropped anywhere on it opens the import sheet; anything else dropped is refused with the
// reason. Pins are read from the preferences when the member changes and before each toggle.
class HomePane : public QWidget
{
    Q_OBJECT

public:
    // Makes the banner above the dashboard under the parent it is given.
    using Banner = std::function<QWidget *(QWidget *parent)>;

    // `preferences`, `router` and `banner` may be null (no pins kept, no tab requests, no
    // banner).
    HomePane(ReceiverLink &link, AppPreferences *preferences, MainTabRouter *router,
             const Banner &banner, QWidget *parent = nullptr);

    // The selected member's overview and cards as the link holds them.
    void showData(std::optional<MemberOverview> overview, std::optional<MetricCards> cards);
    // Where the data items card asks for the cards and the detail sheet for histories.
    void setFeed(CardsFeed feed);

    // A pin button's action for the key, for the member of the overview on display.
    void toggleSpecial(const std::string &key);

    // The metric's detail sheet over the window, for the selected member; none without one or
    // while one is open.
    Sheet *openDetail(const std::string &key);
    Sheet *detailSheet() const { return m_detail; }
    // The import sheet, for a dropped archive or (no path) for choosing one.
    Sheet *openImport(std::optional<std::string> path);
    Sheet *importSheet() const { return m_import; }

    // The column's place for the running import and the sync progress blocks.
    QVBoxLayout *dashboardLayout() const { return m_dashboardLayout; }
    QWidget *dashboard() const { return m_dashboard; }
    QWidget *invitation() const { return m_invitation; }
    QWidget *spinner() const { return m_spinner; }
    Panel *pinnedPanel() const { return m_pinnedPanel; }
    MetricCardGrid *pinnedGrid() const { return m_pinnedGrid; }
    QLabel *pinnedCount() const { return m_pinnedCount; }
    ItemsCard *itemsCard() const { return m_items; }
    MetricCardsView *cardsView() const;
    DevicesCard *devicesCard() const { return m_devices; }
    QWidget *dropHint() const { return m_dropHint; }
    QMessageBox *dropRefusal() const { return m_refusal; }
    const std::optional<MetricSpecials> &specials() const { return m_specials; }

Q_SIGNALS:
    // A card or row asks for its metric's history.
    void openRequested(const QString &key);

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void memberChanged();
    void refresh();
    void setDropTargeted(bool on);
    QWidget *makeInvitation();

    ReceiverLink &m_link;
    AppPreferences *m_preferences;
    MainTabRouter *m_router;
    QPointer<Sheet> m_detail;
    QPointer<Sheet> m_import;
    QPointer<QMessageBox> m_refusal;
    std::optional<MetricSpecials> m_specials;
    std::optional<MemberOverview> m_overview;
    std::optional<MetricCards> m_cards;
    QWidget *m_dashboard;
    QVBoxLayout *m_dashboardLayout;
    QWidget *m_invitation;
    QWidget *m_spinner;
    Panel *m_pinnedPanel;
    QLabel *m_pinnedTitle;
    QLabel *m_pinnedCount;
    MetricCardGrid *m_pinnedGrid;
    ItemsCard *m_items;
    DevicesCard *m_devices;
    QWidget *m_dropHint;
};

} // namespace cindervale
