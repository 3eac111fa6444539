/*
 * Builds the widgets that show one member's medical indicators: a trend line, a result flag, a pin
 * button, a card, a grid of cards, a list row, and the panel that switches between them. The panel
 * hands its open and pin actions down to every card and row, and each card or row binds them to
 * its own copy of the indicator. Pin state is read from the id set only when a card or row is
 * built, so a change of mode or of pinned ids rebuilds the panel's whole body instead of updating
 * widgets in place. Cards paint their own background and place their pin button by hand, while
 * rows leave both to the layout.
 */
#include "app/medical/MedicalViews.h"

#include "app/core/AppTexts.h"
#include "app/core/MetricDetail.h"
#include "app/kit/ColumnsLayout.h"
#include "app/kit/FitLine.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/Segments.h"
#include "app/kit/SmallViews.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/Symbols.h"
#include "app/kit/TextStyle.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace cindervale
{

using TextStyle::faded;
using TextStyle::Font;
using TextStyle::qs;
using Name = NamedColor::Name;

namespace
{

// Categories that MedicalStyle has no colour for fall back to the palette's secondary label
// colour, so every card still gets a readable name colour.
QColor categoryColor(const std::string &category, const QWidget *widget)
{
    const auto rgb = MedicalStyle::color(category);
    return rgb ? NamedColor::rgb(*rgb) : NamedColor::of(Name::secondaryLabel, widget);
}

// A symbol that keeps exactly its square, however its row is laid out.
QLabel *fixedSymbol(std::string_view symbol, const QColor &color, int size, QWidget *parent)
{
    // The size is fixed in both directions, so a stretching or squeezed row can neither enlarge
    // nor crop the symbol.
    QLabel *icon = symbolLabel(symbol, color, size, parent);
    icon->setFixedSize(size, size);
    return icon;
}

} // namespace

MedicalSparkline::MedicalSparkline(MedicalIndicator indicator, QColor color, QWidget *parent)
    : QWidget(parent), m_indicator(std::move(indicator)), m_color(std::move(color))
{}

// Medical::sparkline maps the results into a box of width minus twice the inset and height minus
// 2; the painter is then shifted right by the inset. For the 96 by 40 card sparkline that is an 86
// by 38 box drawn from x = 5. No points means nothing is drawn at all.
void MedicalSparkline::paintEvent(QPaintEvent *)
{
    // The dots (the last one of radius 3 with a 2-point outline) stay whole inside the frame,
    // with a point to spare for the smoothing of their edges.
    constexpr double inset = 5;
    const auto points = Medical::sparkline(m_indicator, width() - 2 * inset, height() - 2);
    if (points.empty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(inset, 0);
    // The exam colours are dark: on a dark card they are lifted, and their faint parts less
    // faint, to be seen at all.
    const bool dark = NamedColor::isDark(palette());
    // lighter(150) gives a colour 50% brighter than the exam colour.
    const QColor color = dark ? m_color.lighter(150) : m_color;
    const QColor faint = faded(color, dark ? 0.7 : 0.4);
    // The connecting line is drawn first, so the dots painted afterwards sit on top of it.
    QPainterPath path;
    path.moveTo(points[0].first, points[0].second);
    for (std::size_t i = 1; i < points.size(); ++i)
        path.lineTo(points[i].first, points[i].second);
    p.setPen(QPen(faint, 1.5));
    p.drawPath(path);
    // Each dot is filled with the control background, which hides the line where it passes through
    // the dot and leaves hollow rings.
    const QColor fill = NamedColor::of(Name::controlBackground, this);
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Only the final point gets radius 3 and a 2-point pen in the full colour; the earlier
        // ones get radius 2 and a thin faint outline.
        const bool last = i + 1 == points.size();
        const double r = last ? 3 : 2;
        p.setBrush(fill);
        p.setPen(last ? QPen(color, 2) : QPen(faint, 1.3));
        p.drawEllipse(QPointF(points[i].first, points[i].second), r, r);
    }
}

// The fixed size policy keeps the badge at its content size beside stretching neighbours.
MedicalFlagBadge::MedicalFlagBadge(const std::string &flag, QWidget *parent) : QWidget(parent)
{
    const MedicalSource::Tone tone = MedicalSource::tone(flag);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A flag with no tone makes the badge hidden and zero-sized, so in a row or footer it takes no
    // room and leaves no spacing gap.
    if (tone == MedicalSource::Tone::none) {
        setVisible(false);
        setFixedSize(0, 0);
        return;
    }
    const bool abnormal = tone == MedicalSource::Tone::abnormal;
    const QColor color = NamedColor::of(abnormal ? Name::systemRed : Name::secondaryLabel, this);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(3);
    row->addWidget(fixedSymbol(abnormal ? "exclamationmark.circle.fill" : "checkmark.circle.fill",
                               color, 11, this));
    QLabel *text =
        TextStyle::label(qs(flag), Font::caption, this, Name::label, false, QFont::DemiBold);
    TextStyle::setColor(text, color);
    row->addWidget(text);
}

// The icon, tooltip and accessible name are fixed at creation from isSpecial; a changed pin state
// shows only when the card or row is built again. All pin buttons share one object name, so they
// can be found by it.
QToolButton *medicalPinButton(bool isSpecial, int side, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIcon(Symbols::icon(isSpecial ? "xmark" : "plus",
                                  NamedColor::of(Name::secondaryLabel, parent), 14));
    button->setIconSize(QSize(12, 12));
    button->setFixedSize(side, side);
    const QString help =
        AppTexts::text(isSpecial ? "medical.special.removeHelp" : "medical.special.addHelp");
    button->setToolTip(help);
    button->setAccessibleName(help);
    button->setObjectName(QStringLiteral("medical.pin"));
    return button;
}

// The card runs m_open both when clicked and from the callback handed to KeyboardReach, so
// keyboard and mouse reach the same action.
MedicalCardView::MedicalCardView(const MedicalIndicator &indicator, bool isSpecial,
                                 std::function<void()> open, std::function<void()> toggleSpecial,
                                 QWidget *parent)
    : QFrame(parent), m_open(std::move(open))
{
    setToolTip(AppTexts::text("medical.openHelp"));
    setAttribute(Qt::WA_Hover);
    setAccessibleName(qs(indicator.displayName()));
    KeyboardReach::reach(this, 10, [this] { m_open(); });
    const MedicalPoint *latest = indicator.latest();
    const QColor color = categoryColor(indicator.category, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 12, 12, 12);
    column->setSpacing(4);

    auto *header = new QHBoxLayout;
    header->setSpacing(6);
    QLabel *name = TextStyle::label(qs(indicator.displayName()), Font::callout, this, Name::label,
                                    false, QFont::DemiBold);
    TextStyle::setColor(name, color);
    name->setObjectName(QStringLiteral("medical.card.name"));
    header->addWidget(name, 1);
    header->addSpacing(4);
    // Without a latest result the date label is built empty, which keeps the header's layout the
    // same for every card.
    header->addWidget(TextStyle::label(latest ? qs(latest->date) : QString(), Font::caption, this,
                                       Name::secondaryLabel));
    header->addWidget(
        fixedSymbol("chevron.right", NamedColor::of(Name::tertiaryLabel, this), 9, this));
    column->addLayout(header);

    auto *value = new QHBoxLayout;
    value->setSpacing(8);
    auto *latestColumn = new QVBoxLayout;
    latestColumn->setSpacing(0);
    latestColumn->addWidget(TextStyle::label(AppTexts::text("medical.card.latest"), Font::caption,
                                             this, Name::secondaryLabel));
    // The value and its unit on one line, shrinking to fit a narrow card.
    auto *line = new FitLine(
        {{Medical::bigText(indicator), TextStyle::font(font(), 22.0 / 13, QFont::DemiBold),
          Name::label},
         {qs(indicator.unit), TextStyle::font(font(), Font::caption), Name::secondaryLabel}},
        3, this);
    line->setObjectName(QStringLiteral("medical.card.big"));
    latestColumn->addWidget(line);
    value->addLayout(latestColumn, 1);
    value->addSpacing(4);
    // The trend is added only when Medical::showsTrend allows it; otherwise the value column takes
    // the whole width through its stretch factor of 1.
    if (Medical::showsTrend(indicator)) {
        auto *spark = new MedicalSparkline(indicator, color, this);
        spark->setFixedSize(96, 40);
        spark->setObjectName(QStringLiteral("medical.card.trend"));
        value->addWidget(spark, 0, Qt::AlignBottom);
    }
    column->addLayout(value);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(6);
    footer->addWidget(new MedicalFlagBadge(latest ? latest->flag : std::string(), this));
    // The range label needs both a latest result and a range from Medical::refRange; either
    // missing leaves just the badge.
    if (latest)
        if (const auto range = Medical::refRange(*latest))
            footer->addWidget(TextStyle::label(*range, Font::caption, this, Name::tertiaryLabel));
    footer->addStretch(1);
    // Room for the pin button in the bottom-trailing corner.
    footer->addSpacing(28);
    column->addLayout(footer);

    // The button is parented to the card but never added to a layout; its position is set in
    // paintEvent.
    m_pin = medicalPinButton(isSpecial, 36, this);
    connect(m_pin, &QToolButton::clicked, this, [toggleSpecial] { toggleSpecial(); });
}

void MedicalCardView::paintEvent(QPaintEvent *)
{
    // The button is moved on each paint because no layout places it. A 250 by 120 card with its
    // 36-point button puts it at (214, 84).
    m_pin->move(width() - m_pin->width(), height() - m_pin->height());
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-point inset puts the 1-point border on pixel centres, so it is not clipped at the
    // widget's edges.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // Hover doubles the fill's opacity, from 0.035 to 0.07.
    paintRounded(p, r, 10, NamedColor::primary(this, m_hovered ? 0.07 : 0.035),
                 QPen(faded(NamedColor::of(Name::separator, this), 0.6), 1));
}

void MedicalCardView::enterEvent(QEnterEvent *event)
{
    // m_hovered drives the fill in paintEvent, so update() is needed to repaint with the new
    // state.
    m_hovered = true;
    setCursor(Qt::PointingHandCursor);
    update();
    QFrame::enterEvent(event);
}

void MedicalCardView::leaveEvent(QEvent *event)
{
    m_hovered = false;
    unsetCursor();
    update();
    QFrame::leaveEvent(event);
}

void MedicalCardView::mouseReleaseEvent(QMouseEvent *event)
{
    // Opening needs a left-button release inside the card; pressing and then dragging out before
    // releasing opens nothing.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_open();
}

MedicalCardsView::MedicalCardsView(const std::vector<MedicalIndicator> &indicators,
                                   const std::set<std::string> &specialIDs, IndicatorAction open,
                                   IndicatorAction toggleSpecial, QWidget *parent)
    : QWidget(parent)
{
    // Per the class comment, the columns adapt between 220 and 400 points wide.
    auto *grid = new ColumnsLayout(220, 400, 10, 10, this);
    for (const MedicalIndicator &ind : indicators) {
        // Each lambda captures its own copy of the indicator, so the callbacks stay valid after
        // the caller's vector goes away.
        auto *card = new MedicalCardView(
            ind, specialIDs.contains(ind.id()), [open, ind] { open(ind); },
            [toggleSpecial, ind] { toggleSpecial(ind); }, this);
        grid->addWidget(card);
        m_cards.push_back(card);
    }
}

// Unlike the card, the row shows hover by recolouring its name, and its pin button sits in the
// layout.
MedicalRow::MedicalRow(const MedicalIndicator &indicator, bool isSpecial,
                       std::function<void()> open, std::function<void()> toggleSpecial,
                       QWidget *parent)
    : QWidget(parent), m_open(std::move(open))
{
    setToolTip(AppTexts::text("medical.openHelp"));
    setAttribute(Qt::WA_Hover);
    setAccessibleName(qs(indicator.displayName()));
    KeyboardReach::reach(this, 6, [this] { m_open(); });
    const MedicalPoint *latest = indicator.latest();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(6, 6, 6, 6);
    row->setSpacing(12);

    auto *nameColumn = new QWidget(this);
    auto *names = new QVBoxLayout(nameColumn);
    names->setContentsMargins(0, 0, 0, 0);
    names->setSpacing(1);
    m_name = TextStyle::label(qs(indicator.displayName()), Font::body, nameColumn, Name::label,
                              false, QFont::Medium);
    m_name->setObjectName(QStringLiteral("medical.row.name"));
    names->addWidget(m_name);
    names->addWidget(
        TextStyle::label(qs(indicator.unit), Font::caption2, nameColumn, Name::tertiaryLabel));
    // The name column stretches between 170 and 240 points while value, count and date have fixed
    // widths, so those columns line up from row to row.
    nameColumn->setMinimumWidth(170);
    nameColumn->setMaximumWidth(240);
    row->addWidget(nameColumn, 1);

    QLabel *value = TextStyle::label(Medical::valueText(indicator), Font::body, this, Name::label,
                                     false, QFont::DemiBold);
    value->setFixedWidth(130);
    value->setObjectName(QStringLiteral("medical.row.value"));
    row->addWidget(value);
    // The count shown is the number of results the indicator holds, passed as the text's one
    // argument.
    QLabel *count = TextStyle::label(
        AppTexts::text("medical.items.times",
                       {QString::number(static_cast<qulonglong>(indicator.points.size()))}),
        Font::caption, this, Name::tertiaryLabel);
    count->setFixedWidth(52);
    count->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(count);
    row->addStretch(1);
    row->addWidget(new MedicalFlagBadge(latest ? latest->flag : std::string(), this));
    QLabel *date = TextStyle::label(latest ? qs(latest->date) : QString(), Font::callout, this,
                                    Name::secondaryLabel);
    date->setFixedWidth(90);
    date->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    row->addWidget(date);
    row->addWidget(
        fixedSymbol("chevron.right", NamedColor::of(Name::tertiaryLabel, this), 9, this));
    m_pin = medicalPinButton(isSpecial, 24, this);
    connect(m_pin, &QToolButton::clicked, this, [toggleSpecial] { toggleSpecial(); });
    row->addWidget(m_pin);
}

void MedicalRow::enterEvent(QEnterEvent *event)
{
    TextStyle::setColor(m_name, NamedColor::of(Name::accent, this));
    setCursor(Qt::PointingHandCursor);
    QWidget::enterEvent(event);
}

void MedicalRow::leaveEvent(QEvent *event)
{
    TextStyle::setColor(m_name, NamedColor::of(Name::label, this));
    unsetCursor();
    QWidget::leaveEvent(event);
}

void MedicalRow::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        m_open();
}

// The mode switch reports button ids that are cast straight to Mode, so the ids used by
// itemsModeRow must equal the enum's values. The first body is built with the initial mode, cards.
MedicalItemsPanel::MedicalItemsPanel(MedicalData records, std::set<std::string> specialIDs,
                                     IndicatorAction open, IndicatorAction toggleSpecial,
                                     QWidget *parent)
    : QWidget(parent), m_data(std::move(records)), m_specialIDs(std::move(specialIDs)),
      m_open(std::move(open)), m_toggle(std::move(toggleSpecial))
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_panel = new Panel(std::nullopt, false, this);
    outer->addWidget(m_panel);

    auto *header = new QHBoxLayout;
    const auto count = static_cast<qulonglong>(m_data.allIndicators().size());
    header->addWidget(TextStyle::label(
        AppTexts::text("medical.items.title", {QString::number(count)}), Font::headline, m_panel));
    header->addWidget(TextStyle::label(AppTexts::text("medical.items.sub"), Font::caption, m_panel,
                                       Name::secondaryLabel));
    header->addStretch(1);
    m_modes = new QButtonGroup(this);
    header->addLayout(itemsModeRow(m_modes, "medical.items.", "medical.mode.", m_panel, m_mode));
    connect(m_modes, &QButtonGroup::idClicked, this,
            [this](int id) { setMode(static_cast<Mode>(id)); });
    m_panel->contentLayout()->addLayout(header);
    rebuild();
}

void MedicalItemsPanel::setMode(Mode mode)
{
    m_mode = mode;
    // Checking the matching button keeps the switch in step when setMode is called from code
    // instead of by a click.
    if (QAbstractButton *b = m_modes->button(static_cast<int>(mode)))
        b->setChecked(true);
    rebuild();
}

// Rebuilding is the only way pin buttons pick up the new ids, since each button's icon is fixed
// when it is made.
void MedicalItemsPanel::setSpecialIDs(std::set<std::string> ids)
{
    m_specialIDs = std::move(ids);
    rebuild();
}

QWidget *MedicalItemsPanel::rows(const std::vector<MedicalIndicator> &indicators, QWidget *parent)
{
    auto *list = new QWidget(parent);
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (std::size_t i = 0; i < indicators.size(); ++i) {
        const MedicalIndicator &ind = indicators[i];
        // The rows capture copies of the panel's actions, not the panel itself.
        column->addWidget(new MedicalRow(
            ind, m_specialIDs.contains(ind.id()), [open = m_open, ind] { open(ind); },
            [toggle = m_toggle, ind] { toggle(ind); }, list));
        if (ind.id() != indicators.back().id())
            column->addWidget(TextStyle::divider(list, 0.5));
    }
    return list;
}

void MedicalItemsPanel::rebuild()
{
    // Deleting the old body also removes it from the content layout and destroys all its rows,
    // cards and pin buttons. Pointers returned earlier by rows(), cardsView() or pinButton() must
    // not be used after a rebuild. On the first call m_body is null and the delete does nothing.
    delete m_body;
    m_body = new QWidget(m_panel);
    m_body->setObjectName(QStringLiteral("medical.items.body"));
    auto *column = new QVBoxLayout(m_body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    const std::vector<MedicalIndicator> all = m_data.allIndicators();
    switch (m_mode) {
    case Mode::cards:
        column->addWidget(new MedicalCardsView(all, m_specialIDs, m_open, m_toggle, m_body));
        break;
    case Mode::byGroup:
        // Every listed category gets a heading, even one with no entry in the indicators map; that
        // one is paired with the local empty list, shows a count of 0 and gets no rows.
        for (const std::string &category : m_data.categories) {
            const auto found = m_data.indicators.find(category);
            const std::vector<MedicalIndicator> none;
            const auto &list = found == m_data.indicators.end() ? none : found->second;
            QLabel *head = TextStyle::label(
                AppTexts::text("medical.group", {qs(category), QString::number(list.size())}),
                Font::caption, m_body, Name::secondaryLabel, false, QFont::DemiBold);
            head->setContentsMargins(0, 6, 0, 0);
            column->addWidget(head);
            if (!list.empty())
                column->addWidget(rows(list, m_body));
        }
        break;
    case Mode::byCount: {
        // Sorting a copy leaves m_data's order as it is for the other modes.
        std::vector<MedicalIndicator> sorted = all;
        Medical::sortByCount(sorted);
        column->addWidget(rows(sorted, m_body));
        break;
    }
    }
    // The body is appended after the header that the constructor added, so it always sits below
    // the mode switch.
    m_panel->contentLayout()->addWidget(m_body);
}

std::vector<MedicalRow *> MedicalItemsPanel::rows() const
{
    // findChildren searches the whole body, including rows nested inside group lists. In cards
    // mode there are no MedicalRow widgets, so the result is empty.
    const QList<MedicalRow *> found = m_body->findChildren<MedicalRow *>();
    return {found.begin(), found.end()};
}

MedicalCardsView *MedicalItemsPanel::cardsView() const
{
    // This returns null in either row mode.
    return m_body->findChild<MedicalCardsView *>();
}

} // namespace cindervale
