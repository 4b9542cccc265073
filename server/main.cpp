/*
 * Starts the server process: turns the command line into ServerOptions, then either runs a one-off
 * diary command or serves until SIGINT or SIGTERM. The checks done here log one line for a bad
 * value and return 2 before any socket or database is opened; a server that cannot start returns
 * 1. Signals reach the Qt event loop through a socket pair, so the handler itself only writes a
 * byte and the quit happens inside the loop. After the loop ends, the server is stopped and the
 * log flushed. Demo seeding, when asked for, finishes before the listening line is logged and the
 * loop starts.
 */
#include "diary/demo_school.h"
#include "diary/diary_cli.h"
#include "http/http_server.h"
#include "server_log.h"
#include "store/database.h"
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

// The two ends of the socket pair. The handler writes to [1] and the notifier reads [0]. Both stay
// -1 when socketpair fails.
int signalPipe[2] = {-1, -1};

// Runs in signal context, where only async-signal-safe calls such as write() belong, so it only
// wakes the event loop with one byte. The byte's value is never looked at. The write result is
// ignored because a signal handler has nowhere to report it.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

// SIGINT and SIGTERM end the event loop from inside it, so that shutdown closes the
// connections and the database in order.
void installSignalHandlers(QCoreApplication &app)
{
    // Without the pair nothing is installed, and SIGINT and SIGTERM keep their default action of
    // ending the process at once.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0) {
        return;
    }
    // Owned by the app, so it lives as long as the event loop that it feeds.
    auto *notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char byte;
        // Drains the byte so the descriptor stops reading as readable. A second signal before this
        // read only adds another byte, and quit() is harmless to call twice.
        [[maybe_unused]] const auto got = ::read(signalPipe[0], &byte, 1);
        zlog(QStringLiteral("🛑 zelto-server stopping"));
        app.quit();
    });
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls that the signal interrupts resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    // Writing to a socket whose peer has gone would otherwise raise SIGPIPE and kill the process;
    // ignored, the write fails with EPIPE and only that connection is affected.
    std::signal(SIGPIPE, SIG_IGN);
}

// Every connection is a file descriptor, and the usual soft limit of 1024 is far below the
// thousands of WebSockets a server holds: take what the hard limit allows.
void raiseDescriptorLimit()
{
    rlimit limit{};
    // Only the soft limit moves, and only upward to the hard limit, which an unprivileged process
    // may do. A failing setrlimit leaves the old limit in place.
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// Splits "host:port" at the last colon, so a bracketed IPv6 address works: "[::1]:8443" gives host
// "::1" and port 8443. A text with no colon or with nothing before it, such as ":8443", is
// rejected.
bool parseListen(const QString &text, zelto::server::ServerOptions &options)
{
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) {
        return false;
    }
    QString host = text.left(colon);
    // Brackets are stripped only when they enclose the whole host part.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    }
    bool ok = false;
    // An empty or non-numeric port fails toUInt. Port 0 passes, so the system picks a free port.
    const uint port = text.mid(colon + 1).toUInt(&ok);
    if (!ok || port > 65535) {
        return false;
    }
    // QHostAddress::setAddress only parses numeric addresses and does no name lookup, so the one
    // name accepted is mapped by hand.
    if (host == QLatin1String("localhost")) {
        host = QStringLiteral("127.0.0.1");
    }
    // options is partly written only on success. A bad host leaves address unusable, but the
    // caller exits then.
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
    // Without a settings file, only the command-line values are checked below.
    if (!file.isEmpty()) {
        // QSettings would silently read an empty map from a missing file, so a mistyped path is
        // caught here instead.
        if (!QFile::exists(file)) {
            zlog(QStringLiteral("❌ --diary-settings: %1 does not exist").arg(file));
            return false;
        }
        QSettings settings(file, QSettings::IniFormat);
        // Values given on the command line win: the file only fills those still empty.
        if (options.diaryLinkToken.isEmpty()) {
            options.diaryLinkToken = settings.value(QStringLiteral("ombrel/link_token")).toString();
        }
        if (options.diaryPasswordPrefix.isEmpty()) {
            options.diaryPasswordPrefix =
                settings.value(QStringLiteral("ombrel/password_prefix")).toString();
        }
    }
    // 36 characters from '!' to '~', i.e. printable ASCII without the space.
    static const QRegularExpression token(QStringLiteral("^[\\x21-\\x7e]{36}$"));
    static const QRegularExpression prefix(QStringLiteral("^[a-z-]{14}$"));
    // An empty value is not checked at all; only a value that is present has to match.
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

// A whole number option at least `min`; false (and a line) when it is something else.
bool readNumber(const QCommandLineParser &parser, const QCommandLineOption &option, qint64 min,
                qint64 &out)
{
    // An absent option keeps the default the caller already put in `out`.
    if (!parser.isSet(option)) {
        return true;
    }
    bool ok = false;
    // toLongLong fails on text, fractions and values past the qint64 range, all of which get the
    // same message.
    const qint64 value = parser.value(option).toLongLong(&ok);
    if (!ok || value < min) {
        // names().first() is the long name the option was built with, e.g. "--max-connections".
        zlog(QStringLiteral("❌ --%1 expects a whole number of at least %2")
                 .arg(option.names().first())
                 .arg(min));
        return false;
    }
    out = value;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Qt's plain poll() event loop instead of the GLib one: both look at every socket on each
    // round, but the GLib loop costs about twice as much per socket, which halves what the
    // server can answer with a thousand connections open.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB")) {
        // This has to happen before QCoreApplication is built, because the event dispatcher is
        // chosen in its constructor. A value already set in the environment, e.g. QT_NO_GLIB=0, is
        // left alone.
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
    const QCommandLineOption database(
        QStringLiteral("database"),
        QStringLiteral("SQLite file (default: <data>/zelto.sqlite), or "
                       "postgresql://user@host[:port]/name[?host=/socket/folder]."),
        QStringLiteral("file|url"));
    const QCommandLineOption databasePasswordFile(
        QStringLiteral("database-password-file"),
        QStringLiteral("File whose first line is the PostgreSQL password (otherwise "
                       "ZELTO_DATABASE_PASSWORD, then libpq's PGPASSWORD and ~/.pgpass)."),
        QStringLiteral("file"));
    const QCommandLineOption databaseConnections(
        QStringLiteral("database-connections"),
        QStringLiteral("PostgreSQL sessions that run the reads of every request (the session "
                       "of a token, a membership) without blocking the server, 1 to 64 "
                       "(default 2). SQLite has no such pool and ignores it."),
        QStringLiteral("n"));
    const QCommandLineOption redis(
        QStringLiteral("redis"),
        QStringLiteral("redis://host[:port] or unix:/path: instances sharing a PostgreSQL "
                       "database tell each other of changes and presence through it."),
        QStringLiteral("url"));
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
    const auto number = [](const char *name, const char *help) {
        return QCommandLineOption(QString::fromLatin1(name), QString::fromUtf8(help),
                                  QStringLiteral("n"));
    };
    const QCommandLineOption maxConnections =
        number("max-connections", "Open connections at most (default: descriptor limit - 32).");
    const QCommandLineOption perAddress =
        number("max-connections-per-address", "Open connections from one address (default 64).");
    const QCommandLineOption headTimeout =
        number("head-timeout-ms", "Time for a request head and the TLS handshake (default 30000).");
    const QCommandLineOption idleTimeout =
        number("idle-timeout-ms", "Keep-alive time between requests (default 120000).");
    const QCommandLineOption bodyGrace =
        number("body-grace-ms", "Time before a body's minimum rate applies (default 10000).");
    const QCommandLineOption bodyRate =
        number("body-min-rate", "Bytes per second a body must average (default 1024).");
    const QCommandLineOption trustedProxy(
        QStringLiteral("trusted-proxy"),
        QStringLiteral("Address of a proxy whose X-Forwarded-For is believed (repeatable)."),
        QStringLiteral("address"));
    const QCommandLineOption pendingHashes =
        number("max-pending-hashes", "Password hashes queued or running at once (default 16).");
    const QCommandLineOption hashesPerAddress =
        number("max-pending-hashes-per-address", "The same for one address (default 2).");
    const QCommandLineOption registrations = number(
        "registrations-per-address", "Registrations from one address per window (default 30).");
    const QCommandLineOption registrationWindow =
        number("registration-window-s", "The registration window in seconds (default 3600).");
    const QCommandLineOption wsPing =
        number("ws-ping-interval-ms", "WebSocket ping interval (default 30000).");
    const QCommandLineOption wsAuth =
        number("ws-auth-timeout-ms", "Time for a WebSocket to authenticate (default 10000).");
    const QCommandLineOption wsStall = number(
        "ws-write-stall-ms", "A WebSocket that reads nothing this long is dropped (default 60000).");
    parser.addOptions({listen, data, cert, key, database, databasePasswordFile,
                       databaseConnections, redis, seed,
                       uploadLimit, appVersion, downloadUrl, passwordCost, quiet, gifsKey,
                       maxConnections, perAddress, headTimeout, idleTimeout, bodyGrace, bodyRate,
                       trustedProxy, pendingHashes, hashesPerAddress, registrations,
                       registrationWindow, wsPing, wsAuth, wsStall, diaryLinkToken, diaryPrefix,
                       diarySettings, diaryDerived});
    parser.addPositionalArgument(
        QStringLiteral("diary"),
        QStringLiteral("Instead of serving: diary import-schedule FILE | diary add-teacher LOGIN "
                       "\"FULL NAME\" (password on standard input)."),
        QStringLiteral("[diary COMMAND ...]"));
    // Handles --help, --version and unknown options itself, and ends the process for them.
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
    options.redisUrl = parser.value(redis);
    // Only the first line of the file counts, with surrounding white space such as the newline
    // removed. When there is no file, the password comes from the environment and may be empty.
    if (parser.isSet(databasePasswordFile)) {
        QFile file(parser.value(databasePasswordFile));
        if (!file.open(QIODevice::ReadOnly)) {
            zlog(QStringLiteral("❌ --database-password-file: cannot read %1").arg(file.fileName()));
            return 2;
        }
        options.databasePassword = QString::fromUtf8(file.readLine()).trimmed();
    } else {
        options.databasePassword = qEnvironmentVariable("ZELTO_DATABASE_PASSWORD");
    }
    if (parser.isSet(databaseConnections)) {
        using zelto::server::store::Database;
        bool counted = false;
        // Bounded on both sides, unlike the numbers read by readNumber. The echoed value is cut to
        // 32 characters so that a long argument cannot flood the log line.
        const qint64 n = parser.value(databaseConnections).toLongLong(&counted);
        if (!counted || n < 1 || n > Database::MaxRowConnections) {
            zlog(QStringLiteral("❌ --database-connections expects a whole number from 1 to %1, "
                                "got %2")
                     .arg(Database::MaxRowConnections)
                     .arg(parser.value(databaseConnections).left(32)));
            return 2;
        }
        options.databaseConnections = int(n);
        // The count is kept even for SQLite; this line only tells the operator that it has no
        // effect there.
        if (!zelto::server::store::DatabaseAddress::isServerUrl(options.databasePath)) {
            zlog(QStringLiteral("ℹ️ --database-connections applies to PostgreSQL only: SQLite "
                                "ignores it"));
        }
    }
    options.seedDemo = parser.isSet(seed);
    bool ok = false;
    const qint64 limitMb = parser.value(uploadLimit).toLongLong(&ok);
    if (!ok || limitMb < 1) {
        zlog(QStringLiteral("❌ --upload-limit-mb expects a positive number"));
        return 2;
    }
    // Megabytes to bytes: the default 50 gives 52,428,800.
    options.uploadLimitBytes = limitMb * 1024 * 1024;
    options.appVersion = parser.value(appVersion);
    options.downloadUrl = parser.value(downloadUrl);
    options.logRequests = !parser.isSet(quiet);
    options.gifsApiKey = parser.value(gifsKey);
    const QString cost = parser.value(passwordCost);
    // "interactive" changes nothing and keeps the Argon2id limits that ServerOptions already
    // holds; the other two replace both the pass count and the memory size.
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

    {
        // Each local starts at the current default from ServerOptions, so an option that is not
        // given passes through readNumber unchanged. The registration window is stored in
        // milliseconds but given in seconds, hence the division here and the multiplication
        // further down.
        qint64 connections = options.maxConnections, perAddr = options.maxConnectionsPerAddress,
               head = options.headTimeoutMs, idle = options.idleTimeoutMs,
               grace = options.bodyGraceMs, rate = options.bodyMinRate,
               pending = options.maxPendingHashes, pendingPerAddr = options.maxPendingHashesPerAddress,
               regs = options.registrationsPerAddress,
               window = options.registrationWindow.count() / 1000,
               ping = options.webSocketPingInterval.count(),
               auth = options.webSocketAuthTimeout.count(),
               stall = options.webSocketWriteStall.count();
        // && stops at the first bad option, so at most one error line is logged before returning
        // 2.
        const bool numbersOk =
            readNumber(parser, maxConnections, 0, connections) &&
            readNumber(parser, perAddress, 1, perAddr) && readNumber(parser, headTimeout, 1, head) &&
            readNumber(parser, idleTimeout, 1, idle) && readNumber(parser, bodyGrace, 0, grace) &&
            readNumber(parser, bodyRate, 0, rate) && readNumber(parser, pendingHashes, 1, pending) &&
            readNumber(parser, hashesPerAddress, 1, pendingPerAddr) &&
            readNumber(parser, registrations, 1, regs) &&
            readNumber(parser, registrationWindow, 1, window) &&
            readNumber(parser, wsPing, 1, ping) && readNumber(parser, wsAuth, 1, auth) &&
            readNumber(parser, wsStall, 1, stall);
        if (!numbersOk) {
            return 2;
        }
        // Each value is capped before the narrowing cast to int, so a huge number becomes a large
        // limit instead of a negative one. The cap 1 << 30 is below INT_MAX.
        options.maxConnections = int(qMin<qint64>(connections, 1 << 20));
        options.maxConnectionsPerAddress = int(qMin<qint64>(perAddr, 1 << 20));
        options.headTimeoutMs = int(qMin<qint64>(head, 1 << 30));
        options.idleTimeoutMs = int(qMin<qint64>(idle, 1 << 30));
        options.bodyGraceMs = int(qMin<qint64>(grace, 1 << 30));
        options.bodyMinRate = rate;
        options.maxPendingHashes = int(qMin<qint64>(pending, 1 << 20));
        options.maxPendingHashesPerAddress = int(qMin<qint64>(pendingPerAddr, 1 << 20));
        options.registrationsPerAddress = int(qMin<qint64>(regs, 1 << 30));
        // Capped in seconds before converting back, so that the product fits in qint64: the
        // default 3600 s becomes 3,600,000 ms.
        options.registrationWindow = std::chrono::milliseconds(qMin<qint64>(window, 1LL << 40) * 1000);
        options.webSocketPingInterval = std::chrono::milliseconds(qMin<qint64>(ping, 1 << 30));
        options.webSocketAuthTimeout = std::chrono::milliseconds(qMin<qint64>(auth, 1 << 30));
        options.webSocketWriteStall = std::chrono::milliseconds(qMin<qint64>(stall, 1 << 30));
        // Each --trusted-proxy must be a literal IP address, and one bad entry rejects the whole
        // command line.
        for (const QString &proxy : parser.values(trustedProxy)) {
            QHostAddress address;
            if (!address.setAddress(proxy)) {
                zlog(QStringLiteral("❌ --trusted-proxy expects an IP address, got %1").arg(proxy));
                return 2;
            }
            options.trustedProxies.append(address);
        }
    }

    // Read before readDiarySettings, which fills in only what these leave empty.
    options.diaryLinkToken = parser.value(diaryLinkToken);
    options.diaryPasswordPrefix = parser.value(diaryPrefix);
    options.diaryAcceptDerivedPasswords = parser.isSet(diaryDerived);
    if (!readDiarySettings(parser.value(diarySettings), options)) {
        return 2;
    }

    const QStringList positional = parser.positionalArguments();
    // Any positional argument turns this run into a diary command. It returns that command's exit
    // code without installing signal handlers, raising the descriptor limit or starting the
    // server.
    if (!positional.isEmpty()) {
        if (positional.first() != QLatin1String("diary")) {
            zlog(QStringLiteral("❌ unknown command %1 (known: diary)").arg(positional.first()));
            return 2;
        }
        return zelto::server::diary::runDiaryCommand(options, positional);
    }

    // Both happen before the server is built, so that listening sockets and connections start
    // under the raised descriptor limit and with SIGPIPE already ignored.
    installSignalHandlers(app);
    raiseDescriptorLimit();
    zelto::server::ZeltoServer server(options);
    QString error;
    if (!server.start(&error)) {
        zlog(QStringLiteral("❌ zelto-server cannot start: %1").arg(error));
        return 1;
    }
    {
        QStringList proxies;
        for (const QHostAddress &proxy : options.trustedProxies) {
            proxies.append(proxy.toString());
        }
        // The connection count is asked of the HTTP server rather than taken from options, so the
        // log shows the figure the server settled on.
        zlog(QStringLiteral("🛡 limits: %1 connections (%2 per address), head %3 ms, idle %4 ms, "
                            "body at least %5 B/s after %6 ms; password hashes %7 at once (%8 "
                            "per address); %9 registrations per address in %10 s; trusted "
                            "proxies: %11")
                 .arg(server.http().maxConnections())
                 .arg(options.maxConnectionsPerAddress)
                 .arg(options.headTimeoutMs)
                 .arg(options.idleTimeoutMs)
                 .arg(options.bodyMinRate)
                 .arg(options.bodyGraceMs)
                 .arg(options.maxPendingHashes)
                 .arg(options.maxPendingHashesPerAddress)
                 .arg(options.registrationsPerAddress)
                 .arg(options.registrationWindow.count() / 1000)
                 .arg(proxies.isEmpty() ? QStringLiteral("none") : proxies.join(u", ")));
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
        // Captures by reference; this is sound because the loop below does not return until the
        // coroutine has set `done`.
        auto seeding = [&]() -> QCoro::Task<> {
            // A failed seed is only logged. Serving goes on, and `done` is set either way, so the
            // wait loop always ends.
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
                    // An account with no class name is listed as a teacher ("учитель"); one with a
                    // class name as a pupil of that class ("ученик").
                    zlog(QStringLiteral("   %1 / %2 (%3)")
                             .arg(account.login, account.password,
                                  account.className.isEmpty()
                                      ? QStringLiteral("учитель")
                                      : QStringLiteral("ученик, %1").arg(account.className)));
                }
                // Names the second demo diary account, by index, as the one linked to a messenger
                // login.
                zlog(QStringLiteral("   %1 is linked to the Zelto account %2")
                         .arg(DemoSchool::accounts().at(1).login,
                              DemoSchool::linkedMessengerLogin()));
            } catch (const std::exception &e) {
                zlog(QStringLiteral("❌ demo seed failed: %1").arg(QString::fromUtf8(e.what())));
            }
            done = true;
        };
        seeding();
        // Blocks until seeding has finished while still running events, which the awaited database
        // work may need, so the demo accounts exist before the listening line is logged.
        while (!done) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    zlog(QStringLiteral(
             "🟢 zelto-server listening on https://%1:%2 (WebSocket wss://%1:%2/zelto/ws)")
             .arg(host)
             .arg(server.port()));
    // Returns once a signal has called quit(). Only then is the server stopped, so its connections
    // and database close in order.
    const int rc = app.exec();
    server.stop();
    zlog(QStringLiteral("✅ zelto-server stopped"));
    // Last, so that the stop and "stopped" lines reach the log before the process exits.
    zelto::server::flushLog();
    return rc;
}
