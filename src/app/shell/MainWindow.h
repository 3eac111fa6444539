#pragma once

#include "app/core/MainWindowState.h"

#include <QMainWindow>
#include <QPointer>

class QTreeWidget;
class QTreeWidgetItem;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace cindervale
{

class AppPreferences;
class ReceiverLink;
class MainTabRouter;
class Sheet;
class ServiceDownBanner;

// The main window: the sidebar of members and their tab rows with the machine section, the pane
// of the current tab, the toolbar with the title and the service status, the banner while the
// receiver does not answer, and the pairing sheet.
class MainWindow : public QMainWindow
{
    Q_OBJECT

public:
    static constexpr QSize minimumContentSize{1000, 640};
    static constexpr QSize defaultSize{1180, 820};
    static constexpr QSize pairingSheetSize{620, 760};

    // `preferences` (may be null) keeps what the panes remember, such as pinned metrics.
    MainWindow(ReceiverLink &link, MainTabRouter &router, AppPreferences *preferences = nullptr,
               QWidget *parent = nullptr);
    ~MainWindow() override;

    MainTab tab() const { return m_state.tab; }
    bool pairing() const { return m_state.pairing; }
    Sheet *pairingSheet() const;
    ServiceDownBanner *banner() const;
    QWidget *pane() const { return m_pane; }
    QTreeWidget *sidebar() const { return m_sidebar; }
    // The sidebar row of a key, for tests and the selection.
    QTreeWidgetItem *rowFor(const SidebarKey &key) const;

    // The family section's add action: a pairing session, then the pair request.
    void addFamily();

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void buildSidebar();
    void syncSidebarSelection();
    void rowClicked(QTreeWidgetItem *item);
    void takeRequest();
    void membersChanged();
    void serviceChanged();
    void showPane();
    void setPairing(bool pairing);
    void apply(const MainWindowState &next);
    void refreshColours();

    ReceiverLink &m_link;
    MainTabRouter &m_router;
    AppPreferences *m_preferences;
    MainWindowState m_state;
    std::size_t m_memberCount = 0;
    bool m_appeared = false;
    bool m_syncing = false;
    bool m_paintedWithMember = false;
    QTreeWidget *m_sidebar;
    QWidget *m_detail;
    QVBoxLayout *m_contentLayout = nullptr;
    QWidget *m_pane = nullptr;
    QLabel *m_title;
    QToolButton *m_status;
    QPointer<ServiceDownBanner> m_banner;
    QPointer<Sheet> m_sheet;
};

} // namespace cindervale
