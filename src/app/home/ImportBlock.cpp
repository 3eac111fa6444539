/*
 * Shows the link's running import in a blue panel and hides itself when no import is running.
 * build makes the panel's widgets, and refresh fills them from HomeCards::runningImport on every
 * importJobChanged. cancel asks the link to stop and shows a red line only if that request fails.
 * changeEvent rebuilds on a palette change and carries the failure line over. m_selfHidden records
 * that the block hid itself, so refresh shows it again only in that case and leaves a hide made
 * elsewhere alone.
 */
#include "app/home/ImportBlock.h"

#include "app/core/AppTexts.h"
#include "app/core/HomeCards.h"
#include "app/core/ReceiverLink.h"
#include "app/home/SyncCards.h"
#include "app/kit/InPlace.h"
#include "app/kit/Palette.h"
#include "app/kit/SmallViews.h"
#include "app/kit/TextStyle.h"
#include "wire/NumberText.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace cindervale
{

namespace
{

using Name = NamedColor::Name;
using Font = TextStyle::Font;

// One line of text cut with "…" to the width it is given.
QLabel *elided(Font style, QWidget *parent, Name color, QFont::Weight weight = QFont::Normal)
{
    return TextStyle::label({}, style, parent, color, TextStyle::Fit::elide, weight);
}

} // namespace

ImportBlock::ImportBlock(ReceiverLink &link, QWidget *parent) : QWidget(parent), m_link(link)
{
    setObjectName(QStringLiteral("home.importBlock"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    build();
    connect(&m_link, &ReceiverLink::importJobChanged, this, &ImportBlock::refresh);
    connect(&m_link, &ReceiverLink::selectionChanged, this, [this] {
        // A failed cancel belongs to the previous member's import, so its line is cleared when the
        // selection changes.
        m_cancelFailed->hide();
        refresh();
    });
    refresh();
}

void ImportBlock::build()
{
    // build runs again on each palette change, so the earlier panel is passed to dispose before a
    // new one takes its place.
    dispose(m_panel);
    // The blue is read once here, for the panel tint, the dot and the count, which is why a new
    // palette needs a rebuild.
    const QColor blue = NamedColor::of(Name::systemBlue, this);
    m_panel = new Panel(blue, false, this);
    layout()->addWidget(m_panel);
    QVBoxLayout *column = m_panel->contentLayout();

    auto *head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new PulseDot(blue, m_panel), 0, Qt::AlignVCenter);
    head->addWidget(TextStyle::label(AppTexts::text("xfer.import"), Font::headline, m_panel), 0,
                    Qt::AlignVCenter);
    m_file = elided(Font::caption, m_panel, Name::secondaryLabel);
    m_file->setObjectName(QStringLiteral("xfer.file"));
    head->addWidget(m_file, 1, Qt::AlignVCenter);
    m_cancel = new QPushButton(AppTexts::text("imp.cancel"), m_panel);
    m_cancel->setObjectName(QStringLiteral("imp.cancel"));
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &ImportBlock::cancel);
    head->addWidget(m_cancel, 0, Qt::AlignVCenter);
    column->addLayout(head);

    auto *progress = new QHBoxLayout;
    progress->setSpacing(14);
    auto *stage = new QWidget(m_panel);
    // A fixed 170-point stage column keeps the bar's start still while the stage and type texts
    // change; longer text is elided.
    stage->setFixedWidth(170);
    auto *stageColumn = new QVBoxLayout(stage);
    stageColumn->setContentsMargins(0, 0, 0, 0);
    stageColumn->setSpacing(1);
    m_stage = elided(Font::title3, stage, Name::label, QFont::DemiBold);
    m_stage->setObjectName(QStringLiteral("xfer.stage"));
    stageColumn->addWidget(m_stage);
    m_type = elided(Font::caption2, stage, Name::tertiaryLabel);
    m_type->setObjectName(QStringLiteral("xfer.type"));
    stageColumn->addWidget(m_type);
    progress->addWidget(stage, 0, Qt::AlignVCenter);
    m_bar = progressBar(NamedColor::of(Name::accent, this), m_panel);
    m_bar->setObjectName(QStringLiteral("xfer.importBar"));
    progress->addWidget(m_bar, 1, Qt::AlignVCenter);
    m_records = new CountLabel(false, m_panel);
    m_records->setObjectName(QStringLiteral("xfer.seen"));
    m_records->setFont(TextStyle::font(font(), Font::title2, QFont::Bold));
    m_records->setColor(blue);
    progress->addWidget(m_records, 0, Qt::AlignVCenter);
    progress->addWidget(TextStyle::label(AppTexts::text("home.unit.records"), Font::caption,
                                         m_panel, Name::secondaryLabel),
                        0, Qt::AlignVCenter);
    m_reading = elided(Font::caption, m_panel, Name::secondaryLabel);
    m_reading->setObjectName(QStringLiteral("xfer.reading"));
    m_reading->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // A fixed 150 points, right-aligned, keeps the bar's end still as the reading text changes.
    m_reading->setFixedWidth(150);
    progress->addWidget(m_reading, 0, Qt::AlignVCenter);
    column->addLayout(progress);

    m_note = TextStyle::label({}, Font::caption, m_panel, Name::secondaryLabel);
    m_note->setObjectName(QStringLiteral("imp.running.note"));
    column->addWidget(m_note);
    m_cancelFailed = TextStyle::label({}, Font::caption, m_panel, Name::systemRed, true);
    m_cancelFailed->setObjectName(QStringLiteral("imp.cancelFailed"));
    // The failure line starts hidden; only a failed cancel shows it.
    m_cancelFailed->hide();
    column->addWidget(m_cancelFailed);
}

void ImportBlock::refresh()
{
    const auto texts = HomeCards::runningImport(m_link.importJob());
    // No texts means no running import.
    if (!texts) {
        m_cancelFailed->hide();
        // The block hides itself only if it is currently visible, so m_selfHidden is set only when
        // this hide was its own.
        if (!isHidden()) {
            hide();
            m_selfHidden = true;
        }
        return;
    }
    m_file->setText(texts->file);
    m_stage->setText(texts->stage);
    m_type->setText(texts->type);
    setProgress(m_bar, texts->fraction);
    m_records->setValue(m_link.importJob()->records_seen);
    m_reading->setText(texts->reading);
    m_note->setText(texts->note);
    // The block shows itself again only if it hid itself, leaving a hide made by someone else
    // untouched.
    if (m_selfHidden) {
        m_selfHidden = false;
        show();
    }
}

void ImportBlock::cancel()
{
    // Any earlier failure line is cleared before the new request is sent.
    m_cancelFailed->hide();
    m_link.cancelImport(this, [this](std::optional<QString> failure) {
        // The block goes on showing the import; only a failed request is worth a line.
        if (!failure)
            return;
        m_cancelFailed->setText(AppTexts::text("imp.cancelFailed", {*failure}));
        // The failure line shows only if an import is still running; a failure reported after the
        // import ended stays hidden.
        m_cancelFailed->setVisible(HomeCards::runningImport(m_link.importJob()).has_value());
    });
}

void ImportBlock::changeEvent(QEvent *event)
{
    // The colours are taken when built; a new appearance builds the block again.
    if (event->type() == QEvent::PaletteChange && m_panel) {
        // The failure's visibility and text are read before build replaces the label that holds
        // them.
        const bool failed = !m_cancelFailed->isHidden();
        const QString failure = m_cancelFailed->text();
        build();
        m_cancelFailed->setText(failure);
        m_cancelFailed->setVisible(failed);
        // The rebuilt widgets start empty, so refresh fills them from the current job.
        refresh();
    }
    QWidget::changeEvent(event);
}

} // namespace cindervale
