#pragma once

#include <QLayout>
#include <vector>

namespace cindervale
{

// Items in adaptive columns: as many columns of at least `minWidth` (and at most `maxWidth`,
// when given) as the width holds, `spacing` apart, rows `rowSpacing` apart, in item order from
// the leading edge. A row is as high as its highest item; the height follows the width.
class ColumnsLayout : public QLayout
{
public:
    ColumnsLayout(int minWidth, int maxWidth, int spacing, int rowSpacing,
                  QWidget *parent = nullptr);
    ~ColumnsLayout() override;

    void addItem(QLayoutItem *item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem *itemAt(int index) const override;
    QLayoutItem *takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect &rect) override;

    int columns(int width) const;

private:
    int arrange(const QRect &rect, bool apply) const;

    std::vector<QLayoutItem *> m_items;
    int m_minWidth;
    int m_maxWidth;
    int m_rowSpacing;
};

} // namespace cindervale
