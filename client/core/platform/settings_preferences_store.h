#pragma once

#include "core/platform/preferences_store.h"

#include <QString>

namespace zelto::platform {

// PreferencesStore over an INI file (QSettings), by default `preferences.ini` beside zelto.conf
// in the per-user configuration folder.
class SettingsPreferencesStore : public PreferencesStore
{
public:
    explicit SettingsPreferencesStore(QString file);

    // The per-user location of the preferences file.
    static QString defaultFile();

    std::optional<QString> read(const QString &key) override;
    void remove(const QString &key) override;

private:
    QString m_file;
};

} // namespace zelto::platform
