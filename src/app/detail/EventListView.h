#pragma once

#include "control/SeriesResults.h"

#include <QWidget>
#include <string>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace cindervale
{

// The events of a list metric (ECG recordings, mindful sessions…): a count over one row per
// event with its time, value and note, each row over a faint divider. Up to 20 rows stand as they
// are; more scroll.
class EventListView : public QWidget
{
    Q_OBJECT

public:
    explicit EventListView(QWidget *parent = nullptr);

    // Rebuilds the rows only when the events or their unit changed, so a reloaded series keeps
    // the scroll position.
    void setEvents(const std::string &key, const std::vector<SeriesEvent> &events,
                   const QString &unit);

    QLabel *header() const { return m_header; }
    bool scrolls() const;
    QScrollArea *scrollArea() const { return m_scroll; }
    // The rows' labels: time, value and note of each row, in order.
    std::vector<std::vector<QLabel *>> rowLabels() const;
    int dividers() const;

private:
    void rebuild();

    std::string m_key;
    std::vector<SeriesEvent> m_events;
    QString m_unit;
    bool m_built = false;
    QLabel *m_header;
    QScrollArea *m_scroll;
    QWidget *m_rows = nullptr;
    QVBoxLayout *m_column;
};

} // namespace cindervale
