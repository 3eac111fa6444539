#pragma once

#include "app/core/DisplayUnits.h"
#include "app/home/SmallViews.h"
#include "app/workouts/WorkoutHeartRateSheet.h"
#include "control/WorkoutResults.h"

#include <QFrame>
#include <QPointer>
#include <string>

class QLabel;
class QPushButton;
class QVBoxLayout;
class QVariantAnimation;

namespace cindervale
{

class ReceiverLink;

// A workout's title and value as a small caption over a selectable value (the label of which
// goes to `valueLabel` when given).
QWidget *workoutValueView(const QString &title, const QString &value, QWidget *parent,
                          QLabel **valueLabel = nullptr);

// One workout as a card: the activity and start, four key values and a toggle
// that opens seven more values, the humidity note when the reading cannot be
// trusted, the heart-rate button and the source with the time range.
class WorkoutRow : public Panel
{
    Q_OBJECT

public:
    WorkoutRow(WorkoutEntry workout, ReceiverLink &link, std::string memberID,
               DisplayUnits::System units, QWidget *parent = nullptr);

    const WorkoutEntry &workout() const { return m_workout; }
    // The values that depend on the unit system, written in that system.
    void setUnits(DisplayUnits::System units);
    bool detailsExpanded() const { return m_expanded; }
    // Opens or closes the details; the toggle turns its chevron over 0.15 s where animations run.
    void setDetailsExpanded(bool expanded, bool animated = false);
    // The chevron's turn in degrees: 0 closed, 90 open (pointing down).
    qreal chevronAngle() const;
    QPushButton *toggle() const { return m_toggle; }
    QPushButton *heartRateButton() const { return m_heartRate; }
    QWidget *details() const { return m_details; }
    WorkoutHeartRateSheet *heartRateSheet() const { return m_sheet; }
    void openHeartRate();

private:
    WorkoutEntry m_workout;
    ReceiverLink &m_link;
    std::string m_memberID;
    bool m_expanded = false;
    QPushButton *m_toggle;
    class Chevron;
    Chevron *m_chevron;
    QVariantAnimation *m_turn;
    QWidget *m_details;
    QPushButton *m_heartRate;
    QLabel *m_distance = nullptr;
    QLabel *m_elevation = nullptr;
    QLabel *m_temperature = nullptr;
    QPointer<WorkoutHeartRateSheet> m_sheet;
};

} // namespace cindervale
