#pragma once

#include "app/core/ServiceBanner.h"

#include <QWidget>

class QLabel;
class QPushButton;
class QProgressBar;

namespace cindervale
{

class ReceiverLink;

// The strip over the top of the main window while the receiver does not answer: it says so and
// offers to start it once or to install it as a service; a start that fails says why.
class ServiceDownBanner : public QWidget
{
    Q_OBJECT

public:
    ServiceDownBanner(ReceiverLink &link, QWidget *parent = nullptr);

    const ServiceBanner &state() const { return m_state; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void start(bool install);
    void refresh();

    ReceiverLink &m_link;
    ServiceBanner m_state;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_body;
    QLabel *m_failure;
    QPushButton *m_startOnce;
    QPushButton *m_install;
    QProgressBar *m_progress;
};

} // namespace cindervale
