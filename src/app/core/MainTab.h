#pragma once

#include <QObject>
#include <QString>
#include <array>
#include <optional>
#include <string_view>

namespace cindervale
{

// The panes of the main window.
enum class MainTab
{
    data,
    medical,
    workouts,
    sessions,
    log,
    pair,
};

namespace MainTabs
{

inline constexpr std::array<MainTab, 6> allCases{MainTab::data,     MainTab::medical,
                                                 MainTab::workouts, MainTab::sessions,
                                                 MainTab::log,      MainTab::pair};
// The tabs listed under every member, in sidebar order.
inline constexpr std::array<MainTab, 3> memberTabs{MainTab::data, MainTab::workouts,
                                                   MainTab::sessions};

std::string_view rawValue(MainTab tab);
// Exact, case-sensitive.
std::optional<MainTab> fromRawValue(std::string_view raw);
std::string_view titleKey(MainTab tab);
// The symbol name of the tab's sidebar row.
std::string_view symbol(MainTab tab);
bool isMemberTab(MainTab tab);
// The title in the interface language.
QString title(MainTab tab);

} // namespace MainTabs

// The one channel through which the rest of the app asks the main window for a pane (or, with
// pair and members present, the pairing sheet). Every request is signalled, so asking for the same
// tab twice acts twice; a request that no window took yet stays pending for the next window.
class MainTabRouter : public QObject
{
    Q_OBJECT

public:
    explicit MainTabRouter(QObject *parent = nullptr);

    void request(MainTab tab);
    // The pending request, cleared; a window calls it when the signal arrives and when it opens.
    std::optional<MainTab> takePending();
    std::optional<MainTab> pending() const { return m_pending; }

Q_SIGNALS:
    void requested();

private:
    std::optional<MainTab> m_pending;
};

} // namespace cindervale
