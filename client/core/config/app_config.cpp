/*
 * Reads the program's settings from a config file, the environment and the command line, checks
 * every value, and turns the server settings into the TLS setup that clients use. load walks the
 * command line first to find --config and --profile. It then applies the file, then the
 * environment variables, then the collected options, each through set, so a later source
 * overwrites an earlier one for the same key. set validates with problemWith and throws
 * ConfigError naming the source. serverSettings reads the CA file only when it is called.
 */
#include "core/config/app_config.h"
#include "core/config/notification_settings.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QSslCertificate>
#include <QStandardPaths>

namespace zelto {

namespace {

const QRegularExpression &hostPattern()
{
    // a DNS name or IPv4 address, or a bracketed IPv6 address, with an optional port
    static const QRegularExpression re(
        QStringLiteral(R"(^(?:[A-Za-z0-9](?:[A-Za-z0-9.-]*[A-Za-z0-9])?|\[[0-9A-Fa-f:.]+\])(?::(\d{1,5}))?$)"));
    return re;
}

} // namespace

// Accepts true/1/yes/on and false/0/no/off, ignoring case and surrounding spaces. Anything else,
// the empty text included, gives none.
std::optional<bool> parseConfigSwitch(const QString &value)
{
    const QString v = value.trimmed().toLower();
    if (v == QLatin1String("true") || v == QLatin1String("1") || v == QLatin1String("yes") ||
        v == QLatin1String("on"))
        return true;
    if (v == QLatin1String("false") || v == QLatin1String("0") || v == QLatin1String("no") ||
        v == QLatin1String("off"))
        return false;
    return std::nullopt;
}

namespace {

// Returns what was expected when `value` is not acceptable for `key`, or an empty text.
QString problemWith(const QString &key, const QString &value)
{
    if (key == QLatin1String("server/host") || key == QLatin1String("gifs/host")) {
        const auto m = hostPattern().match(value);
        if (!m.hasMatch())
            return QStringLiteral("a host name or address with an optional :port, without scheme or path");
        // The pattern allows up to five digits, so the range is checked here: "host:70000" matches
        // the pattern but 70000 exceeds 65535, and "host:0" fails the lower bound.
        if (m.hasCaptured(1)) {
            const int port = m.captured(1).toInt();
            if (port < 1 || port > 65535)
                return QStringLiteral("a port between 1 and 65535");
        }
        return {};
    }
    if (key == QLatin1String("server/ca_file")) {
        // An empty CA file is allowed, and serverSettings then adds no extra certificate.
        if (value.isEmpty())
            return {};
        const QFileInfo info(value);
        if (!info.isFile() || !info.isReadable())
            return QStringLiteral("a readable PEM file");
        return {};
    }
    if (key == QLatin1String("gifs/api_key")) {
        static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9]{32}$"));
        if (value.isEmpty() || re.match(value).hasMatch())
            return {};
        return QStringLiteral("32 letters or digits");
    }
    if (key == QLatin1String("ombrel/link_token")) {
        static const QRegularExpression re(QStringLiteral("^[\\x20-\\x7E]{36}$"));
        if (value.isEmpty() || re.match(value).hasMatch())
            return {};
        return QStringLiteral("36 printable ASCII characters");
    }
    if (key == QLatin1String("ombrel/password_prefix")) {
        if (value.isEmpty() || value.size() == 14)
            return {};
        return QStringLiteral("14 characters");
    }
    // Every key under notifications/ is checked as a switch here, though set stores none of them.
    if (key.startsWith(QLatin1String("notifications/"))) {
        if (!parseConfigSwitch(value).has_value())
            return QStringLiteral("true or false");
        return {};
    }
    // Keys not named above accept any value.
    return {};
}

} // namespace

// Each entry pairs the INI key with its environment variable and its command-line option name.
// load and its error messages look keys up in this list in both directions.
const QList<AppConfig::Key> &AppConfig::keys()
{
    static const QList<Key> all = {
        {"server/host", "ZELTO_SERVER_HOST", "server-host"},
        {"server/ca_file", "ZELTO_SERVER_CA_FILE", "server-ca-file"},
        {"gifs/host", "ZELTO_GIFS_HOST", "gifs-host"},
        {"gifs/api_key", "ZELTO_GIFS_API_KEY", "gifs-api-key"},
        {"ombrel/link_token", "ZELTO_OMBREL_LINK_TOKEN", "ombrel-link-token"},
        {"ombrel/password_prefix", "ZELTO_OMBREL_PASSWORD_PREFIX", "ombrel-password-prefix"},
        {"notifications/enabled", "ZELTO_NOTIFICATIONS", "notifications"},
        {"notifications/show_text", "ZELTO_NOTIFICATIONS_SHOW_TEXT", "notifications-show-text"},
    };
    return all;
}

QString AppConfig::defaultConfigFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Zelto/zelto.conf");
}

void AppConfig::set(const QString &key, const QString &value, const QString &source)
{
    const QString problem = problemWith(key, value);
    if (!problem.isEmpty()) {
        // Secrets are not echoed back; other values are, so the user sees what was read.
        const bool secret = key == QLatin1String("gifs/api_key") ||
                            key == QLatin1String("ombrel/link_token") ||
                            key == QLatin1String("ombrel/password_prefix");
        // For a secret only the length is shown: a bad 31-character API key reads "a value of 31
        // characters".
        const QString shown = secret ? QStringLiteral("a value of %1 characters").arg(value.size())
                                     : QStringLiteral("\"%1\"").arg(value);
        // An invalid value throws even when a later source would have replaced it, so one bad file
        // entry stops loading before the environment or options are seen.
        throw ConfigError(QStringLiteral("Invalid %1 from %2: expected %3, got %4")
                              .arg(key, source, problem, shown));
    }
    if (key == QLatin1String("server/host"))
        m_serverHost = value;
    else if (key == QLatin1String("server/ca_file"))
        m_serverCaFile = value;
    else if (key == QLatin1String("gifs/host"))
        m_gifsHost = value;
    else if (key == QLatin1String("gifs/api_key"))
        m_gifsApiKey = value;
    else if (key == QLatin1String("ombrel/link_token"))
        m_ombrelLinkToken = value;
    else if (key == QLatin1String("ombrel/password_prefix"))
        m_ombrelPasswordPrefix = value;
    // notifications/*: checked here, read by NotificationSettings
}

QString AppConfig::secureStoreService() const
{
    // The profile becomes a suffix of the keyring service name: profile "work" gives "Zelto/work",
    // and no profile gives "Zelto".
    return m_profile.isEmpty() ? QStringLiteral("Zelto") : QStringLiteral("Zelto/") + m_profile;
}

AppConfig AppConfig::load(const QStringList &args, const QProcessEnvironment &env,
                          const QString &defaultConfigFile)
{
    AppConfig config;

    // First pass over the command line: find --config, collect options and positionals.
    QString configFile;
    bool configGiven = false;
    QList<std::pair<QString, QString>> options; // (key, value) from the command line
    // Index 0 is the program name and is skipped. Anything not starting with "--", including "-x",
    // is kept as a positional argument.
    for (int i = 1; i < args.size(); ++i) {
        const QString &arg = args.at(i);
        if (!arg.startsWith(QLatin1String("--"))) {
            config.m_positional << arg;
            continue;
        }
        QString name = arg.mid(2);
        QString value;
        bool hasValue = false;
        // Both --name=value and --name value are accepted. In the second form the next argument is
        // taken as the value even if it starts with "--".
        if (const int eq = name.indexOf(QLatin1Char('=')); eq >= 0) {
            value = name.mid(eq + 1);
            name = name.left(eq);
            hasValue = true;
        }
        QString key;
        if (name == QLatin1String("config") || name == QLatin1String("profile")) {
            key = name;
        } else {
            for (const Key &k : keys()) {
                if (name == QLatin1String(k.option))
                    key = QString::fromLatin1(k.name);
            }
        }
        // A bare "--" leaves an empty name and is reported as an unknown option.
        if (key.isEmpty())
            throw ConfigError(QStringLiteral("Unknown option --%1 on the command line").arg(name));
        if (!hasValue) {
            if (i + 1 >= args.size())
                throw ConfigError(
                    QStringLiteral("Option --%1 on the command line expects a value").arg(name));
            value = args.at(++i);
        }
        // --config and --profile take effect at once, and the last occurrence wins. Other options
        // wait, in order, so that they are applied after the file and the environment.
        if (key == QLatin1String("config")) {
            configFile = value;
            configGiven = true;
        } else if (key == QLatin1String("profile")) {
            // The name becomes part of a keyring entry's service name: keep it plain.
            static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_-]{1,32}$"));
            if (!plain.match(value).hasMatch())
                throw ConfigError(QStringLiteral("Option --profile on the command line expects "
                                                 "1 to 32 Latin letters, digits, '-' or '_', got "
                                                 "\"%1\"")
                                      .arg(value));
            config.m_profile = value;
        } else {
            options.append({key, value});
        }
    }

    // Passing --config= with an empty value leaves configFile empty, which skips reading any file,
    // the default one included.
    if (!configGiven)
        configFile = defaultConfigFile;
    if (!configFile.isEmpty()) {
        const QFileInfo info(configFile);
        // A missing default file is ignored without error; only a file named with --config must
        // exist and be readable.
        if (configGiven && (!info.isFile() || !info.isReadable()))
            throw ConfigError(
                QStringLiteral("Config file %1 given with --config cannot be read").arg(configFile));
        if (info.isFile()) {
            QSettings file(configFile, QSettings::IniFormat);
            if (file.status() != QSettings::NoError)
                throw ConfigError(
                    QStringLiteral("Config file %1 is not a valid INI file").arg(configFile));
            for (const Key &k : keys()) {
                const QString key = QString::fromLatin1(k.name);
                if (!file.contains(key))
                    continue;
                const QVariant v = file.value(key);
                // QSettings returns an unquoted INI value containing commas as a string list.
                // Joining it with ',' restores it as one text before validation.
                const QString text = v.typeId() == QMetaType::QStringList
                                         ? v.toStringList().join(QLatin1Char(','))
                                         : v.toString();
                config.set(key, text.trimmed(),
                           QStringLiteral("config file %1").arg(configFile));
            }
        }
    }

    // Environment values are trimmed and override the file. A variable that is set but empty is
    // still applied: it clears keys that allow empty and is rejected for server/host or gifs/host.
    for (const Key &k : keys()) {
        const QString var = QString::fromLatin1(k.env);
        if (env.contains(var))
            config.set(QString::fromLatin1(k.name), env.value(var).trimmed(),
                       QStringLiteral("environment variable %1").arg(var));
    }

    for (const auto &[key, value] : options) {
        QString option;
        // The key is mapped back to its option name only so that an error message can name the
        // source.
        for (const Key &k : keys()) {
            if (key == QLatin1String(k.name))
                option = QString::fromLatin1(k.option);
        }
        config.set(key, value.trimmed(), QStringLiteral("command-line option --%1").arg(option));
    }
    return config;
}

api::ServerSettings AppConfig::serverSettings() const
{
    api::ServerSettings settings;
    settings.host = m_serverHost;
    settings.ssl = QSslConfiguration::defaultConfiguration();
    settings.ssl.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_serverCaFile.isEmpty()) {
        QFile file(m_serverCaFile);
        // The file is opened again here, so one that became unreadable after load fails now with
        // ConfigError.
        if (!file.open(QIODevice::ReadOnly))
            throw ConfigError(QStringLiteral("Invalid server/ca_file: %1 cannot be read")
                                  .arg(m_serverCaFile));
        const auto certs = QSslCertificate::fromData(file.readAll(), QSsl::Pem);
        // A readable file with no PEM certificate in it is rejected rather than leaving the extra
        // CA list empty.
        if (certs.isEmpty())
            throw ConfigError(
                QStringLiteral("Invalid server/ca_file: %1 holds no PEM certificate")
                    .arg(m_serverCaFile));
        settings.ssl.addCaCertificates(certs);
    }
    return settings;
}

} // namespace zelto
