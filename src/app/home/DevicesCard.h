#pragma once

#include "app/core/HomeDashboard.h"
#include "app/home/SmallViews.h"

#include <functional>

namespace cindervale
{

class DeviceBar;
class ShapeKeeper;

// The member's data sources: a row per source of three records or more (its name, merged
// spellings, count, a bar against the largest, freshness and newest record), then one line that
// sums up the smaller ones. The rows are kept while the same sources are listed; their counts
// follow each overview and their freshness the clock as well.
class DevicesCard : public Panel
{
    Q_OBJECT

public:
    // `now` gives the time the freshness is judged at, in seconds since 1970.
    explicit DevicesCard(std::function<double()> now, QWidget *parent = nullptr);

    void setOverview(const MemberOverview &overview);
    const DevicesCardModel &model() const { return m_model; }

private:
    struct Row
    {
        QLabel *merged;
        QLabel *count;
        DeviceBar *bar;
        StatusBadgeView *badge;
        QLabel *time;
    };

    void refresh();
    void refreshAges();
    void build();

    std::function<double()> m_now;
    ShapeKeeper *m_shape;
    DevicesCardModel m_model;
    QLabel *m_title;
    QWidget *m_rows = nullptr;
    std::vector<Row> m_rowParts;
    QLabel *m_rest = nullptr;
};

// A source's bar: a capsule 5 points high, as long as its share of the largest source's count
// (at least 2 points), in a 12-point-high area 40 to 150 points wide.
class DeviceBar : public QWidget
{
    Q_OBJECT

public:
    explicit DeviceBar(QWidget *parent = nullptr);

    void set(const DevicesCardModel &model, std::int64_t count);
    double barWidth() const { return m_scale.barWidth(width(), m_count); }
    QSize sizeHint() const override { return {150, 12}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DevicesCardModel m_scale;
    std::int64_t m_count = 0;
};

} // namespace cindervale
