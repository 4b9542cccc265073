#pragma once

#include "core/api/server_settings.h"

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <stdexcept>

namespace zelto {

// A configuration value that cannot be used: says which key, from which source, and what was
// expected. Thrown by AppConfig::load and AppConfig::serverSettings.
class ConfigError : public std::runtime_error
{
public:
    explicit ConfigError(const QString &message)
        : std::runtime_error(message.toStdString()), m_message(message)
    {
    }
    const QString &message() const { return m_message; }

private:
    QString m_message;
};

// The client's configuration. Read in increasing priority from built-in defaults, the config file
// (INI, `zelto.conf` in the per-user config folder or --config PATH), the environment
// (ZELTO_SERVER_HOST, ...) and the command line (--server-host VALUE or --server-host=VALUE).
// Secrets (the GIF key, the diary link token, the password prefix) have no built-in value: empty
// means "not configured".
class AppConfig
{
public:
    struct Key
    {
        const char *name;   // file key, e.g. "server/host"
        const char *env;    // environment variable
        const char *option; // command-line option without the leading "--"
    };
    static const QList<Key> &keys();

    static constexpr auto DefaultServerHost = "localhost:8443";
    static constexpr auto DefaultGifsHost = "api.giphy.com";

    // `args` is the full argument list (program name first). `defaultConfigFile` is used when no
    // --config is given and is skipped silently when it does not exist; a file named with --config
    // must exist.
    static AppConfig load(const QStringList &args, const QProcessEnvironment &env,
                          const QString &defaultConfigFile);
    // The per-user location of zelto.conf.
    static QString defaultConfigFile();

    QString serverHost() const { return m_serverHost; }
    QString serverCaFile() const { return m_serverCaFile; }
    QString gifsHost() const { return m_gifsHost; }
    QString gifsApiKey() const { return m_gifsApiKey; }
    QString ombrelLinkToken() const { return m_ombrelLinkToken; }
    QString ombrelPasswordPrefix() const { return m_ombrelPasswordPrefix; }
    // Arguments that are not options, in order (a deep link the program was started with).
    QStringList positionalArguments() const { return m_positional; }
    // --profile NAME (command line only): runs a separate session with its own stored sign-in,
    // so two accounts can be used side by side on one desktop. Empty for the default profile.
    QString profile() const { return m_profile; }
    // The secure-store service name of this profile: "Zelto" or "Zelto/NAME".
    QString secureStoreService() const;

    // The service host with TLS settings: the system's trusted roots plus the CA file, if any.
    // Throws ConfigError when the CA file cannot be read or holds no certificate.
    api::ServerSettings serverSettings() const;

private:
    void set(const QString &key, const QString &value, const QString &source);

    QString m_serverHost = QString::fromLatin1(DefaultServerHost);
    QString m_serverCaFile;
    QString m_gifsHost = QString::fromLatin1(DefaultGifsHost);
    QString m_gifsApiKey;
    QString m_ombrelLinkToken;
    QString m_ombrelPasswordPrefix;
    QStringList m_positional;
    QString m_profile;
};

} // namespace zelto
