/*
 * Asks the desktop's file manager over D-Bus to show a file, and opens the file's folder through
 * QDesktopServices instead when there is no bus or the call fails. Each path calls fallBack
 * exactly once, so `done` runs once.
 */
#include "app/kit/FileManager.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

namespace cindervale
{

void revealInFileManager(const QString &path, std::function<void()> done,
                         const QDBusConnection &bus)
{
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    auto fallBack = [folder, done](bool failed) {
        if (failed)
            QDesktopServices::openUrl(folder);
        if (done)
            done();
    };
    if (!bus.isConnected()) {
        fallBack(true);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of file URLs and a startup id, which is passed empty here.
    call << QStringList{QUrl::fromLocalFile(path).toString()} << QString();
    // Asked without waiting: a file manager that is slow to start must not hold up the window.
    const QDBusPendingCall pending = bus.asyncCall(call, 3000);
    if (pending.isFinished()) { // a watcher would never be told
        fallBack(pending.isError());
        return;
    }
    // The watcher is parented to the application so it outlives this function, and it deletes
    // itself once the answer arrives.
    auto *watcher = new QDBusPendingCallWatcher(pending, QCoreApplication::instance());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [fallBack](QDBusPendingCallWatcher *answered) {
                         answered->deleteLater();
                         fallBack(answered->isError());
                     });
}

} // namespace cindervale
