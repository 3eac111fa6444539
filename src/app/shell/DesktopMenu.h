#pragma once

#include <QByteArray>
#include <QIcon>

class QWidget;

namespace cindervale
{

class AppPreferences;

// What "installed" means on a Linux desktop: the app in the applications menu. At launch, while
// the user's applications folder has no entry for it and the person has not said "don't ask
// again", the app offers to add one that starts this very program, with its icon in the user's
// icon theme. The launch goes on whatever the answer.
namespace DesktopMenu
{

// Asks when it should and adds the entry on consent; a failure is logged and shown.
void offerIfNeeded(AppPreferences &preferences, QWidget *parent = nullptr);

// The app's icon: a white heart on a rounded square of the accent red.
QIcon appIcon();
QByteArray appIconPng(int size);

} // namespace DesktopMenu

} // namespace cindervale
