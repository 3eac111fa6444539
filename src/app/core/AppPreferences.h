#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QSettings;

namespace cindervale
{

// The app's remembered choices, one key each, in an INI file of QSettings. Every value reads back
// as a text, so numbers and flags are parsed here; lists are stored as JSON text, since INI cannot
// tell a one-element list from a text nor keep an empty list. Absent keys give the defaults.
// A change of the unit system is announced, so that every open view shows the new units.
class AppPreferences : public QObject
{
    Q_OBJECT

public:
    // The settings object is not owned.
    explicit AppPreferences(QSettings &settings, QObject *parent = nullptr);

    static constexpr const char *unitsSystemKey = "units.system";
    static constexpr const char *selectedMemberKey = "selectedMemberID";
    static constexpr const char *homeSpecialPrefix = "home.special.";
    static constexpr const char *medicalSpecialPrefix = "medical.special.";
    static constexpr const char *skippedBuildKey = "update.skippedBuild";
    static constexpr const char *appMoverSuppressKey = "appMover.suppress";

    // "auto", "metric" or "us" as written; "auto" when absent.
    QString unitsSystem() const;
    void setUnitsSystem(const QString &value);

    std::optional<QString> selectedMemberID() const;
    // None removes the key.
    void setSelectedMemberID(const std::optional<QString> &id);

    // The member's pinned metric keys; written sorted ascending.
    QStringList homeSpecial(const QString &memberID) const;
    void setHomeSpecial(const QString &memberID, QStringList keys);

    // Pinned check-up indicators; without a member they live under "default".
    QStringList medicalSpecial(const std::optional<QString> &memberID) const;
    void setMedicalSpecial(const std::optional<QString> &memberID, const QStringList &ids);

    // A build number; none when absent or not a whole number.
    std::optional<qint64> skippedBuild() const;
    void setSkippedBuild(qint64 build);

    bool appMoverSuppress() const;
    void setAppMoverSuppress();

Q_SIGNALS:
    void unitsSystemChanged();

private:
    QStringList list(const QString &key) const;
    void setList(const QString &key, const QStringList &values);

    QSettings &m_settings;
};

} // namespace cindervale
