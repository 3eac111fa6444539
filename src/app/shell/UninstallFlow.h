#pragma once

#include "app/core/Uninstaller.h"

#include <QDBusConnection>
#include <QObject>
#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace cindervale
{

class ReceiverLink;

// The uninstall command: confirmation (Return cancels; a second question while an import runs),
// the steps on a worker thread behind a busy dialog, the result dialog, then quitting (after the
// app was shown in the file manager, when asked).
class UninstallFlow : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<void()> stopLink; // the link's polling and event subscription
        std::function<void()> quit;     // ends the app
        // Shows the app's program in the file manager, then runs its argument.
        std::function<void(std::function<void()>)> revealApp;
        std::optional<std::string> bundled; // the receiver shipped with the app
        std::chrono::milliseconds toolTimeout{60000};
    };

    UninstallFlow(ReceiverLink &link, std::string dataRoot, Hooks hooks, QObject *parent = nullptr);

    // Asks; false when the person cancelled (nothing changed). Otherwise the steps run and the
    // result dialog follows; finished() comes after it was answered.
    bool run(QWidget *parent);

    // The default reveal: the file manager's ShowItems over the bus, else the folder holding the
    // path. Returns at once; `done` runs once the file manager took the request or the folder
    // was opened in its place.
    static void revealInFileManager(const QString &path, std::function<void()> done = {},
                                    const QDBusConnection &bus = QDBusConnection::sessionBus());

Q_SIGNALS:
    void finished();

private:
    void showResult(QWidget *parent, const Uninstaller::Outcome &outcome);

    ReceiverLink &m_link;
    std::string m_dataRoot;
    Hooks m_hooks;
};

} // namespace cindervale
