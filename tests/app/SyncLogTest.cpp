/*
 * Tests turning sync sessions into log rows, the relative-time helper, and the tray menu's entries
 * for each receiver state. Both fixture aliases are test::EnglishTexts, so English strings are
 * expected unless a call passes a language explicitly. session() builds a base phone sync that
 * each test adjusts before building a row.
 */
#include "app/core/SyncLog.h"

#include "ForcedLanguage.h"
#include "app/core/AppTexts.h"
#include "app/core/Stamp.h"
#include "app/core/TrayMenu.h"

#include <gtest/gtest.h>

using namespace cindervale;

namespace
{

using English = test::EnglishTexts;

using SyncLogRows = English;
using TrayMenuEntries = English;

// Base session: a 72-second sync of 1,234,567 bytes and 12,345 new records. Callers add counts or
// clear fields to steer the row's parts.
SyncSession session()
{
    SyncSession s;
    s.start = "2024-05-01 08:30:00 +0800";
    s.end = "2024-05-01 08:31:12 +0800";
    s.bytes = 1234567;
    s.records = 12345;
    return s;
}

} // namespace

TEST_F(SyncLogRows, FromFixtureSessions)
{
    SyncSession phone = session();
    phone.workouts = 2;
    phone.ecg = 1;
    // Four types, one with no display name, to check the sort order and the fallback to the raw
    // identifier.
    phone.types = {{"StepCount", 5}, {"HeartRate", 5}, {"ActiveEnergyBurned", 9}, {"Mystery", 1}};
    const SyncLog::Row row = SyncLog::row(phone, AppLanguage::en);
    // Start shows to the second without its offset; end keeps only its clock time after an arrow.
    EXPECT_EQ(row.start, QStringLiteral("2024-05-01 08:30:00"));
    EXPECT_EQ(row.end, QStringLiteral("→ 08:31:12"));
    EXPECT_FALSE(row.imported);
    // New records always appear, even at 0, with thousands grouped. Types, workouts and ECG appear
    // here because they are nonzero, joined by middle dots; types counts distinct entries, 4 here.
    EXPECT_EQ(row.line, QStringLiteral("4 types · 12,345 new · 2 workouts · 1 ECG"));
    // 1,234,567 bytes shows with one decimal as 1.2 MB.
    EXPECT_EQ(row.bytes, QStringLiteral("1.2 MB"));
    // Sizes name their unit in the interface language, whatever the system's locale.
    EXPECT_EQ(SyncLog::row(phone, AppLanguage::zh).bytes, QStringLiteral("1.2 MB"));
    // Zero bytes is spelled out in each language rather than shown as a size in MB.
    EXPECT_EQ(AppTexts::byteSize(0, AppLanguage::en), QStringLiteral("0 bytes"));
    EXPECT_EQ(AppTexts::byteSize(0, AppLanguage::zh), QStringLiteral("0 字节"));
    // Sorted by count descending, then by display name: 9 first, then the two 5s with Heart Rate
    // before Steps, then the unknown type under its raw identifier.
    EXPECT_EQ(row.types, (QStringList{"Active Energy 9", "Heart Rate 5", "Steps 5", "Mystery 1"}));

    // A zip source marks the row as imported, and a cleared end shows as a dash after the arrow.
    SyncSession zip = session();
    zip.source = "zip:export.zip";
    zip.records = 0;
    zip.end.clear();
    zip.summary = 3;
    zip.routes = 1;
    const SyncLog::Row imported = SyncLog::row(zip, AppLanguage::zh);
    EXPECT_TRUE(imported.imported);
    EXPECT_EQ(imported.end, QStringLiteral("→ —"));
    // Activity days and the route join the line, with route singular for 1; no types part appears
    // since the session has none.
    EXPECT_EQ(imported.line, QStringLiteral("0 new · 3 activity days · 1 route"));
    EXPECT_TRUE(imported.types.isEmpty());
}

TEST_F(SyncLogRows, TypeNamesFollowTheLanguage)
{
    // Only the type name follows the language; the count keeps its thousands grouping.
    const QStringList zh = SyncLog::typeTexts({{"StepCount", 12345}}, AppLanguage::zh);
    ASSERT_EQ(zh.size(), 1);
    EXPECT_TRUE(zh[0].endsWith(QStringLiteral(" 12,345")));
    EXPECT_NE(zh[0], QStringLiteral("Steps 12,345"));
}

TEST_F(SyncLogRows, RelativeTimeBoundaries)
{
    const double now = 1'700'000'000;
    // Under 60 seconds is just now, then whole minutes below an hour, whole hours below a day,
    // then days; a time 600 seconds in the future also reads just now.
    const std::pair<double, const char *> cases[] = {
        {59.9, "just now"},  {60, "1 min ago"},  {3599, "59 min ago"}, {3600, "1 h ago"},
        {86399, "23 h ago"}, {86400, "1 d ago"}, {-600, "just now"}};
    for (const auto &[ago, text] : cases)
        EXPECT_EQ(relativeTime(now - ago, now), QString::fromUtf8(text)) << ago;
}

TEST_F(TrayMenuEntries, PerState)
{
    using TrayMenu::Action;
    using Kind = TrayMenu::Entry::Kind;
    // Reduces entries to kind and action pairs so the layout can be compared without titles.
    auto shape = [](const std::vector<TrayMenu::Entry> &entries) {
        std::vector<std::pair<Kind, Action>> out;
        for (const auto &e : entries)
            out.emplace_back(e.kind, e.action);
        return out;
    };
    const double now = 1'700'000'000;

    // A default State has the receiver not running and no members. The menu is a disabled status
    // line, a start button, then pair, data and quit buttons, each group set off by a divider.
    TrayMenu::State down; // receiver down, no members
    const auto downEntries = TrayMenu::entries(down, now);
    EXPECT_EQ(shape(downEntries),
              (std::vector<std::pair<Kind, Action>>{{Kind::text, Action::none},
                                                    {Kind::button, Action::startReceiver},
                                                    {Kind::divider, Action::none},
                                                    {Kind::button, Action::openPair},
                                                    {Kind::divider, Action::none},
                                                    {Kind::button, Action::openData},
                                                    {Kind::divider, Action::none},
                                                    {Kind::button, Action::quit}}));
    EXPECT_FALSE(downEntries[0].enabled);
    EXPECT_EQ(downEntries[1].title, AppTexts::text("menu.serviceStart"));

    // Receiver running with two members, not importing, member b selected; the menu has six
    // entries, the member rows first.
    TrayMenu::State up{true, {{"a", "A & B", now - 120}, {"b", "Bo", std::nullopt}}, false, "b"};
    auto upEntries = TrayMenu::entries(up, now);
    ASSERT_EQ(upEntries.size(), 6u);
    // A member title appends the relative time of its last sync, or never synced when that time is
    // missing.
    EXPECT_EQ(upEntries[0].title, QStringLiteral("A & B · synced 2 min ago"));
    EXPECT_EQ(upEntries[1].title, QStringLiteral("Bo · never synced"));
    EXPECT_EQ(upEntries[0].memberID, "a");
    EXPECT_TRUE(upEntries[0].enabled && upEntries[1].enabled);
    // actionText doubles each ampersand so the menu shows it literally instead of taking it as a
    // shortcut marker.
    EXPECT_EQ(TrayMenu::actionText(upEntries[0].title),
              QStringLiteral("A && B · synced 2 min ago"));

    // During an import only the selected member stays choosable; with none selected, nobody.
    up.importing = true;
    upEntries = TrayMenu::entries(up, now);
    EXPECT_FALSE(upEntries[0].enabled);
    EXPECT_TRUE(upEntries[1].enabled);
    up.selectedID.reset();
    upEntries = TrayMenu::entries(up, now);
    // With nobody selected during an import, every member row is disabled.
    EXPECT_FALSE(upEntries[0].enabled || upEntries[1].enabled);
    EXPECT_TRUE(upEntries[3].enabled); // the data pane and Quit stay
}
