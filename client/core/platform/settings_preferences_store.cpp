/*
 * Reads and removes keys of an INI file through a QSettings opened for each call. An empty path or
 * a missing file makes read answer none and makes remove do nothing, so neither call creates the
 * file.
 */
#include "core/platform/settings_preferences_store.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace zelto::platform {

SettingsPreferencesStore::SettingsPreferencesStore(QString file) : m_file(std::move(file)) {}

QString SettingsPreferencesStore::defaultFile()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(base).filePath(QStringLiteral("Zelto/preferences.ini"));
}

std::optional<QString> SettingsPreferencesStore::read(const QString &key)
{
    // Never create the file just to look into it.
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return std::nullopt;
    QSettings settings(m_file, QSettings::IniFormat);
    const QVariant value = settings.value(key);
    if (!value.isValid())
        return std::nullopt;
    // Whatever type the file holds, the value is handed back in its string form.
    return value.toString();
}

void SettingsPreferencesStore::remove(const QString &key)
{
    if (m_file.isEmpty() || !QFileInfo::exists(m_file))
        return;
    QSettings settings(m_file, QSettings::IniFormat);
    settings.remove(key);
    // sync writes the removal to disk before the QSettings goes out of scope.
    settings.sync();
}

} // namespace zelto::platform
