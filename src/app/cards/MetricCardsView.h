#pragma once

#include "app/core/DisplayUnits.h"
#include "control/MemberOverview.h"
#include "control/SeriesResults.h"

#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QVBoxLayout;

namespace cindervale
{

class MetricCardGrid;
class DisclosureRow;
class SectionHeader;

// All cards of the selected member in three sections by the age of their value: today (or a box
// saying nothing was measured yet), this week, and older behind a row that opens it; then a
// footer naming the catalog metrics without records and the kinds outside the catalog. Until the
// member's cards are there it shows a loading row.
class MetricCardsView : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void(const std::string &key)>;

    MetricCardsView(Action open, Action toggleSpecial, QWidget *parent = nullptr);

    // The link's cards and the member's overview, either may be absent; cards of another member
    // than the overview's count as absent. `specialIDs` are the member's pinned keys.
    void setData(const MetricCards *cards, const MemberOverview *overview,
                 const std::set<std::string, std::less<>> &specialIDs, DisplayUnits::System units);

    bool loading() const;
    bool olderOpen() const { return m_olderOpen; }
    void setOlderOpen(bool open);

    MetricCardGrid *todayGrid() const { return m_todayGrid; }
    MetricCardGrid *weekGrid() const { return m_weekGrid; }
    MetricCardGrid *olderGrid() const { return m_olderGrid; }
    QLabel *emptyToday() const { return m_emptyToday; }
    DisclosureRow *olderRow() const { return m_olderRow; }
    SectionHeader *todayHeader() const { return m_todayHeader; }
    SectionHeader *weekHeader() const { return m_weekHeader; }
    std::vector<QString> footerLines() const;

private:
    void olderChanged();

    bool m_olderOpen = false;
    std::size_t m_olderCount = 0;
    QWidget *m_loading;
    QWidget *m_content;
    SectionHeader *m_todayHeader;
    MetricCardGrid *m_todayGrid;
    QLabel *m_emptyToday;
    SectionHeader *m_weekHeader;
    MetricCardGrid *m_weekGrid;
    DisclosureRow *m_olderRow;
    MetricCardGrid *m_olderGrid;
    QVBoxLayout *m_footer;
};

// A section title in the title-3 font with a caption beside it on the same baseline.
class SectionHeader : public QWidget
{
    Q_OBJECT

public:
    explicit SectionHeader(QWidget *parent = nullptr);
    void setTexts(const QString &title, const QString &subtitle);
    QString title() const;
    QString subtitle() const;

private:
    QLabel *m_title;
    QLabel *m_subtitle;
};

// The older section's row: a chevron that turns down while open, and its header. A click
// anywhere on it toggles.
class DisclosureRow : public QWidget
{
    Q_OBJECT

public:
    explicit DisclosureRow(QWidget *parent = nullptr);
    void setState(std::size_t count, bool open);
    SectionHeader *header() const { return m_header; }
    bool isOpen() const { return m_open; }

Q_SIGNALS:
    void toggled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    SectionHeader *m_header;
    bool m_open = false;
};

} // namespace cindervale
