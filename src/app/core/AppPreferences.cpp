/*
 * Reads and writes the app's preferences through a QSettings object it only references, turning
 * each value into and out of text. Lists go through list and setList as compact JSON arrays. The
 * home list is sorted before writing, while the check-up list keeps the order it was given in.
 * Only a change of the unit system emits a signal.
 */
#include "app/core/AppPreferences.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSettings>
#include <algorithm>

namespace cindervale
{

namespace
{

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

QString medicalKey(const std::optional<QString> &memberID)
{
    // No member maps to "medical.special.default"; a member "42" maps to "medical.special.42".
    return key(AppPreferences::medicalSpecialPrefix) + memberID.value_or(QStringLiteral("default"));
}

} // namespace

AppPreferences::AppPreferences(QSettings &settings, QObject *parent)
    : QObject(parent), m_settings(settings)
{}

QString AppPreferences::unitsSystem() const
{
    return m_settings.value(key(unitsSystemKey), QStringLiteral("auto")).toString();
}

void AppPreferences::setUnitsSystem(const QString &value)
{
    // Skips only when a stored value already equals the new one. Writing "auto" while the key is
    // absent still stores it and emits, even though the getter's default already reads "auto".
    if (value == unitsSystem() && m_settings.contains(key(unitsSystemKey)))
        return;
    m_settings.setValue(key(unitsSystemKey), value);
    Q_EMIT unitsSystemChanged();
}

std::optional<QString> AppPreferences::selectedMemberID() const
{
    // Checked first so that an absent key gives none, while a stored empty text gives an empty ID.
    if (!m_settings.contains(key(selectedMemberKey)))
        return std::nullopt;
    return m_settings.value(key(selectedMemberKey)).toString();
}

void AppPreferences::setSelectedMemberID(const std::optional<QString> &id)
{
    if (id)
        m_settings.setValue(key(selectedMemberKey), *id);
    else
        m_settings.remove(key(selectedMemberKey));
}

QStringList AppPreferences::homeSpecial(const QString &memberID) const
{
    return list(key(homeSpecialPrefix) + memberID);
}

void AppPreferences::setHomeSpecial(const QString &memberID, QStringList keys)
{
    std::sort(keys.begin(), keys.end());
    setList(key(homeSpecialPrefix) + memberID, keys);
}

QStringList AppPreferences::medicalSpecial(const std::optional<QString> &memberID) const
{
    return list(medicalKey(memberID));
}

void AppPreferences::setMedicalSpecial(const std::optional<QString> &memberID,
                                       const QStringList &ids)
{
    setList(medicalKey(memberID), ids);
}

std::optional<qint64> AppPreferences::skippedBuild() const
{
    bool ok = false;
    // Absent, empty or non-numeric text fails toLongLong and gives none.
    const qint64 build = m_settings.value(key(skippedBuildKey)).toString().toLongLong(&ok);
    return ok ? std::optional<qint64>(build) : std::nullopt;
}

void AppPreferences::setSkippedBuild(qint64 build)
{
    m_settings.setValue(key(skippedBuildKey), QString::number(build));
}

bool AppPreferences::appMoverSuppress() const
{
    const QString value = m_settings.value(key(appMoverSuppressKey)).toString();
    // Only these exact texts count, so "True" or "yes" read as false.
    return value == QLatin1String("true") || value == QLatin1String("1");
}

void AppPreferences::setAppMoverSuppress()
{
    m_settings.setValue(key(appMoverSuppressKey), QStringLiteral("true"));
}

QStringList AppPreferences::list(const QString &name) const
{
    const QJsonDocument document =
        QJsonDocument::fromJson(m_settings.value(name).toString().toUtf8());
    QStringList values;
    // An absent key reads as empty text, which is not valid JSON, so it also gives an empty list.
    // Non-string elements are dropped, so ["a",3] gives just "a".
    if (!document.isArray())
        return values;
    for (const QJsonValue &value : document.array())
        if (value.isString())
            values.push_back(value.toString());
    return values;
}

void AppPreferences::setList(const QString &name, const QStringList &values)
{
    // An empty list is stored as "[]", so it reads back as an empty list.
    m_settings.setValue(
        name,
        QString::fromUtf8(
            QJsonDocument(QJsonArray::fromStringList(values)).toJson(QJsonDocument::Compact)));
}

} // namespace cindervale
