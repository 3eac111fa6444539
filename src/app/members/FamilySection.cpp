/*
 * Builds two sidebar rows over a ReceiverLink: a member's header row and the trash row.
 * MemberHeaderRow switches between a show row (name, syncing dot, and action buttons revealed by
 * hover or keyboard focus) and an edit row for inline renaming. Every change of state goes through
 * refresh(), which recomputes visibility, the delete button's blocker and the commit button from
 * m_editing, m_hovering, m_focusWithin and the link. TrashRow builds one line per trash entry only
 * when it is constructed open, and keeps a Line per entry keyed by trash_id; its refresh() updates
 * the count, the detail texts and the restore buttons from the link and the clock. Clicks go to
 * the owner through Actions callbacks, and each callback is checked for being set before it runs.
 */
#include "app/members/FamilySection.h"

#include "app/core/AppTexts.h"
#include "app/core/MemberRules.h"
#include "app/kit/ElidedLabel.h"
#include "app/kit/InPlace.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/SmallViews.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextStyle.h"
#include "app/members/MemberWidgets.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace cindervale
{

namespace Member = TextStyle::Member;
using Name = NamedColor::Name;

MemberHeaderRow::MemberHeaderRow(ReceiverLink &link, ReceiverLink::MemberInfo member,
                                 Actions actions, QWidget *parent)
    : QWidget(parent), m_link(link), m_member(std::move(member)), m_actions(std::move(actions))
{
    // The object name carries the member id, so each row can be found by its member: id "a1" gives
    // "member.a1".
    setObjectName(QStringLiteral("member.") + QString::fromStdString(m_member.id));
    setMinimumHeight(24);
    setAttribute(Qt::WA_Hover);
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 4, 0);

    m_showRow = new QWidget(this);
    auto *row = new QHBoxLayout(m_showRow);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    m_name = new ElidedLabel(QString::fromStdString(m_member.name), m_showRow);
    m_name->setObjectName(QStringLiteral("member.name"));
    m_name->setFont(TextStyle::font(font(), Member::body, QFont::Bold));
    m_name->setNote(QString::fromStdString(m_member.id));
    row->addWidget(m_name);
    // The dot exists from the start; refreshSyncing alone decides whether it shows.
    m_dot = new PulseDot(NamedColor::of(Name::systemGreen, this), m_showRow);
    m_dot->setObjectName(QStringLiteral("member.syncing"));
    m_dot->setToolTip(AppTexts::text("members.syncing"));
    row->addWidget(m_dot);
    row->addStretch(1);
    row->addSpacing(4);
    // The action box stays hidden unless the pointer or the keyboard focus is within the row;
    // refresh() makes that call.
    m_actionsBox = new QWidget(m_showRow);
    auto *actionsRow = new QHBoxLayout(m_actionsBox);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(0);
    auto *phone = new HoverIconButton("qrcode.viewfinder", AppTexts::text("members.connectPhone"),
                                      Name::secondaryLabel, m_actionsBox);
    phone->setObjectName(QStringLiteral("members.connectPhone"));
    // An unset connectPhone callback leaves the button doing nothing rather than calling an empty
    // function.
    connect(phone, &QAbstractButton::clicked, this, [this] {
        if (m_actions.connectPhone)
            m_actions.connectPhone();
    });
    auto *rename = new HoverIconButton("pencil", AppTexts::text("members.rename"),
                                       Name::secondaryLabel, m_actionsBox);
    rename->setObjectName(QStringLiteral("members.rename"));
    connect(rename, &QAbstractButton::clicked, this, &MemberHeaderRow::startRename);
    m_deleteButton = new HoverIconButton("trash", AppTexts::text("members.delete"), Name::systemRed,
                                         m_actionsBox);
    m_deleteButton->setObjectName(QStringLiteral("members.delete"));
    connect(m_deleteButton, &QAbstractButton::clicked, this, [this] {
        if (m_actions.remove)
            m_actions.remove();
    });
    // The casts give the initializer list one element type; the list order is the left-to-right
    // order of the icons.
    for (QWidget *b : {static_cast<QWidget *>(phone), static_cast<QWidget *>(rename),
                       static_cast<QWidget *>(m_deleteButton)})
        actionsRow->addWidget(b);
    row->addWidget(m_actionsBox);
    stack->addWidget(m_showRow);
    // The box must also show while one of its buttons has focus without the pointer over it, or
    // keyboard users could not see what they reached. The destructor undoes this.
    KeyboardReach::revealOnFocus(m_actionsBox, this, [this](bool within) {
        m_focusWithin = within;
        refresh();
    });

    m_editRow = new QWidget(this);
    auto *edit = new QHBoxLayout(m_editRow);
    edit->setContentsMargins(0, 0, 0, 0);
    edit->setSpacing(4);
    m_field = new QLineEdit(m_editRow);
    m_field->setObjectName(QStringLiteral("members.renameField"));
    m_field->setAccessibleName(AppTexts::text("members.rename"));
    m_field->setPlaceholderText(AppTexts::text("members.renamePrompt"));
    // The filter lets Escape on the field cancel the rename; see eventFilter.
    m_field->installEventFilter(this);
    connect(m_field, &QLineEdit::returnPressed, this, &MemberHeaderRow::commitRename);
    edit->addWidget(m_field, 1);
    m_commit = new HoverIconButton("checkmark.circle.fill", AppTexts::text("common.done"),
                                   Name::accent, m_editRow);
    m_commit->setObjectName(QStringLiteral("members.renameDone"));
    connect(m_commit, &QAbstractButton::clicked, this, &MemberHeaderRow::commitRename);
    edit->addWidget(m_commit);
    auto *cancel = new HoverIconButton("xmark.circle", AppTexts::text("common.cancel"),
                                       Name::secondaryLabel, m_editRow);
    cancel->setObjectName(QStringLiteral("members.renameCancel"));
    connect(cancel, &QAbstractButton::clicked, this, &MemberHeaderRow::cancelRename);
    edit->addWidget(cancel);
    stack->addWidget(m_editRow);
    // Each keystroke re-runs refresh() so the commit button follows whether the trimmed text is
    // empty.
    connect(m_field, &QLineEdit::textChanged, this, [this] { refresh(); });

    // isSyncing takes the current time, so the dot can go out on a clock tick with no signal from
    // the link.
    followClock(this, clockTick, [this] { refreshSyncing(); });
    connect(&m_link, &ReceiverLink::transferChanged, this, &MemberHeaderRow::refreshSyncing);
    // The delete button's state comes from deleteBlocker, so it is asked again whenever the import
    // job changes.
    connect(&m_link, &ReceiverLink::importJobChanged, this, &MemberHeaderRow::refresh);
    // Sets the dot and the visible rows before any signal arrives.
    refreshSyncing();
    refresh();
}

MemberHeaderRow::~MemberHeaderRow()
{
    // Undoes revealOnFocus for the action box before the row and its children are destroyed.
    KeyboardReach::stopRevealing(m_actionsBox);
}

void MemberHeaderRow::setMember(const ReceiverLink::MemberInfo &member)
{
    // The field's text is left alone, so an open edit keeps what the user has typed.
    m_member = member;
    m_name->setText(QString::fromStdString(m_member.name));
    refresh();
}

void MemberHeaderRow::refresh()
{
    // What a screen reader says of the sidebar's cell that holds this row.
    setAccessibleName(QString::fromStdString(m_member.name));
    m_showRow->setVisible(!m_editing);
    m_editRow->setVisible(m_editing);
    // Hovering with no edit shows the actions; while editing they stay hidden whatever the pointer
    // or focus does.
    m_actionsBox->setVisible((m_hovering || m_focusWithin) && !m_editing);
    // A blocker that is set disables delete and its text becomes the tooltip giving the reason.
    const auto blocker = m_link.deleteBlocker(m_member.id);
    m_deleteButton->setEnabled(!blocker);
    m_deleteButton->setToolTip(blocker ? *blocker : AppTexts::text("members.delete"));
    // Whitespace-only input such as "   " trims to empty and leaves the commit button disabled.
    m_commit->setEnabled(!MemberRules::trimmedSpaces(m_field->text()).isEmpty());
}

void MemberHeaderRow::refreshSyncing()
{
    const double now = m_link.clock().now();
    m_dot->setVisible(m_link.isSyncing(m_member.id, now));
    refresh();
}

void MemberHeaderRow::enterEvent(QEnterEvent *event)
{
    // The base handler runs first, then the hover state changes and the row is refreshed.
    QWidget::enterEvent(event);
    m_hovering = true;
    refresh();
}

void MemberHeaderRow::leaveEvent(QEvent *event)
{
    QWidget::leaveEvent(event);
    m_hovering = false;
    refresh();
}

bool MemberHeaderRow::eventFilter(QObject *watched, QEvent *event)
{
    // Only an Escape key press on the field is taken; every other key passes on, so typing is
    // unaffected.
    if (watched == m_field && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        cancelRename();
        // Returning true consumes the Escape so it goes no further up the window.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void MemberHeaderRow::startRename()
{
    // The field starts from the current name and is selected in full, so typing replaces it.
    m_field->setText(QString::fromStdString(m_member.name));
    m_editing = true;
    // refresh() shows the edit row first; a hidden field would not take the focus.
    refresh();
    m_field->setFocus();
    m_field->selectAll();
}

void MemberHeaderRow::cancelRename()
{
    // The typed text is dropped; the next startRename fills the field from m_member again.
    m_editing = false;
    refresh();
}

void MemberHeaderRow::commitRename()
{
    using R = MemberRules::RenameCommit;
    const QString current = QString::fromStdString(m_member.name);
    // stayOpen returns with the field still open; close ends the edit with no request; send asks
    // the link to rename. m_member is not changed here.
    switch (MemberRules::renameCommit(m_field->text(), current)) {
    case R::stayOpen:
        return;
    case R::close:
        break;
    case R::send:
        // The name sent is the trimmed text, the same test the commit button uses.
        m_link.rename(m_member.id, MemberRules::trimmedSpaces(m_field->text()).toStdString());
        break;
    }
    // The edit closes at once; the label keeps the old name until setMember brings the new status.
    m_editing = false;
    refresh();
}

TrashRow::TrashRow(ReceiverLink &link, bool open, Actions actions, QWidget *parent)
    : QWidget(parent), m_link(link), m_open(open), m_actions(std::move(actions))
{
    setObjectName(QStringLiteral("trashRow"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 2, 4, 2);
    column->setSpacing(4);
    const QColor secondary = NamedColor::of(Name::secondaryLabel, this);

    // The header is a flat button, so a click anywhere on it toggles the list.
    auto *header = new QPushButton(this);
    m_header = header;
    header->setObjectName(QStringLiteral("trash.header"));
    header->setFlat(true);
    header->setCursor(Qt::PointingHandCursor);
    header->setStyleSheet(QStringLiteral("QPushButton { text-align: left; border: none; }"));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(4);
    // The text starts as a blank placeholder; the label inside, found by the object name "text",
    // gets the count in refresh().
    auto *label = symbolText("trash", QStringLiteral(" "), Member::body, secondary, header, false);
    // Mouse events pass through the label so clicks reach the button under it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_title = label->findChild<QLabel *>(QStringLiteral("text"));
    headerRow->addWidget(label);
    headerRow->addStretch(1);
    // m_open is fixed for this widget's life: a click only reports the wished state through
    // toggled, while the chevron and the lines are built once from the value given here.
    auto *chevron = symbolLabel(m_open ? "chevron.up" : "chevron.down", secondary, 10, header);
    headerRow->addWidget(chevron);
    // A layout set on a button does not feed the button's size hint, so the height is taken from
    // the label plus 4.
    header->setMinimumHeight(label->sizeHint().height() + 4);
    connect(header, &QPushButton::clicked, this, [this] {
        if (m_actions.toggled)
            m_actions.toggled(!m_open);
    });
    column->addWidget(header);

    // A closed row builds no lines and keeps no Line records, so refresh() only updates its title.
    if (m_open) {
        for (const TrashEntry &entry : m_link.trash()) {
            auto *line = new QWidget(this);
            line->setObjectName(QStringLiteral("trash.entry.") + QString::fromStdString(entry.id));
            auto *row = new QHBoxLayout(line);
            row->setContentsMargins(14, 0, 0, 0);
            row->setSpacing(4);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            auto *name = TextStyle::label(QString::fromStdString(entry.name), Member::body, line,
                                          NamedColor::Name::label, TextStyle::Fit::elide);
            QFont medium = name->font();
            medium.setWeight(QFont::Medium);
            name->setFont(medium);
            texts->addWidget(name);
            auto *detail = TextStyle::label({}, Member::caption2, line, Name::secondaryLabel, true);
            detail->setObjectName(QStringLiteral("trash.line"));
            texts->addWidget(detail);
            row->addLayout(texts, 1);
            auto *restore = new HoverIconButton("arrow.uturn.backward", {}, Name::accent, line);
            restore->setObjectName(QStringLiteral("trash.restore"));
            // The entry is captured by value; the loop variable is gone by the time of the click.
            connect(restore, &QAbstractButton::clicked, this, [this, entry] {
                // The reply callback holds copies of the actions and the name, so it reads no
                // member of the row when the answer comes.
                m_link.restore(entry, nullptr,
                               [actions = m_actions, name = QString::fromStdString(entry.name)](
                                   std::optional<QString> failure) {
                                   // A failure goes to failed with its message; no failure goes to
                                   // restored with the member's name.
                                   if (failure && actions.failed)
                                       actions.failed(*failure);
                                   else if (!failure && actions.restored)
                                       actions.restored(name);
                               });
            });
            // Icons, or a word without the name: a screen reader hears whose entry it is.
            const QString whose = QString::fromStdString(entry.name);
            restore->setSpokenName(AppTexts::text("trash.restoreNamed", {whose}));
            row->addWidget(restore, 0, Qt::AlignVCenter);
            auto *purge = new HoverIconButton("xmark.bin", AppTexts::text("trash.purge"),
                                              Name::systemRed, line);
            purge->setObjectName(QStringLiteral("trash.purge"));
            purge->setSpokenName(AppTexts::text("trash.purgeNamed", {whose}));
            connect(purge, &QAbstractButton::clicked, this, [this, entry] {
                if (m_actions.purge)
                    m_actions.purge(entry);
            });
            row->addWidget(purge, 0, Qt::AlignVCenter);
            column->addWidget(line);
            // Lines are keyed by trash_id rather than by position, so refresh() finds its entry
            // even if the list's order changes.
            m_lines.push_back({entry.trash_id, detail, restore});
        }
        // The days left count down with the clock, with nothing else changing.
        followClock(this, clockTick, [this] { refresh(); });
    }
    // Rows are not rebuilt on overview changes: the count follows the link, and only the lines
    // built here get new texts.
    connect(&m_link, &ReceiverLink::overviewChanged, this, &TrashRow::refresh);
    refresh();
}

void TrashRow::refresh()
{
    const auto &trash = m_link.trash();
    // The entry count fills the title: two entries put "2" into trash.title.
    m_title->setText(AppTexts::text("trash.title", {QString::number(trash.size())}));
    // The header shows its text in a label of its own: the button and the sidebar's cell say it.
    m_header->setAccessibleName(m_title->text());
    setAccessibleName(m_title->text());
    // Restore is off while any member exists: with one member present, every restore button is
    // disabled and carries the restoreFull tooltip.
    const bool hasMembers = !m_link.status().members.empty();
    const double now = m_link.clock().now();
    for (const Line &line : m_lines) {
        const auto entry = std::find_if(trash.begin(), trash.end(), [&](const TrashEntry &e) {
            return e.trash_id == line.trashID;
        });
        // A line whose entry is no longer in the trash keeps the detail text it last had.
        if (entry != trash.end())
            line.detail->setText(MemberRules::trashLine(*entry, now));
        line.restore->setEnabled(!hasMembers);
        line.restore->setToolTip(
            AppTexts::text(hasMembers ? "trash.restoreFull" : "trash.restore"));
    }
}

} // namespace cindervale
