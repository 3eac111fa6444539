/*
 * Tests the pieces around the main window without the window itself: the update banner, About,
 * Settings, the access log pane and the tray menu. The fixture keeps preferences in an INI file in
 * a temporary directory and points the update checker at a loopback server with local build 100.
 * It replaces the page opener so that links are recorded in m_opened instead of opening a browser.
 * offer() serves one release as a manifest and waits until the check reports back.
 */
#include "LoopbackHttp.h"
#include "QtWait.h"
#include "TempDir.h"
#include "app/core/AccessLog.h"
#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/HelperInstall.h"
#include "app/core/ReceiverLink.h"
#include "app/core/UpdateCheck.h"
#include "app/kit/LinkButton.h"
#include "app/window/AboutWindow.h"
#include "app/window/DesktopMenu.h"
#include "app/window/LogPane.h"
#include "app/window/ProductPage.h"
#include "app/window/SettingsWindow.h"
#include "app/window/TrayMenuView.h"
#include "app/window/UpdateBanner.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace cindervale;
using namespace cindervale::test;

namespace
{

// Preferences in a file of their own, an update checker on a loopback manifest, and the pages
// that would have opened in the browser.
class SideRooms : public testing::Test
{
protected:
    // Members are initialised in declaration order, and each depends on the one before: the INI
    // path comes from m_dir, the preferences read m_settings, and the checker reads the
    // preferences.
    SideRooms()
        : m_settings(QString::fromStdString((m_dir / "settings.ini").string()),
                     QSettings::IniFormat),
          m_preferences(m_settings), m_checker(m_preferences)
    {
        AppTexts::forceLanguage(AppLanguage::en);
        m_checker.setManifestUrl(m_http.url());
        m_checker.setLocalBuild(100);
        setPageOpener([this](const QUrl &url) { m_opened.push_back(url); });
    }
    ~SideRooms() override
    {
        // The opener set in the constructor captures this fixture, so it is swapped for one that
        // does nothing before the members go.
        setPageOpener([](const QUrl &) {});
        AppTexts::forceLanguage(std::nullopt);
    }

    void offer(const QByteArray &release)
    {
        // The release is wrapped as the mac entry of a manifest. The check's callback only sets
        // the flag.
        m_http.answer(200, "{\"mac\":" + release + "}");
        bool done = false;
        m_checker.check([&](auto) { done = true; });
        ASSERT_TRUE(waitFor([&] { return done; }));
    }

    TempDir m_dir;
    QSettings m_settings;
    AppPreferences m_preferences;
    LoopbackHttp m_http;
    UpdateChecker m_checker;
    std::vector<QUrl> m_opened;
};

void write(const std::filesystem::path &path, const std::string &bytes)
{
    // The parent directories are created first, and the file is written in binary so the bytes
    // land exactly as given, such as a lone 0xff.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

} // namespace

TEST_F(SideRooms, BannerShowsTheReleaseAsPlainTextAndItsButtonsAct)
{
    QWidget host;
    auto *banner = new UpdateBanner(m_checker, &host);
    EXPECT_TRUE(banner->isHidden());

    // Build 120 is above the local 100, so the banner shows. The notes hold markup and a link that
    // must appear as literal text, and the url points off the product's site.
    offer(R"({"version":"2.0","build":120,"url":"https://elsewhere.test/x",)"
          R"("notes":{"en":"<b>Faster</b> <a href='https://evil.test'>sync</a>"}})");
    EXPECT_FALSE(banner->isHidden());
    EXPECT_EQ(banner->title()->text(), QStringLiteral("Version 2.0 is available"));
    EXPECT_EQ(banner->note()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(banner->note()->text().startsWith(QStringLiteral("<b>Faster</b>")));

    // A download page off the product's site is replaced by the product's own.
    banner->findChild<QPushButton *>(QStringLiteral("update.download"))->click();
    ASSERT_EQ(m_opened.size(), 1u);
    // The off-site url is not opened; Links::download() is opened in its place.
    EXPECT_EQ(m_opened[0], Links::download());

    banner->findChild<QPushButton *>(QStringLiteral("update.later"))->click();
    // "Later" hides the banner without recording a skipped build.
    EXPECT_TRUE(banner->isHidden());
    EXPECT_FALSE(m_preferences.skippedBuild());

    // The same build offered again shows the banner, which proves "Later" did not skip it.
    offer(R"({"version":"2.0","build":120})");
    EXPECT_FALSE(banner->isHidden());
    EXPECT_TRUE(banner->note()->isHidden()); // no notes: the title line alone
    banner->findChild<QPushButton *>(QStringLiteral("update.skip"))->click();
    EXPECT_TRUE(banner->isHidden());
    // "Skip" stores build 120 as skipped.
    EXPECT_EQ(m_preferences.skippedBuild(), 120);
}

TEST_F(SideRooms, AboutChecksByHandAndShowsTheOutcome)
{
    AboutWindow about(m_checker);
    EXPECT_TRUE(about.resultLine()->isHidden());
    // The version label ends with the local build number, 100.
    EXPECT_TRUE(about.findChild<QLabel *>(QStringLiteral("about.version"))
                    ->text()
                    .endsWith(QStringLiteral("(100)")));
    // The app's own icon at 96 × 96, not a symbol.
    const auto *icon = about.findChild<QLabel *>(QStringLiteral("about.icon"));
    ASSERT_TRUE(icon);
    EXPECT_EQ(icon->size(), QSize(96, 96));
    EXPECT_EQ(icon->pixmap().toImage(),
              DesktopMenu::appIcon().pixmap(QSize(96, 96), about.devicePixelRatioF()).toImage());

    // The server holds the request open, so the 400 ms transfer timeout makes the check fail.
    // While the check runs, the button is disabled.
    m_http.silence(); // the check stays open until it is answered
    m_checker.setTransferTimeout(std::chrono::milliseconds(400));
    about.checkButton()->click();
    EXPECT_TRUE(about.checking());
    EXPECT_FALSE(about.checkButton()->isEnabled());
    ASSERT_TRUE(waitFor([&] { return !about.checking(); }));
    EXPECT_TRUE(about.checkButton()->isEnabled());
    EXPECT_EQ(about.resultLine()->text(), AppTexts::text("about.checkFailed"));

    // The timeout is raised back so that the answered checks below are not cut short.
    m_checker.setTransferTimeout(std::chrono::milliseconds(15000));
    // Build 100 equals the local build, so About reports that it is up to date.
    m_http.answer(200, R"({"mac":{"version":"1.0","build":100}})");
    about.checkButton()->click();
    ASSERT_TRUE(waitFor([&] { return !about.checking(); }));
    EXPECT_EQ(about.resultLine()->text(), AppTexts::text("about.upToDate"));

    // A skipped release is still offered by hand.
    m_preferences.setSkippedBuild(130);
    // Build 130 is marked skipped, yet a manual check still shows its download link, while the
    // checker's available() stays false.
    m_http.answer(200,
                  R"({"mac":{"version":"1.3","build":130,"url":"https://cindervale.app/m/13"}})");
    about.checkButton()->click();
    ASSERT_TRUE(waitFor([&] { return !about.checking(); }));
    EXPECT_TRUE(about.resultLine()->isHidden());
    EXPECT_FALSE(about.downloadLink()->isHidden());
    EXPECT_EQ(about.downloadLink()->text(), QStringLiteral("Download 1.3"));
    EXPECT_FALSE(m_checker.available());
    // The manifest's url is opened as given.
    about.downloadLink()->click();
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0].toString(), QStringLiteral("https://cindervale.app/m/13"));

    // The outcome belongs to the shared checker: a new window shows it too.
    AboutWindow again(m_checker);
    // The new window reads the checker's last outcome, so it shows the link without checking
    // again.
    EXPECT_FALSE(again.downloadLink()->isHidden());
}

TEST_F(SideRooms, SettingsStoreTheUnitsAndReloadTheCards)
{
    int reloads = 0;
    // Each option click stores the choice and calls the reload callback once. Building the window
    // does not call it.
    SettingsWindow settings(m_preferences, [&] { ++reloads; });
    EXPECT_TRUE(settings.option(QStringLiteral("auto"))->isChecked());
    EXPECT_EQ(reloads, 0); // opening is no change
    settings.option(QStringLiteral("us"))->click();
    EXPECT_EQ(m_preferences.unitsSystem(), QStringLiteral("us"));
    EXPECT_EQ(reloads, 1);
    settings.option(QStringLiteral("auto"))->click();
    EXPECT_EQ(m_preferences.unitsSystem(), QStringLiteral("auto"));
    EXPECT_EQ(reloads, 2);
    settings.findChild<LinkButton *>(QStringLiteral("privacy.policy"))->click();
    ASSERT_EQ(m_opened.size(), 1u);
    EXPECT_EQ(m_opened[0], Links::privacyPolicy());

    // A value written by another program matches none of the options.
    m_preferences.setUnitsSystem(QStringLiteral("uk"));
    // With "uk" stored, none of the three radio buttons is checked.
    SettingsWindow other(m_preferences, {});
    for (const char *value : {"auto", "metric", "us"})
        EXPECT_FALSE(other.option(QString::fromLatin1(value))->isChecked()) << value;
}

TEST_F(SideRooms, AccessLogNewestFirstAndTheSetUpIsCopiedOnlyWhenItsProgramIsInPlace)
{
    const std::filesystem::path root = m_dir / "root";
    // Nothing exists under root yet, so the pane has no lines and shows the empty label.
    LogPane empty(root.string());
    EXPECT_TRUE(empty.lines().isEmpty());
    EXPECT_FALSE(empty.findChild<QLabel *>(QStringLiteral("log.empty"))->isHidden());

    // The second line holds a byte that is not valid UTF-8 and must show as the replacement
    // character. The pane lists the newest line first, so the later line starts the text and the
    // earlier one ends it.
    write(root / "mcp-access.log", "[2024-05-01 08:00:00] 连接:claude\n"
                                   "[2024-05-01 08:00:01] claude 读取 Mum \xff get_overview\n");
    LogPane pane(root.string());
    pane.setBundledMcp(std::nullopt);
    EXPECT_TRUE(pane.findChild<QLabel *>(QStringLiteral("log.empty"))->isHidden());
    const QString shown = pane.list()->toPlainText();
    EXPECT_TRUE(shown.startsWith(QStringLiteral("[2024-05-01 08:00:01] claude 读取 Mum \ufffd")));
    EXPECT_TRUE(shown.endsWith(QStringLiteral("连接:claude")));

    // No program shipped and none installed: the error shows and nothing is copied.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    // With no program, copyMCP sets the error, leaves the clipboard and the button text as they
    // were, and does not mark anything as copied.
    pane.copyMCP();
    EXPECT_EQ(pane.error(), QStringLiteral("找不到随 app 分发的 cindervale-mcp"));
    EXPECT_FALSE(pane.copied());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
    EXPECT_EQ(pane.copyButton()->text(), AppTexts::text("an.mcp.copy"));

    // With a shipped program in place, copyMCP installs it under root/bin and puts the handoff
    // text, which carries the installed path, on the clipboard.
    write(m_dir / "shipped/cindervale-mcp", "#!/bin/sh\n");
    pane.setBundledMcp((m_dir / "shipped/cindervale-mcp").string());
    pane.copyMCP();
    const std::string installed = (root / "bin/cindervale-mcp").string();
    EXPECT_FALSE(pane.error());
    EXPECT_TRUE(pane.copied());
    EXPECT_EQ(pane.copyButton()->text(), AppTexts::text("common.copied"));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), MCPSetup::handoffText(installed));
    // The set-up section shows the same text that was copied.
    pane.disclosure()->click();
    EXPECT_EQ(pane.findChild<QLabel *>(QStringLiteral("an.mcp.handoff"))->text(),
              QGuiApplication::clipboard()->text());
    // The copied state clears itself within 5 s, and the button text reverts.
    ASSERT_TRUE(waitFor([&] { return !pane.copied(); }, 5000));
    EXPECT_EQ(pane.copyButton()->text(), AppTexts::text("an.mcp.copy"));
}

TEST_F(SideRooms, TrayMenuFollowsTheLink)
{
    // With no bundled receiver and no status applied, the menu's first action is a disabled line
    // saying the service is down.
    ReceiverLink link((m_dir / "root").string(), &m_preferences);
    link.setBundledReceiver(std::nullopt);
    std::vector<MainTab> opened;
    TrayMenuView tray(
        link, [&](MainTab tab) { opened.push_back(tab); }, [] {});
    QMenu *menu = tray.menu();
    QStringList texts;
    for (QAction *action : menu->actions())
        texts << action->text();
    EXPECT_EQ(texts.front(), AppTexts::text("menu.serviceDown"));
    EXPECT_FALSE(menu->actions().front()->isEnabled());

    ReceiverLink::Status status;
    // The member's name holds an ampersand. Qt menus read a single & as a mnemonic marker, so the
    // text must show it doubled.
    status.members.push_back({"p_ab", "A & B", "", 0, 0, 1, std::nullopt});
    link.applyStatus(status);
    tray.rebuild();
    QAction *member = menu->actions().front();
    EXPECT_EQ(member->text(), QStringLiteral("A && B · never synced"));
    // Triggering the member opens the data tab once and selects that member in the link.
    member->trigger();
    EXPECT_EQ(opened, std::vector<MainTab>{MainTab::data});
    EXPECT_EQ(link.selectedMember()->id, "p_ab");
    // The last action carries the platform's standard Quit shortcut.
    EXPECT_EQ(menu->actions().back()->shortcut(), QKeySequence(QKeySequence::Quit));
}
