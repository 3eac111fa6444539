#include "app/shell/AppController.h"
#include "app/shell/AppStyle.h"
#include "control/ControlProtocol.h"

#include <QApplication>

using namespace cindervale;

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Cindervale"));
    QApplication::setOrganizationName(QStringLiteral("Cindervale"));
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
