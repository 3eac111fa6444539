#pragma once

#include "app/core/DetailLoad.h"
#include "app/core/DisplayUnits.h"
#include "app/core/SeriesPipeline.h"

#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <optional>
#include <string>

class QAbstractButton;
class QButtonGroup;
class QLabel;
class QPushButton;
class QVBoxLayout;

namespace cindervale
{

class EventListView;
class LinkButton;
class PlainChartView;
class SleepChartView;
class Sheet;
class StatTileView;
class LegendView;

// How the detail sheet asks for a metric's history: the member, the key and an optional first
// day; `done` gets the series or the failure's text, on the GUI thread, and is dropped with
// `context`.
using SeriesSource = std::function<void(
    const std::string &memberID, const std::string &key, const std::optional<std::string> &from,
    QObject *context, std::function<void(std::optional<MetricSeries>, QString)> done)>;

// The metric detail sheet's content: the metric's name and key, what it means, and its trend over
// a chosen range with statistics, chart, legend and footnote (or the loading row, the error, the
// empty messages, or the event list of a list metric).
class MetricDetailView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize sheetSize{720, 660};

    MetricDetailView(std::string key, std::string memberID, SeriesSource source,
                     DisplayUnits::System units, QWidget *parent = nullptr);

    // Opens the sheet over the window and starts loading.
    static Sheet *present(QWidget *window, std::string key, std::string memberID,
                          SeriesSource source, DisplayUnits::System units);

    // Asks for the series unless one is shown (the sheet appeared).
    void load();

    const DetailLoad &state() const { return m_load; }
    void setRange(MetricDetail::Span range);
    void setHover(std::optional<double> date);
    const std::optional<double> &hover() const { return m_hover; }
    // The night under the pointer in the sleep clock chart.
    void setHoverNight(std::optional<std::string> night);
    const std::optional<std::string> &hoverNight() const { return m_hoverNight; }

    // What the trend section shows now.
    enum class Showing
    {
        error,
        loading,
        emptyAll,
        events,
        waiting,
        emptyRange,
        chart,
    };
    Showing showing() const { return m_showing; }
    PlainChartView *chart() const { return m_chart; }
    SleepChartView *sleepChart() const { return m_sleepChart; }
    EventListView *eventList() const { return m_events; }
    // Whether the sleep clock chart stands in for the plain one (a sleep metric by day).
    bool showsSleepClock() const;
    const std::array<StatTileView *, 4> &tiles() const { return m_tiles; }
    QAbstractButton *rangeButton(MetricDetail::Span span) const;
    QAbstractButton *lastAtLink() const;
    QPushButton *doneButton() const { return m_done; }

Q_SIGNALS:
    void doneClicked();

private:
    void send(const DetailLoad::Request &request);
    void refresh();
    void refreshChart();

    std::string m_key;
    std::string m_memberID;
    SeriesSource m_source;
    DisplayUnits::System m_units;
    DetailLoad m_load;
    std::optional<double> m_hover;
    std::optional<std::string> m_hoverNight;
    std::vector<SleepSegment> m_segments;
    std::optional<SeriesPipeline::SeriesView> m_view;
    Showing m_showing = Showing::loading;

    QLabel *m_error;
    QLabel *m_loading;
    QLabel *m_emptyAll;
    EventListView *m_events;
    QWidget *m_loaded;
    QButtonGroup *m_ranges;
    QLabel *m_caption;
    QLabel *m_waiting;
    QWidget *m_empty;
    LinkButton *m_lastAt;
    QWidget *m_body;
    std::array<StatTileView *, 4> m_tiles{};
    QLabel *m_naps;
    PlainChartView *m_chart;
    SleepChartView *m_sleepChart;
    LegendView *m_categories;
    LegendView *m_legend;
    QLabel *m_footnote;
    QPushButton *m_done;
    QVBoxLayout *m_outer = nullptr;
    QVBoxLayout *m_trend = nullptr;
};

} // namespace cindervale
