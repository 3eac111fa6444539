#pragma once

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QString>
#include <optional>
#include <string_view>
#include <vector>

namespace cindervale
{

// A row of joined choice buttons: the checked one is filled with the accent colour, since the
// style's pressed shade hardly sets it apart from the others in the dark appearance. From the
// keyboard the row is one stop of Tab, at the checked one, and the arrow keys choose. Buttons added
// to the group later are not covered; call it once the group is complete.
void markCheckedSegment(QButtonGroup *group);

// One choice of a segmented row: its id in the group, its label and its object name.
struct Segment
{
    int id;
    QString text;
    QString name;
};

// The row of joined, checkable buttons of that kind, one per segment, each added to `group`
// under its id, the one with id `checked` chosen, and marked as above.
template <class Button>
QHBoxLayout *segmentRow(QButtonGroup *group, const std::vector<Segment> &segments, QWidget *parent,
                        std::optional<int> checked = std::nullopt)
{
    auto *row = new QHBoxLayout;
    row->setSpacing(0);
    for (const Segment &segment : segments) {
        auto *button = new Button(parent);
        button->setText(segment.text);
        button->setCheckable(true);
        button->setChecked(checked == segment.id);
        button->setObjectName(segment.name);
        group->addButton(button, segment.id);
        row->addWidget(button);
    }
    markCheckedSegment(group);
    return row;
}

// Cards, by group, by count: the three ways the data items and the check-ups list their entries.
enum class ItemsMode
{
    cards,
    byGroup,
    byCount,
};

// The joined picker of those modes: labels are the texts "<textPrefix>cards", "…byGroup" and
// "…byCount", object names the same endings after `namePrefix`; `current` is chosen.
QHBoxLayout *itemsModeRow(QButtonGroup *group, std::string_view textPrefix,
                          std::string_view namePrefix, QWidget *parent, ItemsMode current);

} // namespace cindervale
