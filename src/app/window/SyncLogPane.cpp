/*
 * Lists the selected member's sync sessions from the link's overview. rebuild runs once at
 * construction and again on every overview, selection or status signal. Each time it sets the
 * title, shows either the empty label or the scroll list, and trims or grows the rows to the
 * session count. It then fills each row in place with SessionRow::set. Rows and dividers live in
 * one container inside the scroll area, made on first need, with a stretch kept last. recolour
 * throws that container away and rebuilds, so rows made with old colours are replaced. The refresh
 * button asks the link for the overview again.
 */
#include "app/window/SyncLogPane.h"

#include "app/core/AppTexts.h"
#include "app/core/MainTab.h"
#include "app/core/ReceiverLink.h"
#include "app/core/SyncLog.h"
#include "app/kit/InPlace.h"
#include "app/kit/SmallViews.h"
#include "app/kit/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cindervale
{

// One session: its span, an import's badge, its counts and bytes, and a line of its types.
class SessionRow : public QWidget
{
public:
    // `parent` must not be null: every font here is derived from its font. The badge is not made
    // here, only when a session needs it.
    explicit SessionRow(QWidget *parent) : QWidget(parent)
    {
        setObjectName(QStringLiteral("session"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(0, 2, 0, 2);
        column->setSpacing(3);
        m_line = new QHBoxLayout;
        m_line->setSpacing(8);
        m_start = TextStyle::label({}, TextStyle::Font::body, this);
        m_start->setFont(TextStyle::font(parent->font(), TextStyle::Side::callout, QFont::Medium));
        m_line->addWidget(m_start, 0, Qt::AlignBaseline);
        m_end = TextStyle::label({}, TextStyle::Font::body, this, NamedColor::Name::secondaryLabel);
        m_end->setFont(TextStyle::font(parent->font(), TextStyle::Side::callout));
        m_line->addWidget(m_end, 0, Qt::AlignBaseline);
        m_line->addStretch(1);
        m_counts = TextStyle::label({}, TextStyle::Font::body, this);
        m_counts->setObjectName(QStringLiteral("session.line"));
        m_counts->setFont(TextStyle::font(parent->font(), TextStyle::Side::callout));
        m_line->addWidget(m_counts, 0, Qt::AlignBaseline);
        m_bytes =
            TextStyle::label({}, TextStyle::Font::body, this, NamedColor::Name::tertiaryLabel);
        m_bytes->setFont(TextStyle::font(parent->font(), TextStyle::Side::caption));
        // A fixed, right-aligned width keeps the byte column lined up from row to row.
        m_bytes->setFixedWidth(70);
        m_bytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_line->addWidget(m_bytes, 0, Qt::AlignBaseline);
        column->addLayout(m_line);
        // One wrapping line of types.
        m_types =
            TextStyle::label({}, TextStyle::Side::caption, this, NamedColor::Name::tertiaryLabel);
        m_types->setObjectName(QStringLiteral("session.types"));
        m_types->setWordWrap(true);
        column->addWidget(m_types);
    }

    // The session the row shows now, in the widgets there are.
    void set(const SyncLog::Row &row)
    {
        m_start->setText(row.start);
        m_end->setText(row.end);
        // Index 2 puts the badge after the start and end labels and before the stretch. A widget
        // added to a row already on screen stays hidden until shown, hence the show.
        if (row.imported && !m_badge) {
            m_badge = new StatusBadgeView(
                {StatusBadge::Kind::good, AppTexts::text("home.source.zip")}, this);
            m_line->insertWidget(2, m_badge, 0, Qt::AlignVCenter);
            if (isVisible())
                m_badge->show();
        } else if (!row.imported && m_badge) {
            // A reused row that now shows a session that was not imported drops the badge it had.
            delete m_badge;
            m_badge = nullptr;
        }
        m_counts->setText(row.line);
        m_bytes->setText(row.bytes);
        // A type's own spaces never break, so a name stays with its count.
        QStringList chips;
        for (const QString &text : row.types)
            chips << QString(text).replace(QLatin1Char(' '), QChar(0x00a0));
        // The chips are joined by three ordinary spaces, so a line can break only between chips.
        m_types->setText(chips.join(QStringLiteral("   ")));
        // With no types the label is hidden and takes no height.
        m_types->setVisible(!row.types.isEmpty());
    }

private:
    QHBoxLayout *m_line;
    QLabel *m_start;
    QLabel *m_end;
    StatusBadgeView *m_badge = nullptr;
    QLabel *m_counts;
    QLabel *m_bytes;
    QLabel *m_types;
};

SyncLogPane::SyncLogPane(ReceiverLink &link, QWidget *parent)
    : QWidget(parent), m_link(link),
      m_title(TextStyle::label({}, TextStyle::Side::title, this, NamedColor::Name::label,
                               TextStyle::Fit::elide, QFont::Bold)),
      m_empty(TextStyle::label(AppTexts::text("home.noSync"), TextStyle::Font::body, this,
                               NamedColor::Name::secondaryLabel)),
      m_scroll(new QScrollArea(this))
{
    setObjectName(QStringLiteral("pane.sessions"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(12);
    m_title->setObjectName(QStringLiteral("sessions.title"));
    column->addWidget(m_title);
    auto *noteRow = new QHBoxLayout;
    noteRow->addWidget(TextStyle::label(AppTexts::text("home.sessions.note"),
                                        TextStyle::Side::caption, this,
                                        NamedColor::Name::secondaryLabel),
                       0, Qt::AlignBaseline);
    noteRow->addStretch(1);
    auto *refresh = new QPushButton(AppTexts::text("common.refresh"), this);
    refresh->setObjectName(QStringLiteral("common.refresh"));
    noteRow->addWidget(refresh, 0, Qt::AlignBaseline);
    column->addLayout(noteRow);
    m_empty->setObjectName(QStringLiteral("home.noSync"));
    column->addWidget(m_empty, 0, Qt::AlignTop);
    m_scroll->setObjectName(QStringLiteral("sessions.list"));
    // A list read by what it lists, a stop of its own: nothing in it takes the focus.
    m_scroll->setAccessibleName(MainTabs::title(MainTab::sessions));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    // There is no horizontal scrolling; with the container's ignored width policy, wide rows wrap
    // instead.
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
    // While the list is hidden, this spacer takes the height below the empty label.
    column->addStretch(0);

    // The request has the pane as its context.
    connect(refresh, &QPushButton::clicked, this, [this] { m_link.loadOverview(this); });
    connect(&m_link, &ReceiverLink::overviewChanged, this, &SyncLogPane::rebuild);
    connect(&m_link, &ReceiverLink::selectionChanged, this, &SyncLogPane::rebuild);
    connect(&m_link, &ReceiverLink::statusChanged, this, &SyncLogPane::rebuild);
    // A look change calls recolour.
    followLook(this, [this] { recolour(); });
    rebuild();
}

void SyncLogPane::recolour()
{
    // The rows take their colours when built: another look builds them again.
    if (!m_rows)
        return;
    // takeWidget hands the container back, and deleting it deletes every row and divider in it.
    // The vectors are then only cleared, since their pointers now point at deleted widgets.
    delete m_scroll->takeWidget();
    m_rows = nullptr;
    m_sessionRows.clear();
    m_dividers.clear();
    rebuild();
}

int SyncLogPane::rowCount() const
{
    // The number of rows built, which after a rebuild equals the number of sessions shown.
    return static_cast<int>(m_sessionRows.size());
}

void SyncLogPane::rebuild()
{
    // With no member selected, the name part of the title is an empty string.
    const auto member = m_link.selectedMember();
    m_title->setText(AppTexts::text("page.memberTitle",
                                    {member ? QString::fromStdString(member->name) : QString(),
                                     AppTexts::text("win.tab.sessions")}));
    const auto &overview = m_link.overview();
    // Empty covers both no overview at all and an overview with no sessions.
    const bool empty = !overview || overview->sessions.empty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    const std::size_t count = empty ? 0 : overview->sessions.size();
    // The rows there are show the sessions listed now, in order, so the list keeps its scroll
    // position; only a new count of sessions adds or takes away rows at its end.
    while (m_sessionRows.size() > count) {
        delete m_sessionRows.back();
        m_sessionRows.pop_back();
        if (!m_dividers.empty()) {
            delete m_dividers.back();
            m_dividers.pop_back();
        }
    }
    // With no sessions the container stays, empty and hidden with the scroll area, ready for the
    // next rebuild.
    if (count == 0)
        return;
    if (!m_rows) {
        m_rows = new QWidget;
        // The rows take the list's width; long lines wrap instead of widening it.
        m_rows->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        auto *list = new QVBoxLayout(m_rows);
        // Edge to edge: the rows end where the refresh button above does, and a scroll bar takes
        // a room of its own beside the viewport.
        list->setContentsMargins(0, 0, 0, 0);
        list->setSpacing(6);
        // The stretch keeps the rows at the top. Inserting at count() - 1 keeps it last.
        list->addStretch(1);
        m_scroll->setWidget(m_rows);
    }
    auto *list = static_cast<QVBoxLayout *>(m_rows->layout());
    while (m_sessionRows.size() < count) {
        // A divider goes before every row but the first, so n rows always have n - 1 dividers.
        if (!m_sessionRows.empty()) {
            auto *divider = new QFrame(m_rows);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            // The divider's colour is fixed when it is made; recolour rebuilds to change it.
            divider->setStyleSheet(
                QStringLiteral("color: %1")
                    .arg(NamedColor::of(NamedColor::Name::separator, this).name(QColor::HexArgb)));
            list->insertWidget(list->count() - 1, divider);
            // The same rule as the badge: a child added to a container on screen must be shown.
            if (m_rows->isVisible())
                divider->show();
            m_dividers.push_back(divider);
        }
        auto *row = new SessionRow(m_rows);
        list->insertWidget(list->count() - 1, row);
        if (m_rows->isVisible())
            row->show();
        m_sessionRows.push_back(row);
    }
    const AppLanguage language = AppTexts::language();
    // Every row is filled again on each rebuild, even if unchanged; the language is read once for
    // all of them.
    for (std::size_t i = 0; i < count; ++i)
        m_sessionRows[i]->set(SyncLog::row(overview->sessions[i], language));
}

} // namespace cindervale
