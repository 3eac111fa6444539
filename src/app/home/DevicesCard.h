#pragma once

#include "app/core/HomeDashboard.h"
#include "app/home/SmallViews.h"

namespace cindervale
{

// The member's data sources: a row per source of three records or more (its name, merged
// spellings, count, a bar against the largest, freshness and newest record), then one line that
// sums up the smaller ones.
class DevicesCard : public Panel
{
    Q_OBJECT

public:
    explicit DevicesCard(QWidget *parent = nullptr);

    void setOverview(const MemberOverview &overview);
    const DevicesCardModel &model() const { return m_model; }

private:
    DevicesCardModel m_model;
    QLabel *m_title;
    QWidget *m_rows = nullptr;
    std::vector<DeviceStat> m_shown;
    bool m_built = false;
};

// A source's bar: a capsule 5 points high, as long as its share of the largest source's count
// (at least 2 points), in a 12-point-high area 40 to 150 points wide.
class DeviceBar : public QWidget
{
    Q_OBJECT

public:
    DeviceBar(const DevicesCardModel &model, std::int64_t count, QWidget *parent = nullptr);

    double barWidth() const { return m_scale.barWidth(width(), m_count); }
    QSize sizeHint() const override { return {150, 12}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    DevicesCardModel m_scale;
    std::int64_t m_count;
};

} // namespace cindervale
