/*
 * A button that sums up service health as a coloured dot, a title and a detail, and opens or
 * closes a popover that lists every check. Health is built fresh from the receiver link and a
 * probe each time it is read. refresh shows the worst check and runs on four link signals and
 * whenever the popover opens. The popover is a Qt popup that deletes itself on close. Its hide
 * callback sets a flag that is cleared on the next turn of the event loop, so a press that closes
 * it over the button does not open it again.
 */
#include "app/home/ServiceStatusButton.h"

#include "app/core/ReceiverLink.h"
#include "app/kit/Accessible.h"
#include "app/kit/Dot.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/Palette.h"
#include "app/kit/RoundedFill.h"
#include "app/kit/SmallViews.h"
#include "app/kit/SymbolLabel.h"
#include "app/kit/TextStyle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

namespace cindervale
{

namespace
{

using TextStyle::Font;

// The popover's frame: a rounded window of its own that closes on an outside click.
class Popover : public QFrame
{
public:
    // Qt::Popup makes the frame close on a click outside it, WA_DeleteOnClose frees it then, and
    // the translucent background lets the painted rounded corners show.
    Popover(QWidget *parent, std::function<void()> hidden)
        : QFrame(parent, Qt::Popup | Qt::FramelessWindowHint), m_hidden(std::move(hidden))
    {
        setAttribute(Qt::WA_DeleteOnClose);
        setAttribute(Qt::WA_TranslucentBackground);
        setObjectName(QStringLiteral("svc.popover"));
        Accessible::setRole(this, QAccessible::Pane);
    }

protected:
    void hideEvent(QHideEvent *event) override
    {
        QFrame::hideEvent(event);
        // The callback runs after the base hide on every hide, however the popover was closed.
        if (m_hidden)
            m_hidden();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        // The rectangle is inset by half a pixel so the 1-pixel border lands on whole pixels.
        paintRounded(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10,
                     palette().color(QPalette::Window),
                     QPen(NamedColor::of(NamedColor::Name::separator, this), 1));
    }

private:
    std::function<void()> m_hidden;
};

} // namespace

ServiceChecksView::ServiceChecksView(const std::vector<ServiceHealth::Check> &checks,
                                     QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("svc.checks"));
    setFixedWidth(width);
    auto *list = new QVBoxLayout(this);
    list->setContentsMargins(14, 14, 14, 14);
    list->setSpacing(0);
    for (const ServiceHealth::Check &check : checks) {
        auto *row = new QWidget(this);
        row->setObjectName(QStringLiteral("svc.") + QString::fromStdString(check.id));
        // A check is heard as one line: what is checked, its state and the detail.
        row->setAccessibleName(check.name + QStringLiteral(", ") +
                               ServiceHealth::label(check.kind) + QStringLiteral(", ") +
                               check.detail);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(0, 7, 0, 7);
        line->setSpacing(10);
        auto *name = TextStyle::label(check.name, Font::body, row, NamedColor::Name::label, false,
                                      QFont::Medium);
        name->setFixedWidth(90);
        line->addWidget(name);
        line->addWidget(new StatusBadgeView({check.kind, ServiceHealth::label(check.kind)}, row));
        auto *detail =
            TextStyle::label(check.detail, Font::caption, row, NamedColor::Name::secondaryLabel);
        detail->setObjectName(QStringLiteral("detail"));
        line->addWidget(detail, 1);
        list->addWidget(row);
        // A divider separates checks, with none after the check whose ID matches the last one's.
        if (check.id != checks.back().id)
            list->addWidget(TextStyle::divider(this));
    }
}

// By default the probe is built from the same link; setProbe swaps it.
ServiceStatusButton::ServiceStatusButton(ReceiverLink &link, QWidget *parent)
    : QAbstractButton(parent), m_link(link),
      m_probe([&link] { return ServiceHealth::Probe::of(link); }), m_dot(new Dot(9, {}, this))
{
    setObjectName(QStringLiteral("serviceStatus"));
    setCursor(Qt::ArrowCursor);
    KeyboardReach::reach(this, 9);
    // Read as the button it is, with the popover of checks under it while that is open.
    Accessible::setRole(this, QAccessible::Button);
    Accessible::setPress(this, [this] { click(); });
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(12, 4, 12, 4);
    row->setSpacing(8);
    row->addWidget(m_dot, 0, Qt::AlignVCenter);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(0);
    m_title =
        TextStyle::label({}, Font::callout, this, NamedColor::Name::label, false, QFont::DemiBold);
    m_detail = TextStyle::label({}, Font::caption2, this, NamedColor::Name::secondaryLabel);
    texts->addWidget(m_title);
    texts->addWidget(m_detail);
    row->addLayout(texts);
    auto *chevron = new QLabel(this);
    const int size = QFontMetrics(TextStyle::font(font(), Font::caption2)).ascent();
    setSymbol(chevron, "chevron.down", NamedColor::of(NamedColor::Name::secondaryLabel, this),
              size);
    row->addWidget(chevron, 0, Qt::AlignVCenter);
    // The children ignore the mouse, so presses on the labels or the dot reach the button; this
    // holds only for the children made so far.
    for (QWidget *child : findChildren<QWidget *>())
        child->setAttribute(Qt::WA_TransparentForMouseEvents);

    connect(this, &QAbstractButton::clicked, this, &ServiceStatusButton::toggle);
    for (auto signal : {&ReceiverLink::serviceRunningChanged, &ReceiverLink::statusChanged,
                        &ReceiverLink::overviewChanged, &ReceiverLink::errorChanged})
        connect(&m_link, signal, this, &ServiceStatusButton::refresh);
    refresh();
}

void ServiceStatusButton::setProbe(std::function<ServiceHealth::Probe()> probe)
{
    m_probe = std::move(probe);
    refresh();
}

ServiceHealth ServiceStatusButton::health() const
{
    // Each call builds new health from the link and a fresh probe, so two calls can disagree if
    // the state changed in between.
    return ServiceHealth(m_link, m_probe());
}

QColor ServiceStatusButton::dotColor() const
{
    return StatusBadgeView::colorOf(m_summary.tone, this);
}

void ServiceStatusButton::refresh()
{
    m_summary = health().worst();
    m_dot->setColor(dotColor());
    m_title->setText(m_summary.title);
    m_detail->setText(m_summary.detail);
    Accessible::setName(this, m_summary.title + QStringLiteral(", ") + m_summary.detail);
    // New texts can change the button's size hint, so the layout is told to look again.
    updateGeometry();
}

void ServiceStatusButton::mousePressEvent(QMouseEvent *event)
{
    // The press that closed the popover (it reaches the button afterwards) does not reopen it.
    if (m_closedByThisPress) {
        event->accept();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void ServiceStatusButton::toggle()
{
    // A click while the popover is open only closes it.
    if (m_popover) {
        m_popover->close();
        return;
    }
    // Refreshing first makes the button's name, which the popover takes, match the checks listed
    // in it.
    refresh();
    // The guard covers a button deleted before the popover hides or before the timer fires.
    QPointer<ServiceStatusButton> self(this);
    auto *popover = new Popover(this, [self] {
        // A press outside closes the popover before it reaches the button.
        if (!self)
            return;
        self->m_closedByThisPress = true;
        // A zero delay clears the flag only after the press that closed the popover has reached
        // the button.
        QTimer::singleShot(0, self, [self] {
            if (self)
                self->m_closedByThisPress = false;
        });
    });
    popover->setAccessibleName(accessibleName());
    Accessible::setPopup(this, popover);
    auto *layout = new QVBoxLayout(popover);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new ServiceChecksView(health().checks, popover));
    popover->adjustSize();
    // Under the button, centred on it, kept within the window.
    QPoint at = mapToGlobal(QPoint(width() / 2 - popover->width() / 2, height() + 4));
    const QRect room = window()->geometry().adjusted(8, 0, -8, 0);
    // The x is kept 8 pixels inside both window edges. When the popover is wider than that room,
    // max keeps the upper bound at the left edge, so the popover pins there.
    at.setX(
        std::clamp(at.x(), room.left(), std::max(room.left(), room.right() - popover->width())));
    popover->move(at);
    m_popover = popover;
    popover->show();
}

void ServiceStatusButton::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pressed button is drawn at 70% opacity.
    if (isDown())
        painter.setOpacity(0.7);
    paintRounded(painter, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9,
                 NamedColor::of(NamedColor::Name::controlBackground, this),
                 QPen(NamedColor::of(NamedColor::Name::separator, this), 1));
}

} // namespace cindervale
