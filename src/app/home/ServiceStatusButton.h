#pragma once

#include "app/core/ServiceHealth.h"

#include <QAbstractButton>
#include <QFrame>
#include <QPointer>
#include <functional>

class QLabel;

namespace cindervale
{

class Dot;
class ReceiverLink;

// The popover's list: one row per check with its name, a badge of its kind and its detail,
// dividers between the rows.
class ServiceChecksView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int width = 440;

    explicit ServiceChecksView(const std::vector<ServiceHealth::Check> &checks,
                               QWidget *parent = nullptr);
};

// The toolbar's service status: a dot in the colour of the worst check with its title and a
// one-line detail; pressing it opens the list of every check under it. The checks are read
// again whenever the link changes.
class ServiceStatusButton : public QAbstractButton
{
    Q_OBJECT

public:
    explicit ServiceStatusButton(ReceiverLink &link, QWidget *parent = nullptr);

    // Tests put their own file-system facts in place.
    void setProbe(std::function<ServiceHealth::Probe()> probe);

    const ServiceHealth::Summary &summary() const { return m_summary; }
    QColor dotColor() const;
    // The open popover, else null.
    QWidget *popover() const { return m_popover; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;

private:
    void refresh();
    void toggle();
    ServiceHealth health() const;

    ReceiverLink &m_link;
    std::function<ServiceHealth::Probe()> m_probe;
    ServiceHealth::Summary m_summary;
    Dot *m_dot;
    QLabel *m_title;
    QLabel *m_detail;
    QPointer<QFrame> m_popover;
    bool m_closedByThisPress = false;
};

} // namespace cindervale
