#include "diary/demo_school.h"
#include "diary/diary_cli.h"
#include "server_log.h"
#include "zelto_server.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSocketNotifier>

#include <csignal>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using zelto::server::zlog;

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop from inside it, so that shutdown closes the
// connections and the database in order.
void installSignalHandlers(QCoreApplication &app)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        zlog(QStringLiteral("🛑 zelto-server stopping"));
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

// Every connection is a file descriptor, and the usual soft limit of 1024 is far below the
// thousands of WebSockets a server holds: take what the hard limit allows.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

bool parseListen(const QString &text, zelto::server::ServerOptions &options)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return false;
    }
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535) {
        return false;
    }
    if (host == QLatin1String("localhost")) {
        host = QStringLiteral("127.0.0.1");
    }
    if (!options.address.setAddress(host)) {
        return false;
    }
    options.port = quint16(port);
    return true;
}

// The diary's link token and password prefix, from the command line or, when not given there,
// from a settings file (INI, keys ombrel/link_token and ombrel/password_prefix, the same keys
// as the client's configuration). False with a message when a value is malformed.
bool readDiarySettings(const QString &file, zelto::server::ServerOptions &options)
{
    if (!file.isEmpty()) {
        if (!QFile::exists(file)) {
            zlog(QStringLiteral("❌ --diary-settings: %1 does not exist").arg(file));
            return false;
        }
        QSettings settings(file, QSettings::IniFormat);
        if (options.diaryLinkToken.isEmpty()) {
            options.diaryLinkToken = settings.value(QStringLiteral("ombrel/link_token")).toString();
        }
        if (options.diaryPasswordPrefix.isEmpty()) {
            options.diaryPasswordPrefix =
                settings.value(QStringLiteral("ombrel/password_prefix")).toString();
        }
    }
    static const QRegularExpression token(QStringLiteral("^[\\x21-\\x7e]{36}$"));
    static const QRegularExpression prefix(QStringLiteral("^[a-z-]{14}$"));
    if (!options.diaryLinkToken.isEmpty() && !token.match(options.diaryLinkToken).hasMatch()) {
        zlog(QStringLiteral("❌ the diary link token must be 36 printable ASCII characters"));
        return false;
    }
    if (!options.diaryPasswordPrefix.isEmpty() &&
        !prefix.match(options.diaryPasswordPrefix).hasMatch()) {
        zlog(QStringLiteral("❌ the diary password prefix must be 14 lower-case letters or hyphens"));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt's plain poll() event loop instead of the GLib one: both look at every socket on each
    // round, but the GLib loop costs about twice as much per socket, which halves what the
    // server can answer with a thousand connections open.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        qputenv("QT_NO_GLIB", "1");
    }
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelto-server"));
    QCoreApplication::setApplicationVersion(QStringLiteral(ZELTO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Zelto messenger server"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption listen(
        QStringLiteral("listen"),
        QStringLiteral("Address and port, e.g. 127.0.0.1:8443 (port 0: any free port)."),
        QStringLiteral("host:port"), QStringLiteral("127.0.0.1:8443"));
    const QCommandLineOption data(QStringLiteral("data"),
                                  QStringLiteral("Data folder: database, uploads, certificates."),
                                  QStringLiteral("dir"));
    const QCommandLineOption cert(QStringLiteral("cert"), QStringLiteral("PEM certificate chain."),
                                  QStringLiteral("file"));
    const QCommandLineOption key(QStringLiteral("key"), QStringLiteral("PEM private key."),
                                 QStringLiteral("file"));
    const QCommandLineOption database(QStringLiteral("database"),
                                      QStringLiteral("SQLite file (default: <data>/zelto.sqlite)."),
                                      QStringLiteral("file"));
    const QCommandLineOption seed(QStringLiteral("seed-demo"),
                                  QStringLiteral("Create demo accounts and rooms."));
    const QCommandLineOption uploadLimit(QStringLiteral("upload-limit-mb"),
                                         QStringLiteral("Largest upload in MB (default 50)."),
                                         QStringLiteral("mb"), QStringLiteral("50"));
    const QCommandLineOption appVersion(
        QStringLiteral("app-version"),
        QStringLiteral("Client version announced by action=version (default: this build's)."),
        QStringLiteral("version"), QStringLiteral(ZELTO_VERSION));
    const QCommandLineOption downloadUrl(
        QStringLiteral("download-url"),
        QStringLiteral("Download address announced by action=version."), QStringLiteral("url"));
    const QCommandLineOption passwordCost(
        QStringLiteral("password-cost"),
        QStringLiteral("Argon2id cost: interactive (default), moderate, or minimal (tests only)."),
        QStringLiteral("level"), QStringLiteral("interactive"));
    const QCommandLineOption gifsKey(
        QStringLiteral("gifs-api-key"),
        QStringLiteral("Key that /v1/gifs/search requires (no default: searches are refused)."),
        QStringLiteral("key"));
    const QCommandLineOption quiet(QStringLiteral("no-request-log"),
                                   QStringLiteral("Do not log one line per request."));
    const QCommandLineOption diaryLinkToken(
        QStringLiteral("diary-link-token"),
        QStringLiteral("The diary link token the client is configured with (36 characters)."),
        QStringLiteral("token"));
    const QCommandLineOption diaryPrefix(
        QStringLiteral("diary-password-prefix"),
        QStringLiteral("The prefix of derived service passwords the client is configured with "
                       "(14 characters)."),
        QStringLiteral("prefix"));
    const QCommandLineOption diarySettings(
        QStringLiteral("diary-settings"),
        QStringLiteral("INI file with ombrel/link_token and ombrel/password_prefix (instead of "
                       "the two options above)."),
        QStringLiteral("file"));
    const QCommandLineOption diaryDerived(
        QStringLiteral("diary-accept-derived-passwords"),
        QStringLiteral("Let the web diary accept the derived password of a linked messenger "
                       "account (anyone who knows the settings can compute one)."));
    parser.addOptions({listen, data, cert, key, database, seed, uploadLimit, appVersion,
                       downloadUrl, passwordCost, quiet, gifsKey, diaryLinkToken, diaryPrefix,
                       diarySettings, diaryDerived});
    parser.addPositionalArgument(
        QStringLiteral("diary"),
        QStringLiteral("Instead of serving: diary import-schedule FILE | diary add-teacher LOGIN "
                       "\"FULL NAME\" (password on standard input)."),
        QStringLiteral("[diary COMMAND ...]"));
    parser.process(app);

    zelto::server::ServerOptions options;
    if (!parseListen(parser.value(listen), options)) {
        zlog(QStringLiteral("❌ --listen expects host:port, got %1").arg(parser.value(listen)));
        return 2;
    }
    if (!parser.isSet(data)) {
        zlog(QStringLiteral("❌ --data DIR is required"));
        return 2;
    }
    options.dataDir = parser.value(data);
    options.certFile = parser.value(cert);
    options.keyFile = parser.value(key);
    options.databasePath = parser.value(database);
    options.seedDemo = parser.isSet(seed);
    bool ok = false;
    const qint64 limitMb = parser.value(uploadLimit).toLongLong(&ok);
    if (!ok || limitMb < 1) {
        zlog(QStringLiteral("❌ --upload-limit-mb expects a positive number"));
        return 2;
    }
    options.uploadLimitBytes = limitMb * 1024 * 1024;
    options.appVersion = parser.value(appVersion);
    options.downloadUrl = parser.value(downloadUrl);
    options.logRequests = !parser.isSet(quiet);
    options.gifsApiKey = parser.value(gifsKey);
    const QString cost = parser.value(passwordCost);
    if (cost == QLatin1String("moderate")) {
        options.passwordOpsLimit = 3;
        options.passwordMemLimit = 256 * 1024 * 1024;
    } else if (cost == QLatin1String("minimal")) {
        options.passwordOpsLimit = 1;
        options.passwordMemLimit = 8 * 1024;
    } else if (cost != QLatin1String("interactive")) {
        zlog(QStringLiteral("❌ --password-cost expects interactive, moderate or minimal"));
        return 2;
    }

    options.diaryLinkToken = parser.value(diaryLinkToken);
    options.diaryPasswordPrefix = parser.value(diaryPrefix);
    options.diaryAcceptDerivedPasswords = parser.isSet(diaryDerived);
    if (!readDiarySettings(parser.value(diarySettings), options)) {
        return 2;
    }

    const QStringList positional = parser.positionalArguments();
    if (!positional.isEmpty()) {
        if (positional.first() != QLatin1String("diary")) {
            zlog(QStringLiteral("❌ unknown command %1 (known: diary)").arg(positional.first()));
            return 2;
        }
        return zelto::server::diary::runDiaryCommand(options, positional);
    }

    installSignalHandlers(app);
    raiseDescriptorLimit();
    zelto::server::ZeltoServer server(options);
    QString error;
    if (!server.start(&error)) {
        zlog(QStringLiteral("❌ zelto-server cannot start: %1").arg(error));
        return 1;
    }
    if (!server.caFile().isEmpty()) {
        zlog(QStringLiteral("🔐 CA file: %1 (set the client's server/ca_file to it)")
                 .arg(server.caFile()));
    }
    const QString host = options.address.protocol() == QAbstractSocket::IPv6Protocol
                             ? QStringLiteral("[%1]").arg(options.address.toString())
                             : options.address.toString();
    if (options.seedDemo) {
        bool done = false;
        auto seeding = [&]() -> QCoro::Task<> {
            try {
                co_await server.seedDemo();
                zlog(QStringLiteral("👥 Demo accounts (login / password):"));
                for (const auto &account : zelto::server::ZeltoServer::demoAccounts()) {
                    zlog(QStringLiteral("   %1 / %2").arg(account.login, account.password));
                }
                zlog(QStringLiteral("   group room code: zelto-demo"));
                using zelto::server::diary::DemoSchool;
                zlog(QStringLiteral("📒 Demo diary accounts (login / password):"));
                for (const auto &account : DemoSchool::accounts()) {
                    zlog(QStringLiteral("   %1 / %2 (%3)")
                             .arg(account.login, account.password,
                                  account.className.isEmpty()
                                      ? QStringLiteral("учитель")
                                      : QStringLiteral("ученик, %1").arg(account.className)));
                }
                zlog(QStringLiteral("   %1 is linked to the Zelto account %2")
                         .arg(DemoSchool::accounts().at(1).login,
                              DemoSchool::linkedMessengerLogin()));
            } catch (const std::exception &e) {
                zlog(QStringLiteral("❌ demo seed failed: %1").arg(QString::fromUtf8(e.what())));
            }
            done = true;
        };
        seeding();
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    zlog(QStringLiteral(
             "🟢 zelto-server listening on https://%1:%2 (WebSocket wss://%1:%2/zelto/ws)")
             .arg(host)
             .arg(server.port()));
    const int rc = app.exec();
    server.stop();
    zlog(QStringLiteral("✅ zelto-server stopped"));
    zelto::server::flushLog();
    return rc;
}
