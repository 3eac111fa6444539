/*
 * Builds and runs the confirmation sheet for deleting a member: a facts box filled in once the
 * link answers with the member's overview, the three consequences, then either a lock line naming
 * what blocks deletion or a field for typing the member's name, an error line and the buttons. The
 * delete button is enabled by MemberRules::deleteEnabled from the typed text, the name, whether a
 * blocker exists and whether a request is running. The blocker is checked again on three link
 * signals and once a second. present wraps the content in a Sheet whose close requests a
 * CloseGuard can veto. confirm sends the request, then closes the sheet on success or keeps it
 * open with the error shown.
 */
#include "app/members/DeleteMemberSheet.h"

#include "app/core/AppTexts.h"
#include "app/core/MemberRules.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/Sheet.h"
#include "app/kit/SmallViews.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextStyle.h"
#include "app/members/MemberWidgets.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace cindervale
{

namespace Member = TextStyle::Member;
using Name = NamedColor::Name;

namespace
{

// The facts box: a faint rounded rectangle.
QColor factsFill(const QWidget *box)
{
    // Window-text colour at 5% alpha follows the palette, so the box stays faint in both light and
    // dark appearance.
    QColor fill = box->palette().color(QPalette::WindowText);
    fill.setAlphaF(0.05f);
    return fill;
}

// Keeps the sheet up while its delete request runs, whatever asks it to close.
class CloseGuard : public QObject
{
public:
    // The QPointer lets closing go through once the content widget is gone, instead of
    // dereferencing a deleted sheet.
    CloseGuard(DeleteMemberSheet *sheet, QObject *parent) : QObject(parent), m_sheet(sheet) {}

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Returning true consumes the Close event, so neither the sheet nor its closed handling
        // sees it while mayClose() is false.
        if (event->type() == QEvent::Close && m_sheet && !m_sheet->mayClose()) {
            event->ignore();
            return true;
        }
        return false;
    }

private:
    QPointer<DeleteMemberSheet> m_sheet;
};

} // namespace

DeleteMemberSheet::DeleteMemberSheet(ReceiverLink &link, ReceiverLink::MemberInfo member,
                                     QWidget *parent)
    : QWidget(parent), m_link(link), m_member(std::move(member)),
      m_facts(new RoundedFill(8, factsFill, this)), m_field(nullptr)
{
    setObjectName(QStringLiteral("deleteSheet"));
    const QString name = QString::fromStdString(m_member.name);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(14);
    // The sheet can never be smaller than the content's minimum size, which is what
    // followContentHeight in present relies on.
    column->setSizeConstraint(QLayout::SetMinimumSize);

    auto *title = symbolText("exclamationmark.triangle.fill", AppTexts::text("del.title", {name}),
                             Member::title3, NamedColor::of(Name::systemOrange, this), this);
    // The title's text label is found by its object name; if symbolText names it differently, the
    // title keeps its default font and colour.
    if (auto *label = title->findChild<QLabel *>(QStringLiteral("text"))) {
        label->setFont(TextStyle::font(font(), Member::title3, QFont::Bold));
        TextStyle::setColor(label, palette().color(QPalette::WindowText));
    }
    column->addWidget(title);

    m_facts->setObjectName(QStringLiteral("del.facts"));
    auto *factsLayout = new QVBoxLayout(m_facts);
    factsLayout->setContentsMargins(12, 12, 12, 12);
    factsLayout->setSpacing(6);
    column->addWidget(m_facts);

    auto *what = new QVBoxLayout;
    what->setSpacing(6);
    const QColor text = palette().color(QPalette::WindowText);
    what->addWidget(
        symbolText("trash", AppTexts::text("del.what1", {"30"}), Member::callout, text, this));
    what->addWidget(
        symbolText("iphone.slash", AppTexts::text("del.what2"), Member::callout, text, this));
    what->addWidget(
        symbolText("clock", AppTexts::text("del.what3", {"30"}), Member::callout, text, this));
    column->addLayout(what);

    m_lockLine = new QWidget(this);
    m_lockLine->setObjectName(QStringLiteral("del.blocker"));
    column->addWidget(m_lockLine);
    m_nameBox = new QWidget(this);
    auto *nameLayout = new QVBoxLayout(m_nameBox);
    nameLayout->setContentsMargins(0, 0, 0, 0);
    nameLayout->setSpacing(6);
    QLabel *prompt = TextStyle::label(AppTexts::text("del.typeName", {name}), Member::callout,
                                      m_nameBox, NamedColor::Name::label, TextStyle::Fit::wrap);
    nameLayout->addWidget(prompt);
    m_field = new QLineEdit(m_nameBox);
    m_field->setObjectName(QStringLiteral("del.field"));
    prompt->setBuddy(m_field); // the field is read by what it asks for
    m_field->setPlaceholderText(name);
    // Each keystroke is stored and the buttons re-evaluated, so delete becomes enabled the moment
    // the typed text satisfies deleteEnabled.
    connect(m_field, &QLineEdit::textChanged, this, [this](const QString &typed) {
        m_typed = typed;
        refreshButtons();
    });
    nameLayout->addWidget(m_field);
    column->addWidget(m_nameBox);

    m_errorLine = new QWidget(this);
    m_errorLine->hide(); // no gap for it while there is no message
    column->addWidget(m_errorLine);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(AppTexts::text("common.cancel"), this);
    m_cancel->setObjectName(QStringLiteral("common.cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Cancel is also disabled while working; this check stops a dismiss that arrives by any
        // other path.
        if (!m_working)
            Q_EMIT dismiss();
    });
    buttons->addWidget(m_cancel);
    m_delete = new QPushButton(AppTexts::text("del.confirm"), this);
    m_delete->setObjectName(QStringLiteral("del.confirm"));
    m_delete->setAutoDefault(false);
    MemberWidgets::tintButton(m_delete, NamedColor::of(Name::systemRed, this));
    connect(m_delete, &QPushButton::clicked, this, &DeleteMemberSheet::confirm);
    buttons->addWidget(m_delete);
    column->addLayout(buttons);

    // The blocker follows the link and the clock (an upload stops counting after a while).
    for (auto signal : {&ReceiverLink::statusChanged, &ReceiverLink::importJobChanged,
                        &ReceiverLink::transferChanged})
        connect(&m_link, signal, this, &DeleteMemberSheet::refreshBlocker);
    auto *tick = new QTimer(this);
    tick->setInterval(1000);
    connect(tick, &QTimer::timeout, this, &DeleteMemberSheet::refreshBlocker);
    tick->start();

    // The facts are drawn now and again when overviewFor answers; an answer of nullopt leaves the
    // counts to MemberRules and the size to the member's own db_bytes.
    rebuildFacts();
    refreshBlocker();
    m_link.overviewFor(m_member.id, this, [this](std::optional<MemberOverview> overview) {
        m_overview = std::move(overview);
        m_loading = false;
        rebuildFacts();
    });
}

Sheet *DeleteMemberSheet::present(ReceiverLink &link, const ReceiverLink::MemberInfo &member,
                                  QWidget *window, std::function<void()> closed)
{
    auto *sheet = new Sheet(window, QSize(width, 300), false);
    sheet->setObjectName(QStringLiteral("deleteSheetWindow"));
    sheet->setWindowTitle(AppTexts::text("del.title", {QString::fromStdString(member.name)}));
    auto *layout = new QVBoxLayout(sheet->content());
    layout->setContentsMargins(0, 0, 0, 0);
    auto *content = new DeleteMemberSheet(link, member, sheet->content());
    layout->addWidget(content);
    // The guard is parented to the sheet, so it is destroyed with it.
    sheet->installEventFilter(new CloseGuard(content, sheet));
    // Return cancels; the delete button has no key.
    sheet->setDefaultButton(content->m_cancel);
    // dismiss closes the sheet through QWidget::close, which still passes the CloseGuard.
    connect(content, &DeleteMemberSheet::dismiss, sheet, &QWidget::close);
    if (closed)
        connect(sheet, &Sheet::closed, sheet, std::move(closed));
    sheet->followContentHeight(0);
    sheet->present();
    return sheet;
}

void DeleteMemberSheet::rebuildFacts()
{
    auto *layout = static_cast<QVBoxLayout *>(m_facts->layout());
    // Every item is taken out and its widget deleted before the new rows go in; spacer items have
    // no widget, and deleting null does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (m_loading) {
        layout->addWidget(new BusyIndicator(14, m_facts));
    } else {
        const QString size =
            AppTexts::byteSize(m_overview ? m_overview->db_bytes : m_member.db_bytes);
        layout->addWidget(new KV(AppTexts::text("del.records"),
                                 MemberRules::recordsText(m_overview), std::nullopt, m_facts));
        layout->addWidget(new KV(AppTexts::text("del.range"), MemberRules::rangeText(m_overview),
                                 std::nullopt, m_facts));
        layout->addWidget(new KV(AppTexts::text("del.size"), size, std::nullopt, m_facts));
        layout->addWidget(
            new KV(AppTexts::text("del.devices"),
                   AppTexts::text("del.devicesN", {QString::number(m_member.devices)}),
                   std::nullopt, m_facts));
    }
}

void DeleteMemberSheet::refreshBlocker()
{
    auto blocker = m_link.deleteBlocker(m_member.id);
    // An unchanged blocker is skipped only after a layout exists, so the first call always builds
    // the line.
    if (blocker == m_blocker && m_lockLine->layout())
        return;
    m_blocker = blocker;
    // The old layout and direct child widgets are deleted first because a widget cannot take a new
    // layout while it still has one.
    delete m_lockLine->layout();
    for (QWidget *child : m_lockLine->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        delete child;
    auto *layout = new QVBoxLayout(m_lockLine);
    layout->setContentsMargins(0, 0, 0, 0);
    if (m_blocker)
        layout->addWidget(symbolText("lock", *m_blocker, Member::callout,
                                     NamedColor::of(Name::systemOrange, this), m_lockLine));
    // The typed text stays while the field is away.
    m_lockLine->setVisible(m_blocker.has_value());
    m_nameBox->setVisible(!m_blocker);
    // A change of blocker changes what deleteEnabled allows, so the buttons must be re-evaluated.
    refreshButtons();
}

void DeleteMemberSheet::refreshButtons()
{
    const QString name = QString::fromStdString(m_member.name);
    m_delete->setEnabled(
        MemberRules::deleteEnabled(m_typed, name, m_blocker.has_value(), m_working));
    m_cancel->setEnabled(!m_working);
    m_field->setEnabled(!m_working);
    if (m_working) {
        // While the request runs, the delete button shows only an ellipsis with no icon, and
        // cancel and the field are disabled.
        m_delete->setText(QStringLiteral("…"));
        m_delete->setIcon(QIcon());
    } else {
        m_delete->setText(AppTexts::text("del.confirm"));
    }
}

void DeleteMemberSheet::confirm()
{
    // The same rule that enables the button is checked again, so a call to confirm while it is
    // disabled does nothing.
    if (!MemberRules::deleteEnabled(m_typed, QString::fromStdString(m_member.name),
                                    m_blocker.has_value(), m_working))
        return;
    // m_working is set before the request goes out, so the buttons lock and a second confirm
    // returns early.
    m_working = true;
    refreshButtons();
    m_link.deleteMember(m_member.id, this, [this](std::optional<QString> failure) {
        m_working = false;
        m_error = failure;
        // The error line is rebuilt the same way as the lock line; it is shown only when there is
        // a message, so a success leaves no gap.
        delete m_errorLine->layout();
        for (QWidget *child : m_errorLine->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            delete child;
        auto *layout = new QVBoxLayout(m_errorLine);
        layout->setContentsMargins(0, 0, 0, 0);
        if (m_error) {
            auto *line = TextStyle::label(*m_error, Member::callout, m_errorLine, Name::systemRed,
                                          TextStyle::Fit::wrap);
            line->setObjectName(QStringLiteral("del.error"));
            layout->addWidget(line);
        }
        m_errorLine->setVisible(m_error.has_value());
        refreshButtons();
        // Only success dismisses; after a failure the sheet stays open with the message and the
        // buttons enabled again, so the user can try again or cancel.
        if (!m_error)
            Q_EMIT dismiss();
    });
}

} // namespace cindervale
