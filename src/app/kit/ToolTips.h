#pragma once

#include <QString>

namespace cindervale::ToolTips
{

// Tooltips show within the screen: Qt wraps a tooltip wider than the screen at its spaces only,
// so a long word (a name without spaces) would run past the screen's edge. Once installed, a
// tooltip holding such a word is shown with places to wrap it anywhere. Installing again does
// nothing.
void install();

// The text with a zero-width space between the characters of every word of more than
// `longWord` characters: a line may then break inside it. Other texts come back as they are.
QString wrappable(const QString &text, int longWord = 30);

} // namespace cindervale::ToolTips
