#pragma once

#include "app/core/MainTab.h"

#include <QWidget>
#include <functional>

namespace cindervale
{

class AppPreferences;
class MainTabRouter;
class ReceiverLink;
class UpdateChecker;

// The pane of a tab; panes still to come say what they will show. `preferences`, `router` (the
// home pane's requests for other tabs) and `updates` (its update banner) may be null.
QWidget *makePane(MainTab tab, ReceiverLink &link, AppPreferences *preferences, QWidget *parent,
                  MainTabRouter *router = nullptr, UpdateChecker *updates = nullptr);

// The pairing pane; with a cancel action it ends with a divider and a cancel button.
QWidget *makePairingPane(ReceiverLink &link, std::function<void()> onCancel, QWidget *parent);

} // namespace cindervale
