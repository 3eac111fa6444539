#include "app/kit/Segments.h"

#include "app/core/AppTexts.h"
#include "app/kit/Palette.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QEvent>
#include <QPushButton>
#include <string>

namespace cindervale
{
namespace
{

void paint(QAbstractButton *button)
{
    QWidget *parent = button->parentWidget();
    QPalette p = parent ? parent->palette() : QApplication::palette(button);
    if (button->isChecked()) {
        // A deeper shade keeps the white label readable on the style's lighter gradient.
        const QColor fill = NamedColor::color(NamedColor::Name::accent, p).darker(125);
        for (auto group : {QPalette::Active, QPalette::Inactive}) {
            p.setColor(group, QPalette::Button, fill);
            p.setColor(group, QPalette::ButtonText, Qt::white);
        }
    }
    // Setting the same colours again sends no further palette change.
    button->setPalette(p);
}

// Follows the appearance: a new palette from above is taken in and the fill worked out again.
class Repaint : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange)
            if (auto *button = qobject_cast<QAbstractButton *>(watched))
                paint(button);
        return false;
    }
};

} // namespace

void markCheckedSegment(QButtonGroup *group)
{
    auto *filter = new Repaint(group);
    for (QAbstractButton *button : group->buttons()) {
        // One stop of Tab for the row, at the chosen segment; the arrows choose another, as
        // among radio buttons (the toolkit's arrows pass over segments that are not so marked).
        button->setAutoExclusive(true);
        button->installEventFilter(filter);
        QObject::connect(button, &QAbstractButton::toggled, button, [button] { paint(button); });
        paint(button);
    }
}

QHBoxLayout *itemsModeRow(QButtonGroup *group, std::string_view textPrefix,
                          std::string_view namePrefix, QWidget *parent, ItemsMode current)
{
    std::vector<Segment> segments;
    for (const auto &[mode, ending] :
         {std::pair{ItemsMode::cards, "cards"}, std::pair{ItemsMode::byGroup, "byGroup"},
          std::pair{ItemsMode::byCount, "byCount"}})
        segments.push_back({static_cast<int>(mode),
                            AppTexts::text(std::string(textPrefix) + ending),
                            QString::fromStdString(std::string(namePrefix) + ending)});
    return segmentRow<QPushButton>(group, segments, parent, static_cast<int>(current));
}

} // namespace cindervale
