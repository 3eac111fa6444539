#include "app/kit/Sheet.h"

#include "app/kit/KeyboardKeeper.h"
#include "app/kit/Palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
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
      m_content(new QWidget(this)), m_closeOnOutsideClick(closeOnOutsideClick), m_keeper(nullptr)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(QStringLiteral("sheet"));
    setFixedSize(size);
    m_height = size.height();
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 1, 1, 1);
    layout->addWidget(m_content);
    qApp->installEventFilter(this);
    if (m_window)
        m_window->installEventFilter(this);
    // Installed after the sheet's own filter, so it sees Return and Escape first.
    m_keeper = new KeyboardKeeper(this, window);
    m_keeper->setKeysInsideToo();
}

Sheet::~Sheet()
{
    qApp->removeEventFilter(this);
}

QRect Sheet::placement() const
{
    if (!m_window)
        return geometry();
    const QRect frame = m_window->geometry();
    // A main window's sheet drops from under its toolbar.
    const auto *main = qobject_cast<QMainWindow *>(m_window.data());
    QWidget *content = main ? main->centralWidget() : nullptr;
    const int top = content ? content->mapToGlobal(QPoint(0, 0)).y() : frame.y();
    return {frame.x() + (frame.width() - width()) / 2, top, width(), height()};
}

void Sheet::present()
{
    setGeometry(placement());
    show();
    raise();
    activateWindow();
}

void Sheet::setDefaultButton(QAbstractButton *button, bool drawnAsDefault)
{
    m_keeper->setDefaultButton(button);
    if (auto *push = qobject_cast<QPushButton *>(button); push && drawnAsDefault)
        push->setDefault(true);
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
    // Wrapped texts need the height for the width; a size hint alone guesses a width of its own.
    // A sheet of a fixed size still grows when its content could not fit in it at all.
    QLayout *column = layout();
    column->activate();
    const int w = width();
    int needed = column->totalMinimumSize().height();
    if (column->hasHeightForWidth())
        needed = std::max(needed, m_follow ? column->totalHeightForWidth(w)
                                           : column->totalMinimumHeightForWidth(w));
    else if (m_follow)
        needed = std::max(needed, column->totalSizeHint().height());
    const int height = std::max(m_height, needed);
    if (height == this->height())
        return;
    setFixedHeight(height);
    setGeometry(placement());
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
        setGeometry(placement());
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

void Sheet::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(NamedColor::of(NamedColor::Name::separator, this));
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace cindervale
