#pragma once

#include "app/core/DisplayUnits.h"
#include "app/kit/CardFonts.h"
#include "control/SeriesResults.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace cindervale
{

class MetricCardView;

// Cards in adaptive columns: as many columns of 236 to 420 points as the width holds, 10 apart,
// rows 10 apart, in list order from the leading edge. Its height follows its width.
class MetricCardGrid : public QWidget
{
    Q_OBJECT

public:
    using Action = std::function<void(const std::string &key)>;

    MetricCardGrid(Action open, Action toggleSpecial, QWidget *parent = nullptr);

    // Cards of a key that stays are updated in place, not built again.
    void setCards(const std::vector<MetricCard> &cards, const std::string &today,
                  const std::set<std::string, std::less<>> &specialIDs, DisplayUnits::System units);

    const std::vector<MetricCardView *> &cardViews() const { return m_views; }
    MetricCardView *cardView(std::string_view key) const;
    int columns() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();

    Action m_open;
    Action m_toggle;
    std::shared_ptr<const CardFonts> m_fonts;
    std::vector<MetricCardView *> m_views;
};

} // namespace cindervale
