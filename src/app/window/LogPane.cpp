/*
 * Builds the pane that hands out the MCP server's set-up and lists the access log. The constructor
 * lays out a card with a copy button, a disclosure that shows the hand-off text, an error line and
 * a read-only log list, wires their signals, and ends with load(). load() reads the log from the
 * data root, and copyMCP() prepares the install and fills the clipboard. Both leave the widgets to
 * refresh(), which derives all visible state from m_lines, m_copied and m_error. changeEvent()
 * runs refresh() again on palette changes so the colour-derived icons follow the theme.
 */
#include "app/window/LogPane.h"

#include "app/core/AccessLog.h"
#include "app/core/AppTexts.h"
#include "app/core/HelperInstall.h"
#include "app/core/UpdateCheck.h"
#include "app/kit/LinkButton.h"
#include "app/kit/SmallViews.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/Symbols.h"
#include "app/kit/TextStyle.h"
#include "app/window/ProductPage.h"

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace cindervale
{

namespace
{

// How long, in milliseconds, the copy button shows "copied" and a checkmark after a successful
// copy.
constexpr int copiedMs = 2000;

} // namespace

// m_bundled is looked up once here; setBundledMcp() can replace it afterwards, and copyMCP() reads
// whatever value it holds at each press.
LogPane::LogPane(std::string dataRoot, QWidget *parent)
    : QWidget(parent), m_dataRoot(std::move(dataRoot)),
      m_bundled(HelperInstall::bundled(HelperInstall::mcpName)), m_copy(new QPushButton(this)),
      m_errorLine(
          TextStyle::label({}, TextStyle::Side::caption, this, NamedColor::Name::systemRed)),
      m_empty(TextStyle::label(AppTexts::text("log.empty"), TextStyle::Font::body, this,
                               NamedColor::Name::secondaryLabel)),
      m_list(new QPlainTextEdit(this)), m_disclosure(new QToolButton(this)),
      m_handoff(TextStyle::label({}, TextStyle::Font::body, this)), m_cardIcon(new QLabel(this))
{
    setObjectName(QStringLiteral("pane.log"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 24);
    column->setSpacing(12);
    column->addWidget(TextStyle::label(AppTexts::text("win.tab.aiLog"), TextStyle::Side::title,
                                       this, NamedColor::Name::label, false, QFont::Bold));

    auto *card = new Panel(NamedColor::of(NamedColor::Name::accent, this), false, this);
    card->setObjectName(QStringLiteral("an.mcp"));
    QVBoxLayout *cardColumn = card->contentLayout();
    auto *heading = new QHBoxLayout;
    heading->setSpacing(8);
    heading->addWidget(m_cardIcon);
    heading->addWidget(TextStyle::label(AppTexts::text("an.mcp.title"), TextStyle::Side::headline,
                                        card, NamedColor::Name::label, false, QFont::DemiBold));
    heading->addStretch(1);
    cardColumn->addLayout(heading);
    auto *body = TextStyle::label(AppTexts::text("an.mcp.body"), TextStyle::Font::body, card,
                                  NamedColor::Name::label, true);
    cardColumn->addWidget(body);
    m_copy->setObjectName(QStringLiteral("an.mcp.copy"));
    m_copy->setDefault(true);
    m_copy->setMinimumHeight(36);
    m_copy->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    cardColumn->addWidget(m_copy);
    auto *how = TextStyle::label(AppTexts::text("an.mcp.how"), TextStyle::Side::caption, card,
                                 NamedColor::Name::secondaryLabel, true);
    cardColumn->addWidget(how);
    auto *noClient = new LinkButton(AppTexts::text("an.mcp.noClient"), card);
    noClient->setObjectName(QStringLiteral("an.mcp.noClient"));
    noClient->setFont(TextStyle::font(font(), TextStyle::Side::caption));
    cardColumn->addWidget(noClient, 0, Qt::AlignLeft);
    m_disclosure->setObjectName(QStringLiteral("an.mcp.show"));
    m_disclosure->setText(AppTexts::text("an.mcp.show"));
    m_disclosure->setCheckable(true);
    m_disclosure->setAutoRaise(true);
    m_disclosure->setArrowType(Qt::RightArrow);
    m_disclosure->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    cardColumn->addWidget(m_disclosure, 0, Qt::AlignLeft);
    m_handoff->setObjectName(QStringLiteral("an.mcp.handoff"));
    m_handoff->setFont(TextStyle::monospaced(font(), TextStyle::Side::caption));
    // Selectable so the hand-off text can be copied by hand as well as through the copy button.
    m_handoff->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_handoff->setWordWrap(true);
    m_handoff->setMargin(8);
    m_handoff->setAutoFillBackground(true);
    // Starts hidden; only the disclosure's toggled handler shows it, with freshly built text.
    m_handoff->hide();
    cardColumn->addWidget(m_handoff);
    column->addWidget(card);

    m_errorLine->setObjectName(QStringLiteral("an.mcp.error"));
    m_errorLine->setWordWrap(true);
    m_errorLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    column->addWidget(m_errorLine);

    column->addSpacing(4);
    column->addWidget(TextStyle::label(AppTexts::text("log.section"), TextStyle::Side::headline,
                                       this, NamedColor::Name::label, false, QFont::Bold));
    auto *noteRow = new QHBoxLayout;
    noteRow->addWidget(TextStyle::label(AppTexts::text("log.note"), TextStyle::Side::caption, this,
                                        NamedColor::Name::secondaryLabel));
    noteRow->addStretch(1);
    auto *refreshButton = new QPushButton(AppTexts::text("common.refresh"), this);
    refreshButton->setObjectName(QStringLiteral("common.refresh"));
    noteRow->addWidget(refreshButton);
    column->addLayout(noteRow);
    m_empty->setObjectName(QStringLiteral("log.empty"));
    column->addWidget(m_empty);
    m_list->setObjectName(QStringLiteral("log.list"));
    m_list->setAccessibleName(AppTexts::text("log.section"));
    m_list->setReadOnly(true);
    m_list->setFont(TextStyle::monospaced(font(), TextStyle::Side::caption));
    m_list->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    m_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The list and m_emptySpace both take stretch 1, and refresh() shows exactly one of them: the
    // list when there are lines, the spacer when there are none, so the empty notice stays near
    // the top.
    column->addWidget(m_list, 1);
    m_emptySpace = new QWidget(this);
    column->addWidget(m_emptySpace, 1);

    connect(m_copy, &QPushButton::clicked, this, &LogPane::copyMCP);
    connect(noClient, &LinkButton::clicked, this, [] { openProductPage(Links::aiClients()); });
    // Runs on opening and on closing; the text is rebuilt both times from the current mcpPath().
    connect(m_disclosure, &QToolButton::toggled, this, [this](bool open) {
        m_disclosure->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
        // Built at the moment it is shown, as the copied text is.
        m_handoff->setText(MCPSetup::handoffText(mcpPath()));
        m_handoff->setVisible(open);
    });
    connect(refreshButton, &QPushButton::clicked, this, &LogPane::load);
    // load() ends in refresh(), which also gives m_copy its first text and icon, since the button
    // is created without either.
    load();
}

std::string LogPane::mcpPath() const
{
    // Worked out on every call from m_dataRoot, so the copy button and the disclosure always use
    // the same install path.
    return HelperInstall::installedPath(HelperInstall::mcpName, m_dataRoot);
}

void LogPane::load()
{
    // m_lines keeps the order AccessLog::load returns, which is also what lines() exposes; only
    // the displayed text is reversed.
    m_lines = AccessLog::load(m_dataRoot);
    // Reversed, so for m_lines [a, b, c] the list shows "c\nb\na": the last element of m_lines
    // comes first.
    QStringList newestFirst(m_lines.rbegin(), m_lines.rend());
    m_list->setPlainText(newestFirst.join(QLatin1Char('\n')));
    refresh();
}

void LogPane::copyMCP()
{
    const MCPSetup::Prepared prepared = MCPSetup::prepare(m_bundled, mcpPath());
    // Stored even when prepare succeeds, so a successful press clears an error left from an
    // earlier failed one.
    m_error = prepared.error;
    // A configuration that would start a missing program is not handed out.
    if (prepared.ready) {
        QGuiApplication::clipboard()->setText(MCPSetup::handoffText(mcpPath()));
        // With the context object this, the reset never runs once the pane has been destroyed.
        m_copied = true;
        // Each press schedules its own reset; the first one due turns the label back.
        QTimer::singleShot(copiedMs, this, [this] {
            m_copied = false;
            refresh();
        });
    }
    // Runs whether or not the copy happened, so a new error shows at once.
    refresh();
}

void LogPane::refresh()
{
    const QColor accent = NamedColor::of(NamedColor::Name::accent, this);
    // Icons are redrawn with colours taken from the current palette, which is why this runs again
    // on each PaletteChange.
    setSymbol(m_cardIcon, "cpu", accent, 18);
    const QColor onButton = palette().color(QPalette::ButtonText);
    m_copy->setText(AppTexts::text(m_copied ? "common.copied" : "an.mcp.copy"));
    m_copy->setIcon(Symbols::icon(m_copied ? "checkmark" : "doc.on.doc", onButton, 16));
    m_errorLine->setVisible(m_error.has_value());
    // With no error the label gets empty text and is hidden by the line above.
    m_errorLine->setText(m_error.value_or(QString()));
    m_empty->setVisible(m_lines.isEmpty());
    m_list->setVisible(!m_lines.isEmpty());
    m_emptySpace->setVisible(m_lines.isEmpty());
    // The hand-off label fills its background with this palette's Window colour, so the colour is
    // set again whenever the palette changes.
    QPalette shaded = m_handoff->palette();
    shaded.setColor(QPalette::Window, NamedColor::of(NamedColor::Name::controlBackground, this));
    m_handoff->setPalette(shaded);
}

void LogPane::changeEvent(QEvent *event)
{
    // refresh() is needed on palette changes only; every other event goes straight to the base
    // class.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

} // namespace cindervale
