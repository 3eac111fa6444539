/*
 * Draws a strip that keeps its widgets in step with a ServiceBanner state through refresh. Each
 * button calls start with its own install flag. start asks the state to begin, refreshes to swap
 * the buttons for a busy bar, and hands the request to ReceiverLink::startReceiver. The callback
 * finishes the state with any failure text and refreshes again. A palette change also refreshes,
 * so the colours follow the look, and paintEvent draws the background and its bottom divider.
 */
#include "app/window/ServiceDownBanner.h"

#include "app/core/AppTexts.h"
#include "app/core/ReceiverLink.h"
#include "app/kit/Palette.h"
#include "app/kit/SymbolLabel.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace cindervale
{

ServiceDownBanner::ServiceDownBanner(ReceiverLink &link, QWidget *parent)
    : QWidget(parent), m_link(link), m_icon(new QLabel(this)),
      m_title(new QLabel(AppTexts::text("service.notRunning.title"), this)),
      m_body(new QLabel(AppTexts::text("service.notRunning.body"), this)),
      m_failure(new QLabel(this)),
      m_startOnce(new QPushButton(AppTexts::text("service.startOnce"), this)),
      m_install(new QPushButton(AppTexts::text("service.install"), this)),
      m_progress(new QProgressBar(this))
{
    setObjectName(QStringLiteral("serviceDownBanner"));
    m_startOnce->setObjectName(QStringLiteral("service.startOnce"));
    m_install->setObjectName(QStringLiteral("service.install"));
    m_install->setDefault(true); // the prominent one
    m_failure->setObjectName(QStringLiteral("service.failure"));
    m_failure->setWordWrap(true);
    m_failure->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_progress->setObjectName(QStringLiteral("service.progress"));
    // A range of 0 to 0 makes QProgressBar show a busy indicator with no value.
    m_progress->setRange(0, 0);
    m_progress->setTextVisible(false);
    m_progress->setFixedSize(64, 6);

    QFont headline = m_title->font();
    headline.setBold(true);
    m_title->setFont(headline);
    QFont caption = m_body->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    m_body->setFont(caption);
    m_failure->setFont(caption);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(m_title);
    texts->addWidget(m_body);
    texts->addWidget(m_failure);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 13); // the divider takes the last point
    row->setSpacing(12);
    row->addWidget(m_icon, 0, Qt::AlignVCenter);
    row->addLayout(texts, 1);
    row->addWidget(m_progress, 0, Qt::AlignVCenter);
    row->addWidget(m_startOnce, 0, Qt::AlignVCenter);
    row->addWidget(m_install, 0, Qt::AlignVCenter);

    connect(m_startOnce, &QPushButton::clicked, this, [this] { start(false); });
    connect(m_install, &QPushButton::clicked, this, [this] { start(true); });
    // The first refresh sets the first look: with an idle state, both buttons show and the bar and
    // failure line are hidden.
    refresh();
}

void ServiceDownBanner::start(bool install)
{
    // A false begin() leaves the state and the widgets as they are and sends no request.
    if (!m_state.begin())
        return;
    refresh();
    // A start goes on to its end even when the banner is gone meanwhile.
    m_link.startReceiver(install, this, [this](std::optional<QString> failure) {
        m_state.finish(failure);
        refresh();
    });
}

void ServiceDownBanner::refresh()
{
    // While busy, the progress bar replaces both buttons, so no second start can be clicked.
    const bool busy = m_state.busy();
    m_startOnce->setVisible(!busy);
    m_install->setVisible(!busy);
    m_progress->setVisible(busy);
    const auto &failure = m_state.failure();
    m_failure->setVisible(failure.has_value());
    // The text changes only when a failure exists; with none, the label is only hidden and keeps
    // its old text.
    if (failure)
        m_failure->setText(AppTexts::text("service.startFailed", {*failure}));

    // The colours are looked up again on every refresh, so a palette change gets the new look's
    // colours.
    QPalette labels = m_body->palette();
    labels.setColor(QPalette::WindowText, NamedColor::of(NamedColor::Name::secondaryLabel, this));
    m_body->setPalette(labels);
    QPalette red = m_failure->palette();
    red.setColor(QPalette::WindowText, NamedColor::of(NamedColor::Name::systemRed, this));
    m_failure->setPalette(red);
    setSymbol(m_icon, "exclamationmark.triangle.fill",
              NamedColor::of(NamedColor::Name::systemOrange, this), 22);
}

void ServiceDownBanner::changeEvent(QEvent *event)
{
    // The refresh runs before the base class handles the change.
    if (event->type() == QEvent::PaletteChange)
        refresh();
    QWidget::changeEvent(event);
}

void ServiceDownBanner::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), NamedColor::of(NamedColor::Name::material, this));
    // The divider is the last pixel row: at a height of 60 it fills y = 59, the point the layout's
    // 13-point bottom margin leaves free.
    painter.fillRect(QRect(0, height() - 1, width(), 1),
                     NamedColor::of(NamedColor::Name::separator, this));
}

} // namespace cindervale
