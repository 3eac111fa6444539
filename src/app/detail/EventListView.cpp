/*
 * Builds and rebuilds the event list's widgets. setEvents keeps the key, events and unit, and
 * calls rebuild only on the first call or when one of them differs. rebuild replaces the whole
 * rows widget. When MetricDetail::eventListScrolls allows it, the rows go inside the scroll area;
 * otherwise they go straight into the column under the header. rowLabels and dividers read the
 * current rows back by their object names.
 */
#include "app/detail/EventListView.h"

#include "app/core/AppTexts.h"
#include "app/core/MetricDetail.h"
#include "app/shell/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>

namespace cindervale
{

using TextStyle::Font;
using Name = NamedColor::Name;

// The column holds the header at index 0, the scroll area at index 1 with stretch 1, and a
// zero-stretch spacer last. The scroll area starts hidden, and rows that don't scroll are later
// inserted at index 1, between the header and the hidden scroll area.
EventListView::EventListView(QWidget *parent)
    : QWidget(parent), m_header(TextStyle::label({}, Font::caption, this, Name::secondaryLabel)),
      m_scroll(new QScrollArea(this)), m_column(new QVBoxLayout(this))
{
    setObjectName(QStringLiteral("detail.events"));
    m_header->setObjectName(QStringLiteral("detail.events.count"));
    m_scroll->setObjectName(QStringLiteral("detail.events.scroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_scroll->hide();
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(6);
    m_column->addWidget(m_header);
    m_column->addWidget(m_scroll, 1);
    m_column->addStretch(0);
}

void EventListView::setEvents(const std::string &key, const std::vector<SeriesEvent> &events,
                              const QString &unit)
{
    // m_built makes the very first call rebuild, even when the key, events and unit equal the
    // empty defaults the members start with.
    if (m_built && key == m_key && events == m_events && unit == m_unit)
        return;
    m_key = key;
    m_events = events;
    m_unit = unit;
    m_built = true;
    rebuild();
}

bool EventListView::scrolls() const
{
    return m_scroll->widget() != nullptr;
}

void EventListView::rebuild()
{
    m_header->setText(AppTexts::text("md.events.count",
                                     {QString::number(static_cast<qulonglong>(m_events.size()))}));
    // The position is read before the old rows go, so that scrolling rows can be put back where
    // the user left them.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    // takeWidget hands the scrolling rows back without deleting them, so the single delete below
    // frees the old rows in both layouts; on the first call m_rows is null and the delete does
    // nothing.
    m_scroll->takeWidget(); // the rows, when they scroll; deleted once, below
    delete m_rows;

    m_rows = new QWidget(this);
    m_rows->setObjectName(QStringLiteral("detail.events.rows"));
    auto *rows = new QVBoxLayout(m_rows);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    // Every event adds one row and one divider, so dividers() equals the number of events.
    for (const SeriesEvent &event : m_events) {
        auto *row = new QWidget(m_rows);
        row->setObjectName(QStringLiteral("detail.events.row"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 5, 0, 5);
        line->setSpacing(12);
        QLabel *time = TextStyle::label(MetricDetail::eventTime(event), Font::callout, row,
                                        Name::secondaryLabel);
        // The fixed widths of time (160) and value (120) keep those cells lined up as columns from
        // row to row, whatever the text.
        time->setFixedWidth(160);
        QLabel *value = TextStyle::label(MetricDetail::eventValue(m_key, event, m_unit),
                                         Font::callout, row, Name::label, false, QFont::Medium);
        value->setFixedWidth(120);
        QLabel *note = TextStyle::label(QString::fromStdString(event.note.value_or(std::string())),
                                        Font::callout, row);
        for (QLabel *cell : {time, value, note})
            line->addWidget(cell, 0, Qt::AlignVCenter);
        line->addStretch(1);
        rows->addWidget(row);
        QWidget *divider = TextStyle::divider(m_rows, 0.5);
        divider->setObjectName(QStringLiteral("detail.events.divider"));
        rows->addWidget(divider);
    }
    // In the scroll area, the trailing stretch holds the rows at the top, and the saved value,
    // which the scroll bar clamps to its new range, restores the position. Otherwise the rows sit
    // at index 1, right under the header, and the hidden scroll area stays empty, so scrolls() is
    // false.
    if (MetricDetail::eventListScrolls(m_events.size())) {
        rows->addStretch(1);
        m_scroll->setWidget(m_rows);
        m_scroll->show();
        m_scroll->verticalScrollBar()->setValue(scrolled);
    } else {
        m_scroll->hide();
        m_column->insertWidget(1, m_rows);
    }
}

std::vector<std::vector<QLabel *>> EventListView::rowLabels() const
{
    std::vector<std::vector<QLabel *>> out;
    if (!m_rows)
        return out;
    // Only direct children named as rows are taken, so dividers and nested widgets are skipped;
    // each row's labels come back as its time, value and note cells.
    for (QWidget *row : m_rows->findChildren<QWidget *>(QStringLiteral("detail.events.row"),
                                                        Qt::FindDirectChildrenOnly)) {
        const QList<QLabel *> cells = row->findChildren<QLabel *>();
        out.emplace_back(cells.begin(), cells.end());
    }
    return out;
}

// Zero before the first rebuild; afterwards one divider per event.
int EventListView::dividers() const
{
    if (!m_rows)
        return 0;
    return static_cast<int>(m_rows
                                ->findChildren<QWidget *>(QStringLiteral("detail.events.divider"),
                                                          Qt::FindDirectChildrenOnly)
                                .size());
}

} // namespace cindervale
