#pragma once

#include <QDBusConnection>
#include <QString>
#include <functional>

namespace cindervale
{

// Shows a file in the file manager: its ShowItems over the bus, else the folder holding the
// path. Returns at once; `done` runs once the file manager took the request or the folder was
// opened in its place.
void revealInFileManager(const QString &path, std::function<void()> done = {},
                         const QDBusConnection &bus = QDBusConnection::sessionBus());

} // namespace cindervale
