#pragma once

class QButtonGroup;

namespace cindervale
{

// A row of joined choice buttons: the checked one is filled with the accent colour, since the
// style's pressed shade hardly sets it apart from the others in the dark appearance. Buttons added
// to the group later are not covered; call it once the group is complete.
void markCheckedSegment(QButtonGroup *group);

} // namespace cindervale
