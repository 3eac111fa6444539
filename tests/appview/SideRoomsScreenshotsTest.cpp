/*
 * Saves screenshots of the side windows in each look: the log pane with its set-up section open,
 * Settings, About, the update banner, the applications-menu offer and the app icon. The fixture
 * points an update checker at a loopback server and sets the local build to 1. offer() serves a
 * manifest with build 2, so an update is available before About and the banner are built. Each
 * loop applies a look first and then builds its windows, so they take that look.
 */
#include "LoopbackHttp.h"
#include "QtWait.h"
#include "ScopedEnv.h"
#include "Screenshot.h"
#include "ViewFixture.h"
#include "app/core/UpdateCheck.h"
#include "app/shell/AboutWindow.h"
#include "app/shell/DesktopMenu.h"
#include "app/shell/LogPane.h"
#include "app/shell/SettingsWindow.h"
#include "app/shell/UpdateBanner.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>
#include <fstream>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

class SideRoomScreenshots : public ViewFixture
{
protected:
    // m_preferences belongs to the base fixture, which is constructed before this class's members,
    // so the checker can take it here.
    SideRoomScreenshots() : m_checker(m_preferences)
    {
        m_checker.setManifestUrl(m_http.url());
        m_checker.setLocalBuild(1);
    }

    void offer()
    {
        // The notes come in both languages so that screenshots in either language show text.
        m_http.answer(
            200, R"({"mac":{"version":"0.2.0","build":2,"notes":{)"
                 R"("en":"Faster sync over a busy network, and the sync log shows what )"
                 R"(each import brought.","zh-Hans":"在繁忙的网络中同步更快；同步记录会显示每次)"
                 R"(导入带来的数据。"}}})");
        bool done = false;
        // checkManually calls back when the check ends. Waiting on the flag keeps the screenshots
        // from racing the check.
        m_checker.checkManually([&] { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    LookScope m_look;
    LoopbackHttp m_http;
    UpdateChecker m_checker;
};

} // namespace

TEST_F(SideRoomScreenshots, AccessLogWithTheSetUpOpen)
{
    // The access log is written under the link's data root before the loop builds any window.
    const std::filesystem::path root = m_link.dataRoot();
    std::filesystem::create_directories(root);
    std::ofstream log(root / "mcp-access.log");
    log << "[2024-05-01 08:00:00] 连接:claude-desktop\n"
           "[2024-05-01 08:00:02] claude-desktop 读取 妈妈 · get_overview\n"
           "[2024-05-01 08:00:05] claude-desktop 读取 妈妈 · get_trend metric=steps days=30\n"
           "[2024-05-01 08:01:10] claude-desktop 读取 Dad · 资源 cindervale://person/p_dad\n";
    log.close();
    m_link.applyStatus(membersNamed({{"p_mum", "Mum"}, {"p_dad", "Dad"}}));
    for (const Look &l : looks) {
        m_look.apply(l);
        MainWindow &w = window();
        m_router.request(MainTab::log);
        auto *pane = w.findChild<LogPane *>();
        ASSERT_NE(pane, nullptr);
        // Opens the set-up section so that it appears in the picture.
        pane->disclosure()->click();
        saveScreenshot(picture(w, nullptr), QStringLiteral("ailog-") + QString::fromLatin1(l.name));
        // Deleting the window lets window() build a fresh one in the next look.
        delete m_window.data();
    }
}

TEST_F(SideRoomScreenshots, SettingsAboutAndTheBanner)
{
    offer();
    for (const Look &l : looks) {
        m_look.apply(l);
        const QString suffix = QString::fromLatin1(l.name);

        // Settings get an empty reload callback, since nothing here reacts to a change of units.
        SettingsWindow settings(m_preferences, {});
        settings.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
        saveScreenshot(picture(settings, nullptr), QStringLiteral("settings-") + suffix);

        AboutWindow about(m_checker);
        about.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&about));
        saveScreenshot(picture(about, nullptr), QStringLiteral("about-") + suffix);

        // The banner has no window of its own. It is placed in a 760 × 140 host with 20 px margins
        // and a stretch below, which keeps it at the top.
        QWidget host;
        host.setAutoFillBackground(true);
        auto *column = new QVBoxLayout(&host);
        column->setContentsMargins(20, 20, 20, 20);
        column->addWidget(new UpdateBanner(m_checker, &host));
        column->addStretch(1);
        host.resize(760, 140);
        host.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));
        saveScreenshot(picture(host, nullptr), QStringLiteral("banner-") + suffix);
    }
}

// The launch's offer to add the app to the applications menu, and the app's icon.
TEST_F(SideRoomScreenshots, TheApplicationsMenuOffer)
{
    // For this scope the data home points into the test directory, so whatever the offer reads or
    // writes there stays inside it.
    ScopedEnv home("XDG_DATA_HOME", (m_dir / "share").string());
    for (const Look &l : looks) {
        m_look.apply(l);
        QTimer grab;
        grab.setInterval(20);
        // The timer polls every 20 ms while offerIfNeeded runs. Once the active modal widget is
        // the box named move.dialog, it stops, takes a settled grab, checks the layout, saves the
        // picture and clicks move.notNow to dismiss the box.
        QObject::connect(&grab, &QTimer::timeout, [&] {
            auto *dialog = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != QStringLiteral("move.dialog"))
                return;
            grab.stop();
            const QImage image = settledGrab(*dialog).toImage();
            expectLaidOut(*dialog);
            saveScreenshot(image, QStringLiteral("menu-offer-") + QString::fromLatin1(l.name));
            dialog->findChild<QAbstractButton *>(QStringLiteral("move.notNow"))->click();
        });
        grab.start();
        DesktopMenu::offerIfNeeded(m_preferences);
    }
    // Decodes the 256 px PNG of the icon and saves it once, outside the looks.
    saveScreenshot(QImage::fromData(DesktopMenu::appIconPng(256)), QStringLiteral("app-icon"));
}
