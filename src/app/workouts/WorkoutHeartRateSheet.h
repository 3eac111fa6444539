#pragma once

#include "app/core/KeyedLoad.h"
#include "app/core/WorkoutHeartRateModel.h"
#include "app/kit/Sheet.h"

#include <QtCharts/QChartView>
#include <optional>

class QComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cindervale
{

class ReceiverLink;

// Heart rate over the minutes since the workout's start, one pink line per
// recording segment.
class HeartRateChart : public QChartView
{
    Q_OBJECT

public:
    HeartRateChart(const std::vector<WorkoutHeartRatePoint> &samples, QWidget *parent = nullptr);
    // The number of lines drawn (one per segment).
    int lineCount() const { return m_lines; }

private:
    int m_lines = 0;
};

// The heart-rate samples of one workout, a page of 1,000 at a time, in an 880 ×
// 740 sheet: the recording source, four figures, the chart, the table and the
// pager. Each presentation starts at the first page with the receiver's choice
// of source.
class WorkoutHeartRateSheet : public Sheet
{
    Q_OBJECT

public:
    WorkoutHeartRateSheet(ReceiverLink &link, std::string memberID, WorkoutEntry workout,
                          QWidget *window);
    ~WorkoutHeartRateSheet() override;

    const WorkoutHeartRateModel &model() const { return m_model; }
    QComboBox *sourcePicker() const { return m_picker; }
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    HeartRateChart *chart() const { return m_chart; }
    QLabel *pageLabel() const { return m_pageLabel; }

Q_SIGNALS:
    // The page on show or the failure changed.
    void updated();

private:
    void reloadIfKeyChanged();
    void render();
    QWidget *detail(const WorkoutHeartRate &page, QWidget *parent);

    ReceiverLink &m_link;
    WorkoutHeartRateModel m_model;
    KeyedLoad<WorkoutHeartRateModel, WorkoutHeartRate> m_load;
    QVBoxLayout *m_body;
    QWidget *m_shown = nullptr;
    QComboBox *m_picker = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    HeartRateChart *m_chart = nullptr;
    QLabel *m_pageLabel = nullptr;
};

} // namespace cindervale
