#pragma once

#include "app/core/MainTab.h"

#include <QWidget>
#include <functional>

namespace cindervale
{

class AppPreferences;
class ReceiverLink;

// The pane of a tab; panes still to come say what they will show. `preferences` may be null.
QWidget *makePane(MainTab tab, ReceiverLink &link, AppPreferences *preferences, QWidget *parent);

// The pairing pane; with a cancel action it ends with a divider and a cancel button.
QWidget *makePairingPane(ReceiverLink &link, std::function<void()> onCancel, QWidget *parent);

} // namespace cindervale
