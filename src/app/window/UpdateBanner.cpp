/*
 * Shows the release that the UpdateChecker reports as available. refresh runs at construction, on
 * availableChanged and on palette changes. It sets the title from the version, the note in the
 * current language and the icon, and hides the banner when no release is available. Skip and Later
 * act on the checker, and Download opens that release's page. paintEvent draws a faint
 * accent-tinted rounded fill behind the contents.
 */
#include "app/window/UpdateBanner.h"

#include "app/core/AppTexts.h"
#include "app/core/UpdateCheck.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextStyle.h"
#include "app/window/ProductPage.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace cindervale
{

UpdateBanner::UpdateBanner(UpdateChecker &checker, QWidget *parent)
    : QWidget(parent), m_checker(checker), m_icon(new QLabel(this)),
      m_title(TextStyle::label({}, TextStyle::Side::headline, this, NamedColor::Name::label, false,
                               QFont::DemiBold)),
      m_note(TextStyle::label({}, TextStyle::Side::caption, this, NamedColor::Name::secondaryLabel))
{
    setObjectName(QStringLiteral("updateBanner"));
    m_title->setObjectName(QStringLiteral("update.title"));
    m_note->setObjectName(QStringLiteral("update.note"));
    // Release notes come from the web: shown as they are, never as markup.
    m_note->setWordWrap(true);
    // Mouse selection only, so the note's text can be copied but nothing in it can be activated.
    m_note->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto *skip = new QPushButton(AppTexts::text("update.skip"), this);
    skip->setObjectName(QStringLiteral("update.skip"));
    auto *later = new QPushButton(AppTexts::text("update.later"), this);
    later->setObjectName(QStringLiteral("update.later"));
    auto *download = new QPushButton(AppTexts::text("update.download"), this);
    download->setObjectName(QStringLiteral("update.download"));
    download->setDefault(true);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_note);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(10);
    row->addWidget(m_icon, 0, Qt::AlignTop);
    row->addLayout(texts, 1);
    row->addWidget(skip, 0, Qt::AlignTop);
    row->addWidget(later, 0, Qt::AlignTop);
    row->addWidget(download, 0, Qt::AlignTop);

    connect(skip, &QPushButton::clicked, this, [this] {
        // The release is read again at click time. If it was cleared in the meantime, the click
        // does nothing.
        if (auto release = m_checker.available())
            m_checker.skip(*release);
    });
    // Later only clears the checker's current offer; unlike Skip it records nothing about the
    // release.
    connect(later, &QPushButton::clicked, this, [this] { m_checker.clearAvailable(); });
    connect(download, &QPushButton::clicked, this, [this] {
        if (auto release = m_checker.available())
            openProductPage(Links::downloadPage(*release));
    });
    // From here on, every change in the checker's offer reruns refresh.
    connect(&m_checker, &UpdateChecker::availableChanged, this, &UpdateBanner::refresh);
    refresh();
}

void UpdateBanner::refresh()
{
    const auto &release = m_checker.available();
    // On its own (not yet placed) it never opens a window of its own.
    if (parentWidget() || !release)
        setVisible(release.has_value());
    // With no release, only visibility changes; the labels keep their last text.
    if (!release)
        return;
    m_title->setText(
        AppTexts::text("update.available", {QString::fromStdString(release->version)}));
    // An empty note hides its label, so no blank line remains under the title.
    const QString note = release->note(AppTexts::isChinese());
    m_note->setText(note);
    m_note->setVisible(!note.isEmpty());
    // Set on every refresh, so a palette change that reaches refresh redraws the icon in the
    // current accent.
    setSymbol(m_icon, "arrow.down.circle.fill", NamedColor::of(NamedColor::Name::accent, this), 20);
}

void UpdateBanner::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::PaletteChange) {
        // The note's colour was set explicitly at construction, so it has to be set again for the
        // new palette.
        TextStyle::setColor(m_note, NamedColor::Name::secondaryLabel);
        refresh();
    }
    QWidget::changeEvent(event);
}

void UpdateBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    QColor fill = NamedColor::of(NamedColor::Name::accent, this);
    // setAlphaF replaces the alpha rather than scaling it, so the fill is 8% opaque whatever the
    // accent's own alpha.
    fill.setAlphaF(0.08f);
    // Rounded with a radius of 10 over the whole widget rect.
    paintRounded(painter, QRectF(rect()), 10, fill);
}

} // namespace cindervale
