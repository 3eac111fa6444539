/*
 * Takes the user through uninstalling. A confirmation with a delete-data option comes first, then
 * a second warning while an import runs. Uninstaller::run then works on a worker thread behind a
 * modal busy dialog, and a result dialog closes the flow. run returns as soon as the work starts.
 * The outcome arrives later in showResult, which emits finished and calls the quit hook. When the
 * user asked to reveal the app, showResult does this only after the reveal hook calls back. The
 * hooks supply the bundled receiver, the tool timeout, stopping the link, revealing and quitting.
 */
#include "app/window/UninstallFlow.h"

#include "app/core/AppTexts.h"
#include "app/core/ReceiverLink.h"
#include "app/kit/KeyboardKeeper.h"

#include <QCheckBox>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QPushButton>
#include <QtConcurrent/QtConcurrentRun>

namespace cindervale
{

UninstallFlow::UninstallFlow(ReceiverLink &link, std::string dataRoot, Hooks hooks, QObject *parent)
    : QObject(parent), m_link(link), m_dataRoot(std::move(dataRoot)), m_hooks(std::move(hooks))
{}

// Returns false if the user backs out at either dialog. It returns true once the worker has
// started, which says nothing about the outcome.
bool UninstallFlow::run(QWidget *parent)
{
    QMessageBox confirm(QMessageBox::Warning, AppTexts::text("uninstall.title"),
                        AppTexts::text("uninstall.title"), QMessageBox::NoButton, parent);
    confirm.setObjectName(QStringLiteral("uninstall.confirmDialog"));
    confirm.setInformativeText(AppTexts::text("uninstall.body"));
    // Owned by the dialog; its checked state is read only after exec returns.
    auto *wipeBox = new QCheckBox(AppTexts::text("uninstall.deleteData"), &confirm);
    wipeBox->setObjectName(QStringLiteral("uninstall.deleteData"));
    confirm.setCheckBox(wipeBox);
    QPushButton *go =
        confirm.addButton(AppTexts::text("uninstall.confirm"), QMessageBox::DestructiveRole);
    go->setObjectName(QStringLiteral("uninstall.confirm"));
    QPushButton *cancel =
        confirm.addButton(AppTexts::text("common.cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("common.cancel"));
    // Return cancels: removing everything takes a deliberate click.
    confirm.setDefaultButton(cancel);
    confirm.setEscapeButton(cancel);
    keepKeyboard(&confirm);
    confirm.exec();
    // Closing the dialog any other way than with go, including Escape, counts as cancelling.
    if (confirm.clickedButton() != go)
        return false;

    // Unlike the first dialog, Return here goes on; only Escape or the cancel button stops.
    if (m_link.importing()) {
        QMessageBox again(QMessageBox::Warning, AppTexts::text("uninstall.title"),
                          AppTexts::text("uninstall.importing"), QMessageBox::NoButton, parent);
        again.setObjectName(QStringLiteral("uninstall.importingDialog"));
        QPushButton *yes =
            again.addButton(AppTexts::text("uninstall.confirm"), QMessageBox::AcceptRole);
        QPushButton *no = again.addButton(AppTexts::text("common.cancel"), QMessageBox::RejectRole);
        again.setDefaultButton(yes);
        again.setEscapeButton(no);
        keepKeyboard(&again);
        again.exec();
        if (again.clickedButton() != yes)
            return false;
    }

    // All inputs are gathered into options before the link is stopped, so the worker needs nothing
    // from this object.
    Uninstaller::Options options;
    options.dataRoot = m_dataRoot;
    options.wipe = wipeBox->isChecked();
    options.receiver = Uninstaller::chooseReceiver(m_dataRoot, m_hooks.bundled);
    options.toolTimeout = m_hooks.toolTimeout;
    // stopLink is optional. When it is set, it runs before the worker is started.
    if (m_hooks.stopLink)
        m_hooks.stopLink();

    // The receiver's own uninstall and the removal run on a worker; the window waits behind a
    // busy dialog that cannot be dismissed.
    auto *busy = new QProgressDialog(AppTexts::text("uninstall.title"), QString(), 0, 0, parent);
    busy->setObjectName(QStringLiteral("uninstall.busy"));
    busy->setWindowModality(Qt::ApplicationModal);
    busy->setCancelButton(nullptr);
    busy->setMinimumDuration(0);
    busy->show();
    auto *watcher = new QFutureWatcher<Uninstaller::Outcome>(this);
    // If the parent window is deleted while the worker runs, owner turns null. The result dialog
    // then opens without a parent instead of on a dangling pointer.
    QPointer<QWidget> owner(parent);
    connect(watcher, &QFutureWatcher<Uninstaller::Outcome>::finished, this,
            [this, watcher, busy, owner] {
                busy->deleteLater();
                watcher->deleteLater();
                showResult(owner, watcher->result());
            });
    // options is captured by value, so the worker thread has its own copy.
    watcher->setFuture(QtConcurrent::run([options] { return Uninstaller::run(options); }));
    return true;
}

void UninstallFlow::showResult(QWidget *parent, const Uninstaller::Outcome &outcome)
{
    // The result's title key serves as both the window title and the main text.
    QMessageBox result(
        QMessageBox::Information, AppTexts::text(Uninstaller::resultTitleKey(outcome)),
        AppTexts::text(Uninstaller::resultTitleKey(outcome)), QMessageBox::NoButton, parent);
    result.setObjectName(QStringLiteral("uninstall.resultDialog"));
    result.setInformativeText(Uninstaller::resultBody(outcome, m_dataRoot));
    QPushButton *reveal =
        result.addButton(AppTexts::text("uninstall.revealApp"), QMessageBox::AcceptRole);
    reveal->setObjectName(QStringLiteral("uninstall.revealApp"));
    QPushButton *quit = result.addButton(AppTexts::text("common.quit"), QMessageBox::RejectRole);
    quit->setObjectName(QStringLiteral("common.quit"));
    result.setDefaultButton(reveal);
    result.setEscapeButton(quit);
    keepKeyboard(&result);
    result.exec();
    // finished is emitted first and the quit hook runs after it, on both paths below.
    auto finish = [this] {
        Q_EMIT finished();
        if (m_hooks.quit)
            m_hooks.quit();
    };
    // Quitting waits for the reveal: a file manager that is not there is only known from its
    // bus's answer, and the folder opens in its place only after that.
    if (result.clickedButton() == reveal && m_hooks.revealApp)
        m_hooks.revealApp(finish);
    else
        finish();
}

} // namespace cindervale
