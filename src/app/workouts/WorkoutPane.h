#pragma once

#include "app/core/DisplayUnits.h"
#include "app/core/KeyedLoad.h"
#include "app/core/WorkoutList.h"

#include <QWidget>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace cindervale
{

class AppPreferences;
class ReceiverLink;
class ShapeKeeper;
class WorkoutRow;

// The workouts tab: the selected member's workouts from the receiver, narrowed
// by period, activity and environment, with their totals and one expandable
// card each. It loads when it comes on screen and whenever the member, the
// member's overview, the service state or the refresh button changes the load
// key; filters only change what is shown.
class WorkoutPane : public QWidget
{
    Q_OBJECT

public:
    WorkoutPane(ReceiverLink &link, AppPreferences *preferences, QWidget *parent = nullptr);
    ~WorkoutPane() override;

    const WorkoutList &list() const { return m_list; }
    QComboBox *periodPicker() const { return m_period; }
    QComboBox *activityPicker() const { return m_activity; }
    QComboBox *environmentPicker() const { return m_environment; }
    // The rows built so far: the first ones, and more as the list is scrolled down.
    const std::vector<WorkoutRow *> &rows() const { return m_rows; }
    QScrollArea *scrollArea() const { return m_scroll; }
    void refresh();

    // Rows are built this many at a time.
    static constexpr std::size_t rowBatch = 30;

Q_SIGNALS:
    // What the pane shows changed (a load began or ended, a filter changed).
    void updated();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void reloadIfKeyChanged();
    void render();
    // The widgets of a state: the loaded list's filters, summary and list, the failure, the
    // notice without a member, or the busy indicator.
    void buildBody(WorkoutList::Shown state);
    // The loaded list as it stands: its activities, totals, count and rows.
    void showList();
    void showActivities();
    // The rows of the shown workouts, those of workouts still listed as they were kept.
    void showRows();
    WorkoutRow *makeRow(const WorkoutEntry &workout, DisplayUnits::System units);
    // Builds further rows while the end of the built ones is near the visible part.
    void buildRows();
    // The texts that depend on the unit system, in the system chosen now.
    void showUnits();
    QWidget *filters(QWidget *parent);
    QWidget *summary(QWidget *parent);
    static QWidget *emptyPanel(bool none, QWidget *parent);

    ReceiverLink &m_link;
    AppPreferences *m_preferences;
    WorkoutList m_list;
    KeyedLoad<WorkoutList, MemberWorkouts> m_load;
    ShapeKeeper *m_shape;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QWidget *m_body = nullptr;
    QWidget *m_listBox = nullptr;
    QVBoxLayout *m_rowList = nullptr;
    QLabel *m_records = nullptr;
    QWidget *m_empty = nullptr;
    int m_emptyKind = 0; // 0 none shown, 1 no workouts at all, 2 none that matches
    std::vector<WorkoutEntry> m_shown;
    std::string m_shownMember;
    // The workouts whose rows had their details open, kept while they stay listed.
    std::set<std::string> m_expanded;
    QLabel *m_summaryCount = nullptr;
    QLabel *m_summaryDuration = nullptr;
    QLabel *m_summaryDistance = nullptr;
    QLabel *m_summaryEnergy = nullptr;
    QComboBox *m_period = nullptr;
    QComboBox *m_activity = nullptr;
    QComboBox *m_environment = nullptr;
    std::vector<WorkoutRow *> m_rows;
};

} // namespace cindervale
