/*
 * Draws the app icon in code and offers to add the program to the desktop's applications menu.
 * `iconImage` paints a rounded gradient square with a white symbol on it. `appIconPng` and
 * `appIcon` render it at the sizes `DesktopEntry` lists. `offerIfNeeded` returns early when an
 * entry is installed or the offer was suppressed. Otherwise it asks in a modal dialog, saves the
 * "don't ask" choice, and on acceptance installs the entry with its icons; a failure is logged and
 * shown in a warning with the error text.
 */
#include "app/window/DesktopMenu.h"

#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/BootLog.h"
#include "app/core/DesktopEntry.h"
#include "app/kit/KeyboardKeeper.h"
#include "app/kit/Symbols.h"
#include "platform/ReceiverError.h"
#include "platform/UserFolders.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <map>

namespace cindervale::DesktopMenu
{

namespace
{

QImage iconImage(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // Transparent, so the corners outside the rounded square stay clear.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // All proportions follow `size`. At 64: inset 3.84, radius 14.08, symbol qRound(37.12) = 37
    // pixels at x = (64-37)/2 = 13, and y = 13 + qRound(1.28) = 14.
    const qreal inset = size * 0.06;
    QPainterPath square;
    square.addRoundedRect(QRectF(inset, inset, size - 2 * inset, size - 2 * inset), size * 0.22,
                          size * 0.22);
    QLinearGradient fill(0, 0, 0, size);
    fill.setColorAt(0, QColor(0xF2, 0x6D, 0x6D));
    fill.setColorAt(1, QColor(0xD9, 0x3F, 0x4C));
    painter.fillPath(square, fill);
    const int heart = qRound(size * 0.58);
    const int at = (size - heart) / 2;
    painter.drawPixmap(at, at + qRound(size * 0.02),
                       Symbols::pixmap("MenuBarIcon", Qt::white, heart));
    return image;
}

} // namespace

QByteArray appIconPng(int size)
{
    QByteArray png;
    QBuffer buffer(&png);
    // The buffer writes straight into `png`, which is returned as the encoded image.
    buffer.open(QIODevice::WriteOnly);
    iconImage(size).save(&buffer, "PNG");
    return png;
}

QIcon appIcon()
{
    QIcon icon;
    // One pixmap per listed size, so QIcon can choose the closest one for each use.
    for (int size : DesktopEntry::iconSizes)
        icon.addPixmap(QPixmap::fromImage(iconImage(size)));
    return icon;
}

namespace
{

// The entry for this very program, and its icons; throws ReceiverError.
void addToMenu()
{
    // Keyed by pixel size; each value holds that size's PNG bytes.
    std::map<int, std::string> icons;
    for (int size : DesktopEntry::iconSizes) {
        const QByteArray png = appIconPng(size);
        icons[size] = png.toStdString();
    }
    // The entry names the running program's own path.
    const std::string program = QCoreApplication::applicationFilePath().toStdString();
    DesktopEntry::install(
        UserFolders::dataHome(),
        DesktopEntry::text(program, AppTexts::text("move.comment", AppLanguage::en).toStdString(),
                           AppTexts::text("move.comment", AppLanguage::zh).toStdString()),
        icons);
}

} // namespace

void offerIfNeeded(AppPreferences &preferences, QWidget *parent)
{
    if (DesktopEntry::installed(UserFolders::dataHome()) || preferences.appMoverSuppress())
        return;
    QMessageBox ask(QMessageBox::Question, AppTexts::text("move.title"),
                    AppTexts::text("move.title"), QMessageBox::NoButton, parent);
    ask.setObjectName(QStringLiteral("move.dialog"));
    ask.setInformativeText(AppTexts::text("move.body"));
    ask.setIconPixmap(appIcon().pixmap(64));
    QPushButton *add = ask.addButton(AppTexts::text("move.move"), QMessageBox::AcceptRole);
    add->setObjectName(QStringLiteral("move.move"));
    QPushButton *later = ask.addButton(AppTexts::text("move.notNow"), QMessageBox::RejectRole);
    later->setObjectName(QStringLiteral("move.notNow"));
    // Return adds the entry; Escape answers "not now".
    ask.setDefaultButton(add);
    ask.setEscapeButton(later);
    auto *dontAsk = new QCheckBox(AppTexts::text("move.dontAsk"), &ask);
    dontAsk->setObjectName(QStringLiteral("move.dontAsk"));
    ask.setCheckBox(dontAsk);
    keepKeyboard(&ask);
    ask.exec();
    // Saved whichever button was used, including "not now".
    if (dontAsk->isChecked())
        preferences.setAppMoverSuppress();
    // Any close other than the add button ends the offer here.
    if (ask.clickedButton() != add)
        return;
    try {
        addToMenu();
    } catch (const ReceiverError &e) {
        // Caught here, so a failed add never stops the launch that called this.
        bootLog("添加到应用程序菜单失败:" + e.message());
        QMessageBox failed(QMessageBox::Warning, AppTexts::text("move.failed"),
                           AppTexts::text("move.failed"), QMessageBox::Ok, parent);
        failed.setObjectName(QStringLiteral("move.failedDialog"));
        QAbstractButton *ok = failed.button(QMessageBox::Ok);
        ok->setObjectName(QStringLiteral("move.failedOk"));
        failed.setDefaultButton(QMessageBox::Ok);
        // Escape closes the warning through its OK button.
        failed.setEscapeButton(ok);
        keepKeyboard(&failed);
        failed.setInformativeText(QString::fromStdString(e.message()));
        failed.exec();
    }
}

} // namespace cindervale::DesktopMenu
