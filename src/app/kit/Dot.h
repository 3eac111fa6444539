#pragma once

#include <QColor>
#include <QWidget>

namespace cindervale
{

// A filled circle of one colour, as wide as it is given.
class Dot : public QWidget
{
public:
    Dot(int diameter, QColor color, QWidget *parent);

    QColor color() const { return m_color; }
    void setColor(QColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_color;
};

} // namespace cindervale
