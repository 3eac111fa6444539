#include "app/kit/ElidedLabel.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

namespace cindervale
{

QString elidedName(const QString &name, const QFont &font, int chars)
{
    const QFontMetrics metrics(font);
    return metrics.elidedText(name, Qt::ElideRight, metrics.averageCharWidth() * chars);
}

ElidedLabel::ElidedLabel(const QString &text, QWidget *parent) : QLabel(text, parent)
{
    setTextFormat(Qt::PlainText);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void ElidedLabel::setNote(const QString &note)
{
    m_note = note;
    refreshTip();
}

bool ElidedLabel::elided() const
{
    // As the painting cuts it: by the text's exact width, not one rounded to whole pixels.
    return QFontMetricsF(font()).horizontalAdvance(text()) > contentsRect().width();
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

bool ElidedLabel::event(QEvent *event)
{
    // The text may have changed since the last paint (a hidden label is not painted).
    if (event->type() == QEvent::ToolTip)
        refreshTip();
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    // QLabel::setText is not virtual: a new text shows here first.
    refreshTip();
    QPainter painter(this);
    const QRect box = contentsRect();
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    style()->drawItemText(
        &painter, box, static_cast<int>(align) | Qt::TextSingleLine, palette(), isEnabled(),
        fontMetrics().elidedText(text(), Qt::ElideRight, box.width()), foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refreshTip();
}

void ElidedLabel::refreshTip()
{
    QString tip = m_note;
    if (elided())
        tip = m_note.isEmpty() ? text() : text() + QLatin1Char('\n') + m_note;
    if (tip != toolTip())
        setToolTip(tip);
}

} // namespace cindervale
