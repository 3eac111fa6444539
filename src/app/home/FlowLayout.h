#pragma once

#include <QLayout>
#include <QWidget>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace cindervale
{

// Widgets side by side in rows that wrap at the layout's width; under a row limit the last widget
// is a "more" element (see FlowArrangement), and widgets that do not fit are hidden. Every item
// keeps its size hint; the height follows the width.
class FlowLayout : public QLayout
{
public:
    FlowLayout(qreal spacing, qreal lineSpacing, std::optional<int> maxRows,
               QWidget *parent = nullptr);
    ~FlowLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override;
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

private:
    void measure(std::vector<double> &widths, std::vector<double> &heights) const;

    std::vector<QLayoutItem *> m_items;
    qreal m_spacing;
    qreal m_lineSpacing;
    std::optional<int> m_maxRows;
};

// The record types of one sync session as chips with counts, at most two rows, ending with a link
// to the full list that shows only when some chips do not fit.
class SessionItems : public QWidget
{
    Q_OBJECT

public:
    SessionItems(const std::map<std::string, std::int64_t> &types, QWidget *parent = nullptr);

Q_SIGNALS:
    void more();
};

} // namespace cindervale
