#include "app/kit/Sheet.h"

#include "app/kit/Accessible.h"
#include "app/kit/FocusPlace.h"
#include "app/kit/KeyboardKeeper.h"
#include "app/kit/KeyboardReach.h"
#include "app/kit/Palette.h"
#include "app/kit/ScreenFit.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <algorithm>

namespace cindervale
{

namespace
{

// The rest of a click whose press closed a sheet: the release (and any move before it) would
// still reach the widget under the press, and cards and rows act on release. It is swallowed
// for the window's widgets until the left button comes up, and then this goes.
class ClickRest : public QObject
{
public:
    explicit ClickRest(QWidget *window) : QObject(window), m_window(window)
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const auto *widget = qobject_cast<QWidget *>(watched);
        if (!widget || widget->window() != m_window)
            return false;
        switch (event->type()) {
        case QEvent::MouseButtonRelease:
            if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
                finish();
            return true;
        case QEvent::MouseMove:
            return true;
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
            // A new click: the release of the last one was lost.
            finish();
            return false;
        default:
            return false;
        }
    }

private:
    void finish()
    {
        qApp->removeEventFilter(this);
        deleteLater();
    }

    QWidget *m_window;
};

} // namespace

Sheet::Sheet(QWidget *window, QSize size, bool closeOnOutsideClick)
    : QWidget(window, Qt::Tool | Qt::FramelessWindowHint), m_window(window),
      m_scroll(new QScrollArea(this)), m_content(new QWidget), m_wanted(size),
      m_closeOnOutsideClick(closeOnOutsideClick), m_keeper(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("sheet"));
    // A screen reader announces a dialog, named by the window title its owner gives the sheet.
    Accessible::setRole(this, QAccessible::Dialog);
    setFixedSize(size);
    m_height = size.height();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    // The content scrolls only on a screen too small for the sheet; elsewhere the scroll area
    // shows nothing of its own and takes no stop of the keyboard. The sheet sizes the content
    // itself: a scroll area would give it the height it prefers, not the least it can take.
    m_scroll->setObjectName(QStringLiteral("sheet.scroll"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_content);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_content->setAutoFillBackground(false);
    layout->addWidget(m_scroll);
    // Before the sheet's own filters: filters made later see the keys first, and the sheet's
    // Return goes to its default button before the rule that presses the focused one.
    KeyboardReach::installKeyboardRules();
    qApp->installEventFilter(this);
    if (m_window)
        m_window->installEventFilter(this);
    // Installed after the sheet's own filter, so it sees Return and Escape first.
    m_keeper = new KeyboardKeeper(this, window);
    m_keeper->setKeysInsideToo();
    // Escape closes it as its Cancel or Done does, where the owner names no button for it.
    m_keeper->setEscapeAction([this] { close(); });
    returnFocusOnClose(this);
    // The keyboard starts at the first control, and goes on to the first one of what comes in
    // later (a history, a preview) while the person has not moved it.
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (now && now->window() == this && now != m_start)
            m_start = nullptr;
    });
}

Sheet::~Sheet()
{
    qApp->removeEventFilter(this);
}

QRect Sheet::placement() const
{
    QRect wanted(pos(), m_wanted);
    if (m_window) {
        const QRect frame = m_window->geometry();
        // A main window's sheet drops from under its toolbar.
        const auto *main = qobject_cast<QMainWindow *>(m_window.data());
        QWidget *content = main ? main->centralWidget() : nullptr;
        const int top = content ? content->mapToGlobal(QPoint(0, 0)).y() : frame.y();
        wanted.moveTo(frame.x() + (frame.width() - m_wanted.width()) / 2, top);
    }
    return ScreenFit::inside(wanted, ScreenFit::room(m_window ? m_window.data() : this));
}

void Sheet::place()
{
    const QRect at = placement();
    setFixedSize(at.size());
    setGeometry(at);
}

void Sheet::present()
{
    place();
    show();
    raise();
    activateWindow();
    // The keyboard starts at the first control, never on a scroll area or the sheet itself.
    focusFirstControl();
}

void Sheet::focusFirstControl()
{
    const std::vector<QWidget *> stops = KeyboardReach::tabStops(this);
    if (stops.empty())
        return;
    m_start = stops.front();
    KeyboardReach::focus(m_start);
}

void Sheet::followFirstControl()
{
    // Only while the focus is where the sheet put it: the person's own move ends this.
    if (!m_start || focusWidget() != m_start)
        return;
    const std::vector<QWidget *> stops = KeyboardReach::tabStops(this);
    if (!stops.empty() && stops.front() != m_start)
        focusFirstControl();
}

void Sheet::setDefaultButton(QAbstractButton *button, bool drawnAsDefault)
{
    m_keeper->setDefaultButton(button);
    if (auto *push = qobject_cast<QPushButton *>(button); push && drawnAsDefault)
        push->setDefault(true);
}

QAbstractButton *Sheet::defaultButton() const
{
    return m_keeper->defaultButton();
}

void Sheet::setEscapeButton(QAbstractButton *button)
{
    m_keeper->setEscapeButton(button);
}

void Sheet::followContentHeight(int minimum)
{
    m_height = minimum;
    m_follow = true;
    fitContentHeight();
}

void Sheet::fitContentHeight()
{
    m_fitPending = false;
    // Wrapped texts need the height for the width; a size hint alone guesses a width of its own.
    // A sheet of a fixed size still grows when its content could not fit in it at all.
    QLayout *column = m_content->layout();
    if (!column)
        return;
    column->activate();
    const QMargins border = layout()->contentsMargins();
    const int w = m_wanted.width() - border.left() - border.right();
    int needed = column->totalMinimumSize().height();
    if (column->hasHeightForWidth())
        needed = std::max(needed, m_follow ? column->totalHeightForWidth(w)
                                           : column->totalMinimumHeightForWidth(w));
    else if (m_follow)
        needed = std::max(needed, column->totalSizeHint().height());
    m_wanted.setHeight(std::max(m_height, needed + border.top() + border.bottom()));
    if (placement() != geometry())
        place();
    layOutContent();
}

void Sheet::layOutContent()
{
    // The content fills the sheet, and takes the least height it can where the sheet is lower;
    // only when even that is more than the sheet has does it scroll.
    const QLayout *column = m_content->layout();
    const auto least = [column](int width) {
        if (!column)
            return 0;
        int height = column->totalMinimumSize().height();
        if (column->hasHeightForWidth())
            height = std::max(height, column->totalMinimumHeightForWidth(width));
        return height;
    };
    const QSize room = m_scroll->size();
    int width = room.width();
    const bool scrolls = least(width) > room.height();
    if (scrolls)
        width -= m_scroll->verticalScrollBar()->sizeHint().width();
    m_scroll->setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    if (column)
        width = std::max(width, column->totalMinimumSize().width());
    const QSize size(width, std::max(room.height(), least(width)));
    if (m_content->size() != size)
        m_content->resize(size);
    followFirstControl();
}

void Sheet::fitContentHeightSoon()
{
    // Once the content has laid itself out anew, as a layout request asks.
    if (m_fitPending)
        return;
    m_fitPending = true;
    QMetaObject::invokeMethod(this, &Sheet::fitContentHeight, Qt::QueuedConnection);
}

bool Sheet::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // A child shown, hidden, added or grown asks for a new layout: the height follows.
    if (event->type() == QEvent::LayoutRequest)
        fitContentHeight();
    return handled;
}

bool Sheet::belongsToWindow(QObject *object) const
{
    auto *widget = qobject_cast<QWidget *>(object);
    if (!widget || !m_window)
        return false;
    if (widget->window() == this)
        return false;
    return widget->window() == m_window;
}

bool Sheet::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        place();
        return false;
    }
    if (watched == m_content) {
        if (event->type() == QEvent::LayoutRequest)
            fitContentHeightSoon();
        return false;
    }
    if (watched == m_scroll) {
        if (event->type() == QEvent::Resize)
            layOutContent();
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
        if (!belongsToWindow(watched))
            return false;
        if (m_closeOnOutsideClick &&
            static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // The whole click is the sheet's, unless it is to go on to the window.
            if (!m_passOutsideClickOn)
                new ClickRest(m_window);
            Q_EMIT dismissedByOutsideClick();
            close();
            return !m_passOutsideClickOn;
        }
        return true; // the window behind takes no input while the sheet is up
    case QEvent::MouseButtonRelease:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
        return belongsToWindow(watched);
    default:
        return false;
    }
}

void Sheet::closeEvent(QCloseEvent *event)
{
    qApp->removeEventFilter(this);
    m_keeper->release();
    if (m_window)
        m_window->removeEventFilter(this);
    Q_EMIT closed();
    QWidget::closeEvent(event);
}

bool Sheet::focusNextPrevChild(bool next)
{
    return KeyboardReach::moveFocus(this, next) || QWidget::focusNextPrevChild(next);
}

void Sheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(NamedColor::of(NamedColor::Name::separator, this));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace cindervale
