/*
 * Builds the member's cards screen: a loading row and a content column, with only one of the two
 * visible at a time. The content column holds three card grids with their headers, a box for an
 * empty today, a disclosure row for older cards, and a footer of text lines. setData chooses
 * between loading and content, splits the cards with MetricCardSections, hands each part to its
 * grid, and updates the headers, the empty box and the footer. The older grid's visibility
 * combines the card count from setData with the open flag toggled by the disclosure row, both
 * applied in olderChanged.
 */
#include "app/cards/MetricCardsView.h"

#include "app/cards/MetricCardGrid.h"
#include "app/core/AppTexts.h"
#include "app/core/MetricCardSections.h"
#include "app/core/Stamp.h"
#include "app/kit/Accessible.h"
#include "app/kit/CardFonts.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/SmallViews.h"
#include "app/kit/Symbols.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace cindervale
{

namespace
{

// Sets the label's text colour from the named colour resolved against the label's parent widget.
void tint(QLabel *label, NamedColor::Name name)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, NamedColor::of(name, label->parentWidget()));
    label->setPalette(p);
}

// A small busy indicator: eight ticks, the brightest one turning while shown.
class Spinner : public QWidget
{
public:
    // The ticks advance every 90 ms. The timer runs only while the spinner is shown and animations
    // are enabled; otherwise the ticks stay still.
    explicit Spinner(QWidget *parent) : QWidget(parent), m_timer(new QTimer(this))
    {
        setFixedSize(16, 16);
        m_timer->setInterval(90);
        connect(m_timer, &QTimer::timeout, this, [this] {
            m_step = (m_step + 1) % 8;
            update();
        });
    }

protected:
    void showEvent(QShowEvent *) override
    {
        if (PulseDot::animationsEnabled())
            m_timer->start();
    }
    void hideEvent(QHideEvent *) override { m_timer->stop(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.translate(width() / 2.0, height() / 2.0);
        for (int i = 0; i < 8; ++i) {
            // Age counts back from the current step: the tick at m_step has age 0 and alpha 0.75,
            // the one before it 0.67, down to 0.19 at age 7.
            const int age = (m_step - i + 8) % 8;
            painter.setPen(QPen(NamedColor::primary(this, 0.75 - age * 0.08), 1.8, Qt::SolidLine,
                                Qt::RoundCap));
            // Each tick is a radial line from radius 3.5 to 6.5; eight 45-degree rotations put one
            // tick in each direction.
            painter.drawLine(QPointF(0, -3.5), QPointF(0, -6.5));
            painter.rotate(45);
        }
    }

private:
    QTimer *m_timer;
    int m_step = 0;
};

// The box shown when nothing was measured today: its text padded by a layout, since a label's
// own contents margins give way to its frame's when it is polished.
class EmptyBox : public QWidget
{
public:
    explicit EmptyBox(QWidget *parent) : QWidget(parent), m_text(new QLabel(this))
    {
        m_text->setAlignment(Qt::AlignCenter);
        m_text->setWordWrap(true);
        tint(m_text, NamedColor::Name::secondaryLabel);
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(12, 18, 12, 18);
        column->addWidget(m_text);
    }
    QLabel *text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        paintRounded(painter, QRectF(rect()), 10, NamedColor::primary(this, 0.03));
    }

private:
    QLabel *m_text;
};

} // namespace

// Fonts come from the header's own font at construction. Baseline alignment puts the smaller
// caption on the title's text line, and the stretch of 1 gives the caption the spare width.
SectionHeader::SectionHeader(QWidget *parent)
    : QWidget(parent), m_title(new QLabel(this)), m_subtitle(new QLabel(this))
{
    const CardFonts fonts = CardFonts::from(font());
    m_title->setFont(fonts.title3Bold);
    m_subtitle->setFont(fonts.caption);
    tint(m_subtitle, NamedColor::Name::secondaryLabel);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    row->addWidget(m_title, 0, Qt::AlignBaseline);
    row->addWidget(m_subtitle, 1, Qt::AlignBaseline);
}

void SectionHeader::setTexts(const QString &title, const QString &subtitle)
{
    m_title->setText(title);
    m_subtitle->setText(subtitle);
}

QString SectionHeader::title() const
{
    return m_title->text();
}

QString SectionHeader::subtitle() const
{
    return m_subtitle->text();
}

DisclosureRow::DisclosureRow(QWidget *parent) : QWidget(parent), m_header(new SectionHeader(this))
{
    setObjectName(QStringLiteral("cards.older"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    // Reserves 18 pixels: 12 for the chevron that paintEvent draws centred at x = 6, plus the gap
    // after it.
    row->addSpacing(12 + 6); // the chevron, painted, and the gap after it
    row->addWidget(m_header, 1);
    setCursor(Qt::PointingHandCursor);
    // Keyboard activation emits the same toggled signal as a click.
    KeyboardReach::reach(this, 6, [this] { Q_EMIT toggled(); });
}

void DisclosureRow::setState(std::size_t count, bool open)
{
    m_open = open;
    // The subtitle depends on both the count and the open state, and the accessible name joins it
    // to the title, so a screen reader hears all three.
    m_header->setTexts(AppTexts::text("cards.older"), MetricCardsTexts::olderSubtitle(count, open));
    Accessible::setName(this, m_header->title() + QStringLiteral(", ") + m_header->subtitle());
    update();
}

void DisclosureRow::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The chevron's size follows the ascent of the caption font.
    const int size = QFontMetrics(CardFonts::from(font()).caption).ascent();
    const QPixmap chevron =
        Symbols::pixmap("chevron.right", NamedColor::of(NamedColor::Name::secondaryLabel, this),
                        size, devicePixelRatioF());
    // Moving the origin to the chevron's centre lets the 90-degree rotation turn it downward in
    // place; drawing at minus half its size centres it on that point.
    painter.translate(6, contentsRect().center().y() + 0.5);
    if (m_open)
        painter.rotate(90);
    painter.drawPixmap(QPointF(-size / 2.0, -size / 2.0), chevron);
}

void DisclosureRow::mousePressEvent(QMouseEvent *event)
{
    // Accepting the press makes the matching release arrive at this row.
    event->accept();
}

void DisclosureRow::mouseReleaseEvent(QMouseEvent *event)
{
    // Toggles only on a left release that is still inside the row.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        Q_EMIT toggled();
    QWidget::mouseReleaseEvent(event);
}

// All three grids get the same open and toggle actions. The empty box is reached only through its
// label, so its parent widget is what gets laid out and hidden.
MetricCardsView::MetricCardsView(Action open, Action toggleSpecial, QWidget *parent)
    : QWidget(parent), m_loading(new QWidget(this)), m_content(new QWidget(this)),
      m_todayHeader(new SectionHeader(m_content)),
      m_todayGrid(new MetricCardGrid(open, toggleSpecial, m_content)),
      m_emptyToday((new EmptyBox(m_content))->text()), m_weekHeader(new SectionHeader(m_content)),
      m_weekGrid(new MetricCardGrid(open, toggleSpecial, m_content)),
      m_olderRow(new DisclosureRow(m_content)),
      m_olderGrid(new MetricCardGrid(open, toggleSpecial, m_content)), m_footer(new QVBoxLayout)
{
    setObjectName(QStringLiteral("cards.view"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_loading);
    outer->addWidget(m_content);

    auto *loadingRow = new QHBoxLayout(m_loading);
    loadingRow->setContentsMargins(0, 24, 0, 24);
    loadingRow->setSpacing(8);
    loadingRow->addStretch(1);
    loadingRow->addWidget(new Spinner(m_loading));
    auto *loadingText = new QLabel(AppTexts::text("md.loading"), m_loading);
    tint(loadingText, NamedColor::Name::secondaryLabel);
    loadingRow->addWidget(loadingText);
    loadingRow->addStretch(1);

    auto *column = new QVBoxLayout(m_content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    m_todayHeader->setObjectName(QStringLiteral("cards.today"));
    m_todayGrid->setObjectName(QStringLiteral("cards.today.grid"));
    m_emptyToday->setObjectName(QStringLiteral("cards.today.empty"));
    m_weekHeader->setObjectName(QStringLiteral("cards.week"));
    m_weekGrid->setObjectName(QStringLiteral("cards.week.grid"));
    m_olderGrid->setObjectName(QStringLiteral("cards.older.grid"));
    m_weekHeader->setContentsMargins(0, 8, 0, 0);
    m_olderRow->setContentsMargins(0, 8, 0, 0);
    column->addWidget(m_todayHeader);
    column->addWidget(m_todayGrid);
    column->addWidget(m_emptyToday->parentWidget());
    column->addWidget(m_weekHeader);
    column->addWidget(m_weekGrid);
    column->addWidget(m_olderRow);
    column->addWidget(m_olderGrid);
    m_footer->setContentsMargins(0, 10, 0, 0);
    m_footer->setSpacing(3);
    // The footer layout was created without a parent; from here on the column owns it.
    column->addLayout(m_footer);
    connect(m_olderRow, &DisclosureRow::toggled, this, [this] { setOlderOpen(!m_olderOpen); });

    // The content starts hidden, so the loading row shows until setData receives ready data.
    m_content->hide();
}

bool MetricCardsView::loading() const
{
    // isVisibleTo reads the loading row's own visibility relative to this view, so the answer
    // holds before the view itself is shown.
    return m_loading->isVisibleTo(this);
}

void MetricCardsView::setData(const MetricCards *cards, const MemberOverview *overview,
                              const std::set<std::string, std::less<>> &specialIDs,
                              DisplayUnits::System units)
{
    // Both inputs must exist and belong to the same person. Otherwise the loading row shows and
    // nothing below runs, so the grids keep their previous cards.
    const bool ready = cards && overview && cards->person_id == overview->person_id;
    m_loading->setVisible(!ready);
    m_content->setVisible(ready);
    if (!ready)
        return;

    const MetricCardSections sections = MetricCardSections::split(cards->cards);
    m_todayHeader->setTexts(AppTexts::text("cards.today"),
                            MetricCardsTexts::count(sections.today.size()));
    m_todayGrid->setCards(sections.today, cards->today, specialIDs, units);
    // Exactly one of the today grid and the empty box is visible, depending on whether today has
    // cards.
    m_todayGrid->setVisible(!sections.today.empty());
    m_emptyToday->setText(MetricCardsTexts::emptyToday(overview->sessions, nowSeconds()));
    m_emptyToday->parentWidget()->setVisible(sections.today.empty());

    m_weekHeader->setTexts(AppTexts::text("cards.week"),
                           MetricCardsTexts::count(sections.week.size()));
    m_weekGrid->setCards(sections.week, cards->today, specialIDs, units);
    // The week section has no empty box; its header and grid hide together.
    m_weekHeader->setVisible(!sections.week.empty());
    m_weekGrid->setVisible(!sections.week.empty());

    // The count is kept for olderChanged, which also runs on every toggle, when there is no new
    // data.
    m_olderCount = sections.older.size();
    m_olderGrid->setCards(sections.older, cards->today, specialIDs, units);
    olderChanged();

    // The footer's lines change their texts in place; only another number of lines adds or
    // takes away labels.
    const std::vector<QString> lines = MetricCardsTexts::footer(*cards, overview->items);
    // Surplus labels are removed from the end. The layout item and its widget are deleted
    // separately, because takeAt only hands back the item.
    while (m_footer->count() > static_cast<int>(lines.size())) {
        QLayoutItem *item = m_footer->takeAt(m_footer->count() - 1);
        delete item->widget();
        delete item;
    }
    const CardFonts fonts = CardFonts::from(font());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // Existing labels are reused by index; the cast assumes every footer item is a label made
        // in this loop.
        auto *label = i < static_cast<std::size_t>(m_footer->count())
                          ? static_cast<QLabel *>(m_footer->itemAt(static_cast<int>(i))->widget())
                          : nullptr;
        if (!label) {
            label = new QLabel(m_content);
            label->setFont(fonts.caption);
            label->setWordWrap(true);
            m_footer->addWidget(label);
            // A label added while the content is visible would otherwise stay hidden. When the
            // content is hidden, showing the content later shows the label too.
            if (m_content->isVisible())
                label->show();
        }
        label->setText(lines[i]);
        // Tinting on every pass lets a palette change reach existing labels at the next setData.
        tint(label, NamedColor::Name::secondaryLabel);
    }
}

void MetricCardsView::setOlderOpen(bool open)
{
    m_olderOpen = open;
    olderChanged();
}

void MetricCardsView::olderChanged()
{
    // The row hides when there are no older cards, and the grid shows only when there are some and
    // the row is open. m_olderOpen survives setData, so the section keeps its open state across
    // data updates.
    m_olderRow->setVisible(m_olderCount > 0);
    m_olderRow->setState(m_olderCount, m_olderOpen);
    m_olderGrid->setVisible(m_olderCount > 0 && m_olderOpen);
}

std::vector<QString> MetricCardsView::footerLines() const
{
    std::vector<QString> lines;
    // qobject_cast skips any footer item that is not a label.
    for (int i = 0; i < m_footer->count(); ++i)
        if (auto *label = qobject_cast<QLabel *>(m_footer->itemAt(i)->widget()))
            lines.push_back(label->text());
    return lines;
}

} // namespace cindervale
