#include "FamilyFixture.h"
#include "LiveSamples.h"
#include "app/cards/MetricCardGrid.h"
#include "app/cards/MetricCardView.h"
#include "app/cards/MetricCardsView.h"
#include "app/cards/MetricSpecialButton.h"
#include "app/core/AppTexts.h"
#include "app/detail/MetricDetailView.h"
#include "app/home/HomePane.h"
#include "app/home/ItemsCard.h"
#include "app/home/ServiceStatusButton.h"
#include "app/home/SyncCards.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/Sheet.h"
#include "app/medical/MedicalViews.h"
#include "app/members/FamilySection.h"
#include "app/members/MemberWidgets.h"
#include "app/window/AboutWindow.h"
#include "app/window/AppController.h"
#include "app/window/SettingsWindow.h"
#include "app/window/SyncLogPane.h"
#include "app/workouts/WorkoutPane.h"
#include "app/workouts/WorkoutRow.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <set>

using namespace cindervale;
using namespace cindervale::test;
using Showing = MetricDetailView::Showing;
using Span = MetricDetail::Span;

namespace
{

void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget *focus = QApplication::focusWidget();
    ASSERT_TRUE(focus);
    QTest::keyClick(focus, static_cast<Qt::Key>(key), modifiers);
}

// The controls Tab visits in an active window, from `from` round to it again.
std::vector<QWidget *> tabRound(QWidget *from, bool forward)
{
    from->setFocus(Qt::OtherFocusReason);
    std::vector<QWidget *> visited{from};
    for (int step = 0; step < 400; ++step) {
        press(Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
        QWidget *now = QApplication::focusWidget();
        if (!now || now == from)
            break;
        visited.push_back(now);
    }
    return visited;
}

std::string nameOf(const QWidget *w)
{
    return std::string(w->metaObject()->className()) + " '" + w->objectName().toStdString() + "'";
}

// What a mouse uses in a window: buttons, fields, pickers, lists, and the cards and rows the app
// paints; a card's pin and a member's actions count though they show only while pointed at.
std::vector<QWidget *> mouseControls(QWidget &window)
{
    std::vector<QWidget *> controls;
    for (QWidget *w : window.findChildren<QWidget *>()) {
        const auto *row = qobject_cast<ItemRowView *>(w);
        const bool control =
            qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) ||
            qobject_cast<QLineEdit *>(w) ||
            (qobject_cast<QAbstractItemView *>(w) && !qobject_cast<QHeaderView *>(w)) ||
            qobject_cast<MetricCardView *>(w) || qobject_cast<DisclosureRow *>(w) ||
            (row && row->openable()) || qobject_cast<MedicalCardView *>(w) ||
            qobject_cast<MedicalRow *>(w);
        if (!control || w->window() != &window || !w->isEnabled())
            continue;
        static const QStringList memberActions = {QStringLiteral("members.connectPhone"),
                                                  QStringLiteral("members.rename"),
                                                  QStringLiteral("members.delete")};
        const QWidget *shown = w;
        if (qobject_cast<MetricSpecialButton *>(w))
            shown = w->parentWidget(); // the card
        else if (memberActions.contains(w->objectName()))
            shown = w->parentWidget()->parentWidget(); // the member's row
        if (shown->isVisible())
            controls.push_back(w);
    }
    return controls;
}

bool interactive(QAccessible::Role role)
{
    static const std::set<QAccessible::Role> roles = {
        QAccessible::Button,      QAccessible::PushButton, QAccessible::CheckBox,
        QAccessible::RadioButton, QAccessible::ComboBox,   QAccessible::EditableText,
        QAccessible::Link,        QAccessible::Tree,       QAccessible::Table,
        QAccessible::List,        QAccessible::Chart,      QAccessible::ButtonMenu};
    return roles.count(role) != 0;
}

// Every control a mouse uses in the window is reached with Tab (a picker of joined choices once,
// its arrows choosing), is read with a name, and says it takes the focus.
void expectKeyboardAndNames(QWidget &window, QWidget *first, const std::string &what)
{
    settle(window);
    const std::vector<QWidget *> round = tabRound(first, true);
    const auto visited = [&](QWidget *w) {
        return std::find(round.begin(), round.end(), w) != round.end();
    };
    for (QWidget *control : mouseControls(window)) {
        const std::string name = what + ": " + nameOf(control);
        auto *button = qobject_cast<QAbstractButton *>(control);
        QButtonGroup *group = button ? button->group() : nullptr;
        // A row of joined choices is one stop, at its chosen one; the arrows choose another.
        const bool chosenByArrows = group && group->exclusive() && !visited(control);
        if (chosenByArrows) {
            const auto buttons = group->buttons();
            EXPECT_TRUE(std::any_of(buttons.begin(), buttons.end(), visited)) << name;
        } else {
            EXPECT_TRUE(visited(control)) << name << " is not reached with Tab";
        }
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(control);
        ASSERT_TRUE(read) << name;
        EXPECT_TRUE(interactive(read->role())) << name << " is read as role " << read->role();
        EXPECT_FALSE(read->text(QAccessible::Name).isEmpty()) << name << " has no name";
        EXPECT_TRUE(read->state().focusable || chosenByArrows) << name;
    }
}

std::string spoken(QWidget *w)
{
    return QAccessible::queryAccessibleInterface(w)->text(QAccessible::Name).toStdString();
}

// Whatever in the window can take the focus has a name to be read by: each stop of a Tab round
// from `first`, and any other shown widget that a click or the app can focus. A chart is one stop.
void expectEveryStopNamed(QWidget &window, QWidget *first, const std::string &what)
{
    const std::vector<QWidget *> round = tabRound(first, true);
    for (QWidget *stop : round)
        EXPECT_FALSE(spoken(stop).empty()) << what << ": the stop " << nameOf(stop);
    for (QChartView *chart : window.findChildren<QChartView *>()) {
        if (chart->isVisible()) {
            EXPECT_EQ(std::count(round.begin(), round.end(), chart), 1) << what << nameOf(chart);
        }
    }
    for (QWidget *w : window.findChildren<QWidget *>()) {
        if (w->isVisible() && w->focusPolicy() != Qt::NoFocus) {
            EXPECT_FALSE(spoken(w).empty()) << what << ": " << nameOf(w) << " takes the focus";
        }
    }
}

// Whether the control shows whole where it stands, inside every scroll area around it.
bool inSight(QWidget *control)
{
    return control->isVisible() && control->visibleRegion().boundingRect() == control->rect();
}

// Whether the interface or one below it is the object's.
QAccessibleInterface *findBelow(QAccessibleInterface *from, const QObject *object, int depth = 0)
{
    if (!from || depth > 40)
        return nullptr;
    if (from->object() == object)
        return from;
    for (int i = 0; i < from->childCount(); ++i)
        if (QAccessibleInterface *found = findBelow(from->child(i), object, depth + 1))
            return found;
    return nullptr;
}

// What Space and Return press, for each push button, link and header that is a stop of Tab in
// `part` of its window: "" where nothing was pressed, the button's name where it was. Nothing they
// press acts: every button and row of choices of the window is disconnected from its actions.
struct KeyPress
{
    std::string stop;
    std::string space;
    std::string enter;
};

std::string buttonName(const QAbstractButton *b)
{
    const QString said = b->accessibleName().isEmpty() ? b->text() : b->accessibleName();
    return b->objectName().toStdString() + " \"" + said.toStdString() + "\"";
}

std::vector<KeyPress> pressEachButton(QWidget *part)
{
    QWidget *window = part->window();
    std::vector<std::pair<QAbstractButton *, std::unique_ptr<QSignalSpy>>> spies;
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        for (auto signal : {&QAbstractButton::clicked, &QAbstractButton::toggled})
            QObject::disconnect(b, signal, nullptr, nullptr);
        QObject::disconnect(b, &QAbstractButton::pressed, nullptr, nullptr);
        QObject::disconnect(b, &QAbstractButton::released, nullptr, nullptr);
        spies.emplace_back(b, std::make_unique<QSignalSpy>(b, &QAbstractButton::clicked));
    }
    for (QButtonGroup *group : window->findChildren<QButtonGroup *>()) {
        QObject::disconnect(group, &QButtonGroup::idClicked, nullptr, nullptr);
        QObject::disconnect(group, &QButtonGroup::buttonClicked, nullptr, nullptr);
        QObject::disconnect(group, &QButtonGroup::idToggled, nullptr, nullptr);
    }
    const auto pressed = [&](int key) {
        std::vector<int> before;
        for (const auto &[b, spy] : spies)
            before.push_back(static_cast<int>(spy->count()));
        press(key);
        std::string what;
        for (std::size_t i = 0; i < spies.size(); ++i)
            if (spies[i].second->count() != before[i])
                what += (what.empty() ? "" : " + ") + buttonName(spies[i].first);
        return what;
    };
    std::vector<KeyPress> presses;
    for (QWidget *stop : KeyboardReach::tabStops(window)) {
        auto *button = qobject_cast<QAbstractButton *>(stop);
        if (!button || (stop != part && !part->isAncestorOf(stop)) ||
            qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button))
            continue;
        KeyboardReach::focus(button, Qt::TabFocusReason);
        if (!waitFor([&] { return QApplication::focusWidget() == button; }, 2000)) {
            ADD_FAILURE() << buttonName(button) << " takes no focus";
            continue;
        }
        const std::string space = pressed(Qt::Key_Space);
        const std::string enter = pressed(Qt::Key_Return);
        presses.push_back({buttonName(button), space, enter});
    }
    return presses;
}

// Return presses what Space presses on each of them; where a sheet binds Return to its default
// button, Return presses that one instead.
void expectReturnBesideSpace(QWidget *part, const std::string &what,
                             std::vector<std::string> &table)
{
    const auto *sheet = qobject_cast<const Sheet *>(part->window());
    QAbstractButton *bound = sheet ? sheet->defaultButton() : nullptr;
    for (const KeyPress &p : pressEachButton(part)) {
        EXPECT_EQ(p.space, p.stop) << what;
        EXPECT_EQ(p.enter, bound ? buttonName(bound) : p.stop) << what << ": " << p.stop;
        table.push_back(what + " | " + p.stop + " | " + p.space + " | " + p.enter);
    }
}

class Keyboard : public FamilyWithData
{
protected:
    MainWindow &activeWindow()
    {
        MainWindow &w = window();
        w.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
        auto *pane = qobject_cast<HomePane *>(w.pane());
        EXPECT_TRUE(pane && waitFor([&] { return pane->dashboard()->isVisible(); }));
        settle(w);
        return w;
    }
    HomePane *pane() { return qobject_cast<HomePane *>(window().pane()); }
};

} // namespace

// Tab goes round the window in reading order: the toolbar's status, the sidebar, then the data
// pane top to bottom and left to right, each card followed by its pin; Shift+Tab goes the same
// way back. Return on a card opens its sheet, Space on its pin pins it and unpins it, the
// keyboard staying on a pin in sight.
TEST_F(Keyboard, TabReadsTheDataPaneInOrderAndOpensACardWithReturn)
{
    look(looks[2]);
    MainWindow &w = activeWindow();
    const std::vector<QWidget *> round = tabRound(w.serviceStatus(), true);
    std::vector<QWidget *> back = tabRound(w.serviceStatus(), false);
    std::reverse(back.begin() + 1, back.end());
    EXPECT_EQ(back, round);

    // The toolbar, then the sidebar and its rows, then the pane: never back.
    const auto part = [&](const QWidget *stop) {
        if (w.sidebar() == stop || w.sidebar()->isAncestorOf(stop))
            return 1;
        return w.pane()->isAncestorOf(stop) ? 2 : 0;
    };
    for (std::size_t i = 1; i < round.size(); ++i)
        EXPECT_LE(part(round[i - 1]), part(round[i])) << nameOf(round[i]);
    EXPECT_EQ(part(round.back()), 2);

    const auto at = [&](const QWidget *stop) {
        return std::find(round.begin(), round.end(), stop) - round.begin();
    };
    const auto firstIn = [&](const char *name) {
        const auto *box = pane()->findChild<QWidget *>(QString::fromLatin1(name));
        return std::find_if(round.begin(), round.end(),
                            [&](QWidget *s) { return box && box->isAncestorOf(s); }) -
               round.begin();
    };
    // The last sync beside the totals, then the items under both.
    EXPECT_LT(firstIn("home.lastSyncCard"), firstIn("home.totalCard"));
    EXPECT_LT(firstIn("home.totalCard"), firstIn("home.items"));
    EXPECT_LT(firstIn("home.items"), static_cast<long>(round.size()));

    // The cards of a grid row by row, each with its pin right after it.
    MetricCardGrid *grid = pane()->cardsView()->todayGrid();
    const QList<MetricCardView *> found = grid->findChildren<MetricCardView *>();
    std::vector<MetricCardView *> cards(found.begin(), found.end());
    ASSERT_GE(cards.size(), 4u);
    std::sort(cards.begin(), cards.end(), [](const QWidget *a, const QWidget *b) {
        return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    for (std::size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(cards[i]->card().key);
        ASSERT_LT(at(cards[i]), static_cast<long>(round.size()));
        EXPECT_EQ(at(cards[i]->pinButton()), at(cards[i]) + 1);
        if (i > 0) {
            EXPECT_GT(at(cards[i]), at(cards[i - 1]));
        }
    }

    // Return on a card opens its metric; the sheet's Return closes it and the card has the focus
    // again; Space on its pin pins it, and the pin, pushed down by the pinned card, stays in sight
    // in a window at its least height.
    w.resize(w.width(), w.minimumHeight());
    MetricCardView *heart = grid->cardView("HeartRate");
    ASSERT_TRUE(heart);
    w.serviceStatus()->setFocus(Qt::OtherFocusReason);
    for (int step = 0; step < 200 && QApplication::focusWidget() != heart; ++step)
        press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), heart);
    EXPECT_TRUE(heart->pinButton()->isVisible()); // shown for the keyboard as for the pointer
    press(Qt::Key_Return);
    QPointer<QWidget> sheet = QApplication::activeWindow();
    ASSERT_TRUE(waitFor([&] {
        sheet = QApplication::activeWindow();
        return sheet && sheet != &w;
    }));
    EXPECT_EQ(sheet->windowTitle(), heart->content().title);
    press(Qt::Key_Return);
    ASSERT_TRUE(waitFor([&] { return sheet.isNull(); }));
    ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == heart; }));
    press(Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), heart->pinButton());
    EXPECT_FALSE(heart->isSpecial());
    press(Qt::Key_Space);
    MetricCardGrid *pinned =
        pane()->findChild<MetricCardGrid *>(QStringLiteral("home.special.grid"));
    ASSERT_TRUE(waitFor([&] { return pinned->cardView("HeartRate") != nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), heart->pinButton());
    EXPECT_TRUE(waitFor([&] { return inSight(heart->pinButton()); }));

    // Unpinned from the pinned cards, the card goes with its pin while Steps stays pinned: the
    // keyboard is on its pin below, in sight.
    grid->cardView("StepCount")->pinButton()->click();
    ASSERT_TRUE(waitFor([&] { return pinned->cardView("StepCount") != nullptr; }));
    KeyboardReach::focus(pinned->cardView("HeartRate")->pinButton(), Qt::TabFocusReason);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return pinned->cardView("HeartRate") == nullptr; }));
    EXPECT_EQ(QApplication::focusWidget(), heart->pinButton());
    EXPECT_TRUE(waitFor([&] { return inSight(heart->pinButton()); }));
}

// One table over the window with its sheets and boxes open one by one: every control a mouse
// uses is reached with Tab, read with a name and takes the focus; a sheet is read as a dialog and
// a side window as a window, each named by its title; the status popover's checks are read under
// its button.
TEST_F(Keyboard, EveryControlIsReachedAndNamedAndEverySheetIsADialog)
{
    for (const Look &l : {looks[0], looks[2]}) {
        SCOPED_TRACE(l.name);
        look(l);
        MainWindow &w = activeWindow();
        w.trashRow()->findChild<QPushButton *>(QStringLiteral("trash.header"))->click();
        ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
        expectKeyboardAndNames(w, w.serviceStatus(), "window");
        // A control that cannot be used now says why to a screen reader as to a pointer (a
        // restore while the family has members).
        ASSERT_TRUE(waitFor([&] {
            auto *restore =
                w.trashRow()->findChild<QAbstractButton *>(QStringLiteral("trash.restore"));
            return restore && !restore->isEnabled();
        }));
        for (auto *control : w.findChildren<QAbstractButton *>()) {
            if (control->isVisible() && !control->isEnabled() && !control->toolTip().isEmpty()) {
                const QString said =
                    QAccessible::queryAccessibleInterface(control)->text(QAccessible::Description);
                EXPECT_TRUE(said.contains(control->toolTip())) << nameOf(control);
            }
        }

        // The status popover, opened from the keyboard: under its button, every check heard.
        w.serviceStatus()->setFocus(Qt::TabFocusReason);
        press(Qt::Key_Space);
        ASSERT_TRUE(waitFor([&] { return w.serviceStatus()->popover() != nullptr; }));
        QWidget *popover = w.serviceStatus()->popover();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popover));
        QAccessibleInterface *read = findBelow(QAccessible::queryAccessibleInterface(&w), popover);
        ASSERT_TRUE(read) << "the popover is not found from the window";
        EXPECT_EQ(read->parent()->object(), w.serviceStatus());
        int checks = 0;
        for (const char *id : {"svc.recv", "svc.root", "svc.auto", "svc.mcp", "svc.disk"}) {
            QWidget *row = popover->findChild<QWidget *>(QString::fromLatin1(id));
            ASSERT_TRUE(row) << id;
            QAccessibleInterface *check = findBelow(read, row);
            ASSERT_TRUE(check) << id;
            EXPECT_FALSE(check->text(QAccessible::Name).isEmpty()) << id;
            checks += 1;
        }
        EXPECT_EQ(checks, 5);
        popover->close();

        // Return beside Space on each button of the window, then of each sheet over it.
        std::vector<std::string> table;
        expectReturnBesideSpace(&w, "home", table);
        const std::vector<Opener> sheets = sheetsOver(w);
        for (const auto &[what, open] : sheets) {
            QPointer<QWidget> sheet = open();
            ASSERT_TRUE(sheet && QTest::qWaitForWindowActive(sheet)) << what;
            QAccessibleInterface *dialog = QAccessible::queryAccessibleInterface(sheet);
            EXPECT_EQ(dialog->role(), QAccessible::Dialog) << what;
            EXPECT_FALSE(dialog->text(QAccessible::Name).isEmpty()) << what;
            EXPECT_EQ(dialog->text(QAccessible::Name), sheet->windowTitle()) << what;
            std::vector<QWidget *> stops = KeyboardReach::tabStops(sheet);
            ASSERT_FALSE(stops.empty()) << what;
            expectKeyboardAndNames(*sheet, stops.front(), what);
            expectReturnBesideSpace(sheet, what, table);
            sheet->close();
            ASSERT_TRUE(waitFor([&] { return sheet.isNull() || !sheet->isVisible(); })) << what;
        }
        // The workouts, a row's figures open.
        w.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
        m_router.request(MainTab::workouts);
        auto *workouts = qobject_cast<WorkoutPane *>(w.pane());
        ASSERT_TRUE(workouts && waitFor([&] { return !workouts->rows().empty(); }));
        workouts->rows().front()->toggle()->click();
        settle(w);
        expectReturnBesideSpace(workouts, "workouts", table);
        // The table of what was compared, beside the pictures.
        std::ofstream(screenshotFolder().toStdString() + "/keys-" + l.name + ".txt")
            << "where | stop | Space presses | Return presses\n"
            << std::accumulate(table.begin(), table.end(), std::string(),
                               [](std::string all, const std::string &line) {
                                   return std::move(all) + line + "\n";
                               });
        delete m_window.data();
    }
}

// Settings and About are read as windows named by their titles, their controls as the others;
// without a window manager Escape and Ctrl+W close them, and the keyboard is back where it was in
// the main window.
TEST_F(Keyboard, SideWindowsAreNamedCloseFromTheKeyboardAndGiveTheFocusBack)
{
    AppController app((m_dir / "app").string(),
                      QString::fromStdString((m_dir / "app.ini").string()));
    app.link().setBundledReceiver(std::nullopt);
    MainWindow *main = app.showMainWindow();
    main->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(main));
    for (const Look &l : {looks[0], looks[2]}) {
        SCOPED_TRACE(l.name);
        look(l);
        const bool zh = l.language == AppLanguage::zh;
        const std::pair<std::function<QWidget *()>, QKeyCombination> sides[] = {
            {[&] { return app.showSettings(); }, zh ? Qt::Key_Escape : Qt::CTRL | Qt::Key_W},
            {[&] { return app.showAbout(); }, zh ? Qt::CTRL | Qt::Key_W : Qt::Key_Escape}};
        for (const auto &[open, closeKey] : sides) {
            main->serviceStatus()->setFocus(Qt::TabFocusReason);
            ASSERT_EQ(QApplication::focusWidget(), main->serviceStatus());
            QWidget *side = open();
            ASSERT_TRUE(QTest::qWaitForWindowActive(side));
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(side);
            EXPECT_EQ(read->role(), QAccessible::Window);
            EXPECT_EQ(read->text(QAccessible::Name), side->windowTitle());
            EXPECT_FALSE(side->windowTitle().isEmpty());
            std::vector<QWidget *> stops = KeyboardReach::tabStops(side);
            ASSERT_FALSE(stops.empty());
            EXPECT_EQ(QApplication::focusWidget(), stops.front())
                << side->objectName().toStdString();
            expectKeyboardAndNames(*side, stops.front(), side->objectName().toStdString());
            QPointer<QWidget> closing(side);
            press(closeKey.key(), closeKey.keyboardModifiers());
            ASSERT_TRUE(waitFor([&] { return closing.isNull(); }));
            EXPECT_TRUE(
                waitFor([&] { return QApplication::focusWidget() == main->serviceStatus(); }));
        }
    }
}

// The ring around the control the keyboard reached stands out from what is around it, in the
// light look and in the dark.
TEST_F(Keyboard, TheFocusRingShowsInLightAndDark)
{
    for (const Look &l : {looks[2], looks[3]}) {
        SCOPED_TRACE(l.name);
        look(l);
        MainWindow &w = activeWindow();
        MetricCardView *card = pane()->cardsView()->todayGrid()->cardView("HeartRate");
        ASSERT_TRUE(card);
        QWidget *around = card->parentWidget();
        const QRect band = card->geometry().adjusted(-3, -3, 3, 3);
        const QImage before = around->grab(band).toImage();
        card->setFocus(Qt::OtherFocusReason);
        w.serviceStatus()->setFocus(Qt::OtherFocusReason);
        for (int step = 0; step < 200 && QApplication::focusWidget() != card; ++step)
            press(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), card);
        const QImage after = around->grab(band).toImage();
        ASSERT_EQ(before.size(), after.size());
        // The pixels just outside the card's edge, all round.
        int ring = 0;
        int changed = 0;
        const double ratio = after.width() / double(band.width());
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                const int edge = static_cast<int>(3 * ratio);
                const bool outside =
                    x < edge || y < edge || x >= after.width() - edge || y >= after.height() - edge;
                if (!outside)
                    continue;
                ++ring;
                const QColor a = before.pixelColor(x, y);
                const QColor b = after.pixelColor(x, y);
                const int distance = std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                                     std::abs(a.blue() - b.blue());
                if (distance >= 60)
                    ++changed;
            }
        }
        EXPECT_GT(changed, ring * 6 / 10) << changed << " of " << ring;
        save(picture(w, nullptr), QStringLiteral("focus-card-") + QString::fromLatin1(l.name));
        delete m_window.data();
    }
}

// A row of joined choices takes one stop of Tab, at the chosen one; the arrow keys choose the
// next and the one before, as a click does.
TEST_F(Keyboard, ArrowsChooseInARowOfJoinedChoices)
{
    look(looks[2]);
    MainWindow &w = activeWindow();
    ItemsCard *items = pane()->itemsCard();
    QAbstractButton *cards = items->modeButton(ItemsMode::cards);
    ASSERT_TRUE(cards->isChecked());
    // The row is one stop, at the chosen segment, reached by Shift+Tab from its far side too.
    const std::vector<QWidget *> stops = KeyboardReach::tabStops(&w);
    const auto at = std::find(stops.begin(), stops.end(), cards);
    ASSERT_TRUE(at != stops.end() && at + 1 != stops.end());
    for (ItemsMode other : {ItemsMode::byGroup, ItemsMode::byCount})
        EXPECT_EQ(std::count(stops.begin(), stops.end(), items->modeButton(other)), 0);
    KeyboardReach::focus(*(at + 1), Qt::TabFocusReason);
    press(Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), cards);
    cards->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Right);
    QAbstractButton *byGroup = items->modeButton(ItemsMode::byGroup);
    EXPECT_EQ(QApplication::focusWidget(), byGroup);
    EXPECT_TRUE(byGroup->isChecked());
    EXPECT_EQ(items->mode(), ItemsMode::byGroup);
    press(Qt::Key_Left);
    EXPECT_TRUE(cards->isChecked());
    EXPECT_EQ(items->mode(), ItemsMode::cards);

    // The detail sheet's ranges likewise.
    Sheet *sheet = pane()->openDetail("HeartRate");
    ASSERT_TRUE(sheet && QTest::qWaitForWindowActive(sheet));
    auto *view = sheet->findChild<MetricDetailView *>();
    ASSERT_TRUE(waitFor([&] { return view->showing() == Showing::chart; }));
    auto *month = sheet->findChild<QAbstractButton *>(QStringLiteral("detail.range.30"));
    ASSERT_TRUE(month && month->isChecked());
    // Read as the home's row is: one choice among radio buttons, the chosen one checked.
    for (QAbstractButton *choice : {month, cards}) {
        QAccessibleInterface *read = QAccessible::queryAccessibleInterface(choice);
        EXPECT_EQ(read->role(), QAccessible::RadioButton) << nameOf(choice);
        EXPECT_TRUE(read->state().checked) << nameOf(choice);
    }
    month->setFocus(Qt::TabFocusReason);
    press(Qt::Key_Right);
    EXPECT_EQ(view->state().range(), Span::d90);
}

TEST_F(Keyboard, EachSheetAndAlertStartsOnItsFirstControlClosesWithEscapeAndGivesTheFocusBack)
{
    for (const Look &l : {looks[0], looks[2]}) {
        SCOPED_TRACE(l.name);
        look(l);
        MainWindow &w = activeWindow();
        // The trash opens from its header with Return as with Space, and the sidebar built anew
        // keeps the keyboard there.
        KeyboardReach::focus(w.trashRow()->findChild<QPushButton *>(QStringLiteral("trash.header")),
                             Qt::TabFocusReason);
        press(Qt::Key_Return);
        ASSERT_TRUE(waitFor([&] { return w.trashRow() && w.trashRow()->open(); }));
        EXPECT_TRUE(waitFor([&] {
            return QApplication::focusWidget() ==
                   w.trashRow()->findChild<QPushButton *>(QStringLiteral("trash.header"));
        }));
        const auto in = [](QWidget *part, const char *name) {
            return part ? part->findChild<QWidget *>(QString::fromLatin1(name)) : nullptr;
        };
        const auto key = [](QWidget *opener, int k) {
            QTest::keyClick(opener, static_cast<Qt::Key>(k));
            return QApplication::activeModalWidget();
        };
        struct Case
        {
            const char *what;
            std::function<QWidget *()> opener;
            std::function<QWidget *(QWidget *opener)> open;
        };
        const std::vector<Case> cases = {
            {"detail", [&] { return pane()->cardsView()->todayGrid()->cardView("HeartRate"); },
             [&](QWidget *opener) {
                 key(opener, Qt::Key_Return);
                 return pane()->detailSheet();
             }},
            {"import", [&] { return in(pane(), "home.importHistory"); },
             [&](QWidget *opener) {
                 key(opener, Qt::Key_Space);
                 return pane()->importSheet();
             }},
            {"delete", [&] { return in(w.headerRow("p_mum"), "members.delete"); },
             [&](QWidget *opener) {
                 key(opener, Qt::Key_Space);
                 return w.deleteSheet();
             }},
            {"pairing", [&] { return in(w.headerRow("p_mum"), "members.connectPhone"); },
             [&](QWidget *opener) {
                 key(opener, Qt::Key_Space);
                 return w.pairingSheet();
             }},
            {"erase confirmation", [&] { return in(w.trashRow(), "trash.purge"); },
             [&](QWidget *opener) {
                 key(opener, Qt::Key_Space);
                 return w.purgeConfirmation();
             }},
            {"restored notice", [&] { return w.serviceStatus(); },
             [&](QWidget *) {
                 w.showRestored(QStringLiteral("Granny"));
                 return w.restoredNotice();
             }},
            {"check-up", [&] { return w.serviceStatus(); },
             [&](QWidget *) {
                 const MedicalData medical = FixtureMedicalSource::data("Mum");
                 auto *sheet = new MedicalDetailSheet(medical.indicators.at("血常规")[0], &w);
                 sheet->present();
                 return sheet;
             }},
            {"heart rate",
             [&]() -> QWidget * {
                 m_router.request(MainTab::workouts);
                 auto *workouts = qobject_cast<WorkoutPane *>(w.pane());
                 if (!workouts || !waitFor([&] { return !workouts->rows().empty(); }))
                     return nullptr;
                 WorkoutRow *row = workouts->rows().front();
                 KeyboardReach::focus(row->toggle(), Qt::TabFocusReason);
                 QTest::keyClick(row->toggle(), Qt::Key_Space);
                 return row->heartRateButton();
             },
             [&](QWidget *opener) {
                 key(opener, Qt::Key_Space);
                 auto *row = qobject_cast<WorkoutRow *>(opener->parentWidget()->parentWidget());
                 return row ? static_cast<QWidget *>(row->heartRateSheet()) : nullptr;
             }},
        };
        for (const Case &c : cases) {
            SCOPED_TRACE(c.what);
            QPointer<QWidget> opener = c.opener();
            ASSERT_TRUE(opener);
            KeyboardReach::focus(opener, Qt::TabFocusReason);
            ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == opener; }));
            QPointer<QWidget> up = c.open(opener);
            ASSERT_TRUE(up && QTest::qWaitForWindowActive(up));
            // What the sheet loads is there: a history's chart, a workout's.
            if (auto *view = up->findChild<MetricDetailView *>()) {
                ASSERT_TRUE(waitFor([&] { return view->showing() == Showing::chart; }));
            }
            if (auto *heart = qobject_cast<WorkoutHeartRateSheet *>(up.data())) {
                ASSERT_TRUE(waitFor([&] { return heart->chart() != nullptr; }));
            }
            settle(*up);
            QWidget *first = QApplication::focusWidget();
            ASSERT_TRUE(first && first->window() == up);
            EXPECT_FALSE(qobject_cast<QScrollArea *>(first)) << nameOf(first);
            // A sheet's first control, once it has loaded.
            if (!qobject_cast<QMessageBox *>(up.data())) {
                EXPECT_EQ(first, KeyboardReach::tabStops(up).front()) << nameOf(first);
            }
            expectEveryStopNamed(*up, first, c.what);

            press(Qt::Key_Escape);
            ASSERT_TRUE(waitFor([&] { return up.isNull() || !up->isVisible(); }));
            ASSERT_TRUE(opener);
            EXPECT_TRUE(waitFor([&] {
                return QApplication::focusWidget() == opener && inSight(opener);
            })) << (QApplication::focusWidget() ? nameOf(QApplication::focusWidget()) : "none");
        }
        delete m_window.data();
    }
}

// Every row of the workouts is a stop of Tab, in row order, Shift+Tab going the same way back;
// a reload keeps the rows and the keyboard on its row, and a sync that adds a workout above it
// keeps the keyboard on the same workout, in sight, with the new row among the stops.
TEST_F(Keyboard, EveryWorkoutRowIsAStopInRowOrderAfterAReloadToo)
{
    // Thirteen workouts, more than the window shows at once.
    const auto thirteen = [](const std::string &person, bool withMorning) {
        MemberWorkouts list;
        list.person_id = person;
        if (withMorning)
            list.workouts.push_back(workoutEntry("Running", 0, false, 4.2));
        for (int i = 0; i < 13; ++i)
            list.workouts.push_back(
                workoutEntry(i % 2 ? "Walking" : "Cycling", 1 + 4 * i, true, i));
        return list;
    };
    m_fake.on("member.workouts", [thirteen](const nlohmann::json &args) {
        return nlohmann::json(thirteen(args.at("id").get<std::string>(), false));
    });
    look(looks[2]);
    MainWindow &w = activeWindow();
    m_router.request(MainTab::workouts);
    auto *workouts = qobject_cast<WorkoutPane *>(w.pane());
    ASSERT_TRUE(workouts && waitFor([&] { return !workouts->rows().empty(); }));
    const auto expectRowsInOrder = [&] {
        settle(w);
        const std::vector<QWidget *> round = tabRound(w.serviceStatus(), true);
        std::vector<QWidget *> back = tabRound(w.serviceStatus(), false);
        std::reverse(back.begin() + 1, back.end());
        EXPECT_EQ(back, round);
        long last = -1;
        for (WorkoutRow *row : workouts->rows()) {
            const long at = std::find(round.begin(), round.end(), row->toggle()) - round.begin();
            EXPECT_LT(at, static_cast<long>(round.size())) << row->workout().start;
            EXPECT_GT(at, last) << row->workout().start;
            last = at;
        }
    };
    expectRowsInOrder();

    // The keyboard on the last row, the pane scrolled to it.
    ASSERT_EQ(workouts->rows().size(), 13u);
    WorkoutRow *row = workouts->rows().back();
    const std::string id = row->workout().workout_id();
    w.serviceStatus()->setFocus(Qt::OtherFocusReason);
    for (int step = 0; step < 100 && QApplication::focusWidget() != row->toggle(); ++step)
        press(Qt::Key_Backtab);
    ASSERT_EQ(QApplication::focusWidget(), row->toggle());
    ASSERT_TRUE(waitFor([&] { return inSight(row->toggle()); }));

    // The same list again: the same rows.
    const std::size_t asked = m_fake.count("member.workouts");
    const std::vector<WorkoutRow *> before = workouts->rows();
    workouts->refresh();
    ASSERT_TRUE(waitFor([&] { return m_fake.count("member.workouts") > asked; }));
    settle(w);
    EXPECT_EQ(workouts->rows(), before);
    EXPECT_EQ(QApplication::focusWidget(), row->toggle());

    // A sync brings a workout from this morning: it comes first, the keyboard stays on its
    // workout, and every row is a stop.
    m_fake.on("member.workouts", [thirteen](const nlohmann::json &args) {
        return nlohmann::json(thirteen(args.at("id").get<std::string>(), true));
    });
    workouts->refresh();
    ASSERT_TRUE(waitFor([&] { return workouts->rows().size() == before.size() + 1; }));
    settle(w);
    auto *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    auto *now = qobject_cast<WorkoutRow *>(focused->parentWidget());
    ASSERT_TRUE(now) << nameOf(focused);
    EXPECT_EQ(now->workout().workout_id(), id);
    EXPECT_TRUE(waitFor([&] { return inSight(focused); }));
    expectRowsInOrder();
}

// "All syncs" on the data pane leads to the sync log: the keyboard goes along to its first
// control instead of falling out of the window with the pane it was on.
TEST_F(Keyboard, ALinkToAnotherPaneTakesTheKeyboardAlong)
{
    look(looks[2]);
    MainWindow &w = activeWindow();
    auto *all = pane()->findChild<QAbstractButton *>(QStringLiteral("home.viewAll"));
    ASSERT_TRUE(all);
    KeyboardReach::focus(all, Qt::TabFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), all);
    press(Qt::Key_Space);
    ASSERT_TRUE(waitFor([&] { return qobject_cast<SyncLogPane *>(w.pane()) != nullptr; }));
    settle(w);
    QWidget *focused = QApplication::focusWidget();
    ASSERT_TRUE(focused);
    EXPECT_TRUE(w.pane()->isAncestorOf(focused)) << nameOf(focused);
    EXPECT_EQ(focused, KeyboardReach::tabStops(w.pane()).front()) << nameOf(focused);
}

namespace
{

// The control with the focus, by what it is: its kind and name, and the named part it is in.
std::string focusedName()
{
    QWidget *focus = QApplication::focusWidget();
    if (!focus)
        return "none";
    std::string name = nameOf(focus);
    for (QWidget *w = focus->parentWidget(); w && !w->isWindow(); w = w->parentWidget())
        if (w->objectName().startsWith(QStringLiteral("item:")) ||
            w->objectName().startsWith(QStringLiteral("member.")))
            return name + " in " + w->objectName().toStdString();
    return name;
}

} // namespace

// Counts the times a control loses the keyboard's focus: each is a new announcement of it.
class FocusOuts : public QObject
{
public:
    explicit FocusOuts(QWidget *control) { control->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::FocusOut)
            ++count;
        return false;
    }
};

// A refresh leaves the keyboard where it was, and a part built anew under it keeps it on the same
// control in the new part, the pane where it was. Uploads, each a transfer and a new overview with
// a newer session and the leading kind down to one record, turn the last sync card live or idle
// again and reorder the list by count: "All syncs", a pin of the list by count and a row of the
// list by group are the very same controls after each, never losing the focus, every row is the
// same object, each control keeps a name, and the rows show the new counts. A card
// that moves to today's cards is built anew there and takes the keyboard along, and so does a
// member's action when the roster grows.
TEST_F(Keyboard, APartBuiltAnewKeepsTheKeyboardOnItsControl)
{
    look(looks[2]);
    MainWindow &w = activeWindow();
    m_link.start(); // hears the receiver's events
    ASSERT_TRUE(waitFor([&] { return m_fake.subscribers() == 1; }));
    auto *scroll = pane()->findChild<QScrollArea *>(QStringLiteral("home.scroll"));
    ASSERT_TRUE(scroll);
    auto *card = w.findChild<LastSyncCard *>();
    ASSERT_TRUE(card);

    int uploads = 0;
    std::string fallen; // the kind that led by count before the last upload
    const auto upload = [&](bool ended) {
        ++uploads;
        const double now = static_cast<double>(std::time(nullptr));
        MemberOverview next = *m_link.overview();
        next.generated_at += 60;
        SyncSession session;
        session.start = AppleFormat::stampParser().format(now - 30);
        session.end = AppleFormat::stampParser().format(now);
        session.batches = 3;
        session.records = 3000;
        session.types = {{"StepCount", 1000 * uploads}, {"HeartRate", 2000}};
        next.sessions.insert(next.sessions.begin(), session);
        // The kind that leads by count falls to one record: every row the list by count shows
        // above the ones further down moves.
        auto leader = std::max_element(
            next.items.begin(), next.items.end(),
            [](const ItemStat &a, const ItemStat &b) { return a.count < b.count; });
        ASSERT_NE(leader, next.items.end());
        leader->count = 1;
        fallen = leader->key;
        m_fake.reply("member.overview", next);
        LiveTransfer t = transfer(ended ? now - 5 : now, 3000);
        t.ended = ended;
        ASSERT_EQ(m_fake.push("ingested", {{"person_id", "p_mum"}, {"transfer", t}}), 1);
        ASSERT_TRUE(waitFor([&] {
            return m_link.overview() && m_link.overview()->generated_at == next.generated_at &&
                   card->isLive() == !ended;
        }));
        settle(w);
    };
    // Each upload's transfer is live, or ended: the last sync card turns live or idle again.
    struct Case
    {
        const char *what;
        ItemsMode mode;
        std::function<QWidget *()> control;
        std::vector<bool> ended;
    };
    const std::vector<Case> cases = {
        {"All syncs",
         ItemsMode::cards,
         [&] { return pane()->findChild<QWidget *>(QStringLiteral("home.viewAll")); },
         {false, true}},
        {"a pin by count",
         ItemsMode::byCount,
         [&]() -> QWidget * {
             // The lowest row whose metric can be pinned, far down the pane.
             const std::vector<ItemRowView *> rows = pane()->itemsCard()->rows();
             for (auto row = rows.rbegin(); row != rows.rend(); ++row)
                 if ((*row)->pinButton()->isEnabled())
                     return (*row)->pinButton();
             return nullptr;
         },
         {false}},
        {"a row by group",
         ItemsMode::byGroup,
         [&]() -> QWidget * { return pane()->itemsCard()->row("BodyMass"); },
         {true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        pane()->itemsCard()->setMode(c.mode);
        settle(w);
        QWidget *control = c.control();
        ASSERT_TRUE(control);
        KeyboardReach::focus(control, Qt::TabFocusReason);
        settle(w);
        ASSERT_EQ(QApplication::focusWidget(), control);
        ASSERT_TRUE(inSight(control));
        const std::string was = focusedName();
        const int at = scroll->verticalScrollBar()->value();
        const FocusOuts outs(control);
        const QPointer<QWidget> kept(control);
        // The rows as they are, by what they stand for.
        std::map<std::string, QPointer<ItemRowView>> rows;
        std::vector<ItemRowView *> order = pane()->itemsCard()->rows();
        for (ItemRowView *row : order)
            rows[row->key()] = row;
        for (bool ended : c.ended) {
            upload(ended);
            // The very same control, never left: a screen reader has nothing to announce again.
            EXPECT_TRUE(kept) << "upload " << uploads;
            EXPECT_EQ(QApplication::focusWidget(), control) << "upload " << uploads;
            EXPECT_EQ(outs.count, 0) << "upload " << uploads;
            EXPECT_EQ(focusedName(), was) << "upload " << uploads;
            EXPECT_EQ(scroll->verticalScrollBar()->value(), at) << "upload " << uploads;
            ASSERT_TRUE(QApplication::focusWidget());
            EXPECT_TRUE(inSight(QApplication::focusWidget())) << "upload " << uploads;
            for (QWidget *stop : KeyboardReach::tabStops(pane()))
                EXPECT_FALSE(
                    QAccessible::queryAccessibleInterface(stop)->text(QAccessible::Name).isEmpty())
                    << nameOf(stop) << ", upload " << uploads;
            // The same rows, moved where the counts put them, the fallen one showing its one.
            const std::vector<ItemRowView *> shown = pane()->itemsCard()->rows();
            EXPECT_EQ(shown.size(), rows.size()) << "upload " << uploads;
            for (ItemRowView *row : shown)
                EXPECT_EQ(rows[row->key()].data(), row) << row->key() << ", upload " << uploads;
            if (c.mode != ItemsMode::cards) {
                ItemRowView *row = pane()->itemsCard()->row(fallen);
                ASSERT_TRUE(row) << fallen;
                EXPECT_EQ(row->countLabel()->text(), AppTexts::groupedNumber(1)) << fallen;
            }
            if (c.mode == ItemsMode::byCount) {
                EXPECT_NE(shown, order) << "upload " << uploads;
            }
            order = shown;
        }
    }

    // A card of the week that the next cards show among today's: the keyboard goes along.
    pane()->itemsCard()->setMode(ItemsMode::cards);
    settle(w);
    MetricCards cards = *m_link.cards();
    auto moving = std::find_if(cards.cards.begin(), cards.cards.end(),
                               [](const MetricCard &c) { return c.age > 0 && c.age <= 6; });
    ASSERT_NE(moving, cards.cards.end());
    MetricCardView *week = pane()->cardsView()->weekGrid()->cardView(moving->key);
    ASSERT_TRUE(week);
    ASSERT_FALSE(pane()->cardsView()->todayGrid()->cardView(moving->key));
    KeyboardReach::focus(week, Qt::TabFocusReason);
    settle(w);
    moving->age = 0;
    m_fake.reply("member.cards", cards);
    bool loaded = false;
    m_link.loadCards(nullptr, [&] { loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded; }));
    settle(w);
    MetricCardView *today = pane()->cardsView()->todayGrid()->cardView(moving->key);
    ASSERT_TRUE(today);
    ASSERT_FALSE(pane()->cardsView()->weekGrid()->cardView(moving->key));
    EXPECT_EQ(QApplication::focusWidget(), today) << focusedName();

    // A member's action, through a roster that gains a member and builds the sidebar anew.
    auto *rename = w.headerRow("p_dad")->findChild<QWidget *>(QStringLiteral("members.rename"));
    ASSERT_TRUE(rename);
    KeyboardReach::focus(rename, Qt::TabFocusReason);
    settle(w);
    ASSERT_EQ(QApplication::focusWidget(), rename);
    m_fake.setMembers({FakeReceiver::member("p_mum", "Mum"), FakeReceiver::member("p_dad", "Dad"),
                       FakeReceiver::member("p_kid", "Kid")});
    bool refreshed = false;
    m_link.refresh(nullptr, [&] { refreshed = true; });
    ASSERT_TRUE(waitFor([&] { return refreshed && w.headerRow("p_kid"); }));
    settle(w);
    EXPECT_EQ(focusedName(), "cindervale::HoverIconButton 'members.rename' in member.p_dad");
}
