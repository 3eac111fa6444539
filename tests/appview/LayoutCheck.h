#pragma once

#include "app/kit/SmallViews.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QWidget>
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace cindervale::test
{

// Whether a layout (or one nested in it) places the widget.
inline bool places(const QLayout *layout, const QWidget *widget)
{
    if (!layout)
        return false;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget || places(item->layout(), widget))
            return true;
    }
    return false;
}

// The layout (the given one or one nested in it) whose own item the widget is, with that item.
inline std::pair<const QLayout *, QLayoutItem *> placingItem(const QLayout *layout,
                                                             const QWidget *widget)
{
    if (!layout)
        return {nullptr, nullptr};
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem *item = layout->itemAt(i);
        if (item->widget() == widget)
            return {layout, item};
        if (auto found = placingItem(item->layout(), widget); found.first)
            return found;
    }
    return {nullptr, nullptr};
}

// The width a badge's row leaves it: in a row, the row's width less what every other item of it
// needs at the least; in a column or grid, the width inside the margins. None when no layout of
// its parent places it.
inline std::optional<int> badgeRoom(const StatusBadgeView &badge)
{
    const QWidget *parent = badge.parentWidget();
    const auto [row, item] = placingItem(parent ? parent->layout() : nullptr, &badge);
    if (!row)
        return std::nullopt;
    const auto *box = qobject_cast<const QBoxLayout *>(row);
    if (box && (box->direction() == QBoxLayout::LeftToRight ||
                box->direction() == QBoxLayout::RightToLeft))
        return row->geometry().width() - (row->minimumSize().width() - item->minimumSize().width());
    return row->contentsRect().width();
}

// Where a shown widget puts something, in its parent's coordinates: a label's box says nothing of
// where its text ends and counts as nothing, a plain container is where its shown children are,
// anything else is its whole box.
inline QRect shownSpan(const QWidget &w)
{
    if (qobject_cast<const QLabel *>(&w))
        return {};
    if (w.metaObject() != &QWidget::staticMetaObject)
        return w.geometry();
    QRect span;
    for (const QObject *object : w.children())
        if (const auto *child = qobject_cast<const QWidget *>(object);
            child && !child->isWindow() && !child->isHidden())
            span |= shownSpan(*child);
    return span.translated(w.pos());
}

// The first and last x, in its parent's coordinates, of the column a list's rows take: the list's
// box, frame and scroll bar included, less its content layout's side margins. None for a list
// without a laid-out content.
inline std::optional<std::pair<int, int>> listColumn(const QScrollArea &list)
{
    const QWidget *content = list.widget();
    if (!content || !content->layout())
        return std::nullopt;
    const QMargins margins = content->layout()->contentsMargins();
    const QRect box = list.geometry();
    return std::pair{box.left() + margins.left(), box.right() - margins.right()};
}

// What is wrong with a widget's layout as it stands: a shown widget shorter than it needs (a
// wrapping label or a layout its height for its width, anything else its minimum height), and a
// shown child that sticks out of its parent, and a control or line laid out above or below a list
// that reaches past the column of the list's rows. The content of a scroll area's viewport may be
// larger than the viewport (that is what it scrolls); windows of their own (sheets, popups) are
// checked on their own. Hidden widgets show nothing and are skipped with everything in them. A
// status badge is cut only where its row has no room for its whole text.
inline std::vector<std::string> layoutFaults(const QWidget &root)
{
    std::vector<std::string> faults;
    const auto describe = [](const QWidget &w) {
        QString text;
        if (const auto *label = qobject_cast<const QLabel *>(&w))
            text = label->text();
        else if (const auto *button = qobject_cast<const QAbstractButton *>(&w))
            text = button->text();
        return QStringLiteral("%1 '%2' \"%3\"")
            .arg(QString::fromLatin1(w.metaObject()->className()), w.objectName(), text.left(60))
            .toStdString();
    };
    const auto rectText = [](const QRect &r) {
        return QStringLiteral("%1,%2 %3×%4")
            .arg(r.x())
            .arg(r.y())
            .arg(r.width())
            .arg(r.height())
            .toStdString();
    };

    std::vector<const QWidget *> pending{&root};
    while (!pending.empty()) {
        const QWidget *w = pending.back();
        pending.pop_back();
        // As layouts see it: a wrapping label or a layout needs its (least) height for its width, a
        // widget with a minimum height that height, one that may shrink its minimum size hint and
        // one that may not its size hint; a widget that ignores its hints asks for nothing.
        const QSizePolicy::Policy policy = w->sizePolicy().verticalPolicy();
        const bool ignores = policy == QSizePolicy::Ignored;
        int needed = policy & QSizePolicy::ShrinkFlag
                         ? w->minimumSizeHint().height()
                         : std::max(w->sizeHint().height(), w->minimumSizeHint().height());
        if (w->hasHeightForWidth())
            needed = w->layout() ? w->layout()->totalMinimumHeightForWidth(w->width())
                                 : w->heightForWidth(w->width());
        if (w->minimumHeight() > 0 && !w->hasHeightForWidth())
            needed = w->minimumHeight();
        needed = std::clamp(needed, w->minimumHeight(), w->maximumHeight());
        // A label's text must fit wherever it stands; other widgets are held to what they ask
        // for where a layout places them (a scroll area places its own parts its own way).
        const bool measured = qobject_cast<const QLabel *>(w) ||
                              (w->parentWidget() && places(w->parentWidget()->layout(), w));
        if (measured && !ignores && w->height() < needed)
            faults.push_back(describe(*w) + " is " + std::to_string(w->height()) +
                             " high but needs " + std::to_string(needed) + " at width " +
                             std::to_string(w->width()));
        if (const auto *badge = qobject_cast<const StatusBadgeView *>(w); badge && badge->isCut())
            if (const auto room = badgeRoom(*badge); room && *room >= badge->sizeHint().width())
                faults.push_back(describe(*w) + " \"" + badge->badge().text.toStdString() +
                                 "\" is cut to " + std::to_string(w->width()) + " of " +
                                 std::to_string(badge->sizeHint().width()) + " while its row has " +
                                 std::to_string(*room));
        for (const QObject *object : w->children()) {
            const auto *list = qobject_cast<const QScrollArea *>(object);
            if (!list || list->isHidden() || !places(w->layout(), list))
                continue;
            const auto column = listColumn(*list);
            if (!column)
                continue;
            for (const QObject *other : w->children()) {
                const auto *sibling = qobject_cast<const QWidget *>(other);
                if (!sibling || sibling == list || sibling->isWindow() || sibling->isHidden() ||
                    !places(w->layout(), sibling))
                    continue;
                const QRect span = shownSpan(*sibling);
                const bool beside = span.bottom() >= list->geometry().top() &&
                                    span.top() <= list->geometry().bottom();
                if (span.isEmpty() || beside)
                    continue;
                if (span.left() < column->first || span.right() > column->second)
                    faults.push_back(describe(*sibling) + " across " + std::to_string(span.left()) +
                                     "–" + std::to_string(span.right()) + " reaches past " +
                                     std::to_string(column->first) + "–" +
                                     std::to_string(column->second) + ", the column of " +
                                     describe(*list));
            }
        }
        const auto *scroll = qobject_cast<const QAbstractScrollArea *>(w->parentWidget());
        const bool scrolled = scroll && scroll->viewport() == w;
        for (const QObject *object : w->children()) {
            const auto *child = qobject_cast<const QWidget *>(object);
            if (!child || child->isWindow() || child->isHidden())
                continue;
            const QRect place = child->geometry();
            const bool inside = place.left() >= 0 && place.top() >= 0 &&
                                place.x() + place.width() <= w->width() &&
                                place.y() + place.height() <= w->height();
            if (!scrolled && !inside)
                faults.push_back(describe(*child) + " at " + rectText(child->geometry()) +
                                 " sticks out of " + describe(*w) + " of " + rectText(w->rect()));
            pending.push_back(child);
        }
    }
    return faults;
}

} // namespace cindervale::test
