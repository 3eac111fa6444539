#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace cindervale
{

class LinkButton;
class UpdateChecker;

// The About window: the app's icon, name, version and build, links to the product's site, and
// a manual update check with the outcome of the last one. Fixed size; one at a time.
class AboutWindow : public QWidget
{
    Q_OBJECT

public:
    explicit AboutWindow(UpdateChecker &checker, QWidget *parent = nullptr);

    // The button's action: a manual check, the button disabled until it ends.
    void checkForUpdates();
    bool checking() const { return m_checking; }

    QPushButton *checkButton() const { return m_check; }
    QLabel *resultLine() const { return m_result; }
    LinkButton *downloadLink() const { return m_download; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void refresh();

    UpdateChecker &m_checker;
    bool m_checking = false;
    QLabel *m_icon;
    QLabel *m_version;
    QPushButton *m_check;
    QProgressBar *m_progress;
    QLabel *m_result;
    LinkButton *m_download;
};

} // namespace cindervale
