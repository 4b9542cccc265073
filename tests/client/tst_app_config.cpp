/*
 * Tests how application settings and notification switches merge their sources. Built-in defaults
 * come first, then a configuration file, then environment variables, then command-line options,
 * each overriding the ones before it. Every case calls the static load functions with an explicit
 * argument list, a hand-built environment and a file path in a temporary folder, so the runner's
 * real environment and files play no part. Bad values must throw ConfigError, whose message is
 * checked by substrings naming the setting, its source, the rule and usually the value. A CA file
 * must be readable at load time, but whether it holds a certificate is checked only when
 * serverSettings() is called.
 */
#include "core/config/app_config.h"
#include "core/config/notification_settings.h"

#include <QTemporaryDir>
#include <QTest>

using zelto::AppConfig;
using zelto::ConfigError;
using zelto::NotificationSettings;

// Reads configuration from defaults, file, environment and command line, in that priority.
class TestAppConfig : public QObject
{
    Q_OBJECT

private:
    // One temporary folder is shared by every case of this object; each file is named per test.
    QTemporaryDir m_dir;

    // Returns the path inside the shared folder. Truncate makes a second write under the same name
    // replace the old text rather than extend it.
    QString writeFile(const QString &name, const QByteArray &text)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text);
        return path;
    }

    // Builds an environment holding only the given variables, so the runner's own ZELTO_ variables
    // cannot leak in.
    static QProcessEnvironment env(const QList<std::pair<QString, QString>> &vars)
    {
        QProcessEnvironment e;
        for (const auto &[k, v] : vars)
            e.insert(k, v);
        return e;
    }

private slots:
    void defaultsWithoutAnySource()
    {
        // "none.conf" is never written, so a missing default file is not an error, and every value
        // falls back to its default.
        const auto c = AppConfig::load({"zelto"}, QProcessEnvironment(), m_dir.filePath("none.conf"));
        QCOMPARE(c.serverHost(), QStringLiteral("localhost:8443"));
        QCOMPARE(c.gifsHost(), QStringLiteral("api.giphy.com"));
        // secrets have no built-in value
        QVERIFY(c.gifsApiKey().isEmpty());
        QVERIFY(c.ombrelLinkToken().isEmpty());
        QVERIFY(c.ombrelPasswordPrefix().isEmpty());
        QVERIFY(c.serverCaFile().isEmpty());
        // notices of new messages are on, without the message's text
        const auto n =
            NotificationSettings::load({"zelto"}, QProcessEnvironment(), m_dir.filePath("none.conf"));
        QVERIFY(n.enabled);
        QVERIFY(!n.showText);
    }

    void notificationSwitchesFromFileAndCommandLine()
    {
        const QString file =
            writeFile("n.conf", "[notifications]\nenabled=false\nshow_text=yes\n");
        // This load is made only to show that the notifications section raises no ConfigError.
        AppConfig::load({"zelto"}, QProcessEnvironment(), file); // accepted
        const auto fromFile = NotificationSettings::load({"zelto"}, QProcessEnvironment(), file);
        QVERIFY(!fromFile.enabled);
        QVERIFY(fromFile.showText);
        // the environment beats the file, the command line beats both; --config names the file
        const QStringList args{"zelto", "--config", file, "--notifications=on", "zelto://ombrel"};
        // The environment turns notices off and text off. The command line then turns notices back
        // on, while show_text keeps the environment's 0 over the file's yes.
        const auto e = env({{"ZELTO_NOTIFICATIONS_SHOW_TEXT", "0"}, {"ZELTO_NOTIFICATIONS", "no"}});
        AppConfig::load(args, e, m_dir.filePath("none.conf"));
        const auto overridden = NotificationSettings::load(args, e, m_dir.filePath("none.conf"));
        QVERIFY(overridden.enabled);
        QVERIFY(!overridden.showText);
    }

    // Each key is resolved from a different layer: the server host from the command line over both
    // environment and file, the gifs host from the environment over the file, and the API key from
    // the file alone. The key is 32 letters, the length its rule demands.
    void priorityFileEnvironmentCommandLine()
    {
        const QString file = writeFile("p.conf", "[server]\nhost=file.example:1\n"
                                                 "[gifs]\nhost=gifs.file\napi_key=" +
                                                     QByteArray(32, 'a') + "\n");
        const auto e = env({{"ZELTO_SERVER_HOST", "env.example:2"}, {"ZELTO_GIFS_HOST", "gifs.env"}});
        const auto c = AppConfig::load({"zelto", "--server-host", "cli.example:3"}, e, file);
        QCOMPARE(c.serverHost(), QStringLiteral("cli.example:3")); // command line wins
        QCOMPARE(c.gifsHost(), QStringLiteral("gifs.env"));        // environment beats file
        QCOMPARE(c.gifsApiKey(), QString(32, 'a'));                // file beats default
    }

    // The "--config=path" form works like the two-word form. The 14-character prefix and the
    // 36-character token sit exactly at the lengths the rows "prefix of 13" and "link token of 35"
    // reject. The non-option argument is kept as positional, and with no profile the store service
    // is the bare name.
    void configOptionAndEqualsForm()
    {
        const QString file = writeFile("c.conf", "[ombrel]\npassword_prefix=ABCDEFGHIJKLMN\n");
        const auto c = AppConfig::load(
            {"zelto", "--config=" + file, "--ombrel-link-token=" + QString(36, 'x'),
             "zelto://ombrel"},
            QProcessEnvironment(), m_dir.filePath("ignored.conf"));
        QCOMPARE(c.ombrelPasswordPrefix(), QStringLiteral("ABCDEFGHIJKLMN"));
        QCOMPARE(c.ombrelLinkToken(), QString(36, 'x'));
        QCOMPARE(c.positionalArguments(), QStringList{"zelto://ombrel"});
        QCOMPARE(c.secureStoreService(), QStringLiteral("Zelto"));
    }

    // A profile is appended to the store service after a slash, giving each profile its own
    // secrets.
    void profileNamesItsOwnSecureStore()
    {
        const auto c = AppConfig::load({"zelto", "--profile", "bob-2"}, QProcessEnvironment(),
                                       m_dir.filePath("ignored.conf"));
        QCOMPARE(c.profile(), QStringLiteral("bob-2"));
        QCOMPARE(c.secureStoreService(), QStringLiteral("Zelto/bob-2"));
    }

    // Each row sets either extra arguments or one environment variable, and lists the substrings
    // the error must contain. Secrets are the exception to echoing the value: for "abc123" only "a
    // value of 6 characters" appears, never the key itself.
    void malformedValues_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("envVar");
        QTest::addColumn<QString>("envValue");
        QTest::addColumn<QStringList>("messageParts");

        QTest::newRow("host with scheme, command line")
            << QStringList{"--server-host", "https://x.org"} << QString() << QString()
            << QStringList{"server/host", "command-line option --server-host", "host name",
                           "\"https://x.org\""};
        QTest::newRow("port out of range, environment")
            << QStringList{} << "ZELTO_SERVER_HOST" << "x.org:70000"
            << QStringList{"server/host", "environment variable ZELTO_SERVER_HOST",
                           "between 1 and 65535"};
        QTest::newRow("short gif key is not echoed")
            << QStringList{} << "ZELTO_GIFS_API_KEY" << "abc123"
            << QStringList{"gifs/api_key", "32 letters or digits", "a value of 6 characters"};
        QTest::newRow("gif key with a symbol")
            << QStringList{"--gifs-api-key", QString(31, 'a') + "!"} << QString() << QString()
            << QStringList{"gifs/api_key", "32 letters or digits"};
        QTest::newRow("link token of 35")
            << QStringList{"--ombrel-link-token", QString(35, 'a')} << QString() << QString()
            << QStringList{"ombrel/link_token", "36 printable ASCII"};
        // 35 ASCII letters plus one Cyrillic letter make 36 characters, yet not all of them are
        // ASCII.
        QTest::newRow("link token with non-ASCII")
            << QStringList{"--ombrel-link-token", QString(35, 'a') + QChar(0x0416)} << QString()
            << QString() << QStringList{"ombrel/link_token", "36 printable ASCII"};
        QTest::newRow("prefix of 13")
            << QStringList{} << "ZELTO_OMBREL_PASSWORD_PREFIX" << "ABCDEFGHIJKLM"
            << QStringList{"ombrel/password_prefix", "14 characters"};
        QTest::newRow("missing ca file")
            << QStringList{"--server-ca-file", "/nonexistent/ca.pem"} << QString() << QString()
            << QStringList{"server/ca_file", "readable PEM file", "/nonexistent/ca.pem"};
        QTest::newRow("unknown option")
            << QStringList{"--server-hots", "x"} << QString() << QString()
            << QStringList{"Unknown option --server-hots"};
        QTest::newRow("option without value")
            << QStringList{"--server-host"} << QString() << QString()
            << QStringList{"--server-host", "expects a value"};
        QTest::newRow("profile with a path separator")
            << QStringList{"--profile", "../x"} << QString() << QString()
            << QStringList{"--profile", "Latin letters", "\"../x\""};
        QTest::newRow("empty profile")
            << QStringList{"--profile="} << QString() << QString()
            << QStringList{"--profile", "1 to 32"};
        QTest::newRow("notification switch that is not a switch")
            << QStringList{"--notifications", "sometimes"} << QString() << QString()
            << QStringList{"notifications/enabled", "true or false", "\"sometimes\""};
        QTest::newRow("missing --config file")
            << QStringList{"--config", "/nonexistent/z.conf"} << QString() << QString()
            << QStringList{"/nonexistent/z.conf", "cannot be read"};
    }

    // Reaching QFAIL means load accepted bad input. Each missing substring fails the check with
    // the full message printed.
    void malformedValues()
    {
        QFETCH(QStringList, args);
        QFETCH(QString, envVar);
        QFETCH(QString, envValue);
        QFETCH(QStringList, messageParts);
        QProcessEnvironment e;
        if (!envVar.isEmpty())
            e.insert(envVar, envValue);
        try {
            // The program name is prepended, since load treats the first element as the program
            // name, as argv[0] would be.
            AppConfig::load(QStringList{"zelto"} + args, e, m_dir.filePath("none.conf"));
            QFAIL("expected a ConfigError");
        } catch (const ConfigError &error) {
            for (const QString &part : messageParts)
                QVERIFY2(error.message().contains(part), qPrintable(error.message()));
        }
    }

    // A value read from a file names that file's path as its source in the message.
    void malformedValueInFileNamesTheFile()
    {
        const QString file = writeFile("bad.conf", "[gifs]\nhost=bad host\n");
        try {
            AppConfig::load({"zelto"}, QProcessEnvironment(), file);
            QFAIL("expected a ConfigError");
        } catch (const ConfigError &error) {
            QVERIFY(error.message().contains("gifs/host"));
            QVERIFY(error.message().contains("config file " + file));
        }
    }

    // The forms accepted as hosts: a bare name, a name with a port, IPv4 with a port, and
    // bracketed IPv6 with a port.
    void acceptedHosts_data()
    {
        QTest::addColumn<QString>("host");
        QTest::newRow("name") << "zelto.example.org";
        QTest::newRow("name and port") << "localhost:8443";
        QTest::newRow("ipv4 and port") << "127.0.0.1:1";
        QTest::newRow("ipv6") << "[::1]:8443";
    }

    void acceptedHosts()
    {
        QFETCH(QString, host);
        // An empty file path means no configuration file is read at all.
        const auto c = AppConfig::load({"zelto", "--server-host", host}, QProcessEnvironment(), {});
        QCOMPARE(c.serverHost(), host);
    }

    void caFileIsTrustedOnlyWhenItHoldsACertificate()
    {
        const QString notPem = writeFile("not.pem", "hello");
        // load accepts this file because it is readable; only serverSettings() finds that it holds
        // no certificate, and it throws there.
        const auto c = AppConfig::load({"zelto", "--server-ca-file", notPem}, QProcessEnvironment(), {});
        QVERIFY_THROWS_EXCEPTION(ConfigError, c.serverSettings());

        const auto plain = AppConfig::load({"zelto"}, QProcessEnvironment(), {});
        const auto settings = plain.serverSettings();
        QCOMPARE(settings.host, QStringLiteral("localhost:8443"));
        // Without a CA file the defaults apply: the local host and port, with peer verification
        // left on.
        QCOMPARE(settings.ssl.peerVerifyMode(), QSslSocket::VerifyPeer);
    }
};

// Runs the cases under a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_app_config.moc"
