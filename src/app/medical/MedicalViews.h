#pragma once

#include "app/core/MedicalData.h"
#include "app/kit/Segments.h"

#include <QFrame>
#include <QWidget>
#include <functional>
#include <set>
#include <string>
#include <vector>

class QButtonGroup;
class QToolButton;
class QLabel;
class QVBoxLayout;

namespace cindervale
{

class Panel;

using IndicatorAction = std::function<void(const MedicalIndicator &)>;

// An indicator's numeric results as a line through dots, the latest dot larger.
class MedicalSparkline : public QWidget
{
    Q_OBJECT

public:
    MedicalSparkline(MedicalIndicator indicator, QColor color, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    MedicalIndicator m_indicator;
    QColor m_color;
};

// A result flag with a tick (normal) or a warning sign in red (abnormal); nothing for a blank
// flag.
class MedicalFlagBadge : public QWidget
{
    Q_OBJECT

public:
    explicit MedicalFlagBadge(const std::string &flag, QWidget *parent = nullptr);
};

// The small pin button of a card or a row: "xmark" when pinned, else "plus".
QToolButton *medicalPinButton(bool isSpecial, int side, QWidget *parent);

// One indicator as a card: its name in its category's colour, the latest result large, a trend
// line, the flag with the reference range, and the pin button.
class MedicalCardView : public QFrame
{
    Q_OBJECT

public:
    MedicalCardView(const MedicalIndicator &indicator, bool isSpecial, std::function<void()> open,
                    std::function<void()> toggleSpecial, QWidget *parent = nullptr);

    bool hovered() const { return m_hovered; }
    QToolButton *pinButton() const { return m_pin; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_open;
    QToolButton *m_pin;
    bool m_hovered = false;
};

// Indicators as cards in adaptive columns of 220 to 400 points.
class MedicalCardsView : public QWidget
{
    Q_OBJECT

public:
    MedicalCardsView(const std::vector<MedicalIndicator> &indicators,
                     const std::set<std::string> &specialIDs, IndicatorAction open,
                     IndicatorAction toggleSpecial, QWidget *parent = nullptr);

    const std::vector<MedicalCardView *> &cards() const { return m_cards; }

private:
    std::vector<MedicalCardView *> m_cards;
};

// One indicator as a list row: name and unit, latest result, count, flag, date and pin button.
class MedicalRow : public QWidget
{
    Q_OBJECT

public:
    MedicalRow(const MedicalIndicator &indicator, bool isSpecial, std::function<void()> open,
               std::function<void()> toggleSpecial, QWidget *parent = nullptr);

    QToolButton *pinButton() const { return m_pin; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_open;
    QLabel *m_name;
    QToolButton *m_pin;
};

// All indicators of a member: a header with the count and a switch between cards, rows by exam
// group and rows by number of results.
class MedicalItemsPanel : public QWidget
{
    Q_OBJECT

public:
    using Mode = ItemsMode;

    MedicalItemsPanel(MedicalData records, std::set<std::string> specialIDs, IndicatorAction open,
                      IndicatorAction toggleSpecial, QWidget *parent = nullptr);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);
    void setSpecialIDs(std::set<std::string> ids);
    // The rows or cards on show, in order.
    std::vector<MedicalRow *> rows() const;
    MedicalCardsView *cardsView() const;

private:
    void rebuild();
    QWidget *rows(const std::vector<MedicalIndicator> &indicators, QWidget *parent);

    MedicalData m_data;
    std::set<std::string> m_specialIDs;
    IndicatorAction m_open;
    IndicatorAction m_toggle;
    Mode m_mode = Mode::cards;
    Panel *m_panel;
    QButtonGroup *m_modes;
    QWidget *m_body = nullptr;
};

} // namespace cindervale
