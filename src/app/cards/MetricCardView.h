#pragma once

#include "app/core/MetricCardContent.h"
#include "app/kit/CardFonts.h"

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

namespace cindervale
{

class MetricSpecialButton;
class Sparkline;

// One metric card: the name in its accent colour with the age of the newest sample, what the big
// number stands for, the number with its unit, the seven-day sparkline, the day's range or the
// comparison, and the pin button while the pointer is over the card. A click opens the metric.
class MetricCardView : public QWidget
{
    Q_OBJECT

public:
    using Open = std::function<void(const std::string &key)>;
    using Toggle = std::function<void()>;

    // The fonts may be shared by the cards of a grid; none: the card's own.
    // `today` is the receiver's day; `units` the unit system the values were converted to.
    MetricCardView(const MetricCard &card, std::string today, DisplayUnits::System units,
                   bool isSpecial, Open open, Toggle toggleSpecial,
                   std::shared_ptr<const CardFonts> fonts = {}, QWidget *parent = nullptr);
    ~MetricCardView() override;

    void setCard(const MetricCard &card, std::string today, DisplayUnits::System units,
                 bool isSpecial);
    // Re-reads the texts (after a change of language or units).
    void refresh();

    const MetricCard &card() const { return m_card; }
    const MetricCardContent &content() const { return m_content; }
    bool isSpecial() const { return m_isSpecial; }
    bool hovered() const { return m_hovered; }
    MetricSpecialButton *pinButton() const { return m_pin; }
    Sparkline *sparkline() const { return m_sparkline; }
    // Where the bottom line lies (its tooltip is the comparison's tip).
    QRect sublineRect() const;

    // The height every card has with these fonts.
    static int cardHeight(const CardFonts &fonts);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Rows
    {
        int top1, height1, top2, height2, top3, height3;
    };
    Rows rows() const;
    void setHovered(bool hovered);
    void place();

    MetricCard m_card;
    std::string m_today;
    DisplayUnits::System m_units = DisplayUnits::System::metric;
    bool m_isSpecial = false;
    bool m_hovered = false;
    bool m_focusWithin = false; // the keyboard's focus is on the card or its pin
    Open m_open;
    Toggle m_toggle;
    std::shared_ptr<const CardFonts> m_fonts;
    MetricCardContent m_content;
    Sparkline *m_sparkline;
    MetricSpecialButton *m_pin;
};

} // namespace cindervale
