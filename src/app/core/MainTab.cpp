/*
 * Maps each MainTab to its raw name, title key and sidebar symbol through one table, and routes
 * pane requests from the app to a window. The table is indexed by the enum's underlying value, so
 * its rows must stay in the enum's declaration order. MainTabRouter holds at most one pending
 * request, which request() replaces and takePending() hands out once.
 */
#include "app/core/MainTab.h"

#include "app/core/AppTexts.h"

namespace cindervale
{

namespace
{

struct TabInfo
{
    MainTab tab;
    std::string_view raw;
    std::string_view titleKey;
    std::string_view symbol;
};

// Row order must equal the enum order: data at 0 through pair at 5, or info() returns another
// tab's strings.
constexpr std::array<TabInfo, 6> table{{
    {MainTab::data, "data", "win.tab.data", "chart.bar.doc.horizontal"},
    {MainTab::medical, "medical", "win.tab.medical", "cross.case"},
    {MainTab::workouts, "workouts", "win.tab.workouts", "figure.walk"},
    {MainTab::sessions, "sessions", "win.tab.sessions", "arrow.triangle.2.circlepath"},
    {MainTab::log, "log", "win.tab.aiLog", "cpu"},
    {MainTab::pair, "pair", "pair.title", "qrcode.viewfinder"},
}};

const TabInfo &info(MainTab tab)
{
    return table[static_cast<std::size_t>(tab)];
}

} // namespace

namespace MainTabs
{

std::string_view rawValue(MainTab tab)
{
    return info(tab).raw;
}

// Linear scan; an unknown name gives none.
std::optional<MainTab> fromRawValue(std::string_view raw)
{
    for (const TabInfo &entry : table)
        if (entry.raw == raw)
            return entry.tab;
    return std::nullopt;
}

std::string_view titleKey(MainTab tab)
{
    return info(tab).titleKey;
}

std::string_view symbol(MainTab tab)
{
    return info(tab).symbol;
}

bool isMemberTab(MainTab tab)
{
    // pair, log and medical are machine tabs, shown without a member.
    return tab == MainTab::data || tab == MainTab::workouts || tab == MainTab::sessions;
}

QString title(MainTab tab)
{
    return AppTexts::text(titleKey(tab));
}

} // namespace MainTabs

MainTabRouter::MainTabRouter(QObject *parent) : QObject(parent) {}

void MainTabRouter::request(MainTab tab)
{
    // A second request before a take replaces the first; only the latest is delivered.
    m_pending = tab;
    Q_EMIT requested();
}

std::optional<MainTab> MainTabRouter::takePending()
{
    // Returns the request and clears it, so a second call gets none.
    return std::exchange(m_pending, std::nullopt);
}

} // namespace cindervale
