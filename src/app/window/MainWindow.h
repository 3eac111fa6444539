#pragma once

#include "app/core/MainWindowState.h"
#include "app/core/ReceiverLink.h"

#include <QMainWindow>
#include <QMessageBox>
#include <QPointer>

class QTreeWidget;
class QTreeWidgetItem;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace cindervale
{

class AppPreferences;
class MainTabRouter;
class MemberHeaderRow;
class TrashRow;
class Sheet;
class ServiceDownBanner;
class ServiceStatusButton;
class ShapeKeeper;
class UpdateChecker;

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
    // `updates` (may be null) feeds the home pane's update banner.
    MainWindow(ReceiverLink &link, MainTabRouter &router, AppPreferences *preferences = nullptr,
               UpdateChecker *updates = nullptr, QWidget *parent = nullptr);
    ~MainWindow() override;

    MainTab tab() const { return m_state.tab; }
    bool pairing() const { return m_state.pairing; }
    Sheet *pairingSheet() const;
    ServiceDownBanner *banner() const;
    ServiceStatusButton *serviceStatus() const { return m_status; }
    QWidget *pane() const { return m_pane; }
    QTreeWidget *sidebar() const { return m_sidebar; }
    // The sidebar row of a key, for tests and the selection.
    QTreeWidgetItem *rowFor(const SidebarKey &key) const;

    // The family section's add action: a pairing session, then the pair request.
    void addFamily();

    // The member dialogs: the delete sheet of a member, the confirmation before a trash entry is
    // erased, the notice of a restore and the alert of a failed restore or erase.
    void askDelete(const ReceiverLink::MemberInfo &member);
    void askPurge(const TrashEntry &entry);
    void showRestored(const QString &name);
    // None closes an alert that is still up.
    void showTrashError(const std::optional<QString> &error);
    Sheet *deleteSheet() const;
    QMessageBox *purgeConfirmation() const { return m_purgeBox; }
    QMessageBox *restoredNotice() const { return m_restoredBox; }
    QMessageBox *trashErrorAlert() const { return m_errorBox; }
    MemberHeaderRow *headerRow(const std::string &memberID) const;
    TrashRow *trashRow() const;

protected:
    bool event(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void buildSidebar(bool force = true);
    void updateSidebar();
    QString sidebarSignature() const;
    void fitWidgetRows();
    void syncSidebarSelection();
    void rowClicked(QTreeWidgetItem *item);
    void takeRequest();
    void membersChanged();
    void serviceChanged();
    void showPane();
    void setPairing(bool pairing);
    void apply(const MainWindowState &next);
    void refreshColours();
    void fitToScreen();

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
    UpdateChecker *m_updates;
    ServiceStatusButton *m_status;
    QPointer<ServiceDownBanner> m_banner;
    QPointer<Sheet> m_sheet;
    QPointer<Sheet> m_deleteSheet;
    QPointer<QMessageBox> m_purgeBox;
    QPointer<QMessageBox> m_restoredBox;
    QPointer<QMessageBox> m_errorBox;
    bool m_trashOpen = false;
    ShapeKeeper *m_sidebarShape;
};

} // namespace cindervale
