/*
 * Builds a fixed-width settings window once: a heading, three exclusive unit radio buttons, a
 * note, a divider and a privacy policy link. The stored preference checks its matching radio.
 * Turning a radio on writes its value to the preferences at once and runs the reload callback. The
 * privacy link goes through openProductPage, and the window deletes itself when closed.
 */
#include "app/window/SettingsWindow.h"

#include "app/core/AppPreferences.h"
#include "app/core/AppTexts.h"
#include "app/core/DisplayUnits.h"
#include "app/core/UpdateCheck.h"
#include "app/kit/Accessible.h"
#include "app/kit/LinkButton.h"
#include "app/kit/TextStyle.h"
#include "app/window/ProductPage.h"

#include <QButtonGroup>
#include <QFrame>
#include <QRadioButton>
#include <QVBoxLayout>

namespace cindervale
{

namespace
{

// The text key that names a unit system. Metric, and any value the switch does not list, end at
// the metric key.
const char *systemKey(DisplayUnits::System system)
{
    switch (system) {
    case DisplayUnits::System::us:
        return "settings.units.us";
    case DisplayUnits::System::uk:
        return "settings.units.uk";
    case DisplayUnits::System::metric:
        break;
    }
    return "settings.units.metric";
}

} // namespace

SettingsWindow::SettingsWindow(AppPreferences &preferences, std::function<void()> reloadCards,
                               QWidget *parent)
    : QWidget(parent, Qt::Window), m_preferences(preferences),
      m_reloadCards(std::move(reloadCards)), m_group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("settingsWindow"));
    setWindowTitle(AppTexts::text("settings.title"));
    Accessible::setRole(this, QAccessible::Window); // named by its title
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(420);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(8);
    column->addWidget(TextStyle::label(AppTexts::text("settings.units"), TextStyle::Font::body,
                                       this, NamedColor::Name::label, false, QFont::DemiBold));
    const QString stored = m_preferences.unitsSystem();
    // The value each radio stands for, paired with its label. The "auto" label names the system
    // the default would pick: when systemDefault() is us, the us name goes into the auto text.
    const std::pair<const char *, QString> options[] = {
        {"auto", AppTexts::text("settings.units.auto",
                                {AppTexts::text(systemKey(DisplayUnits::systemDefault()))})},
        {"metric", AppTexts::text("settings.units.metric")},
        {"us", AppTexts::text("settings.units.us")},
    };
    for (const auto &[value, text] : options) {
        auto *radio = new QRadioButton(text, this);
        const QString name = QString::fromLatin1(value);
        radio->setObjectName(QStringLiteral("units.") + name);
        radio->setChecked(stored == name); // a value of another program checks none
        // The group makes the buttons exclusive, so checking one unchecks the one before.
        m_group->addButton(radio);
        column->addWidget(radio);
        // Connected only after setChecked, so the first check writes nothing and reloads nothing.
        // A switch fires toggled for both buttons, and only the one turned on calls picked, so
        // each pick writes once.
        connect(radio, &QRadioButton::toggled, this, [this, name](bool on) {
            if (on)
                picked(name);
        });
    }
    auto *note = TextStyle::label(AppTexts::text("settings.units.note"), TextStyle::Side::caption,
                                  this, NamedColor::Name::secondaryLabel, true);
    column->addWidget(note);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    TextStyle::setColor(divider, NamedColor::Name::separator);
    column->addSpacing(6);
    column->addWidget(divider);
    column->addSpacing(6);
    auto *privacy = new LinkButton(AppTexts::text("privacy.policy"), this);
    privacy->setObjectName(QStringLiteral("privacy.policy"));
    connect(privacy, &LinkButton::clicked, this, [] { openProductPage(Links::privacyPolicy()); });
    column->addWidget(privacy, 0, Qt::AlignLeft);
    column->addStretch(1);
}

QRadioButton *SettingsWindow::option(const QString &value) const
{
    // Found by its object name; a value with no radio gives null.
    return findChild<QRadioButton *>(QStringLiteral("units.") + value);
}

void SettingsWindow::picked(const QString &value)
{
    m_preferences.setUnitsSystem(value);
    // The reload callback may be empty, so it is checked before the call.
    if (m_reloadCards)
        m_reloadCards();
}

} // namespace cindervale
