#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QProgressBar;
class QPushButton;

namespace cindervale
{

class CountLabel;
class Panel;
class ReceiverLink;

// The selected member's running export import: its stage, what is being read, the progress and
// a button that asks the receiver to stop it. A stop request that fails says so in the block.
// Without a running import the block is hidden and takes no space.
class ImportBlock : public QWidget
{
    Q_OBJECT

public:
    explicit ImportBlock(ReceiverLink &link, QWidget *parent = nullptr);

protected:
    void changeEvent(QEvent *event) override;

private:
    void build();
    void refresh();
    void cancel();

    ReceiverLink &m_link;
    Panel *m_panel = nullptr;
    QLabel *m_file = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_stage = nullptr;
    QLabel *m_type = nullptr;
    QProgressBar *m_bar = nullptr;
    CountLabel *m_records = nullptr;
    QLabel *m_reading = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_cancelFailed = nullptr;
    bool m_selfHidden = false;
};

} // namespace cindervale
