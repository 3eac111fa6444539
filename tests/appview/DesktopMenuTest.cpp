#include "app/window/DesktopMenu.h"

#include "ClickBehind.h"
#include "DesktopExec.h"
#include "DialogAnswer.h"
#include "QtWait.h"
#include "ScopedEnv.h"
#include "Subprocess.h"
#include "TempDir.h"
#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/DesktopEntry.h"
#include "control/ControlProtocol.h"

#include <QImage>
#include <QSettings>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace cindervale;
using namespace cindervale::test;
namespace fs = std::filesystem;

namespace
{

// A data home and preferences of the test's own.
class DesktopMenuTest : public testing::Test
{
protected:
    DesktopMenuTest()
        : m_home("XDG_DATA_HOME", (m_dir / "share").string()),
          m_settings(QString::fromStdString((m_dir / "s.ini").string()), QSettings::IniFormat),
          m_preferences(m_settings)
    {
        AppTexts::forceLanguage(AppLanguage::en);
    }
    ~DesktopMenuTest() override { AppTexts::forceLanguage(std::nullopt); }

    // The launch's offer, answered with that button (and "don't ask again" when asked); whether
    // the question came up.
    bool offer(const char *button, bool dontAsk = false)
    {
        DialogAnswer answer(QStringLiteral("move.dialog"), QString::fromLatin1(button),
                            dontAsk ? QStringLiteral("move.dontAsk") : QString());
        DesktopMenu::offerIfNeeded(m_preferences);
        return answer.answered() == 1;
    }
    fs::path entry() const { return DesktopEntry::path((m_dir / "share").string()); }

    TempDir m_dir;
    ScopedEnv m_home;
    QSettings m_settings;
    AppPreferences m_preferences;
};

} // namespace

TEST_F(DesktopMenuTest, OfferedUntilAddedThenNeverAgain)
{
    EXPECT_TRUE(offer("move.notNow"));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_TRUE(offer("move.move")); // asked again at the next launch
    ASSERT_TRUE(fs::exists(entry()));
    EXPECT_FALSE(offer("move.move")); // in the menu now: no more question

    // The icon at every size, in the user's icon theme.
    for (int size : DesktopEntry::iconSizes) {
        const fs::path icon = m_dir / "share/icons/hicolor" /
                              (std::to_string(size) + "x" + std::to_string(size)) / "apps" /
                              "com.orvanta.cindervale.png";
        const QImage image(QString::fromStdString(icon.string()));
        EXPECT_EQ(image.size(), QSize(size, size)) << icon;
    }

    // The entry starts this very program: the line a launcher runs lists this test.
    const std::string exec = desktopExecCommand(fileText(entry()));
    ASSERT_FALSE(exec.empty()) << fileText(entry());
    const ProcessResult listed = runProcess(
        {"/bin/sh", "-c", exec + " --gtest_list_tests --gtest_filter=DesktopMenuTest.*"});
    EXPECT_NE(listed.out.find("OfferedUntilAddedThenNeverAgain"), std::string::npos)
        << exec << listed.err;
    if (::access("/usr/bin/desktop-file-validate", X_OK) == 0) {
        const ProcessResult valid = runProcess({"desktop-file-validate", entry().string()});
        EXPECT_EQ(valid.exitCode, 0) << valid.out << valid.err;
    }
}

TEST_F(DesktopMenuTest, DontAskAgainIsKeptWhicheverButtonIsPressed)
{
    EXPECT_TRUE(offer("move.notNow", true));
    EXPECT_TRUE(m_preferences.appMoverSuppress());
    EXPECT_FALSE(offer("move.move"));
    EXPECT_FALSE(fs::exists(entry()));
}

TEST_F(DesktopMenuTest, AFailureIsLoggedAndShown)
{
    // The icon theme's folder is a file: no icon can be added under it.
    fs::create_directories(m_dir / "share");
    std::ofstream(m_dir / "share" / "icons") << "x";
    DialogAnswer failed(QStringLiteral("move.failedDialog"), QStringLiteral("move.failedOk"));
    EXPECT_TRUE(offer("move.move"));
    EXPECT_EQ(failed.answered(), 1);
    const std::string log = fileText(fs::path(ControlProtocol::defaultDataRoot()) / "app.log");
    EXPECT_NE(log.find("添加到应用程序菜单失败:"), std::string::npos);
    EXPECT_FALSE(fs::exists(entry()));
}

// After a click on a window behind the question, Escape declines and Return adds the app.
TEST_F(DesktopMenuTest, ReturnAndEscapeAnswerAfterAClickOnTheWindowBehind)
{
    QWidget behind;
    behind.resize(600, 400);
    behind.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&behind));
    for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Escape");
        PressAfterClickBehind press(behind, QStringLiteral("move.dialog"), key);
        DesktopMenu::offerIfNeeded(m_preferences);
        EXPECT_EQ(press.pressed(), 1);
        EXPECT_FALSE(press.stuck());
        EXPECT_EQ(fs::exists(entry()), key == Qt::Key_Return);
    }
}
