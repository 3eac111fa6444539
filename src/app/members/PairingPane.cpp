/*
 * Builds the pane for pairing a companion phone: a QR code and short code for the current session,
 * numbered setup steps, a waiting line and notes, all inside a scroll area. setSession stores the
 * session and whether members exist, then calls refresh. refresh picks one of three arrangements:
 * steps beside the code, steps stacked under it, or steps behind a toggle once members exist. A
 * ShapeKeeper decides whether build() must make a new page for that arrangement or the present one
 * only needs its texts, kind line and code updated in place. resizeEvent calls refresh again only
 * when the side-by-side choice would flip.
 */
#include "app/members/PairingPane.h"

#include "app/core/AppTexts.h"
#include "app/core/MemberRules.h"
#include "app/kit/BusyIndicator.h"
#include "app/kit/InPlace.h"
#include "app/kit/LinkButton.h"
#include "app/kit/Palette.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextStyle.h"
#include "wire/ProductLinks.h"
#include "wire/QRCode.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

namespace cindervale
{

namespace Member = TextStyle::Member;
using Name = NamedColor::Name;

namespace
{

// Column widths in pixels; side by side the page needs 330 + 28 + 288 = 646 of them inside the
// padding.
constexpr int instructionsWidth = 330;
constexpr int codeWidth = 288;
constexpr int columnGap = 28;
constexpr int padding = 28;
constexpr int maxColumn = 860;
// A step's number sits in a circle this wide, this far from its texts.
constexpr int numberSide = 24;
constexpr int stepGap = 10;

// The widget centred in a row of its own, at most as wide as it may be. Given to a column with
// a centring alignment instead, a wrapping widget would be measured at the column's width and
// squeezed into its narrower own.
QHBoxLayout *centredRow(QWidget *widget)
{
    // The widget's stretch factor of 860 against the two stretches of 1 lets it take nearly all
    // the row up to its maximum width, while the stretches centre whatever width is left over.
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    row->addStretch(1);
    row->addWidget(widget, maxColumn);
    row->addStretch(1);
    return row;
}

// A step's number, on a circle of the accent colour.
class StepNumber : public QWidget
{
public:
    // The number is turned into text once here; paintEvent only draws it.
    StepNumber(int n, QWidget *parent) : QWidget(parent), m_number(QString::number(n))
    {
        setFixedSize(numberSide, numberSide);
        QFont f = TextStyle::font(font(), Member::callout);
        f.setWeight(QFont::DemiBold);
        setFont(f);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor accent = NamedColor::of(Name::accent, this);
        painter.setPen(Qt::NoPen);
        // A pale disc of the accent colour (12 % strength) behind the number, which is drawn in
        // the full accent colour so it stays readable.
        painter.setBrush(TextStyle::faded(accent, 0.12));
        painter.drawEllipse(QRectF(rect()));
        painter.setPen(accent);
        painter.drawText(rect(), Qt::AlignCenter, m_number);
    }

private:
    QString m_number;
};

} // namespace

// The busy indicator is made before setUrl runs, because setUrl shows or hides it depending on
// whether an image could be made.
QrPicture::QrPicture(const std::optional<std::string> &url, QWidget *parent)
    : QWidget(parent), m_busy(new BusyIndicator(20, this))
{
    setObjectName(QStringLiteral("pair.qr"));
    // 288 × 288: the 260-pixel code plus a 14-pixel white margin on each side, matching the
    // rectangle paintEvent draws into.
    setFixedSize(codeWidth, codeWidth);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_busy, 0, Qt::AlignCenter);
    setUrl(url);
}

void QrPicture::setUrl(const std::optional<std::string> &url)
{
    // m_shown makes the first call render even when the URL is empty; later calls with the same
    // URL cost nothing.
    if (url == m_url && m_shown)
        return;
    m_url = url;
    m_shown = true;
    m_image = QImage();
    // The image stays null with no URL or when no PNG comes back, and the busy indicator then
    // stays visible over a grey card.
    if (url)
        if (auto png = QRCode::pngData(*url, 12))
            m_image.loadFromData(reinterpret_cast<const uchar *>(png->data()),
                                 static_cast<int>(png->size()), "PNG");
    m_busy->setVisible(m_image.isNull());
    update();
}

void QrPicture::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath card;
    // Inset by half a pixel so the 1-pixel outline drawn at the end falls wholly inside the
    // widget.
    card.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    if (m_image.isNull()) {
        painter.fillPath(card, NamedColor::of(Name::quaternaryLabel, this));
        return;
    }
    painter.fillPath(card, Qt::white);
    // Nearest neighbour: every module stays a sharp square.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    painter.drawImage(QRect(14, 14, 260, 260), m_image);
    painter.setPen(QPen(NamedColor::of(Name::quaternaryLabel, this), 1));
    painter.drawPath(card);
}

CompanionSetupInstructions::CompanionSetupInstructions(bool codeBeside, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("setup.iphone"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(18);
    // In code order the layout holds step 1, the download block, steps 2 and 3, then the
    // after-pairing line.
    column->addLayout(step(1, "setup.iphone.install", "setup.iphone.installBody"));

    // Right under the first step, in line with its texts: the download link, a button that
    // copies it, and its address to read out or type.
    auto *download = new QWidget(this);
    download->setObjectName(QStringLiteral("setup.iphone.downloadBlock"));
    auto *block = new QVBoxLayout(download);
    // Indented by the number's width plus the step gap (24 + 10 = 34) so the block lines up with
    // the first step's texts rather than its number.
    block->setContentsMargins(numberSide + stepGap, 0, 0, 0);
    block->setSpacing(8);
    const QString address = QString::fromStdString(ProductLinks::iphoneDownload());
    auto *link = new LinkButton(AppTexts::text("setup.iphone.download"), download);
    link->setObjectName(QStringLiteral("setup.iphone.download"));
    link->setSymbol("arrow.down.app");
    connect(link, &LinkButton::clicked, this,
            [address] { QDesktopServices::openUrl(QUrl(address)); });
    block->addWidget(link, 0, Qt::AlignLeft);
    m_copy = new LinkButton({}, download);
    m_copy->setObjectName(QStringLiteral("setup.iphone.copy"));
    m_copy->setUnderlinedOnHover(false); // a borderless button, not a link
    // Sets the copy button's starting label and symbol; a click switches them to the copied form,
    // and they stay that way for as long as this widget lives.
    showCopied(false);
    connect(m_copy, &LinkButton::clicked, this, [this, address] {
        QGuiApplication::clipboard()->setText(address);
        showCopied(true);
    });
    block->addWidget(m_copy, 0, Qt::AlignLeft);
    const QUrl url(address);
    // Shows only the host and path of the download address, so the scheme and any query are left
    // out of what a person reads out or types.
    auto *shown = TextStyle::label(url.host() + url.path(), Member::caption, download,
                                   Name::secondaryLabel, false);
    shown->setObjectName(QStringLiteral("setup.iphone.address"));
    shown->setFont(TextStyle::monospaced(font(), 0.85)); // the members views' caption size
    TextStyle::selectable(shown);
    block->addWidget(shown);
    column->addWidget(download);

    column->addLayout(step(2, "setup.iphone.authorize", "setup.iphone.authorizeBody"));
    // Stacked, the code sits above the steps, so step 3 uses a body text that points upward
    // instead of beside.
    column->addLayout(step(3, "setup.iphone.pair",
                           codeBeside ? "setup.iphone.pairBody" : "setup.iphone.pairBodyAbove"));
    QWidget *after = symbolText("checkmark.circle", AppTexts::text("setup.iphone.afterPair"),
                                Member::caption, NamedColor::of(Name::secondaryLabel, this), this);
    after->setObjectName(QStringLiteral("setup.iphone.afterPair"));
    column->addWidget(after);
}

QHBoxLayout *CompanionSetupInstructions::step(int n, const char *title, const char *body)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(stepGap);
    auto *number = new StepNumber(n, this);
    number->setObjectName(QStringLiteral("setup.iphone.step%1").arg(n));
    // Top alignment keeps the number beside the title when the body wraps over several lines.
    row->addWidget(number, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(5);
    texts->addWidget(TextStyle::label(AppTexts::text(title), Member::body, this,
                                      NamedColor::Name::label, true, QFont::Bold));
    texts->addWidget(
        TextStyle::label(AppTexts::text(body), Member::callout, this, Name::secondaryLabel, true));
    // The texts take all the spare width, so they wrap within the row instead of widening it.
    row->addLayout(texts, 1);
    return row;
}

void CompanionSetupInstructions::showCopied(bool copied)
{
    m_copy->setText(AppTexts::text(copied ? "common.copied" : "setup.iphone.copy"));
    m_copy->setSymbol(copied ? "checkmark" : "doc.on.doc");
}

PairingPane::PairingPane(std::function<void()> onCancel, QWidget *parent)
    : QWidget(parent), m_onCancel(std::move(onCancel)), m_scroll(new QScrollArea(this)),
      m_shape(new ShapeKeeper([this] { refresh(); }, this))
{
    setObjectName(QStringLiteral("pane.pair"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    m_scroll->setAccessibleName(AppTexts::text("pair.title"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->addWidget(m_scroll, 1);
    // The cancel bar exists only when a callback was given, so m_onCancel is never called empty;
    // Escape triggers the same button.
    if (m_onCancel) {
        outer->addWidget(TextStyle::divider(this));
        auto *bar = new QHBoxLayout;
        bar->setContentsMargins(20, 14, 20, 14);
        bar->addStretch(1);
        auto *cancel = new QPushButton(AppTexts::text("common.cancel"), this);
        cancel->setObjectName(QStringLiteral("common.cancel"));
        cancel->setShortcut(QKeySequence(Qt::Key_Escape));
        cancel->setMinimumHeight(30);
        connect(cancel, &QPushButton::clicked, this, [this] { m_onCancel(); });
        bar->addWidget(cancel);
        outer->addLayout(bar);
    }
    // Runs refresh once so the scroll area holds a page before any session arrives.
    refresh();
}

void PairingPane::setSession(const std::optional<PairingShown> &session, bool hasMembers)
{
    m_session = session;
    m_hasMembers = hasMembers;
    refresh();
}

bool PairingPane::wideEnough() const
{
    // The pane's own width: the scroll area follows it only after this resize.
    const int available = std::min(width(), maxColumn) - 2 * padding;
    return available >= instructionsWidth + columnGap + codeWidth;
}

void PairingPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // With members the arrangement never depends on width, so resizing cannot change it.
    if (!m_hasMembers && wideEnough() != m_sideBySide)
        refresh();
}

void PairingPane::refresh()
{
    // The page is built for its arrangement; a session or a member list that keeps it changes
    // the texts and the code in place.
    const bool sideBySide = !m_hasMembers && wideEnough();
    // The shape key joins the two flags, for example "0 1" for no members and side by side; only a
    // change of this key makes a new page.
    const QString shape = QStringLiteral("%1 %2").arg(m_hasMembers).arg(sideBySide);
    switch (m_shape->check(shape, m_scroll->widget())) {
    case ShapeKeeper::Verdict::wait:
        return;
    case ShapeKeeper::Verdict::build:
        // m_sideBySide is set before build() because build reads it to choose the layout.
        m_sideBySide = sideBySide;
        build();
        break;
    case ShapeKeeper::Verdict::keep:
        break;
    }

    m_subtitle->setText(AppTexts::text(m_hasMembers ? "pair.subtitle" : "pair.subtitleFirst"));
    // Only a session yields a pairing kind; without one the kind line is removed and not replaced.
    std::optional<MemberRules::PairingKind> kind;
    if (m_session)
        kind = MemberRules::pairingKind(true, m_session->intent, m_session->target_name);
    // The text and symbol are joined into one key, so a change of either one rebuilds the kind
    // widget, while an equal key leaves it untouched.
    const std::optional<QString> kindText =
        kind ? std::optional(kind->text + QString::fromLatin1(kind->symbol.data(),
                                                              qsizetype(kind->symbol.size())))
             : std::nullopt;
    if (kindText != m_kindShown) {
        m_kindShown = kindText;
        delete m_kind;
        m_kind = nullptr;
        if (kind) {
            m_kind = symbolText(kind->symbol, kind->text, Member::callout,
                                NamedColor::of(Name::accent, m_column), m_column);
            m_kind->setObjectName(QStringLiteral("pair.kind"));
            // A member's long name wraps over centred lines.
            m_kind->findChild<QLabel *>(QStringLiteral("text"))
                ->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
            // Index 1 places it between the two stretches of m_kindRow, which centre it.
            m_kindRow->insertWidget(1, m_kind);
        }
    }
    // Clearing the session clears the QR picture, which brings back its busy indicator, and hides
    // the short code.
    m_qr->setUrl(m_session ? std::optional(m_session->url) : std::nullopt);
    m_code->setVisible(m_session.has_value());
    if (m_session)
        m_code->setText(AppTexts::text("pair.code", {QString::fromStdString(m_session->code)}));
}

void PairingPane::build()
{
    // The previous kind widget belonged to the old page, which is deleted at the end of build; the
    // reset key makes the following refresh make a new one on this page.
    m_kind = nullptr;
    m_kindShown.reset();
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("pair.page"));
    auto *pageLayout = new QHBoxLayout(page);
    pageLayout->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(page);
    m_column->setMaximumWidth(maxColumn);
    // The column takes the whole width up to its maximum, centred by the stretches beside it;
    // laid out at its size hint it would wrap every text narrower than the pane.
    pageLayout->addStretch(1);
    // As in centredRow, the large stretch factor gives the column the full width up to 860 and
    // leaves the rest to the stretches for centring.
    pageLayout->addWidget(m_column, maxColumn);
    pageLayout->addStretch(1);
    auto *column = new QVBoxLayout(m_column);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(18);

    // Header.
    auto *header = new QVBoxLayout;
    header->setSpacing(8);
    auto centred = [](QLabel *label) {
        label->setAlignment(Qt::AlignHCenter);
        return label;
    };
    auto *title = centred(TextStyle::label(AppTexts::text("pair.title"), Member::title, m_column,
                                           NamedColor::Name::label, true));
    title->setFont(TextStyle::font(m_column->font(), Member::title, QFont::Bold));
    header->addWidget(title);
    m_subtitle =
        centred(TextStyle::label({}, Member::callout, m_column, Name::secondaryLabel, true));
    m_subtitle->setObjectName(QStringLiteral("pair.subtitle"));
    header->addWidget(m_subtitle);
    header->addWidget(centred(TextStyle::label(AppTexts::text("pair.requiresBoth"), Member::caption,
                                               m_column, Name::secondaryLabel, true)));
    // The kind of pairing, centred, when the session has one.
    m_kindRow = new QHBoxLayout;
    m_kindRow->setContentsMargins(0, 0, 0, 0);
    // The row starts with only these two stretches, so that refresh can insert the kind widget
    // between them.
    m_kindRow->addStretch(1);
    m_kindRow->addStretch(1);
    header->addLayout(m_kindRow);
    column->addLayout(header);

    // The code column.
    auto *code = new QWidget(m_column);
    code->setObjectName(QStringLiteral("pair.codeColumn"));
    code->setFixedWidth(codeWidth);
    auto *codeLayout = new QVBoxLayout(code);
    codeLayout->setContentsMargins(0, 0, 0, 0);
    codeLayout->setSpacing(10);
    m_qr = new QrPicture(std::nullopt, code);
    codeLayout->addWidget(m_qr, 0, Qt::AlignHCenter);
    m_code = centred(TextStyle::label({}, Member::callout, code, Name::secondaryLabel, false));
    m_code->setObjectName(QStringLiteral("pair.code"));
    QFont mono = m_code->font();
    // A named monospaced family is tried first, then the label's own family, with the monospace
    // style hint for font matching; equal-width characters keep the code easy to read out.
    mono.setFamilies({QStringLiteral("DejaVu Sans Mono"), mono.family()});
    mono.setStyleHint(QFont::Monospace);
    m_code->setFont(mono);
    m_code->setTextInteractionFlags(Qt::TextSelectableByMouse);
    codeLayout->addWidget(m_code);
    codeLayout->addWidget(centred(TextStyle::label(AppTexts::text("pair.qrHint"), Member::caption,
                                                   code, Name::secondaryLabel, true)));

    if (!m_hasMembers) {
        auto *instructions = new CompanionSetupInstructions(m_sideBySide, m_column);
        if (m_sideBySide) {
            // Fixed widths keep the pair at exactly 646 pixels, the width that wideEnough tested
            // for.
            instructions->setFixedWidth(instructionsWidth);
            auto *row = new QHBoxLayout;
            row->setSpacing(columnGap);
            row->addStretch(1);
            row->addWidget(instructions, 0, Qt::AlignTop);
            row->addWidget(code, 0, Qt::AlignTop);
            row->addStretch(1);
            column->addLayout(row);
        } else {
            auto *stack = new QVBoxLayout;
            stack->setSpacing(24);
            stack->addLayout(centredRow(code));
            // Stacked, the steps may be as wide as the two columns together (330 + 288 = 618).
            instructions->setMaximumWidth(instructionsWidth + codeWidth);
            stack->addLayout(centredRow(instructions));
            column->addLayout(stack);
        }
    } else {
        column->addLayout(centredRow(code));
        auto *group = new QWidget(m_column);
        group->setMaximumWidth(440);
        auto *groupLayout = new QVBoxLayout(group);
        groupLayout->setContentsMargins(0, 0, 0, 0);
        groupLayout->setSpacing(12);
        auto *toggle = new QToolButton(group);
        toggle->setObjectName(QStringLiteral("setup.iphone.help"));
        toggle->setText(AppTexts::text("setup.iphone.help"));
        toggle->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        toggle->setAutoRaise(true);
        toggle->setCheckable(true);
        // m_helpOpen outlives rebuilds, so a new page reopens the help just as the person left it.
        toggle->setChecked(m_helpOpen);
        toggle->setArrowType(m_helpOpen ? Qt::DownArrow : Qt::RightArrow);
        groupLayout->addWidget(toggle, 0, Qt::AlignLeft);
        auto *instructions = new CompanionSetupInstructions(false, group);
        instructions->setVisible(m_helpOpen);
        groupLayout->addWidget(instructions);
        // The toggle only shows or hides the steps and turns the arrow; it never triggers a
        // rebuild.
        connect(toggle, &QToolButton::toggled, this, [this, toggle, instructions](bool open) {
            m_helpOpen = open;
            toggle->setArrowType(open ? Qt::DownArrow : Qt::RightArrow);
            instructions->setVisible(open);
        });
        column->addLayout(centredRow(group));
    }

    // Waiting.
    column->addSpacing(4);
    auto *waiting = new QVBoxLayout;
    waiting->setSpacing(4);
    auto *waitRow = new QHBoxLayout;
    waitRow->setSpacing(8);
    waitRow->addWidget(new BusyIndicator(14, m_column));
    waitRow->addWidget(TextStyle::label(AppTexts::text("pair.waiting"), Member::callout, m_column,
                                        NamedColor::Name::label, true),
                       1);
    waiting->addLayout(waitRow);
    waiting->addWidget(TextStyle::label(AppTexts::text("pair.firewall"), Member::caption, m_column,
                                        Name::secondaryLabel, true));
    column->addLayout(waiting);

    // Notes.
    column->addSpacing(8);
    auto *notes = new QVBoxLayout;
    notes->setSpacing(8);
    const QColor secondary = NamedColor::of(Name::secondaryLabel, m_column);
    // Each note pairs a text key with the symbol shown before it, in the order listed.
    for (const auto &[key, symbol] :
         {std::pair{"pair.samewifi", "wifi"}, std::pair{"pair.privacy", "lock.shield"},
          std::pair{"pair.onePerson", "iphone.gen3"}})
        notes->addWidget(
            symbolText(symbol, AppTexts::text(key), Member::caption, secondary, m_column));
    column->addLayout(notes);
    // The final stretch pushes everything to the top when the page is taller than its content.
    column->addStretch(1);

    // The old page and every widget that m_subtitle, m_qr, m_code and m_kindRow pointed into are
    // freed here; by this point build has already pointed those members at the new page.
    delete m_scroll->takeWidget();
    m_scroll->setWidget(page);
}

} // namespace cindervale
