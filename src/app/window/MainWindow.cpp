/*
 * Builds the main window: a toolbar with the title and service status, a sidebar tree of members
 * with their tabs plus a machine section, and a detail area holding one pane at a time. Where the
 * window is lives in MainWindowState m_state, and every change goes through apply(), which swaps
 * the pane when the tab changes, opens or closes the pairing sheet and re-selects the matching
 * sidebar row. ReceiverLink signals feed buildSidebar(), which asks a ShapeKeeper, by
 * sidebarSignature(), whether to rebuild the rows or only update them in place (updateSidebar()).
 * m_syncing mutes the sidebar's current-item signal while code moves the selection. Router
 * requests are held until the window has first been shown.
 */
#include "app/window/MainWindow.h"

#include "app/core/AppTexts.h"
#include "app/core/BootLog.h"
#include "app/core/ReceiverLink.h"
#include "app/home/ServiceStatusButton.h"
#include "app/kit/CellWidgetsFrame.h"
#include "app/kit/ElidedLabel.h"
#include "app/kit/FocusPlace.h"
#include "app/kit/InPlace.h"
#include "app/kit/KeyboardKeeper.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/Palette.h"
#include "app/kit/ScreenFit.h"
#include "app/kit/Sheet.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/Symbols.h"
#include "app/kit/ToolTips.h"
#include "app/members/DeleteMemberSheet.h"
#include "app/members/FamilySection.h"
#include "app/window/Panes.h"
#include "app/window/ServiceDownBanner.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace cindervale
{

namespace
{

// Item data roles: kindRole holds a Kind, memberRole a member id (null for the machine rows),
// tabRole a MainTab.
enum Role
{
    kindRole = Qt::UserRole,
    memberRole,
    tabRole,
};

// What a sidebar item is; rowClicked() navigates only for row and starts pairing for addFamilyRow.
enum Kind
{
    header,
    row,
    addFamilyRow,
    widgetRow,
};

constexpr int sidebarMinimumWidth = 220;

// Header items are enabled but never selectable, so clicking them cannot become the current row;
// with caption the font shrinks to 85 %, e.g. 12 pt becomes 10.2 pt.
QTreeWidgetItem *headerItem(const QString &text, bool caption)
{
    auto *item = new QTreeWidgetItem(QStringList{text});
    item->setData(0, kindRole, header);
    item->setFlags(Qt::ItemIsEnabled);
    QFont font = item->font(0);
    if (caption)
        font.setPointSizeF(font.pointSizeF() * 0.85);
    font.setBold(true);
    item->setFont(0, font);
    return item;
}

} // namespace

// The ShapeKeeper is given buildSidebar(false) as its callback.
MainWindow::MainWindow(ReceiverLink &link, MainTabRouter &router, AppPreferences *preferences,
                       UpdateChecker *updates, QWidget *parent)
    : QMainWindow(parent), m_link(link), m_router(router), m_preferences(preferences),
      m_sidebar(new QTreeWidget), m_detail(new QWidget),
      m_title(new QLabel(AppTexts::text("win.title"))), m_updates(updates),
      m_status(new ServiceStatusButton(link)),
      m_sidebarShape(new ShapeKeeper([this] { buildSidebar(false); }, this))
{
    setObjectName(QStringLiteral("mainWindow"));
    // The window is deleted when it closes, so the destructor's clean-up runs then.
    setAttribute(Qt::WA_DeleteOnClose);
    ToolTips::install();
    KeyboardReach::installKeyboardRules();
    setWindowTitle(AppTexts::text("win.title"));

    auto *menu = menuBar()->addMenu(AppTexts::text("menu.app"));
    QAction *quit = menu->addAction(AppTexts::text("common.quit"));
    quit->setShortcut(QKeySequence::Quit);
    quit->setMenuRole(QAction::QuitRole);
    // Queued, so quitting waits until the menu action's trigger has returned to the event loop.
    connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);

    auto *toolbar = addToolBar(QStringLiteral("main"));
    toolbar->setObjectName(QStringLiteral("toolbar"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // The toolbar cannot be switched off from the toolbar's context menu.
    toolbar->toggleViewAction()->setEnabled(false);
    m_title->setObjectName(QStringLiteral("toolbarTitle"));
    QFont titleFont = m_title->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.35);
    titleFont.setBold(true);
    m_title->setFont(titleFont);
    m_title->setContentsMargins(8, 4, 8, 4);
    toolbar->addWidget(m_title);
    auto *space = new QWidget;
    space->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(space);
    toolbar->addWidget(m_status);

    m_sidebar->setObjectName(QStringLiteral("sidebar"));
    m_sidebar->setAccessibleName(AppTexts::text("sidebar.single"));
    m_sidebar->setHeaderHidden(true);
    m_sidebar->setRootIsDecorated(false);
    m_sidebar->setItemsExpandable(false);
    m_sidebar->setIndentation(14);
    m_sidebar->setMinimumWidth(sidebarMinimumWidth);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    m_sidebar->setIconSize(QSize(16, 16));
    m_sidebar->setStyleSheet(QStringLiteral("QTreeWidget::item { padding: 3px 2px; }"));
    // Resizes of the viewport reach eventFilter(), which refits the widget rows to the new width.
    m_sidebar->viewport()->installEventFilter(this);
    connect(m_sidebar, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { rowClicked(item); });
    // Keyboard moves reach rowClicked() as well; changes made by code while m_syncing is set are
    // ignored.
    connect(m_sidebar, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem *item) {
        if (!m_syncing && item)
            rowClicked(item);
    });

    m_detail->setObjectName(QStringLiteral("detail"));
    auto *detailLayout = new QVBoxLayout(m_detail);
    detailLayout->setContentsMargins(0, 0, 0, 0);

    auto *split = new QSplitter(Qt::Horizontal);
    split->setObjectName(QStringLiteral("split"));
    split->setChildrenCollapsible(false);
    split->addWidget(new CellWidgetsFrame(m_sidebar));
    split->addWidget(m_detail);
    split->setStretchFactor(1, 1);
    // The sidebar starts 240 px wide and the detail area takes the rest of the default width.
    split->setSizes({240, defaultSize.width() - 240});
    // The banner stands above the split view (it would hide the first member and the pane's
    // title if it lay over them).
    auto *content = new QWidget;
    content->setObjectName(QStringLiteral("content"));
    m_contentLayout = new QVBoxLayout(content);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    m_contentLayout->addWidget(split, 1);
    setCentralWidget(content);
    // fitToScreen() may lower this least size on a small screen.
    content->setMinimumSize(minimumContentSize);
    resize(defaultSize);
    new ScreenFit::Keeper(this, [this] { fitToScreen(); });

    // These connections rebuild the sidebar or update the state whenever ReceiverLink reports a
    // change.
    connect(&m_link, &ReceiverLink::statusChanged, this, &MainWindow::membersChanged);
    connect(&m_link, &ReceiverLink::selectionChanged, this, [this] { buildSidebar(false); });
    connect(&m_link, &ReceiverLink::trashChanged, this, [this] { buildSidebar(false); });
    connect(&m_link, &ReceiverLink::importJobChanged, this, [this] { buildSidebar(false); });
    connect(&m_link, &ReceiverLink::serviceRunningChanged, this, &MainWindow::serviceChanged);
    connect(&m_link, &ReceiverLink::pairedCountChanged, this, [this] {
        MainWindowState next = m_state;
        next.paired();
        apply(next);
    });
    // Before the first show the request stays pending; showEvent() takes it.
    connect(&m_router, &MainTabRouter::requested, this, [this] {
        if (m_appeared)
            takeRequest();
    });

    // Seeded so that the first membersChanged() compares against the real count, not zero.
    m_memberCount = m_link.status().members.size();
    buildSidebar();
    showPane();
    serviceChanged();
    refreshColours();
}

MainWindow::~MainWindow()
{
    // Removed first, so the viewport, torn down later with the window's children, sends no more
    // events to this window's eventFilter().
    m_sidebar->viewport()->removeEventFilter(this);
    if (m_sheet)
        m_sheet->close();
    // Deleting through data() is a no-op when no delete sheet is open.
    delete m_deleteSheet.data();
}

Sheet *MainWindow::pairingSheet() const
{
    return m_sheet;
}

Sheet *MainWindow::deleteSheet() const
{
    return m_deleteSheet;
}

ServiceDownBanner *MainWindow::banner() const
{
    return m_banner;
}

// Walks every item, children included, but matches only kind row; a null memberRole stands for no
// member, so the log row matches {nullopt, MainTab::log}, and both member and tab must be equal.
QTreeWidgetItem *MainWindow::rowFor(const SidebarKey &key) const
{
    for (QTreeWidgetItemIterator it(m_sidebar); *it; ++it) {
        QTreeWidgetItem *item = *it;
        if (item->data(0, kindRole).toInt() != row)
            continue;
        const QVariant member = item->data(0, memberRole);
        const std::optional<std::string> id =
            member.isNull() ? std::nullopt : std::optional(member.toString().toStdString());
        if (id == key.member && item->data(0, tabRole).toInt() == static_cast<int>(key.tab))
            return item;
    }
    return nullptr;
}

QString MainWindow::sidebarSignature() const
{
    // Which rows the sidebar holds; names, enabled links and the trash's texts change in place,
    // so a status poll or a rename keeps the rows (and a rename in progress, a hover, a press).
    QStringList parts;
    parts << QString::number(m_link.importing());
    for (const auto &member : m_link.status().members)
        parts << QString::fromStdString(member.id);
    parts << QStringLiteral("|") << QString::number(m_trashOpen);
    for (const auto &entry : m_link.trash())
        parts << QString::fromStdString(entry.trash_id);
    // Parts are joined with the ASCII unit separator. Example: not importing, members a and b,
    // trash closed and empty gives "0", "a", "b", "|", "0".
    return parts.join(QChar(0x1f));
}

void MainWindow::buildSidebar(bool force)
{
    if (m_link.trash().empty())
        m_trashOpen = false; // the row comes back closed
    // force drops the shape the ShapeKeeper remembers before the check below.
    if (force)
        m_sidebarShape->forget();
    // wait does nothing yet; keep updates the existing rows in place and re-selects; build falls
    // through to a full rebuild.
    switch (m_sidebarShape->check(sidebarSignature(), m_sidebar)) {
    case ShapeKeeper::Verdict::wait:
        return;
    case ShapeKeeper::Verdict::keep:
        updateSidebar();
        syncSidebarSelection();
        return;
    case ShapeKeeper::Verdict::build:
        break;
    }
    // Set during the rebuild so the current-item changes caused by clear() and the new items do
    // not run rowClicked().
    m_syncing = true;
    m_sidebar->clear();
    const QColor tint = NamedColor::of(NamedColor::Name::accent, this);
    const QColor onHighlight = palette().color(QPalette::HighlightedText);
    // Widget rows are enabled but not selectable, and their widget fills column 0.
    auto addWidgetRow = [this](QTreeWidgetItem *item, QWidget *widget) {
        item->setData(0, kindRole, widgetRow);
        item->setFlags(Qt::ItemIsEnabled);
        m_sidebar->addTopLevelItem(item);
        m_sidebar->setItemWidget(item, 0, widget);
    };

    auto *family = headerItem(AppTexts::text("sidebar.single"), true);
    family->setForeground(0, NamedColor::of(NamedColor::Name::secondaryLabel, this));
    m_sidebar->addTopLevelItem(family);
    const bool importing = m_link.importing();
    if (importing) {
        auto *lock = symbolText("lock", AppTexts::text("members.lockedImportBody"),
                                TextStyle::Member::caption,
                                NamedColor::of(NamedColor::Name::systemOrange, this), nullptr);
        lock->setObjectName(QStringLiteral("members.lockedImportBody"));
        lock->setAccessibleName(AppTexts::text("members.lockedImportBody"));
        addWidgetRow(new QTreeWidgetItem, lock);
    }
    const auto &members = m_link.status().members;
    for (const auto &member : members) {
        auto *top = new QTreeWidgetItem;
        const std::string id = member.id;
        // The callbacks live inside the row widget; the QPointer makes them do nothing once the
        // window is gone.
        QPointer<MainWindow> self(this);
        auto *headerRow =
            new MemberHeaderRow(m_link, member,
                                {[self, id] {
                                     if (!self)
                                         return;
                                     self->m_link.newDeviceSession(id);
                                     self->m_router.request(MainTab::pair);
                                 },
                                 [self, id] {
                                     if (!self)
                                         return;
                                     for (const auto &m : self->m_link.status().members)
                                         if (m.id == id)
                                             self->askDelete(m);
                                 }});
        addWidgetRow(top, headerRow);
        // Set after addWidgetRow, which marked the item widgetRow, so a member's top item counts
        // as a header and carries the member id.
        top->setData(0, kindRole, header);
        top->setData(0, memberRole, QString::fromStdString(member.id));
        // One child row per member tab, each carrying kind, member id and tab so that rowFor() can
        // find it.
        for (MainTab tab : MainTabs::memberTabs) {
            auto *item = new QTreeWidgetItem(top, QStringList{MainTabs::title(tab)});
            item->setData(0, kindRole, row);
            item->setData(0, memberRole, QString::fromStdString(member.id));
            item->setData(0, tabRole, static_cast<int>(tab));
            item->setIcon(0, Symbols::icon(MainTabs::symbol(tab), tint, 16, onHighlight));
        }
    }
    // With no members the family section offers a single row that starts pairing.
    if (members.empty()) {
        auto *add = new QTreeWidgetItem(QStringList{AppTexts::text("members.pairFirst")});
        add->setData(0, kindRole, addFamilyRow);
        add->setFlags(Qt::ItemIsEnabled);
        const QColor secondary = NamedColor::of(NamedColor::Name::secondaryLabel, this);
        add->setIcon(0, Symbols::icon("plus", secondary));
        add->setForeground(0, secondary);
        m_sidebar->addTopLevelItem(add);
    }
    if (!m_link.trash().empty()) {
        QPointer<MainWindow> self(this);
        auto *trash = new TrashRow(m_link, m_trashOpen,
                                   {[self](bool open) {
                                        if (!self)
                                            return;
                                        // Rebuilt after the click has been handled.
                                        QMetaObject::invokeMethod(
                                            self,
                                            [self, open] {
                                                self->m_trashOpen = open;
                                                self->buildSidebar(false);
                                            },
                                            Qt::QueuedConnection);
                                    },
                                    [self](const TrashEntry &entry) {
                                        if (self)
                                            self->askPurge(entry);
                                    },
                                    [self](const QString &name) {
                                        if (self)
                                            self->showRestored(name);
                                    },
                                    [self](const QString &error) {
                                        if (self)
                                            self->showTrashError(error);
                                    }});
        addWidgetRow(new QTreeWidgetItem, trash);
    }
    // The machine section is always built; its log row has no memberRole, so choosing it selects
    // no member.
    auto *machine = headerItem(AppTexts::text("sidebar.machine"), true);
    machine->setForeground(0, NamedColor::of(NamedColor::Name::secondaryLabel, this));
    auto *log = new QTreeWidgetItem(machine, QStringList{MainTabs::title(MainTab::log)});
    log->setData(0, kindRole, row);
    log->setData(0, tabRole, static_cast<int>(MainTab::log));
    log->setIcon(0, Symbols::icon(MainTabs::symbol(MainTab::log), tint, 16, onHighlight));
    m_sidebar->addTopLevelItem(machine);
    // Items cannot be expanded or collapsed by the user, so everything is opened once here.
    m_sidebar->expandAll();
    updateSidebar();
    // Cleared before syncSidebarSelection(), which sets and clears m_syncing around its own
    // change.
    m_syncing = false;
    syncSidebarSelection();
}

void MainWindow::updateSidebar()
{
    // During an import only the selected member's links lead anywhere.
    const bool importing = m_link.importing();
    const auto selected = m_link.selectedMember();
    // The flags a new item gets by default, used as the flags of an enabled link.
    const Qt::ItemFlags linkFlags = QTreeWidgetItem().flags();
    for (const auto &member : m_link.status().members) {
        if (MemberHeaderRow *headerRow = this->headerRow(member.id))
            headerRow->setMember(member);
        // Example: importing with member B selected, A's tab rows get NoItemFlags and B's keep the
        // default flags; with no import all are enabled.
        const bool enabled = !importing || (selected && selected->id == member.id);
        for (MainTab tab : MainTabs::memberTabs)
            if (QTreeWidgetItem *item = rowFor({member.id, tab}))
                item->setFlags(enabled ? linkFlags : Qt::NoItemFlags);
    }
    if (TrashRow *trash = trashRow())
        trash->refresh();
    // A cell that holds a widget has no text of its own: it says what its widget says.
    for (int i = 0; i < m_sidebar->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_sidebar->topLevelItem(i);
        if (const QWidget *widget = m_sidebar->itemWidget(item, 0))
            item->setData(0, Qt::AccessibleTextRole, widget->accessibleName());
    }
    fitWidgetRows();
}

void MainWindow::fitWidgetRows()
{
    // A row's widget gets the row less the item padding of the style sheet (3 px above and
    // below, 2 px on each side); wrapped texts (the import notice, the trash lines) need the
    // height for that width, and the width follows the sidebar's.
    constexpr int padX = 2;
    constexpr int padY = 3;
    // Example: a 240 px viewport gives width 236; a widget whose layout needs 40 px at that width
    // gets height max(40, its minimum, 18) + 6 = 46. A viewport narrower than 160 px is treated as
    // 160 px.
    const int width = std::max(160, m_sidebar->viewport()->width()) - 2 * padX;
    bool changed = false;
    for (int i = 0; i < m_sidebar->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_sidebar->topLevelItem(i);
        QWidget *widget = m_sidebar->itemWidget(item, 0);
        if (!widget)
            continue;
        QLayout *layout = widget->layout();
        const int content = layout && layout->hasHeightForWidth()
                                ? layout->totalHeightForWidth(width)
                                : widget->sizeHint().height();
        const int height = std::max({content, widget->minimumHeight(), 18}) + 2 * padY;
        // Only changed hints count, so an unchanged sidebar skips the relayout.
        if (item->sizeHint(0) != QSize(width, height)) {
            item->setSizeHint(0, QSize(width, height));
            changed = true;
        }
    }
    // At once, with the row widgets moved to their rows: a deferred layout would leave them
    // over each other until the next turn of the event loop.
    if (changed)
        m_sidebar->doItemsLayout();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Refits on every resize of the viewport, since the wrapped rows' heights depend on its width.
    if (watched == m_sidebar->viewport() && event->type() == QEvent::Resize)
        fitWidgetRows();
    return QMainWindow::eventFilter(watched, event);
}

MemberHeaderRow *MainWindow::headerRow(const std::string &memberID) const
{
    // The rows in the list now (a replaced row may still wait for its deletion).
    const QString name = QStringLiteral("member.") + QString::fromStdString(memberID);
    // Only top-level items are searched, and a row matches when its object name is "member."
    // followed by the id.
    for (int i = 0; i < m_sidebar->topLevelItemCount(); ++i)
        if (auto *row = qobject_cast<MemberHeaderRow *>(
                m_sidebar->itemWidget(m_sidebar->topLevelItem(i), 0));
            row && row->objectName() == name)
            return row;
    return nullptr;
}

TrashRow *MainWindow::trashRow() const
{
    // Returns the first TrashRow among the top-level items, or null when the trash is empty and no
    // such row was built.
    for (int i = 0; i < m_sidebar->topLevelItemCount(); ++i)
        if (auto *row =
                qobject_cast<TrashRow *>(m_sidebar->itemWidget(m_sidebar->topLevelItem(i), 0)))
            return row;
    return nullptr;
}

void MainWindow::askDelete(const ReceiverLink::MemberInfo &member)
{
    // Another member's sheet starts afresh.
    if (m_deleteSheet) {
        if (!m_deleteSheet->close())
            return; // a delete request still runs
    }
    // The returned sheet is kept in m_deleteSheet so the next request can close it.
    m_deleteSheet = DeleteMemberSheet::present(m_link, member, this, {});
    m_deleteSheet->place();
}

namespace
{

// A notice about a member: a message box cannot wrap a long name, so it shows it cut, and whole
// in its tooltip.
QString noticeName(const QString &name, QWidget *window, QString *tip)
{
    // tip is written only when the name was shortened; otherwise it keeps whatever the caller
    // passed in.
    const QString shown = elidedName(name, window->font());
    if (shown != name)
        *tip = name;
    return shown;
}

// Each box is window-modal, deletes itself on close and is returned unopened, so callers add their
// own buttons before open().
QMessageBox *alert(QWidget *window, const char *name, const QString &title, const QString &body,
                   const QString &tip = {})
{
    auto *box = new QMessageBox(window);
    box->setToolTip(tip);
    box->setObjectName(QString::fromLatin1(name));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::WindowModal);
    box->setText(title);
    box->setInformativeText(body);
    return box;
}

} // namespace

void MainWindow::askPurge(const TrashEntry &entry)
{
    // Only one purge box at a time: an earlier one is closed before a new one is made.
    if (m_purgeBox)
        m_purgeBox->close();
    QString tip;
    const QString shown = noticeName(QString::fromStdString(entry.name), this, &tip);
    m_purgeBox = alert(this, "trash.purgeConfirm", AppTexts::text("trash.purgeConfirm", {shown}),
                       AppTexts::text("trash.purgeBody"), tip);
    m_purgeBox->setIcon(QMessageBox::Warning);
    QPushButton *erase =
        m_purgeBox->addButton(AppTexts::text("trash.purge"), QMessageBox::DestructiveRole);
    erase->setObjectName(QStringLiteral("trash.purge"));
    QPushButton *cancel =
        m_purgeBox->addButton(AppTexts::text("common.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("common.cancel"));
    // Cancel is both the default and the escape button, so Enter or Escape never erases.
    m_purgeBox->setDefaultButton(cancel);
    m_purgeBox->setEscapeButton(cancel);
    keepKeyboard(m_purgeBox);
    QPointer<MainWindow> self(this);
    // entry is captured by value, so the purge uses the entry as it was when the box opened.
    connect(erase, &QPushButton::clicked, this, [self, entry] {
        if (!self)
            return;
        self->m_link.purge(entry, self, [self](std::optional<QString> failure) {
            // On success failure is empty, and showTrashError() then only closes an earlier error
            // box.
            if (self)
                self->showTrashError(failure);
        });
    });
    m_purgeBox->open();
}

void MainWindow::showRestored(const QString &name)
{
    // A second restore notice replaces the first.
    if (m_restoredBox)
        m_restoredBox->close();
    QString tip;
    const QString shown = noticeName(name, this, &tip);
    m_restoredBox = alert(this, "trash.restored", AppTexts::text("trash.restored", {shown}),
                          AppTexts::text("trash.restoredBody"), tip);
    m_restoredBox->setIcon(QMessageBox::Information);
    addDoneButton(m_restoredBox);
    m_restoredBox->open();
}

void MainWindow::showTrashError(const std::optional<QString> &error)
{
    if (m_errorBox)
        m_errorBox->close();
    // An empty error only closes a box that is already open.
    if (!error)
        return;
    m_errorBox = alert(this, "trash.error", *error, QString());
    m_errorBox->setIcon(QMessageBox::Warning);
    addDoneButton(m_errorBox);
    m_errorBox->open();
}

void MainWindow::syncSidebarSelection()
{
    auto member = m_link.selectedMember();
    // m_state maps the selected member to a sidebar key; with no key, or no row for it, the
    // selection is cleared.
    auto key = m_state.selection(member ? std::optional(member->id) : std::nullopt);
    QTreeWidgetItem *item = key ? rowFor(*key) : nullptr;
    m_syncing = true;
    m_sidebar->setCurrentItem(item);
    if (!item)
        m_sidebar->clearSelection();
    m_syncing = false;
}

void MainWindow::rowClicked(QTreeWidgetItem *item)
{
    const int kind = item->data(0, kindRole).toInt();
    // The selection is restored first so the add row never stays current.
    if (kind == addFamilyRow) {
        syncSidebarSelection();
        addFamily();
        return;
    }
    // Headers, widget rows and disabled links only restore the selection to what m_state says.
    if (kind != row || !(item->flags() & Qt::ItemIsEnabled)) {
        syncSidebarSelection();
        return;
    }
    SidebarKey key;
    key.tab = static_cast<MainTab>(item->data(0, tabRole).toInt());
    if (const QVariant member = item->data(0, memberRole); !member.isNull()) {
        key.member = member.toString().toStdString();
        // When the link refuses the selection, the sidebar goes back to the previous selection and
        // the state is left as it was.
        if (!m_link.select(*key.member)) { // refused while an import runs
            syncSidebarSelection();
            return;
        }
    }
    MainWindowState next = m_state;
    next.rowChosen(key);
    apply(next);
}

// The state is compared before and after, so only what changed is redone; the sidebar selection is
// synced every time.
void MainWindow::apply(const MainWindowState &next)
{
    const MainWindowState before = m_state;
    m_state = next;
    if (before.tab != next.tab)
        showPane();
    if (before.pairing != next.pairing)
        setPairing(next.pairing);
    syncSidebarSelection();
}

void MainWindow::showPane()
{
    // A link in the pane that leads to another one ("All syncs") would take the keyboard's focus
    // away with the pane: the keyboard goes along, to the new pane's first control.
    const bool keyboardInPane = m_pane && !FocusPlace::within(m_pane).isEmpty();
    // A pane starts afresh each time it is shown.
    delete m_pane;
    // The new pane always comes from m_state.tab, whatever the old pane showed.
    m_pane = makePane(m_state.tab, m_link, m_preferences, m_detail, &m_router, m_updates);
    m_detail->layout()->addWidget(m_pane);
    if (keyboardInPane) {
        // Shown at once because a hidden widget cannot take the keyboard focus; if it has nothing
        // to focus, the sidebar takes it.
        m_pane->show();
        if (!KeyboardReach::focusFirst(m_pane))
            m_sidebar->setFocus(Qt::OtherFocusReason);
    }
}

void MainWindow::setPairing(bool pairing)
{
    // Leaving pairing closes the sheet; entering pairing with a sheet already present does nothing
    // more.
    if (!pairing) {
        if (m_sheet)
            m_sheet->close();
        return;
    }
    if (m_sheet)
        return;
    m_sheet = new Sheet(this, pairingSheetSize, true);
    m_sheet->setObjectName(QStringLiteral("pairingSheet"));
    m_sheet->setWindowTitle(AppTexts::text("pair.title"));
    auto *layout = new QVBoxLayout(m_sheet->content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(makePairingPane(
        m_link,
        [this] {
            // Done inside the pairing pane: apply() closes the sheet through setPairing(false),
            // then the session is reset.
            MainWindowState next = m_state;
            next.pairing = false;
            apply(next);
            m_link.resetSession();
        },
        m_sheet->content()));
    connect(m_sheet, &Sheet::closed, this, [this] {
        // Closed by an outside click (or with the window): the session stays as it is.
        if (m_state.pairing) {
            MainWindowState next = m_state;
            next.pairing = false;
            // m_state is set directly rather than through apply(), so no pane switch or further
            // sheet closing follows.
            m_state = next;
        }
    });
    // While the window is hidden the sheet waits; showEvent() presents it.
    if (isVisible())
        m_sheet->present();
}

void MainWindow::takeRequest()
{
    // A pending request is taken out of the router, so each request is handled once.
    auto requested = m_router.takePending();
    if (!requested)
        return;
    MainWindowState next = m_state;
    next.requested(*requested, !m_link.status().members.empty());
    apply(next);
    // Covers a sheet that already existed but is hidden, since setPairing() returns early when
    // m_sheet is set.
    if (next.pairing && m_sheet && isVisible() && !m_sheet->isVisible())
        m_sheet->present();
}

void MainWindow::addFamily()
{
    // With no members pairing starts from a reset session; otherwise a new family session is
    // opened.
    if (m_link.status().members.empty())
        m_link.resetSession();
    else
        m_link.newFamilySession();
    m_router.request(MainTab::pair);
}

void MainWindow::membersChanged()
{
    const std::size_t after = m_link.status().members.size();
    MainWindowState next = m_state;
    // The old count is used before it is replaced, and the sidebar is rebuilt before apply() so
    // the selection sync finds the new rows.
    next.memberCountChanged(m_memberCount, after);
    m_memberCount = after;
    buildSidebar(false);
    apply(next);
}

void MainWindow::serviceChanged()
{
    const bool running = m_link.serviceRunning();
    // The banner is created once when the service stops and inserted at index 0 of the content
    // layout, above the split view.
    if (!running && !m_banner) {
        m_banner = new ServiceDownBanner(m_link, centralWidget());
        m_contentLayout->insertWidget(0, m_banner);
        m_banner->show();
    } else if (running && m_banner) {
        delete m_banner;
    }
}

bool MainWindow::event(QEvent *event)
{
    const bool handled = QMainWindow::event(event);
    // The start-up is over for a person once a member is on screen: logged once per window.
    if (event->type() == QEvent::UpdateRequest && !m_paintedWithMember && m_link.selectedMember()) {
        m_paintedWithMember = true;
        bootLog("MainWindow.painted · member");
    }
    return handled;
}

void MainWindow::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // The first show alone applies appeared() and takes a waiting router request.
    if (!m_appeared) {
        m_appeared = true;
        MainWindowState next = m_state;
        next.appeared(!m_link.status().members.empty());
        apply(next);
        // A request made while no window was open is taken now.
        takeRequest();
    }
    // The keyboard starts where reading does, at the toolbar's status, not wherever the
    // toolkit's order of making the widgets would put it.
    if (!focusWidget())
        KeyboardReach::focusFirst(this);
    // A sheet created while the window was hidden is presented here.
    if (m_sheet && !m_sheet->isVisible())
        m_sheet->present();
}

bool MainWindow::focusNextPrevChild(bool next)
{
    // Tab goes in reading order: the toolbar, the sidebar, then the pane top to bottom.
    return KeyboardReach::moveFocus(this, next) || QMainWindow::focusNextPrevChild(next);
}

void MainWindow::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange)
        refreshColours();
    QMainWindow::changeEvent(event);
}

void MainWindow::fitToScreen()
{
    // The design's size where the screen has room for it, frame included. On a smaller screen
    // the window takes the room there is: its least size gives way, and the panes scroll.
    const QRect room = ScreenFit::room(this);
    if (room.isEmpty())
        return;
    const QMargins frame = ScreenFit::frameOf(this);
    QWidget *content = centralWidget();
    // Reset first, so the overflow below is measured against the full least size and not against
    // one shrunk on an earlier call.
    content->setMinimumSize(minimumContentSize);
    // Example: minimum size hint 900×700, room 1280×720 and a frame taking 30 px of height give
    // room 1280×690, so over is (0, 10), and the content's least size drops by 10 px in height.
    const QSize over = (minimumSizeHint() - room.size().shrunkBy(frame)).expandedTo({0, 0});
    content->setMinimumSize((minimumContentSize - over).expandedTo({0, 0}));
    // The window's least size follows now, not on the next pass: a resize before it would be
    // held to the old one, and without a window manager nothing fits the window again.
    layout()->activate();
    // The window's rectangle including its frame, moved and shrunk by ScreenFit::inside to lie
    // within the room.
    const QRect outer = QRect(pos(), size().grownBy(frame));
    const QRect fitted = ScreenFit::inside(outer, room);
    if (fitted.size() != outer.size())
        resize(fitted.size().shrunkBy(frame));
    if (fitted.topLeft() != outer.topLeft())
        move(fitted.topLeft());
}

void MainWindow::refreshColours()
{
    QPalette side = m_sidebar->palette();
    // The sidebar's base colour comes from the named material colour of the current palette.
    side.setColor(QPalette::Base, NamedColor::of(NamedColor::Name::material, this));
    m_sidebar->setPalette(side);
    // Skipped while a sidebar rebuild or selection sync is running; otherwise the rows and the
    // banner are rebuilt so the palette-derived icon colours are redrawn.
    if (!m_syncing) {
        buildSidebar();
        serviceChanged();
    }
}

} // namespace cindervale
