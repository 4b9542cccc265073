#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <optional>

namespace zelto {

// "true"/"false" and their usual spellings (1/0, yes/no, on/off); none for anything else.
std::optional<bool> parseConfigSwitch(const QString &value);

// The switches of the desktop notices of new messages, part of the client's configuration:
// `notifications/enabled` (ZELTO_NOTIFICATIONS, --notifications; default true) and
// `notifications/show_text` (ZELTO_NOTIFICATIONS_SHOW_TEXT, --notifications-show-text; default
// false: the notice names the room and the sender only). Read from the same sources and in the
// same order as AppConfig (config file, environment, command line); AppConfig::load checks the
// values, so call this after it succeeded.
struct NotificationSettings
{
    bool enabled = true;
    bool showText = false;

    static NotificationSettings load(const QStringList &args, const QProcessEnvironment &env,
                                     const QString &defaultConfigFile);
};

} // namespace zelto
