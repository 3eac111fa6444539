#pragma once

#include <QWidget>

class QTimer;

namespace cindervale
{

// An indeterminate progress indicator: a ring with a turning arc (still while animations are
// off, for screenshots).
class BusyIndicator : public QWidget
{
    Q_OBJECT

public:
    explicit BusyIndicator(int size, QWidget *parent = nullptr);
    QSize sizeHint() const override { return {m_size, m_size}; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    int m_size;
    int m_angle = 90;
    QTimer *m_timer;
};

} // namespace cindervale
