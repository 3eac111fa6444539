#pragma once

#include "app/core/ReceiverLink.h"
#include "control/ImportResults.h"

#include <QWidget>
#include <functional>

class QAbstractButton;
class QLineEdit;
class QLabel;
class QStackedLayout;

namespace cindervale
{

class ElidedLabel;
class HoverIconButton;
class PulseDot;

// A member's line in the family section: the name (renamed inline), a pulsing dot while the
// member's phone syncs, and while the pointer is over the row three actions: connect another
// phone, rename, delete.
class MemberHeaderRow : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void()> connectPhone;
        std::function<void()> remove;
    };

    MemberHeaderRow(ReceiverLink &link, ReceiverLink::MemberInfo member, Actions actions,
                    QWidget *parent = nullptr);
    ~MemberHeaderRow() override;

    // The member as the newest status lists it (a new name, say); an edit in progress stays.
    void setMember(const ReceiverLink::MemberInfo &member);
    bool editing() const { return m_editing; }
    bool hovering() const { return m_hovering; }
    void startRename();
    void commitRename();
    void cancelRename();
    QLineEdit *nameField() const { return m_field; }

protected:
    void enterEvent(QEnterEvent *event) override;
    void leaveEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();
    void refreshSyncing();

    ReceiverLink &m_link;
    ReceiverLink::MemberInfo m_member;
    Actions m_actions;
    bool m_hovering = false;
    bool m_focusWithin = false; // the keyboard's focus is on one of the actions
    bool m_editing = false;
    ElidedLabel *m_name;
    PulseDot *m_dot;
    QWidget *m_actionsBox;
    HoverIconButton *m_deleteButton;
    QLineEdit *m_field;
    HoverIconButton *m_commit;
    QWidget *m_showRow;
    QWidget *m_editRow;
};

// The trash: a header with the count that opens and closes the list, and per deleted member the
// name, a detail line and the restore and erase buttons. The rows are built for the entries there
// are; their texts (the days left among them) follow each refresh and the clock.
class TrashRow : public QWidget
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void(bool open)> toggled;
        std::function<void(const TrashEntry &)> purge;
        std::function<void(const QString &name)> restored;
        std::function<void(const QString &error)> failed;
    };

    TrashRow(ReceiverLink &link, bool open, Actions actions, QWidget *parent = nullptr);
    bool open() const { return m_open; }
    // The count, the detail lines and the restore buttons as the link and the clock have them.
    void refresh();

private:
    struct Line
    {
        std::string trashID;
        QLabel *detail;
        HoverIconButton *restore;
    };

    ReceiverLink &m_link;
    bool m_open;
    Actions m_actions;
    QAbstractButton *m_header;
    QLabel *m_title;
    std::vector<Line> m_lines;
};

} // namespace cindervale
