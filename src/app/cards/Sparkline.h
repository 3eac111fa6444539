#pragma once

#include "app/core/SparklineGeometry.h"

#include <QWidget>
#include <cstdint>
#include <optional>

namespace cindervale
{

// A card's last seven days, oldest on the left: bars for summing kinds (today's stands out),
// range strokes with dots for bands, else a grey line through hollow dots. It draws into
// whatever size it has.
class Sparkline : public QWidget
{
    Q_OBJECT

public:
    explicit Sparkline(QWidget *parent = nullptr);

    // `color` 0xRRGGBB, none for the secondary colour; `today` the receiver's day.
    void setCard(const MetricCard &card, MetricInfo::Chart chart, std::string_view today,
                 std::optional<std::uint32_t> color);
    void setDimmed(bool dimmed);

    const SparklineGeometry::Slots &slots() const { return m_slots; }
    MetricInfo::Chart chart() const { return m_chart; }
    // What a paint draws at the current size; none when nothing is drawn.
    std::optional<SparklineShape> shape() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SparklineGeometry::Slots m_slots;
    MetricInfo::Chart m_chart = MetricInfo::Chart::bar;
    std::optional<std::uint32_t> m_color;
    bool m_dimmed = false;
};

} // namespace cindervale
