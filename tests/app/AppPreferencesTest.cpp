/*
 * Tests AppPreferences over an INI file in a temporary folder. The fixture swaps in a new
 * QSettings on each reopen, so values must survive a real write and read-back. The tests cover
 * defaults, texts, numbers parsed from text, and lists stored as JSON text. Any AppPreferences
 * returned by reopen refers to the fixture's current settings object, so it must not be used after
 * the next reopen.
 */
#include "app/core/AppPreferences.h"

#include "TempDir.h"

#include <QSettings>
#include <gtest/gtest.h>
#include <memory>

using namespace cindervale;

namespace
{

class AppPreferencesTest : public testing::Test
{
protected:
    QString path() const { return QString::fromStdString((m_dir / "prefs.ini").string()); }
    // A fresh settings object over the same file: what a later launch reads back.
    AppPreferences reopen()
    {
        // Destroying the old object first lets it write its pending changes before the new one
        // reads the file.
        m_settings.reset();
        m_settings = std::make_unique<QSettings>(path(), QSettings::IniFormat);
        return AppPreferences(*m_settings);
    }
    QSettings &raw() { return *m_settings; }

    test::TempDir m_dir;
    std::unique_ptr<QSettings> m_settings;
};

} // namespace

TEST_F(AppPreferencesTest, AbsentKeysGiveTheDefaults)
{
    AppPreferences prefs = reopen();
    EXPECT_EQ(prefs.unitsSystem(), QStringLiteral("auto"));
    EXPECT_FALSE(prefs.selectedMemberID());
    EXPECT_TRUE(prefs.homeSpecial(QStringLiteral("m1")).isEmpty());
    EXPECT_FALSE(prefs.skippedBuild());
    EXPECT_FALSE(prefs.appMoverSuppress());
}

TEST_F(AppPreferencesTest, ValuesReadBackFromTheFileAsTexts)
{
    {
        AppPreferences prefs = reopen();
        prefs.setUnitsSystem(QStringLiteral("us"));
        prefs.setSelectedMemberID(QStringLiteral("p_1234abcd"));
        prefs.setSkippedBuild(42);
        prefs.setAppMoverSuppress();
    }
    AppPreferences prefs = reopen();
    EXPECT_EQ(prefs.unitsSystem(), QStringLiteral("us"));
    EXPECT_EQ(prefs.selectedMemberID(), QStringLiteral("p_1234abcd"));
    EXPECT_EQ(prefs.skippedBuild(), 42);
    EXPECT_TRUE(prefs.appMoverSuppress());
    prefs.setSelectedMemberID(std::nullopt);
    EXPECT_FALSE(reopen().selectedMemberID());
}

TEST_F(AppPreferencesTest, NumbersAreParsedFromTheirText)
{
    // This call only creates the settings object that raw() writes to.
    reopen();
    for (auto [stored, expected] :
         std::vector<std::pair<const char *, std::optional<qint64>>>{{"43", 43},
                                                                     {"-7", -7},
                                                                     {"4.5", std::nullopt},
                                                                     {"", std::nullopt},
                                                                     {"x", std::nullopt}}) {
        // Each value is stored as text. Only whole integers read back: "4.5", "" and "x" give no
        // value.
        raw().setValue(QString::fromLatin1(AppPreferences::skippedBuildKey),
                       QString::fromLatin1(stored));
        EXPECT_EQ(reopen().skippedBuild(), expected) << stored;
    }
}

TEST_F(AppPreferencesTest, ListsAreJsonTextSoOneElementAndEmptyListsSurvive)
{
    {
        AppPreferences prefs = reopen();
        // m1's names are given in one order but stored as
        // ["ActiveEnergyBurned","RestingHeartRate"], so the stored list is sorted.
        prefs.setHomeSpecial(QStringLiteral("m1"), {QStringLiteral("RestingHeartRate"),
                                                    QStringLiteral("ActiveEnergyBurned")});
        prefs.setHomeSpecial(QStringLiteral("m2"), {QStringLiteral("StepCount")});
        // With no member, the key uses "default", as checked below.
        prefs.setMedicalSpecial(std::nullopt, {QStringLiteral("ldl")});
        // An empty list still writes its key, so it reads back as empty rather than absent.
        prefs.setMedicalSpecial(QStringLiteral("m1"), {});
    }
    AppPreferences prefs = reopen();
    EXPECT_EQ(raw().value(QStringLiteral("home.special.m1")).toString(),
              QStringLiteral("[\"ActiveEnergyBurned\",\"RestingHeartRate\"]"));
    EXPECT_EQ(prefs.homeSpecial(QStringLiteral("m2")), QStringList{QStringLiteral("StepCount")});
    EXPECT_EQ(prefs.medicalSpecial(std::nullopt), QStringList{QStringLiteral("ldl")});
    EXPECT_EQ(raw().value(QStringLiteral("medical.special.default")).toString(),
              QStringLiteral("[\"ldl\"]"));
    EXPECT_TRUE(raw().contains(QStringLiteral("medical.special.m1")));
    EXPECT_TRUE(prefs.medicalSpecial(QStringLiteral("m1")).isEmpty());

    // Plain text that is not a JSON list reads back as an empty list.
    raw().setValue(QStringLiteral("home.special.m3"), QStringLiteral("StepCount"));
    EXPECT_TRUE(reopen().homeSpecial(QStringLiteral("m3")).isEmpty()); // not a JSON list
}
