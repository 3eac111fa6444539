#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace cindervale
{

class UpdateChecker;

// Offers the release the checker publishes: its version and note, Skip, Later and Download. It
// is hidden, taking no space, while no release is available.
class UpdateBanner : public QWidget
{
    Q_OBJECT

public:
    explicit UpdateBanner(UpdateChecker &checker, QWidget *parent = nullptr);

    QLabel *title() const { return m_title; }
    QLabel *note() const { return m_note; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    UpdateChecker &m_checker;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_note;
};

} // namespace cindervale
