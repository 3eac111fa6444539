#include "app/core/DesktopEntry.h"
#include "app/shell/AppController.h"
#include "app/shell/AppStyle.h"
#include "app/shell/DesktopMenu.h"
#include "control/ControlProtocol.h"

#include <QApplication>

using namespace cindervale;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cindervale"));
    QApplication::setOrganizationName(QStringLiteral("Cindervale"));
    // The desktop matches the windows to the menu entry by this name and shows this icon.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(
        DesktopEntry::id.data(), static_cast<qsizetype>(DesktopEntry::id.size())));
    QApplication::setWindowIcon(DesktopMenu::appIcon());
    AppStyle::install();

    const std::string &dataRoot = ControlProtocol::defaultDataRoot();
    if (!AppController::prepareDataRoot(dataRoot))
        return 1;
    // A second launch hands over to the first, which shows its main window.
    if (AppController::signalRunningInstance(dataRoot))
        return 0;
    AppController controller(dataRoot);
    if (!controller.listen())
        return AppController::signalRunningInstance(dataRoot) ? 0 : 1;
    controller.launch();
    return QApplication::exec();
}
