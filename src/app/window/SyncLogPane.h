#pragma once

#include <QWidget>
#include <vector>

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace cindervale
{

class ReceiverLink;
class SessionRow;

// The "sessions" tab: the selected member's syncs and archive imports as the overview lists
// them, with the time span, what arrived, the amount of data and the record types.
class SyncLogPane : public QWidget
{
    Q_OBJECT

public:
    explicit SyncLogPane(ReceiverLink &link, QWidget *parent = nullptr);

    int rowCount() const;
    QLabel *title() const { return m_title; }

private:
    void rebuild();
    void recolour();

    ReceiverLink &m_link;
    QLabel *m_title;
    QLabel *m_empty;
    QScrollArea *m_scroll;
    QWidget *m_rows = nullptr;
    std::vector<SessionRow *> m_sessionRows; // in the overview's order
    std::vector<QWidget *> m_dividers;       // between them
};

} // namespace cindervale
