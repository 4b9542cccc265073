/*
 * Reads the two notification switches from the config file, then the environment, then the command
 * line, so each later source overrides the earlier one. A table of switch descriptors ties each
 * file key, variable and option to a member pointer, and one loop per source applies them all
 * through the same lambda. Each value goes through parseConfigSwitch, and a value it rejects
 * leaves whatever an earlier source or the default set.
 */
#include "core/config/notification_settings.h"

#include <QFileInfo>
#include <QHash>
#include <QSettings>

namespace zelto {

NotificationSettings NotificationSettings::load(const QStringList &args,
                                                const QProcessEnvironment &env,
                                                const QString &defaultConfigFile)
{
    struct Switch
    {
        QString key, env, option;
        // A member pointer lets the one apply lambda set either field without a branch per switch.
        bool NotificationSettings::*field;
    };
    const Switch switches[] = {
        {QStringLiteral("notifications/enabled"), QStringLiteral("ZELTO_NOTIFICATIONS"),
         QStringLiteral("notifications"), &NotificationSettings::enabled},
        {QStringLiteral("notifications/show_text"), QStringLiteral("ZELTO_NOTIFICATIONS_SHOW_TEXT"),
         QStringLiteral("notifications-show-text"), &NotificationSettings::showText},
    };

    // Every option of the command line takes a value ("--name value" or "--name=value").
    QString configFile = defaultConfigFile;
    QHash<QString, QString> options;
    // Index 0 is the program name. Arguments without "--" are positional and are skipped.
    for (int i = 1; i < args.size(); ++i) {
        if (!args.at(i).startsWith(QLatin1String("--")))
            continue;
        QString name = args.at(i).mid(2);
        QString value;
        if (const qsizetype eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
        } else if (i + 1 < args.size()) {
            value = args.at(++i);
        }
        // A repeated --config or option keeps its last value, because the assignment and
        // QHash::insert both overwrite.
        if (name == QLatin1String("config"))
            configFile = value;
        else
            options.insert(name, value);
    }

    NotificationSettings settings;
    const auto apply = [&settings](const Switch &s, const QString &text) {
        if (const auto on = parseConfigSwitch(text))
            settings.*(s.field) = *on;
    };
    // A missing file is skipped here without error, including one named by --config; an empty path
    // skips the file too.
    if (!configFile.isEmpty() && QFileInfo(configFile).isFile()) {
        QSettings file(configFile, QSettings::IniFormat);
        for (const Switch &s : switches) {
            if (file.contains(s.key))
                apply(s, file.value(s.key).toString());
        }
    }
    for (const Switch &s : switches) {
        if (env.contains(s.env))
            apply(s, env.value(s.env));
    }
    for (const Switch &s : switches) {
        if (options.contains(s.option))
            apply(s, options.value(s.option));
    }
    return settings;
}

} // namespace zelto
