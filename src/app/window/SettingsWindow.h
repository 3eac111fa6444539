#pragma once

#include <QWidget>
#include <functional>

class QButtonGroup;
class QRadioButton;

namespace cindervale
{

class AppPreferences;

// Settings: the unit system ("auto", "metric" or "us"), written at once when picked, and the
// privacy policy. A change reloads the cards so they show in the new units.
class SettingsWindow : public QWidget
{
    Q_OBJECT

public:
    SettingsWindow(AppPreferences &preferences, std::function<void()> reloadCards,
                   QWidget *parent = nullptr);

    // "auto", "metric", "us"
    QRadioButton *option(const QString &value) const;

private:
    void picked(const QString &value);

    AppPreferences &m_preferences;
    std::function<void()> m_reloadCards;
    QButtonGroup *m_group;
};

} // namespace cindervale
