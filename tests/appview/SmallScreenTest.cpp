#include "FamilyFixture.h"
#include "TestScreens.h"
#include "app/core/AppTexts.h"
#include "app/home/HomePane.h"
#include "app/kit/Sheet.h"
#include "app/window/AboutWindow.h"
#include "app/window/AppController.h"
#include "app/window/SettingsWindow.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QScreen>
#include <functional>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

std::string shown(const QRect &r)
{
    return std::to_string(r.width()) + "×" + std::to_string(r.height()) + " at " +
           std::to_string(r.x()) + "," + std::to_string(r.y());
}

// A window lies inside the room of the small screen, frame included, and every button shown in it
// is whole in sight there: none cut by the screen's edge or hidden below a scrolled part.
void expectWithinReach(QWidget &window, const std::string &what)
{
    settle(window);
    const QRect room = smallScreen()->availableGeometry();
    EXPECT_TRUE(room.contains(window.frameGeometry()))
        << what << ": " << shown(window.frameGeometry()) << " on " << shown(room);
    for (QAbstractButton *button : window.findChildren<QAbstractButton *>()) {
        if (!button->isVisible())
            continue;
        const std::string name = what + " " + button->objectName().toStdString();
        EXPECT_EQ(button->visibleRegion().boundingRect(), button->rect()) << name;
        EXPECT_TRUE(room.contains(QRect(button->mapToGlobal(QPoint(0, 0)), button->size())))
            << name;
    }
}

// The family, on a screen of 1280 × 720 points.
class SmallScreen : public FamilyWithData
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(smallScreen());
        FamilyWithData::SetUp();
    }

    // The main window, opened where the small screen is.
    MainWindow &windowOnSmallScreen()
    {
        m_window = new MainWindow(m_link, m_router, &m_preferences);
        m_window->move(smallScreen()->geometry().topLeft() + QPoint(60, 40));
        m_window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(m_window));
        return *m_window;
    }
};

} // namespace

// The window takes the room there is, and comes back inside it when it is shown again from a
// place and a size that do not fit; each sheet and box over it opens inside the room with every
// button in sight, in both languages.
TEST_F(SmallScreen, TheWindowAndEachSheetOpenWithinReach)
{
    for (const Look &l : {looks[0], looks[2]}) {
        SCOPED_TRACE(l.name);
        look(l);
        MainWindow &w = windowOnSmallScreen();
        EXPECT_EQ(w.screen(), smallScreen());
        const QRect room = smallScreen()->availableGeometry();
        EXPECT_TRUE(room.contains(w.frameGeometry())) << shown(w.frameGeometry());
        EXPECT_EQ(w.width(), MainWindow::defaultSize.width()); // as wide as designed: it fits
        EXPECT_LE(w.minimumSizeHint().height(), room.height());
        auto *pane = qobject_cast<HomePane *>(w.pane());
        ASSERT_TRUE(pane && waitFor([&] { return pane->dashboard()->isVisible(); }));
        const QString lang = QString::fromLatin1(l.language == AppLanguage::zh ? "zh" : "en");
        save(picture(w, nullptr), QStringLiteral("small-window-") + lang);

        w.hide();
        w.setGeometry(QRect(room.topLeft() + QPoint(300, 200), MainWindow::defaultSize));
        w.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
        EXPECT_TRUE(room.contains(w.frameGeometry()))
            << "shown again: " << shown(w.frameGeometry());

        std::vector<Opener> sheets = sheetsOver(w);
        sheets.push_back({"erase confirmation", [&] {
                              w.askPurge(m_link.trash().at(0));
                              return w.purgeConfirmation();
                          }});
        for (const auto &[what, open] : sheets) {
            QPointer<QWidget> sheet = open();
            ASSERT_TRUE(sheet) << what;
            ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet)) << what;
            expectWithinReach(*sheet, what);
            save(picture(w, sheet), QStringLiteral("small-") +
                                        QString::fromLatin1(what).replace(QChar(' '), QChar('-')) +
                                        QStringLiteral("-") + lang);
            sheet->close();
            ASSERT_TRUE(waitFor([&] { return !sheet || !sheet->isVisible(); })) << what;
        }
        delete m_window.data();
    }
}

// Without a window manager nothing fits the window a second time (the offscreen platform gives it
// a frame after it shows, which fits it again, as a window manager would): on a screen of
// 1280 × 690 points and on one of 960 × 600 its least size gives way before the window is sized,
// so that it is inside the screen as it comes up.
TEST_F(SmallScreen, TheWindowFitsAShorterAndATinyScreenWithoutAWindowManager)
{
    for (const char *name : {"short", "tiny"}) {
        SCOPED_TRACE(name);
        QScreen *screen = screenNamed(QString::fromLatin1(name));
        ASSERT_TRUE(screen);
        m_window = new MainWindow(m_link, m_router, &m_preferences);
        m_window->setScreen(screen);
        m_window->move(screen->geometry().topLeft() + QPoint(40, 30));
        m_window->show();
        const QRect room = screen->availableGeometry();
        EXPECT_TRUE(room.contains(m_window->frameGeometry()))
            << "as it shows: " << shown(m_window->frameGeometry()) << " on " << shown(room);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window));
        EXPECT_EQ(m_window->screen(), screen);
        EXPECT_TRUE(room.contains(m_window->frameGeometry()))
            << shown(m_window->frameGeometry()) << " on " << shown(room);
        delete m_window.data();
    }
}

// Settings and About open over the main window, on its screen, inside the room there; a window
// moved onto the smaller screen takes the room that screen has.
TEST_F(SmallScreen, SideWindowsOpenOverTheWindowOnItsScreen)
{
    AppController app((m_dir / "app").string(),
                      QString::fromStdString((m_dir / "app.ini").string()));
    app.link().setBundledReceiver(std::nullopt);
    MainWindow *w = app.showMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_EQ(w->size(), MainWindow::defaultSize);
    w->move(smallScreen()->geometry().topLeft() + QPoint(10, 10));
    const QRect room = smallScreen()->availableGeometry();
    ASSERT_TRUE(waitFor([&] { return room.contains(w->frameGeometry()); }))
        << shown(w->frameGeometry());
    for (const Look &l : {looks[0], looks[2]}) {
        SCOPED_TRACE(l.name);
        look(l);
        for (QWidget *side :
             std::initializer_list<QWidget *>{app.showSettings(), app.showAbout()}) {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(side));
            expectWithinReach(*side, side->objectName().toStdString());
            QPointer<QWidget> closing(side);
            side->close();
            ASSERT_TRUE(waitFor([&] { return closing.isNull(); })); // the next one is new
        }
    }
}
