#pragma once

#include "app/core/MainTab.h"

#include <QWidget>
#include <functional>

namespace cindervale
{

class ReceiverLink;

// The pane of a tab. The panes arrive with later work; until then each says what it will show.
QWidget *makePane(MainTab tab, ReceiverLink &link, QWidget *parent);

// The pairing pane; with a cancel action it ends with a divider and a cancel button.
QWidget *makePairingPane(ReceiverLink &link, std::function<void()> onCancel, QWidget *parent);

} // namespace cindervale
