/*
 * Screenshot tests that open the main window with a member whose name is very long and check that
 * the window, its sheets, the tray menu and the tooltips keep their sizes and stay inside their
 * bounds. The LongNames fixture sets the fake receiver's answers around that name, loads the
 * status and cards, selects the member and returns the shown window. Each test then opens sheets
 * on that window, saves a picture per look and name kind, and checks elision, tooltips and
 * accessible texts. pastTheWindow finds widgets lying outside a window, and toolTipAt raises a
 * tooltip by a help event and returns the tooltip's window.
 */
#include "CardsFixture.h"
#include "FakeReceiver.h"
#include "ScreenshotFixture.h"
#include "app/core/AppTexts.h"
#include "app/home/HomePane.h"
#include "app/kit/ElidedLabel.h"
#include "app/kit/Sheet.h"
#include "app/kit/SmallViews.h"
#include "app/kit/ToolTips.h"
#include "app/members/DeleteMemberSheet.h"
#include "app/members/FamilySection.h"
#include "app/members/ImportSheet.h"
#include "app/window/TrayMenuView.h"
#include "wire/AppleFormat.h"

#include <QAccessible>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QToolTip>
#include <ctime>
#include <fstream>

using namespace cindervale;
using namespace cindervale::test;
using nlohmann::json;

namespace
{

// A name of 251 characters that wraps at its spaces, and one of 247 with nowhere to break.
QString spacedName()
{
    // Twelve copies of the 21-character word with its trailing space make 252 characters; trimming
    // the last space leaves 251, with eleven places to break.
    return QStringLiteral("Maximilian-Alexander ").repeated(12).trimmed();
}

QString solidName()
{
    // Thirteen copies of 19 characters give 247, with no space or hyphen between them.
    return QStringLiteral("MaximilianAlexander").repeated(13);
}

// What lies past the window: a shown widget outside it, or a scroll area's page wider than its
// view (the panes scroll up and down only).
std::vector<std::string> pastTheWindow(const QWidget &window)
{
    // Each fault is a readable line naming the widget, so a failing check lists every offender,
    // not just the first.
    std::vector<std::string> faults;
    const QRect inside = window.rect();
    // findChildren searches recursively, so every descendant is measured against the window's own
    // rectangle, not its parent's.
    for (const QWidget *w : window.findChildren<QWidget *>()) {
        // Hidden widgets take no room, and children that are windows themselves, such as sheets,
        // have their own geometry and get their own call.
        if (!w->isVisible() || w->isWindow())
            continue;
        // The widget's rectangle in the window's coordinates, whose origin is 0,0 as in inside.
        const QRect place(w->mapTo(&window, QPoint(0, 0)), w->size());
        bool scrolled = false;
        // Walks from the widget itself up to the window. If any of these is a scroll area's
        // viewport, the widget may lie beyond the window while scrolled, so it is exempt from the
        // containment check below but not from the page-width check.
        for (const QWidget *up = w; up && up != &window && !scrolled; up = up->parentWidget())
            scrolled =
                qobject_cast<const QAbstractScrollArea *>(up->parentWidget()) &&
                static_cast<const QAbstractScrollArea *>(up->parentWidget())->viewport() == up;
        // A one-pixel overhang is enough to fail, since contains needs the whole rectangle inside.
        if (!scrolled && !inside.contains(place))
            faults.push_back(w->objectName().toStdString() + " of " + w->metaObject()->className() +
                             " lies past the window");
        // Only the width is compared: a page taller than its view is ordinary vertical scrolling,
        // while a wider one would need sideways scrolling.
        if (const auto *scroll = qobject_cast<const QScrollArea *>(w);
            scroll && scroll->widget() && scroll->widget()->width() > scroll->viewport()->width())
            faults.push_back(scroll->objectName().toStdString() + "'s page is " +
                             std::to_string(scroll->widget()->width()) + " wide in a view of " +
                             std::to_string(scroll->viewport()->width()));
    }
    return faults;
}

// Each test builds its own fixture, so the constructor's and destructor's settings last exactly
// one test.
class LongNames : public Screenshots
{
protected:
    LongNames()
    {
        // Pulse animations stay off for the whole test; the destructor turns them back on so later
        // tests see the default.
        PulseDot::setAnimationsEnabled(false);
        const double now = static_cast<double>(std::time(nullptr));
        // The overview is stamped 7200 s (two hours) before now. m_cards is already filled here
        // because member initialisers run before the constructor body.
        m_overview = overviewFor(m_cards, AppleFormat::stampParser().format(now - 7200));
        m_overview.person_id = "p_long";
        m_cards.person_id = "p_long";
        // The latest record is 7300 s back, 100 s before the overview's stamp.
        m_overview.latest = AppleFormat::stampParser().format(now - 7300);
        m_overview.backfill = BackfillState{std::nullopt, "2019-03-02", true, std::nullopt};
    }
    ~LongNames() override { PulseDot::setAnimationsEnabled(true); }

    // A family of the long-named member, selected on the data tab, and a short-named one, with
    // the long name in the trash too; the pairing session is for another phone of the long name.
    MainWindow &open(const Look &l, const QString &name)
    {
        // The function returns a reference, so its checks use EXPECT: gtest's ASSERT macros can
        // only be used in functions returning void.
        look(l);
        // The short member's name follows the look's language.
        const bool zh = l.language == AppLanguage::zh;
        const std::string longName = name.toStdString();
        m_fake.setMembers({FakeReceiver::member("p_long", longName, 2),
                           FakeReceiver::member("p_mum", zh ? "妈妈" : "Mum")});
        m_overview.person = longName;
        // Each reply sets what the fake receiver answers for that method, so all of them must be
        // in place before the refresh below asks.
        m_fake.reply("member.overview", m_overview);
        m_fake.reply("member.cards", m_cards);
        // The trash entry has another id but the same long name.
        m_fake.reply("member.trash", trashOf("p_old", longName));
        json session = m_fake.session();
        session["intent"] = "member";
        session["target_name"] = longName;
        m_fake.reply("session.show", session);
        // Showing and creating a session both answer with the same member-intent session naming
        // the long-named member.
        m_fake.reply("session.new", session);
        bool done = false;
        // Cards load only inside the refresh's callback. done flips when the card load finishes,
        // and waitFor polls for that.
        m_link.refresh(nullptr, [&] { m_link.loadCards(nullptr, [&] { done = true; }); });
        EXPECT_TRUE(waitFor([&] { return done; }));
        // Selecting needs the refreshed status, which now holds p_long.
        EXPECT_TRUE(m_link.select("p_long"));
        MainWindow &w = window();
        auto *pane = qobject_cast<HomePane *>(w.pane());
        // The dashboard becoming visible marks that the home pane has loaded. A failed cast fails
        // the check at once.
        EXPECT_TRUE(pane && waitFor([&] { return pane->dashboard()->isVisible(); }));
        return w;
    }

    void expectWithin(const QWidget &window)
    {
        // Each fault is its own non-fatal failure, so the test carries on to its remaining checks
        // and pictures.
        for (const std::string &fault : pastTheWindow(window))
            ADD_FAILURE() << fault;
    }

    static QString name(const char *what, const char *kind, const Look &l)
    {
        // For example, what "home", kind "solid" and a look named L give longname-home-solid-L.
        return QStringLiteral("longname-%1-%2-%3")
            .arg(QLatin1String(what), QLatin1String(kind), QLatin1String(l.name));
    }

    // These initialisers run before the constructor body that uses m_cards. m_fake uses m_dir from
    // the base fixture, which is built first.
    MetricCards m_cards = cardsFixture(true);
    MemberOverview m_overview;
    FakeReceiver m_fake{m_dir / "root"};
};

// The tooltip a widget shows when the pointer rests at `at` in it: its window, once shown.
QWidget *toolTipAt(QWidget *widget, QPoint at)
{
    // Without this, a tooltip left over from an earlier call could be found below and returned as
    // this one.
    QToolTip::hideText();
    // The help event carries both the local point and its global position, as a real hover would.
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    QApplication::sendEvent(widget, &help);
    QWidget *tip = nullptr;
    waitFor([&] {
        // Qt shows tooltips in a top-level widget of its internal class QTipLabel; the last
        // visible one found is kept.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                tip = w;
        return tip != nullptr;
    });
    // Null if no tooltip appeared before waitFor gave up.
    return tip;
}

// A look in each language: the pictures are of the texts' lengths, not of the colours.
const Look languages[] = {looks[0], looks[2]};

} // namespace

TEST_F(LongNames, KeepTheWindowAndItsSheetsToTheirSizes)
{
    // Two looks times two name kinds make four passes, each on a window opened afresh.
    for (const Look &l : languages) {
        for (auto [kind, longName] :
             {std::pair{"spaced", spacedName()}, std::pair{"solid", solidName()}}) {
            SCOPED_TRACE(std::string(l.name) + " " + kind);
            MainWindow &w = open(l, longName);
            // Loading the long name must not have grown the window beyond its default size.
            ASSERT_EQ(w.size(), MainWindow::defaultSize);
            // Opening the trash row creates the restore button and the long-named entry used
            // below.
            w.trashRow()->findChild<QPushButton *>(QStringLiteral("trash.header"))->click();
            ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
            // The restore button is read as whose entry it restores, whole, and the help it
            // shows (why it is disabled, here).
            auto *restore =
                w.trashRow()->findChild<QAbstractButton *>(QStringLiteral("trash.restore"));
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(restore);
            // The accessible name carries the whole name, not the cut form shown on screen.
            EXPECT_EQ(read->text(QAccessible::Name),
                      AppTexts::text("trash.restoreNamed", {longName}));
            EXPECT_EQ(read->text(QAccessible::Description), AppTexts::text("trash.restoreFull"));
            MemberHeaderRow *row = w.headerRow("p_long");
            // The row stays hovered for the home picture and is unhovered before the pairing
            // picture.
            hover(row);

            // The home pane and the sidebar: the name cut with "…", whole in the tooltips.
            save(picture(w, nullptr), name("home", kind, l));
            expectWithin(w);
            auto *title = w.pane()->findChild<TitleRow *>();
            ASSERT_TRUE(title);
            EXPECT_TRUE(title->elided());
            EXPECT_EQ(title->toolTip(), longName);
            auto *rowName = row->findChild<ElidedLabel *>(QStringLiteral("member.name"));
            EXPECT_TRUE(rowName->elided());
            // The row's tooltip is the whole name with the member's id on a second line.
            EXPECT_EQ(rowName->toolTip(), longName + QStringLiteral("\np_long"));
            EXPECT_EQ(QAccessible::queryAccessibleInterface(rowName)->text(QAccessible::Name),
                      longName);
            // Mum's short name isn't cut, so its tooltip holds the id alone.
            EXPECT_EQ(
                w.headerRow("p_mum")->findChild<QLabel *>(QStringLiteral("member.name"))->toolTip(),
                QStringLiteral("p_mum"));

            // The notice of its restoring keeps to a sensible width.
            w.showRestored(longName);
            auto *notice = w.findChild<QMessageBox *>(QStringLiteral("trash.restored"));
            ASSERT_TRUE(notice && QTest::qWaitForWindowExposed(notice));
            save(picture(*notice, nullptr), name("restored", kind, l));
            // The notice may take at most half the default window width.
            EXPECT_LE(notice->width(), MainWindow::defaultSize.width() / 2);
            EXPECT_EQ(notice->toolTip(), longName);
            notice->close();

            // Pairing another phone of that member: the name wraps inside the sheet.
            row->findChild<QAbstractButton *>(QStringLiteral("members.connectPhone"))->click();
            // The sheet and its kind label appear asynchronously, so each is waited for before the
            // picture is taken.
            ASSERT_TRUE(waitFor([&] { return w.pairingSheet() && w.pairingSheet()->isVisible(); }));
            QWidget *kindLabel = nullptr;
            ASSERT_TRUE(waitFor([&] {
                kindLabel = w.pairingSheet()->findChild<QWidget *>(QStringLiteral("pair.kind"));
                return kindLabel && kindLabel->isVisible();
            }));
            unhover(row);
            save(picture(w, w.pairingSheet()), name("pairing", kind, l));
            // The sheet keeps its fixed size whatever the name.
            EXPECT_EQ(w.pairingSheet()->size(), MainWindow::pairingSheetSize);
            expectWithin(*w.pairingSheet());
            EXPECT_TRUE(
                kindLabel->findChild<QLabel *>(QStringLiteral("text"))->text().contains(longName));
            w.pairingSheet()->close();

            // Deleting it: the title and the prompt wrap, the placeholder is cut.
            w.askDelete(m_link.status().members.at(0));
            auto *content = w.deleteSheet()->findChild<DeleteMemberSheet *>();
            // The field is filled only once the sheet has finished loading.
            ASSERT_TRUE(waitFor([&] { return !content->loading(); }));
            content->findChild<QLineEdit *>(QStringLiteral("del.field"))->setText(longName);
            save(picture(w, w.deleteSheet()), name("delete", kind, l));
            EXPECT_EQ(w.deleteSheet()->width(), DeleteMemberSheet::width);
            expectWithin(*w.deleteSheet());
            // Typing the whole name into the field is what enables the confirm button.
            EXPECT_TRUE(
                content->findChild<QPushButton *>(QStringLiteral("del.confirm"))->isEnabled());
            w.deleteSheet()->close();
            // Deleting the window ends the pass; the next pass's open asks window() again.
            delete m_window.data();
        }
    }
}

// Screen readers hear what the row shows, in either language, never a text key.
TEST_F(LongNames, TheFirstPairingRowIsReadAsItsText)
{
    for (const Look &l : languages) {
        SCOPED_TRACE(l.name);
        look(l);
        MainWindow &w = window();
        // The sidebar's accessible interface exposes its rows as children.
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(w.sidebar());
        ASSERT_TRUE(tree);
        const QString shown = AppTexts::text("members.pairFirst");
        bool found = false;
        for (int i = 0; i < tree->childCount(); ++i) {
            const QString heard = tree->child(i)->text(QAccessible::Name);
            // No row may read as the raw text key, and at least one must read as its translated
            // text.
            EXPECT_NE(heard, QStringLiteral("members.pairFirst"));
            found = found || heard == shown;
        }
        EXPECT_TRUE(found) << shown.toStdString();
        // Each look gets its own window.
        delete m_window.data();
    }
}

// The tray menu is as wide as its widest line: the name is cut there, and whole in its tooltip.
TEST_F(LongNames, TheTrayMenuCutsTheName)
{
    // Both callbacks are no-ops; only the menu's texts and size are checked.
    TrayMenuView tray(
        m_link, [](MainTab) {}, [] {});
    // The status goes straight into the link, without the fake receiver.
    m_link.applyStatus(membersNamed({{"p_long", solidName().toStdString()}, {"p_mum", "Mum"}}));
    QMenu *menu = tray.menu();
    // rebuild runs after the status is applied, so the entries reflect both members.
    tray.rebuild();
    QAction *member = nullptr;
    // The member's entry is the one whose text starts with the name's first word; "Mum" can't
    // match.
    for (QAction *action : menu->actions())
        if (action->text().startsWith(QStringLiteral("Maximilian")))
            member = action;
    ASSERT_TRUE(member);
    // U+2026 is the ellipsis that marks where the name was cut.
    EXPECT_TRUE(member->text().contains(QChar(0x2026)));
    // The cut falls inside the name, so the status text at the end of the line survives whole.
    EXPECT_TRUE(member->text().endsWith(AppTexts::text("menu.neverSync")));
    EXPECT_EQ(member->toolTip(), solidName());
    // QMenu hides action tooltips unless toolTipsVisible is set, so without it the whole name
    // would never show.
    EXPECT_TRUE(menu->toolTipsVisible());
    EXPECT_LE(menu->sizeHint().width(), MainWindow::defaultSize.width() / 2);
}

// Importing into that member: the title is cut and the badge that names the member too.
TEST_F(LongNames, TheImportSheetKeepsItsWidth)
{
    const auto source = m_dir / "export.zip";
    // A small file at the path the sheet is given; the fake receiver's inspect reply drives the
    // preview.
    std::ofstream(source) << "zip";
    for (const Look &l : languages) {
        for (auto [kind, longName] :
             {std::pair{"spaced", spacedName()}, std::pair{"solid", solidName()}}) {
            SCOPED_TRACE(std::string(l.name) + " " + kind);
            MainWindow &w = open(l, longName);
            ImportPreview preview;
            preview.file = "export.zip";
            preview.zip_bytes = 184000000;
            preview.xml_bytes = 2950000000;
            preview.est_records = 6924882;
            preview.member_sources = {"iPhone"};
            preview.matched_sources = {"iPhone"};
            preview.sample_sources = {"iPhone"};
            preview.disk_free_bytes = 120000000000;
            // The reply must be set before present, which asks for the inspection.
            m_fake.reply("import.inspect", preview);
            QPointer<Sheet> sheet = ImportSheet::present(m_link, &w, source.string());
            auto *content = sheet->findChild<ImportSheet *>();
            ASSERT_TRUE(
                waitFor([&] { return content->step() == ImportSheetModel::Step::preview; }));
            // The sheet grows once its preview lays out; a height over 300 pixels is taken as laid
            // out.
            ASSERT_TRUE(waitFor([&] { return sheet->height() > 300; }));
            save(picture(w, sheet), name("import", kind, l));
            // The width stays at ImportSheet::width whatever the name.
            EXPECT_EQ(sheet->width(), ImportSheet::width);
            expectWithin(*sheet);
            auto *title = content->findChild<ElidedLabel *>(QStringLiteral("imp.title"));
            ASSERT_TRUE(title);
            EXPECT_TRUE(title->elided());
            auto *badge = content->findChild<StatusBadgeView *>(QStringLiteral("imp.identity"));
            // The badge's tooltip is the match text built from the whole name.
            EXPECT_EQ(badge->toolTip(), AppTexts::text("imp.id.match", {longName}));
            sheet->close();
            delete m_window.data();
        }
    }
}

// A name with nowhere to break wraps in its tooltip, which stays on the screen: the home title,
// the trash's row and the tray menu.
TEST_F(LongNames, ATooltipWrapsANameWithoutSpacesWithinTheScreen)
{
    const QString longName = solidName();
    // wrappable inserts zero-width spaces (U+200B) so the solid name can break; removing them must
    // give the name back.
    const QString wrapped = ToolTips::wrappable(longName);
    ASSERT_NE(wrapped, longName);
    EXPECT_EQ(QString(wrapped).remove(QChar(0x200B)), longName);
    EXPECT_EQ(ToolTips::wrappable(spacedName()), spacedName()); // it breaks at its spaces
    // A short text with ordinary spaces comes back unchanged.
    EXPECT_EQ(ToolTips::wrappable(QStringLiteral("Up to date")), QStringLiteral("Up to date"));

    // ASSERTs inside this lambda return only from the lambda, so a failed case ends that case and
    // the test goes on to the next.
    const auto expectOnScreen = [&](QWidget *widget, QPoint at, const char *what) {
        SCOPED_TRACE(what);
        QWidget *tip = toolTipAt(widget, at);
        ASSERT_TRUE(tip);
        const auto *label = qobject_cast<QLabel *>(tip);
        ASSERT_TRUE(label);
        // The tooltip shows the wrapped form, not the plain name.
        EXPECT_EQ(label->text(), wrapped);
        const QRect screen = tip->screen()->geometry();
        // The whole tooltip must fit inside the screen that holds it.
        EXPECT_TRUE(screen.contains(tip->geometry()))
            << tip->geometry().width() << " wide at " << tip->x() << " on a screen of "
            << screen.width();
        EXPECT_GT(tip->height(), 2 * label->fontMetrics().height()); // on several lines
        QToolTip::hideText();
    };

    // Only looks[2] is used here, and no picture is saved.
    MainWindow &w = open(looks[2], longName);
    auto *title = w.pane()->findChild<TitleRow *>();
    ASSERT_TRUE(title && title->elided());
    expectOnScreen(title, QPoint(10, title->height() / 2), "home title");

    w.trashRow()->findChild<QPushButton *>(QStringLiteral("trash.header"))->click();
    ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
    // settle lets the opened trash row finish its layout before its labels are searched.
    settle(w);
    ElidedLabel *trashName = nullptr;
    // The label's text stays the whole name while it shows the cut form, so it is matched by text.
    for (ElidedLabel *label : w.trashRow()->findChildren<ElidedLabel *>())
        if (label->text() == longName)
            trashName = label;
    ASSERT_TRUE(trashName && trashName->elided());
    expectOnScreen(trashName, QPoint(10, trashName->height() / 2), "trash row");

    TrayMenuView tray(
        m_link, [](MainTab) {}, [] {});
    QMenu *menu = tray.menu();
    // The menu builds its entries anew as it opens: the member's entry is looked up after that.
    menu->popup(QPoint(20, 20));
    // The entries exist only once the menu has been exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QAction *member = nullptr;
    for (QAction *action : menu->actions())
        if (action->toolTip() == longName)
            member = action;
    ASSERT_TRUE(member);
    // The help event goes to the menu at the centre of the entry's rectangle.
    expectOnScreen(menu, menu->actionGeometry(member).center(), "tray menu");
    menu->close();
}
