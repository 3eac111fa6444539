#include "app/window/SyncLogPane.h"

#include "app/core/AppTexts.h"
#include "app/core/MainTab.h"
#include "app/core/ReceiverLink.h"
#include "app/core/SyncLog.h"
#include "app/kit/SmallViews.h"
#include "app/kit/TextStyle.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace cindervale
{

namespace
{

QWidget *sessionRow(const SyncLog::Row &row, QWidget *parent)
{
    auto *widget = new QWidget(parent);
    widget->setObjectName(QStringLiteral("session"));
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 2, 0, 2);
    column->setSpacing(3);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    auto *start = TextStyle::label(row.start, TextStyle::Font::body, widget);
    start->setFont(TextStyle::font(parent->font(), TextStyle::Side::callout, QFont::Medium));
    line->addWidget(start, 0, Qt::AlignBaseline);
    auto *end =
        TextStyle::label(row.end, TextStyle::Font::body, widget, NamedColor::Name::secondaryLabel);
    end->setFont(TextStyle::font(parent->font(), TextStyle::Side::callout));
    line->addWidget(end, 0, Qt::AlignBaseline);
    if (row.imported)
        line->addWidget(new StatusBadgeView(
                            {StatusBadge::Kind::good, AppTexts::text("home.source.zip")}, widget),
                        0, Qt::AlignVCenter);
    line->addStretch(1);
    auto *counts = TextStyle::label(row.line, TextStyle::Font::body, widget);
    counts->setObjectName(QStringLiteral("session.line"));
    counts->setFont(TextStyle::font(parent->font(), TextStyle::Side::callout));
    line->addWidget(counts, 0, Qt::AlignBaseline);
    auto *bytes =
        TextStyle::label(row.bytes, TextStyle::Font::body, widget, NamedColor::Name::tertiaryLabel);
    bytes->setFont(TextStyle::font(parent->font(), TextStyle::Side::caption));
    bytes->setFixedWidth(70);
    bytes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(bytes, 0, Qt::AlignBaseline);
    column->addLayout(line);
    if (!row.types.isEmpty()) {
        // One wrapping line of types; a type's own spaces never break, so a name stays with
        // its count.
        QStringList chips;
        for (const QString &text : row.types)
            chips << QString(text).replace(QLatin1Char(' '), QChar(0x00a0));
        auto *types = TextStyle::label(chips.join(QStringLiteral("   ")), TextStyle::Side::caption,
                                       widget, NamedColor::Name::tertiaryLabel);
        types->setObjectName(QStringLiteral("session.types"));
        types->setWordWrap(true);
        column->addWidget(types);
    }
    return widget;
}

} // namespace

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
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    column->addWidget(m_scroll, 1);
    column->addStretch(0);

    connect(refresh, &QPushButton::clicked, this, [this] { m_link.loadOverview(this); });
    connect(&m_link, &ReceiverLink::overviewChanged, this, &SyncLogPane::rebuild);
    connect(&m_link, &ReceiverLink::selectionChanged, this, &SyncLogPane::rebuild);
    connect(&m_link, &ReceiverLink::statusChanged, this, &SyncLogPane::rebuild);
    rebuild();
}

int SyncLogPane::rowCount() const
{
    return m_rows ? static_cast<int>(m_rows
                                         ->findChildren<QWidget *>(QStringLiteral("session"),
                                                                   Qt::FindDirectChildrenOnly)
                                         .size())
                  : 0;
}

void SyncLogPane::rebuild()
{
    const auto member = m_link.selectedMember();
    m_title->setText(AppTexts::text("page.memberTitle",
                                    {member ? QString::fromStdString(member->name) : QString(),
                                     AppTexts::text("win.tab.sessions")}));
    const auto &overview = m_link.overview();
    const bool empty = !overview || overview->sessions.empty();
    m_empty->setVisible(empty);
    m_scroll->setVisible(!empty);
    delete m_rows;
    m_rows = nullptr;
    if (empty)
        return;
    m_rows = new QWidget;
    // The rows take the list's width; long lines wrap instead of widening it.
    m_rows->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *list = new QVBoxLayout(m_rows);
    // Edge to edge: the rows end where the refresh button above does, and a scroll bar takes a
    // room of its own beside the viewport.
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(6);
    const AppLanguage language = AppTexts::language();
    bool first = true;
    for (const SyncSession &session : overview->sessions) {
        if (!first) {
            auto *divider = new QFrame(m_rows);
            divider->setFrameShape(QFrame::HLine);
            divider->setFrameShadow(QFrame::Plain);
            divider->setStyleSheet(
                QStringLiteral("color: %1")
                    .arg(NamedColor::of(NamedColor::Name::separator, this).name(QColor::HexArgb)));
            list->addWidget(divider);
        }
        first = false;
        list->addWidget(sessionRow(SyncLog::row(session, language), m_rows));
    }
    list->addStretch(1);
    m_scroll->setWidget(m_rows);
}

} // namespace cindervale
