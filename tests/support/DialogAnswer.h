#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QTimer>

namespace cindervale::test
{

// While it lives, answers the named message box whenever it is up: ticks its named check box
// (when one is given) and clicks its named button.
class DialogAnswer
{
public:
    DialogAnswer(const QString &box, const QString &button, const QString &tick = {})
    {
        m_timer.setInterval(20);
        QObject::connect(&m_timer, &QTimer::timeout, [this, box, button, tick] {
            auto *dialog = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != box)
                return;
            auto *b = dialog->findChild<QAbstractButton *>(button);
            if (!b)
                return;
            if (!tick.isEmpty())
                if (auto *check = dialog->findChild<QCheckBox *>(tick))
                    check->setChecked(true);
            ++m_answered;
            b->click();
        });
        m_timer.start();
    }

    // How often the box was answered.
    int answered() const { return m_answered; }

private:
    QTimer m_timer;
    int m_answered = 0;
};

} // namespace cindervale::test
