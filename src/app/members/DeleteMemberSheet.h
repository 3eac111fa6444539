#pragma once

#include "app/core/ReceiverLink.h"
#include "control/MemberOverview.h"

#include <QWidget>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace cindervale
{

class Sheet;

// The sheet in which one member is deleted: what the member's data amounts to, what deleting
// does, and the member's name to type before the delete button wakes. While the receiver is busy
// with the member a lock line stands in for the name field. While the delete request runs the
// sheet cannot be cancelled away: it stays until the receiver answers, and shows a refusal.
class DeleteMemberSheet : public QWidget
{
    Q_OBJECT

public:
    static constexpr int width = 440;

    DeleteMemberSheet(ReceiverLink &link, ReceiverLink::MemberInfo member,
                      QWidget *parent = nullptr);

    // Opens the sheet over the window; `closed` runs when it goes.
    static Sheet *present(ReceiverLink &link, const ReceiverLink::MemberInfo &member,
                          QWidget *window, std::function<void()> closed);

    bool working() const { return m_working; }
    bool loading() const { return m_loading; }
    const std::optional<QString> &error() const { return m_error; }
    const ReceiverLink::MemberInfo &member() const { return m_member; }
    // May the sheet close now (not while the delete request runs).
    bool mayClose() const { return !m_working; }

Q_SIGNALS:
    void dismiss();

private:
    void rebuildFacts();
    void refreshBlocker();
    void refreshButtons();
    void confirm();

    ReceiverLink &m_link;
    ReceiverLink::MemberInfo m_member;
    QString m_typed;
    std::optional<MemberOverview> m_overview;
    bool m_loading = true;
    bool m_working = false;
    std::optional<QString> m_error;
    std::optional<QString> m_blocker;

    QWidget *m_facts;
    QWidget *m_lockLine;
    QWidget *m_nameBox;
    QLineEdit *m_field;
    QWidget *m_errorLine;
    QPushButton *m_cancel;
    QPushButton *m_delete;
};

} // namespace cindervale
