#pragma once

#include <QWidget>
#include <vector>

class QTreeWidget;

namespace cindervale
{

// A tree whose cells hold widgets shows them, but screen readers learn of its cells only: the
// buttons of those widgets are on no path from the window. Held in this frame, the tree comes
// first among the frame's accessible children and each cell's widget after it, so a screen
// reader reaches them.
class CellWidgetsFrame : public QWidget
{
    Q_OBJECT

public:
    explicit CellWidgetsFrame(QTreeWidget *tree, QWidget *parent = nullptr);

    QTreeWidget *tree() const { return m_tree; }
    // The tree, then the widgets its shown top-level cells hold, in their order.
    std::vector<QWidget *> accessibleParts() const;

private:
    QTreeWidget *m_tree;
};

} // namespace cindervale
