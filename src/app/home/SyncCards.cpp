/*
 * Builds the home screen's sync cards: a total card, a card for the phone filling in older
 * history, a replay of an upload's batches, and the last-sync card. Small helpers make styled
 * labels, a large figure font and rows whose text baselines line up. CountLabel paints grouped
 * numbers with every digit in an equal-width cell and can roll upward on an eased animation. Each
 * card gets its texts ready-made from HomeCards and only places them. LastSyncCard keeps its panel
 * and header, rebuilds only the body when the phase or emptiness changes, and otherwise updates
 * its widgets in place.
 */
#include "app/home/SyncCards.h"

#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/home/SessionItems.h"
#include "app/kit/Accessible.h"
#include "app/kit/FileManager.h"
#include "app/kit/InPlace.h"
#include "app/kit/LinkButton.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/TextStyle.h"
#include "wire/NumberText.h"

#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace cindervale
{

namespace
{

using Name = NamedColor::Name;
using Font = TextStyle::Font;
using TextStyle::qs;

// The plain and wrapped helpers differ only in the flag passed to TextStyle::label; wrapped also
// aligns its text top-left so extra lines grow downward.
QLabel *text(const QString &value, Font style, QWidget *parent, Name color = Name::label,
             QFont::Weight weight = QFont::Normal)
{
    return TextStyle::label(value, style, parent, color, false, weight);
}

QLabel *wrapped(const QString &value, Font style, QWidget *parent, Name color = Name::label)
{
    QLabel *label = TextStyle::label(value, style, parent, color, true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

// The platform's 30-point bold figures, scaled from the body size like the other text styles.
QFont bigFont(const QFont &base)
{
    QFont f = base;
    // A font set in pixels reports a point size of -1, so it falls back to 10; a 13-point body
    // gives 30 points, and the 10-point fallback about 23.1.
    const qreal size = base.pointSizeF() > 0 ? base.pointSizeF() : 10;
    f.setPointSizeF(size * 30.0 / 13);
    f.setWeight(QFont::Bold);
    return f;
}

// Widgets side by side with their text baselines on one line: each one sits on the row's bottom,
// raised by how much less its font descends than the deepest one.
QHBoxLayout *baselineRow(const std::vector<QWidget *> &items, int spacing)
{
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    // For fonts that descend 3 and 7 pixels, deepest is 7 and the raises are 4 and 0, so the
    // smaller font's bottom margin lifts its baseline to the larger one's.
    int deepest = 0;
    for (QWidget *item : items)
        deepest = std::max(deepest, QFontMetrics(item->font()).descent());
    for (QWidget *item : items) {
        const int raise = deepest - QFontMetrics(item->font()).descent();
        if (auto *label = qobject_cast<QLabel *>(item))
            label->setContentsMargins(0, 0, 0, raise);
        else
            item->setContentsMargins(0, 0, 0, raise);
        // Bottom alignment keeps each widget at its own height on the row's floor, which the raise
        // margins rely on.
        row->addWidget(item, 0, Qt::AlignBottom);
    }
    return row;
}

QColor named(Name name, const QWidget *widget)
{
    return NamedColor::of(name, widget);
}

// A small capsule with a white bold number on the accent colour or gray.
class WayBadge : public QLabel
{
public:
    WayBadge(const QString &value, bool primary, QWidget *parent)
        : QLabel(value, parent), m_primary(primary)
    {
        // Bold caption2 text from the parent's font, in white; the fixed size policy keeps the
        // capsule tight around its text.
        setFont(TextStyle::font(parent->font(), Font::caption2, QFont::Bold));
        setContentsMargins(6, 1, 6, 1);
        TextStyle::setColor(this, Qt::white);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

protected:
    void paintEvent(QPaintEvent *event) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The painter is ended after the capsule so that QLabel::paintEvent can open its own
        // painter to draw the text on top.
        paintCapsule(painter, QRectF(rect()),
                     m_primary ? named(Name::accent, this) : QColor(142, 142, 147));
        painter.end();
        QLabel::paintEvent(event);
    }

private:
    bool m_primary;
};

// One way to complete the history, on the control background, outlined in the accent colour
// when it is the one to prefer.
class WayBlock : public QWidget
{
public:
    WayBlock(bool primary, QWidget *parent) : QWidget(parent), m_primary(primary)
    {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor stroke = named(Name::separator, this);
        if (m_primary) {
            // The preferred way's outline is the accent colour at 60% of its alpha; the other way
            // uses the separator colour.
            stroke = named(Name::accent, this);
            stroke.setAlphaF(stroke.alphaF() * 0.6f);
        }
        // The half-pixel inset puts the 1-pixel stroke fully inside the widget so its edges are
        // not clipped.
        paintRounded(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10,
                     named(Name::controlBackground, this), QPen(stroke, 1));
    }

private:
    bool m_primary;
};

void prominent(QPushButton *button)
{
    // Sets the accent colour as the button background and white bold text through the palette and
    // font.
    QPalette p = button->palette();
    p.setColor(QPalette::Button, named(Name::accent, button));
    p.setColor(QPalette::ButtonText, Qt::white);
    button->setPalette(p);
    QFont f = button->font();
    f.setBold(true);
    button->setFont(f);
}

// Replaces a widget in its parent's layout, or adds the new one when there is none yet.
void swapIn(QVBoxLayout *layout, QWidget *&slot, QWidget *fresh, int index)
{
    // replaceWidget hands back the layout item that held the old widget, which is deleted here,
    // while the old widget goes to dispose. Updating slot makes the next call replace this widget.
    if (slot) {
        delete layout->replaceWidget(slot, fresh);
        dispose(slot);
    } else {
        layout->insertWidget(index, fresh);
    }
    slot = fresh;
}

} // namespace

QProgressBar *progressBar(const QColor &tint, QWidget *parent)
{
    auto *b = new QProgressBar(parent);
    // A range of 0–1000 gives steps of a tenth of a percent; setProgress maps a 0–1 fraction onto
    // it.
    b->setRange(0, 1000);
    b->setTextVisible(false);
    b->setFixedHeight(6);
    QPalette p = b->palette();
    p.setColor(QPalette::Highlight, tint);
    b->setPalette(p);
    return b;
}

void setProgress(QProgressBar *bar, double fraction)
{
    // NaN shows an empty bar and other values are clamped: 0.4567 becomes 457, and 1.2 becomes
    // 1000.
    const double f = std::isnan(fraction) ? 0.0 : std::clamp(fraction, 0.0, 1.0);
    bar->setValue(static_cast<int>(std::lround(f * 1000)));
}

// --- CountLabel

CountLabel::CountLabel(bool rolling, QWidget *parent) : QWidget(parent), m_rolling(rolling)
{
    // The width comes from sizeHint, which reserves room for the larger of the target and the
    // painted value.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Painted, not a label: read as a text, the number with what it counts.
    Accessible::setRole(this, QAccessible::StaticText);
    nameValue();
    if (m_rolling) {
        // Only rolling labels get an animation. Each step rounds the eased double to a whole
        // number and repaints.
        m_animation = new QVariantAnimation(this);
        m_animation->setDuration(350);
        m_animation->setEasingCurve(QEasingCurve::OutCubic);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_shown = roundedInteger(v.toDouble());
            update();
        });
    }
}

void CountLabel::setValue(std::int64_t value)
{
    // It returns early only when both the target and the painted value already equal value, so a
    // label that is still rolling restarts toward it.
    if (value == m_value && m_shown == value)
        return;
    // The roll starts from what is painted now, so a new value that arrives mid-roll continues
    // without a jump.
    const std::int64_t from = m_shown;
    m_value = value;
    // Only counting up rolls; a smaller value (a new session) shows at once.
    if (m_animation && PulseDot::animationsEnabled() && value > from && isVisible()) {
        m_animation->stop();
        m_animation->setStartValue(static_cast<double>(from));
        m_animation->setEndValue(static_cast<double>(value));
        m_animation->start();
    } else {
        // Hidden labels, disabled animations and non-rolling labels also land here. Stopping a
        // running roll first keeps its next step from overwriting m_shown; a label showing 120
        // that gets 80 paints 80 at once.
        if (m_animation)
            m_animation->stop();
        m_shown = value;
    }
    nameValue();
    // The width can change with the number of digits, so the layout is asked for a new size before
    // the repaint.
    updateGeometry();
    update();
}

void CountLabel::nameValue()
{
    // The value it comes to, not one it rolls past.
    Accessible::setName(this, AppTexts::groupedNumber(m_value) + QStringLiteral(" ") +
                                  AppTexts::text("home.unit.records"));
}

QString CountLabel::text() const
{
    // The painted text comes from m_shown, which lags m_value while rolling.
    return AppTexts::groupedNumber(m_shown);
}

void CountLabel::setColor(const QColor &color)
{
    m_color = color;
    update();
}

namespace
{

// The widest advance among the ten digits gives every digit the same cell, so a changing number
// does not shift sideways.
int digitCell(const QFontMetrics &metrics)
{
    int cell = 0;
    for (char c = '0'; c <= '9'; ++c)
        cell = std::max(cell, metrics.horizontalAdvance(QLatin1Char(c)));
    return cell;
}

// Digits count at the cell width and every other character at its own advance, matching how
// paintEvent steps x.
int fixedWidth(const QString &value, const QFontMetrics &metrics)
{
    const int cell = digitCell(metrics);
    int width = 0;
    for (QChar c : value)
        width += c.isDigit() ? cell : metrics.horizontalAdvance(c);
    return width;
}

} // namespace

QSize CountLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    // The hint is sized for the larger of the target and the painted value, so the label does not
    // shrink in the middle of a roll.
    const QString widest = AppTexts::groupedNumber(std::max(m_value, m_shown));
    const QMargins m = contentsMargins();
    return {fixedWidth(widest, metrics) + 1 + m.left() + m.right(),
            metrics.height() + m.top() + m.bottom()};
}

void CountLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setFont(font());
    // Without a colour set, the palette's label colour is looked up at each paint.
    painter.setPen(m_color ? *m_color : named(Name::label, this));
    const QFontMetrics metrics(font());
    const int cell = digitCell(metrics);
    const QRect box = contentsRect();
    // The baseline sits one descent above the content bottom, so the bottom margin set by
    // baselineRow raises it.
    const int baseline = box.bottom() + 1 - metrics.descent();
    int x = box.left();
    for (QChar c : text()) {
        const int advance = metrics.horizontalAdvance(c);
        if (c.isDigit()) {
            // Each digit is centred in its cell: with a cell of 12 and an advance of 10 it is
            // drawn at x + 1, and x then moves on by 12.
            painter.drawText(x + (cell - advance) / 2, baseline, QString(c));
            x += cell;
        } else {
            painter.drawText(x, baseline, QString(c));
            x += advance;
        }
    }
}

// --- TotalCard

TotalCard::TotalCard(QWidget *parent) : Panel(std::nullopt, true, parent)
{
    setObjectName(QStringLiteral("home.totalCard"));
    QVBoxLayout *column = contentLayout();

    auto *head = new QHBoxLayout;
    head->addWidget(text(AppTexts::text("home.total"), Font::headline, this));
    head->addStretch(1);
    m_folder = new LinkButton(AppTexts::text("home.folder.open"), this);
    m_folder->setObjectName(QStringLiteral("home.folder.open"));
    m_folder->setSymbol("folder");
    // The click reveals only a path that setOverview has stored; setOverview also enables or
    // disables the link from the totals.
    connect(m_folder, &QAbstractButton::clicked, this, [this] {
        if (m_dbPath)
            revealInFileManager(qs(*m_dbPath));
    });
    head->addWidget(m_folder);
    column->addLayout(head);

    // The total does not roll: each overview sets the number directly.
    m_count = new CountLabel(false, this);
    m_count->setObjectName(QStringLiteral("home.total.records"));
    m_count->setFont(bigFont(font()));
    auto *unit = text(AppTexts::text("home.unit.records"), Font::body, this, Name::secondaryLabel);
    auto *dot = text(QStringLiteral("·"), Font::body, this, Name::tertiaryLabel);
    m_itemsOf = text({}, Font::body, this, Name::secondaryLabel);
    m_itemsOf->setObjectName(QStringLiteral("home.itemsOf"));
    // The large count, the unit, the dot and the items text share one baseline despite their
    // different font sizes.
    QHBoxLayout *line = baselineRow({m_count, unit, dot, m_itemsOf}, 6);
    line->addStretch(1);
    column->addLayout(line);
    m_zero = text({}, Font::caption, this, Name::secondaryLabel);
    m_zero->setObjectName(QStringLiteral("home.zeroItems"));
    column->addWidget(m_zero);
    column->addWidget(TextStyle::divider(this));

    m_refreshed = new KV(AppTexts::text("home.refreshedAt"), {}, std::nullopt, this);
    column->addWidget(m_refreshed);
    m_latest = new KV(AppTexts::text("home.latestData"), {}, std::nullopt, this);
    column->addWidget(m_latest);
    m_size = new KV(AppTexts::text("home.size"), {}, std::nullopt, this);
    column->addWidget(m_size);

    // The completeness text and the import link share one row widget so that KVRow can place them
    // together as its value.
    auto *complete = new QWidget(this);
    auto *row = new QHBoxLayout(complete);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    m_complete = text({}, Font::callout, complete, Name::label, QFont::Medium);
    m_complete->setObjectName(QStringLiteral("home.complete"));
    row->addWidget(m_complete);
    m_importHistory = new LinkButton(AppTexts::text("home.importHistory"), complete);
    m_importHistory->setObjectName(QStringLiteral("home.importHistory"));
    m_importHistory->setFont(TextStyle::font(font(), Font::callout));
    connect(m_importHistory, &QAbstractButton::clicked, this, &TotalCard::importFile);
    row->addWidget(m_importHistory);
    row->addStretch(1);
    column->addWidget(new KVRow(AppTexts::text("home.complete"), complete, this));
}

void TotalCard::setOverview(const MemberOverview &overview,
                            const std::optional<std::string> &dbPath)
{
    // All texts and flags come from HomeCards::totals, given the home directory too; the path is
    // kept for the folder link's click.
    const HomeCards::Totals t = HomeCards::totals(overview, dbPath, QDir::homePath());
    m_dbPath = dbPath;
    m_folder->setEnabled(t.canReveal);
    m_folder->setToolTip(t.folderHelp);
    m_count->setValue(t.records);
    m_itemsOf->setText(t.itemsOf);
    m_zero->setText(t.zeroItems);
    m_refreshed->set(t.refreshedAt);
    m_latest->set(t.latestData);
    m_size->set(t.size);
    m_complete->setText(t.complete);
    m_importHistory->setVisible(t.importOffered);
}

// --- BackfillCard

BackfillCard::BackfillCard(QWidget *parent)
    : Panel(NamedColor::of(Name::systemOrange, parent), false, parent)
{
    setObjectName(QStringLiteral("home.backfillCard"));
    // Its wrapped texts decide its height at the width it gets, which may exceed the size hint.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    QVBoxLayout *column = contentLayout();
    m_title = text({}, Font::headline, this);
    m_title->setObjectName(QStringLiteral("bf.title"));
    column->addWidget(m_title);
    m_bar = progressBar(named(Name::systemOrange, this), this);
    m_bar->setObjectName(QStringLiteral("bf.bar"));
    column->addWidget(m_bar);
    m_line = text({}, Font::caption, this, Name::secondaryLabel);
    m_line->setObjectName(QStringLiteral("bf.progress"));
    column->addWidget(m_line);

    auto *ways = new QHBoxLayout;
    ways->setSpacing(12);
    // A Way holds AppTexts keys rather than texts. Only the primary way gets the import button and
    // the drop hint.
    struct Way
    {
        int n;
        const char *title;
        std::array<const char *, 3> steps;
        const char *note;
        bool primary;
    };
    // Way 2 is the preferred one: its outline and badge use the accent colour.
    const Way all[] = {
        {1, "bf.way1.title", {"bf.way1.s1", "bf.way1.s2", "bf.way1.s3"}, "bf.way1.note", false},
        {2, "bf.way2.title", {"bf.way2.s1", "bf.way2.s2", "bf.way2.s3"}, "bf.way2.note", true},
    };
    for (const Way &way : all) {
        auto *block = new WayBlock(way.primary, this);
        block->setObjectName(QStringLiteral("bf.way%1").arg(way.n));
        auto *inner = new QVBoxLayout(block);
        inner->setContentsMargins(12, 12, 12, 12);
        inner->setSpacing(8);
        auto *head = new QHBoxLayout;
        head->setSpacing(6);
        head->addWidget(
            new WayBadge(AppTexts::text("bf.way", {QString::number(way.n)}), way.primary, block));
        head->addWidget(
            text(AppTexts::text(way.title), Font::callout, block, Name::label, QFont::DemiBold), 1);
        inner->addLayout(head);
        // The steps are numbered from 1 in the order they are listed.
        int position = 0;
        for (const char *step : way.steps)
            inner->addWidget(
                wrapped(QString::number(++position) + QStringLiteral(". ") + AppTexts::text(step),
                        Font::callout, block));
        inner->addWidget(
            wrapped(AppTexts::text(way.note), Font::caption, block, Name::secondaryLabel));
        // The stretch pushes the primary way's button and hint to the bottom when the block is
        // taller than its contents.
        inner->addStretch(1);
        if (way.primary) {
            auto *button = new QPushButton(AppTexts::text("home.importHistory"), block);
            button->setObjectName(QStringLiteral("bf.import"));
            // With auto-default off, the button does not become the default that Return activates
            // while it has focus.
            button->setAutoDefault(false);
            button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            prominent(button);
            connect(button, &QPushButton::clicked, this, &BackfillCard::importFile);
            inner->addWidget(button);
            auto *hint =
                text(AppTexts::text("home.dropHint"), Font::caption2, block, Name::tertiaryLabel);
            hint->setAlignment(Qt::AlignHCenter);
            inner->addWidget(hint);
        }
        ways->addWidget(block, 1);
    }
    column->addLayout(ways);
}

void BackfillCard::setProgress(const BackfillProgress &progress)
{
    // HomeCards::backfill supplies the title, fraction and line. The free setProgress is named
    // with its namespace because this member has the same name.
    const HomeCards::Backfill b = HomeCards::backfill(progress);
    m_title->setText(b.title);
    cindervale::setProgress(m_bar, b.fraction);
    m_line->setText(b.progress);
}

// --- BatchReplayView

BatchReplayView::BatchReplayView(const LiveTransfer &transfer, bool descending, QWidget *parent)
    : QWidget(parent), m_transfer(transfer), m_descending(descending), m_timer(new QTimer(this))
{
    setObjectName(QStringLiteral("xfer.replay"));
    // descending picks orange over blue; buildLive passes its backfill flag here.
    const QColor tint = named(descending ? Name::systemOrange : Name::systemBlue, this);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);

    m_name = text({}, Font::callout, this, Name::label, QFont::DemiBold);
    m_name->setObjectName(QStringLiteral("xfer.name"));
    m_key = text({}, Font::caption2, this, Name::tertiaryLabel);
    m_key->setObjectName(QStringLiteral("xfer.key"));
    // A non-rolling count: each replay frame sets its shown value directly.
    m_count = new CountLabel(false, this);
    m_count->setObjectName(QStringLiteral("xfer.count"));
    m_count->setFont(TextStyle::font(font(), Font::title3, QFont::Bold));
    m_count->setColor(tint);
    auto *unit =
        text(AppTexts::text("home.unit.records"), Font::caption, this, Name::secondaryLabel);
    QHBoxLayout *items = baselineRow({m_name, m_key}, 6);
    items->addStretch(1);
    items->addSpacing(8);
    QHBoxLayout *counts = baselineRow({m_count, unit}, 6);
    items->addLayout(counts);
    column->addLayout(items);

    auto *progress = new QHBoxLayout;
    progress->setSpacing(10);
    m_bar = progressBar(tint, this);
    m_bar->setObjectName(QStringLiteral("xfer.bar"));
    progress->addWidget(m_bar, 1, Qt::AlignVCenter);
    m_day = text({}, Font::caption, this, Name::secondaryLabel);
    m_day->setObjectName(QStringLiteral("xfer.writing"));
    m_day->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    progress->addWidget(m_day, 0, Qt::AlignVCenter);
    column->addLayout(progress);

    // The timer fires every BatchReplay::tickSeconds, but it starts only while the view is visible
    // and the replay is unfinished.
    m_timer->setInterval(static_cast<int>(BatchReplay::tickSeconds * 1000));
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &BatchReplayView::tick);
    // appear seeds the replay from the first transfer, so the first render already has a frame.
    m_replay.appear(m_transfer);
    render();
}

void BatchReplayView::setTransfer(const LiveTransfer &transfer)
{
    m_transfer = transfer;
    // A new transfer can move a finished replay on. The timer is restarted here only when visible;
    // otherwise showEvent starts it later.
    const bool wasComplete = m_replay.complete();
    m_replay.follow(transfer);
    if (wasComplete && !m_replay.complete() && isVisible())
        m_timer->start();
    render();
}

void BatchReplayView::tick()
{
    m_replay.tick();
    // The timer stops itself at completion, so a finished replay takes no more ticks.
    if (m_replay.complete())
        m_timer->stop();
    render();
}

void BatchReplayView::showEvent(QShowEvent *event)
{
    if (!m_replay.complete())
        m_timer->start();
    QWidget::showEvent(event);
}

void BatchReplayView::hideEvent(QHideEvent *event)
{
    // A hidden view does not tick; showEvent resumes the timer if the replay is unfinished.
    m_timer->stop();
    QWidget::hideEvent(event);
}

void BatchReplayView::render()
{
    const BatchReplay::Frame frame = m_replay.frame(m_transfer, m_descending);
    // With no item, the name shows a dash and the key is left empty.
    m_name->setText(frame.item ? metricName(frame.item->key) : QStringLiteral("—"));
    m_key->setText(frame.item ? qs(frame.item->key) : QString());
    m_count->setValue(frame.shown);
    setProgress(m_bar, frame.fraction);
    m_day->setText(AppTexts::text("xfer.writing", {qs(frame.day)}));
}

// --- LastSyncCard

LastSyncCard::LastSyncCard(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("home.lastSyncCard"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The panel and its header stay as an upload starts and ends, the link to every sync in it
    // too: only the body under the header is built for the phase.
    m_panel = new Panel(std::nullopt, true, this);
    layout->addWidget(m_panel);
    auto *row = new QHBoxLayout;
    row->setSpacing(8);
    // The dot and the view-all link stay hidden until setHeader asks for them.
    m_dot = new PulseDot(named(Name::systemGreen, this), m_panel);
    m_dot->setObjectName(QStringLiteral("xfer.dot"));
    m_dot->hide();
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    m_title = text({}, Font::headline, m_panel);
    m_title->setObjectName(QStringLiteral("home.lastSync.title"));
    row->addWidget(m_title, 0, Qt::AlignVCenter);
    row->addStretch(1);
    m_viewAll = new LinkButton({}, m_panel);
    m_viewAll->setObjectName(QStringLiteral("home.viewAll"));
    m_viewAll->hide();
    connect(m_viewAll, &QAbstractButton::clicked, this, &LastSyncCard::showAll);
    row->addWidget(m_viewAll, 0, Qt::AlignVCenter);
    m_panel->contentLayout()->addLayout(row);
    // On a change of look, recolour builds the body again with the texts it last showed.
    followLook(this, [this] { recolour(); });
}

void LastSyncCard::setHeader(const QString &name, const std::optional<QColor> &tint,
                             const std::optional<QColor> &dot, const QString &title,
                             const std::optional<QString> &viewAll)
{
    m_panel->setObjectName(name);
    m_panel->setTint(tint);
    // Each optional both sets and shows: an empty one only hides its widget and leaves its old
    // colour or text in place.
    if (dot)
        m_dot->setColor(*dot);
    m_dot->setVisible(dot.has_value());
    m_title->setText(title);
    if (viewAll)
        m_viewAll->setText(*viewAll);
    m_viewAll->setVisible(viewAll.has_value());
}

QVBoxLayout *LastSyncCard::replaceBody()
{
    auto *body = new QWidget(m_panel);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(m_panel->contentLayout()->spacing());
    // The body goes at index 1 of the panel's column, just under the header row.
    swapIn(m_panel->contentLayout(), m_body, body, 1);
    // Pointers into the old body are cleared, and so is the record of what was shown, so the next
    // show call rebuilds and display cannot skip the update.
    m_replay = nullptr;
    m_count = nullptr;
    m_typesDot = nullptr;
    m_types = nullptr;
    m_finished = m_started = m_liveSource = nullptr;
    m_idleCount = nullptr;
    m_idleCaption = nullptr;
    m_content = nullptr;
    m_sessionItems = nullptr;
    m_syncTime = nullptr;
    m_source = nullptr;
    m_shownLive.reset();
    m_shownIdle.reset();
    return column;
}

void LastSyncCard::display(const MemberOverview &overview, const std::optional<LiveTransfer> &live,
                           double now)
{
    // A live transfer always goes to showLive. Idle texts equal to those already shown return
    // without touching any widget.
    if (live) {
        showLive(*live, HomeCards::live(overview, *live, now));
        return;
    }
    const HomeCards::Idle texts = HomeCards::idle(overview, now);
    if (m_shownIdle && *m_shownIdle == texts)
        return;
    showIdle(texts);
}

void LastSyncCard::showLive(const LiveTransfer &transfer, const HomeCards::Live &texts)
{
    // The body is built for the phase (a live upload, or the phone filling in older history);
    // within it the texts and counts change in place.
    if (!m_shownLive || m_shownLive->backfill != texts.backfill) {
        // Returning leaves m_shownLive as it was, so the next display call in this phase tries the
        // build again.
        if (m_body && heldButton(m_body))
            return; // built anew after the press
        buildLive(transfer, texts.backfill);
    }
    setHeader(QStringLiteral("home.lastSync.live"),
              named(texts.backfill ? Name::systemOrange : Name::systemBlue, this),
              named(texts.backfill ? Name::systemOrange : Name::systemGreen, this), texts.title,
              texts.viewAll);
    // These widgets exist here: either the phase matches an earlier live build, or buildLive has
    // just made them.
    m_typesDot->setVisible(texts.types.has_value());
    m_types->setVisible(texts.types.has_value());
    if (texts.types)
        m_types->setText(*texts.types);
    m_count->setValue(texts.records);
    m_replay->setTransfer(transfer);
    m_finished->set(AppTexts::text("home.inProgress"), texts.lastBatch);
    m_started->set(texts.started);
    m_liveSource->set(AppTexts::text("home.source.phone"), texts.batches);
    m_body->show();
    m_shownLive = texts;
    // The transfer is kept alongside the texts so that recolour can show both again.
    m_shownTransfer = transfer;
}

void LastSyncCard::recolour()
{
    // The body's colours are taken when built: another look builds it again, showing the same.
    if (!m_body || heldButton(m_body))
        return;
    // exchange clears the stored texts first, so showLive or showIdle finds nothing shown and
    // rebuilds the body in the current colours.
    if (auto texts = std::exchange(m_shownLive, std::nullopt); texts && m_shownTransfer)
        showLive(*m_shownTransfer, *texts);
    else if (auto idle = std::exchange(m_shownIdle, std::nullopt))
        showIdle(*idle);
}

void LastSyncCard::buildLive(const LiveTransfer &transfer, bool backfill)
{
    QVBoxLayout *column = replaceBody();
    m_count = new CountLabel(true, m_body);
    m_count->setObjectName(QStringLiteral("xfer.records"));
    m_count->setFont(bigFont(font()));
    m_typesDot = text(QStringLiteral("·"), Font::body, m_body, Name::tertiaryLabel);
    m_types = text({}, Font::body, m_body, Name::secondaryLabel);
    m_types->setObjectName(QStringLiteral("home.nItems"));
    QHBoxLayout *countRow = baselineRow(
        {m_count,
         text(AppTexts::text("home.unit.records"), Font::body, m_body, Name::secondaryLabel),
         m_typesDot, m_types},
        6);
    countRow->addStretch(1);
    column->addLayout(countRow);

    // The backfill flag becomes the replay's descending flag, which picks its orange tint.
    m_replay = new BatchReplayView(transfer, backfill, m_body);
    column->addWidget(m_replay);
    column->addWidget(TextStyle::divider(m_body));
    auto *details = new QWidget(m_body);
    details->setObjectName(QStringLiteral("home.lastSync.details"));
    auto *lines = new QVBoxLayout(details);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(10);
    m_finished = new KV(AppTexts::text("home.finishedAt"), {}, std::nullopt, details);
    lines->addWidget(m_finished);
    m_started = new KV(AppTexts::text("home.startedAt"), {}, std::nullopt, details);
    lines->addWidget(m_started);
    m_liveSource = new KV(AppTexts::text("home.source"), {}, std::nullopt, details);
    lines->addWidget(m_liveSource);
    column->addWidget(details);
}

void LastSyncCard::showIdle(const HomeCards::Idle &texts)
{
    if (!m_shownIdle || m_shownIdle->empty != texts.empty) {
        // A press on the card's links is never cut short: the card is built anew after it.
        if (m_body && heldButton(m_body))
            return;
        buildIdle(texts.empty);
    }
    setHeader(QStringLiteral("home.lastSync.idle"), std::nullopt, std::nullopt,
              AppTexts::text("home.lastSync"), texts.viewAll);
    // An empty body holds only the no-sync label; the in-place widgets are null then and are left
    // alone.
    if (!texts.empty) {
        // Another session changes the texts in place as "(3 min ago)" following the clock does.
        m_idleCount->setValue(texts.count);
        m_idleCaption->setText(texts.caption);
        // The content row hides when the session has no record types.
        m_content->setVisible(!texts.types.empty());
        m_sessionItems->setTypes(texts.types);
        m_syncTime->set(texts.syncTime, texts.syncNote);
        m_source->set(texts.source, texts.batches);
    }
    m_body->show();
    m_shownIdle = texts;
}

void LastSyncCard::buildIdle(bool empty)
{
    QVBoxLayout *column = replaceBody();
    if (empty) {
        auto *none = text(AppTexts::text("home.noSync"), Font::body, m_body, Name::secondaryLabel);
        none->setObjectName(QStringLiteral("home.noSync"));
        column->addWidget(none);
        return;
    }
    m_idleCount = new CountLabel(false, m_body);
    m_idleCount->setObjectName(QStringLiteral("home.lastSync.count"));
    m_idleCount->setFont(bigFont(font()));
    QHBoxLayout *countRow =
        baselineRow({m_idleCount, text(AppTexts::text("home.unit.records"), Font::body, m_body,
                                       Name::secondaryLabel)},
                    6);
    countRow->addStretch(1);
    column->addLayout(countRow);
    m_idleCaption = text({}, Font::body, m_body, Name::secondaryLabel);
    m_idleCaption->setObjectName(QStringLiteral("home.lastSync.caption"));
    column->addWidget(m_idleCaption);
    column->addWidget(TextStyle::divider(m_body));
    // The list starts empty; showIdle's setTypes fills it right after the build.
    m_sessionItems = new SessionItems({}, m_body);
    // The chips' link opens the same full list as the header's view-all link.
    connect(m_sessionItems, &SessionItems::more, this, &LastSyncCard::showAll);
    m_content = new KVRow(AppTexts::text("home.content"), m_sessionItems, m_body);
    m_content->setObjectName(QStringLiteral("home.content"));
    column->addWidget(m_content);
    m_syncTime = new KV(AppTexts::text("home.syncTime"), {}, std::nullopt, m_body);
    column->addWidget(m_syncTime);
    m_source = new KV(AppTexts::text("home.source"), {}, std::nullopt, m_body);
    column->addWidget(m_source);
}

} // namespace cindervale
