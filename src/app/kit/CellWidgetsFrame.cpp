/*
 * Makes screen readers reach the widgets in a tree's cells. The first frame installs a factory
 * that gives each frame a grouping interface whose children are read from accessibleParts at every
 * call: the tree first, then the column-0 widgets of the shown top-level items. Child lookups and
 * indices are positions in that list.
 */
#include "app/kit/CellWidgetsFrame.h"

#include <QAccessibleWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

namespace cindervale
{

namespace
{

// -1 for a null child or one that is not among the parts.
int indexIn(const std::vector<QWidget *> &parts, const QAccessibleInterface *child)
{
    if (!child)
        return -1;
    const auto at = std::find(parts.begin(), parts.end(), child->object());
    return at == parts.end() ? -1 : static_cast<int>(at - parts.begin());
}

class FrameAccessible : public QAccessibleWidget
{
public:
    explicit FrameAccessible(CellWidgetsFrame *frame)
        : QAccessibleWidget(frame, QAccessible::Grouping)
    {}

    int childCount() const override { return static_cast<int>(parts().size()); }
    QAccessibleInterface *child(int index) const override
    {
        // Read once, so the bounds check and the lookup use the same list.
        const auto all = parts();
        if (index < 0 || index >= static_cast<int>(all.size()))
            return nullptr;
        return QAccessible::queryAccessibleInterface(all[static_cast<std::size_t>(index)]);
    }
    int indexOfChild(const QAccessibleInterface *child) const override
    {
        return indexIn(parts(), child);
    }

private:
    std::vector<QWidget *> parts() const
    {
        return static_cast<CellWidgetsFrame *>(widget())->accessibleParts();
    }
};

QAccessibleInterface *factory(const QString &className, QObject *object)
{
    auto *frame = qobject_cast<CellWidgetsFrame *>(object);
    // The class name must be the frame's own, so the factory answers only when asked for exactly
    // this class.
    if (frame && className == QLatin1String(CellWidgetsFrame::staticMetaObject.className()))
        return new FrameAccessible(frame);
    return nullptr;
}

} // namespace

CellWidgetsFrame::CellWidgetsFrame(QTreeWidget *tree, QWidget *parent)
    : QWidget(parent), m_tree(tree)
{
    static std::once_flag installed;
    // call_once installs the factory on the first frame made and never again.
    std::call_once(installed, [] { QAccessible::installFactory(factory); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The tree is put into the frame's layout, so the frame becomes its parent.
    layout->addWidget(tree);
}

std::vector<QWidget *> CellWidgetsFrame::accessibleParts() const
{
    std::vector<QWidget *> parts{m_tree};
    for (int i = 0; i < m_tree->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = m_tree->topLevelItem(i);
        // Only column 0, only top-level items, and hidden items are left out.
        if (QWidget *widget = m_tree->itemWidget(item, 0); widget && !item->isHidden())
            parts.push_back(widget);
    }
    return parts;
}

} // namespace cindervale
