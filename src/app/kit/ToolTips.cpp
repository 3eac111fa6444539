/*
 * Installs one application-wide event filter that catches tooltip events and asks tipAt which
 * tooltip Qt would show for the widget, or for the menu action under the pointer. When that text
 * is plain and holds a word longer than the limit, the filter shows the text itself with
 * zero-width spaces between the word's graphemes, so a line can break inside the word. Rich text,
 * and text that comes back unchanged, is left to Qt by returning false.
 */
#include "app/kit/ToolTips.h"

#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QMenu>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QToolTip>

namespace cindervale::ToolTips
{

namespace
{

// This is inserted between graphemes; it draws nothing but gives the line breaker a place to
// break.
constexpr QChar zeroWidthSpace(0x200B);

// The tooltip Qt would show for the help event, or none.
QString tipAt(QWidget *widget, const QHelpEvent &help)
{
    if (auto *menu = qobject_cast<QMenu *>(widget)) {
        // A menu gives a tooltip only when its tooltips are visible and an action lies under the
        // pointer.
        const QAction *action = menu->toolTipsVisible() ? menu->actionAt(help.pos()) : nullptr;
        // An action without a tooltip of its own answers with its text, which a menu never
        // shows as a tooltip.
        if (!action || action->toolTip() == action->iconText())
            return {};
        return action->toolTip();
    }
    return widget->toolTip();
}

class Wrapper : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        const auto *help = static_cast<QHelpEvent *>(event);
        const QString tip = tipAt(widget, *help);
        // Rich text is left as it is, so it equals tip and Qt shows it unchanged; plain text
        // without a long word also comes back equal.
        const QString shown = Qt::mightBeRichText(tip) ? tip : wrappable(tip);
        if (shown == tip)
            return false; // Qt shows it as it is
        QToolTip::showText(help->globalPos(), shown, widget, {}, widget->toolTipDuration());
        return true;
    }
};

} // namespace

void install()
{
    // The QPointer goes null if the filter object is destroyed, and install can then run again.
    static QPointer<Wrapper> installed;
    if (!qApp || installed)
        return;
    installed = new Wrapper(qApp);
    qApp->installEventFilter(installed);
}

QString wrappable(const QString &text, int longWord)
{
    QString out;
    qsizetype wordStart = -1;
    const auto endWord = [&](qsizetype end) {
        if (wordStart < 0)
            return;
        const QString word = text.mid(wordStart, end - wordStart);
        wordStart = -1;
        if (word.size() <= longWord) {
            out += word;
            return;
        }
        // Between characters as people see them, never inside one.
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, word);
        qsizetype from = 0;
        // toNextBoundary returns -1 at the end, which ends the loop; a word of graphemes a, b, c
        // becomes a, zero-width space, b, zero-width space, c.
        for (qsizetype to = graphemes.toNextBoundary(); to > 0; to = graphemes.toNextBoundary()) {
            if (from > 0)
                out += zeroWidthSpace;
            out += word.mid(from, to - from);
            from = to;
        }
    };
    // Runs of non-space characters are words; each space is copied as it is and ends the word
    // before it.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            endWord(i);
            out += text.at(i);
        } else if (wordStart < 0) {
            wordStart = i;
        }
    }
    endWord(text.size());
    return out;
}

} // namespace cindervale::ToolTips
