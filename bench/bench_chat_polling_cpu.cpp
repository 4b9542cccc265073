// How much CPU the client spends keeping 20 open rooms current: starts a local zelto-server in
// its own process, fills 20 rooms with 50 messages each, opens a chat holder per room with the
// real 3-second poll, and measures this process's user+system time over a period (60 s by
// default) from /proc/self/stat. Run by hand:
//   bench_chat_polling_cpu [--server PATH] [--seconds N] [--rooms N]

#include "core/api/api_client.h"
#include "core/providers/provider_scope.h"
#include "core/time_zone.h"
#include "support/fake_secure_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace zelto;

namespace {

// User plus system CPU time of this process so far, in seconds.
double processCpuSeconds()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The fields after the command name, which sits in parentheses and may hold blanks.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double ticks = double(fields.at(11).toLongLong() + fields.at(12).toLongLong());
    return ticks / double(sysconf(_SC_CLK_TCK));
}

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void runFor(std::chrono::milliseconds period)
{
    QEventLoop loop;
    QTimer::singleShot(period, &loop, &QEventLoop::quit);
    loop.exec();
}

bool waitForPort(quint16 port, std::chrono::seconds limit)
{
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < std::chrono::milliseconds(limit).count()) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(200))
            return true;
        runFor(std::chrono::milliseconds(100));
    }
    return false;
}

} // namespace

int main(int argc, char **argv)
{
    pinLocalTimeZone();
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption serverOption(
        "server", "zelto-server binary.", "path",
        qEnvironmentVariable("ZELTO_SERVER_BIN",
                             app.applicationDirPath() + "/../server/zelto-server"));
    const QCommandLineOption secondsOption("seconds", "Measured period.", "n", "60");
    const QCommandLineOption roomsOption("rooms", "Open rooms.", "n", "20");
    parser.addOptions({serverOption, secondsOption, roomsOption});
    parser.process(app);
    const int seconds = parser.value(secondsOption).toInt();
    const int roomCount = parser.value(roomsOption).toInt();

    QTemporaryDir dir;
    const quint16 port = freePort();
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.setStandardOutputFile(QProcess::nullDevice());
    server.start(parser.value(serverOption),
                 {"--listen", QStringLiteral("127.0.0.1:%1").arg(port), "--data", dir.path(),
                  "--password-cost", "minimal", "--no-request-log"});
    if (!server.waitForStarted() || !waitForPort(port, std::chrono::seconds(30))) {
        std::fprintf(stderr, "zelto-server did not start (%s)\n",
                     qPrintable(parser.value(serverOption)));
        return 1;
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    // The server's own CA, made in its data folder on first start.
    ssl.setCaCertificates(ssl.caCertificates() +
                          QSslCertificate::fromPath(dir.filePath("tls/ca.pem")));
    const api::ServerSettings settings{QStringLiteral("127.0.0.1:%1").arg(port), ssl};

    // One account with the rooms, each holding one page of messages.
    test::FakeSecureStore store;
    {
        api::ApiClient client(settings, &store);
        try {
            QCoro::waitFor(client.registerAccount("bench", "Bench", "bench-password"));
            QCoro::waitFor(client.login("bench", "bench-password"));
            for (int r = 0; r < roomCount; ++r) {
                const QString code = QStringLiteral("room%1").arg(r);
                QCoro::waitFor(client.createGroupRoom(code));
                for (int m = 0; m < 50; ++m)
                    QCoro::waitFor(client.sendTextMessage(
                        code, QStringLiteral("Сообщение %1 в комнате %2: кто идёт на тренировку?")
                                  .arg(m)
                                  .arg(r)));
            }
        } catch (const std::exception &error) {
            std::fprintf(stderr, "preparing the rooms failed: %s\n", error.what());
            return 1;
        }
    }

    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    providers::ProviderScope scope(settings, &store);
    for (int r = 0; r < roomCount; ++r)
        scope.chat(QStringLiteral("room%1").arg(r));
    runFor(std::chrono::seconds(5)); // first loads and read marks, then steady polling
    int loaded = 0;
    for (int r = 0; r < roomCount; ++r)
        loaded += scope.chat(QStringLiteral("room%1").arg(r))->state().messages().size() == 50;

    const double cpuBefore = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(std::chrono::seconds(seconds));
    const double cpu = processCpuSeconds() - cpuBefore;
    const double elapsed = double(wall.elapsed()) / 1000.0;

    std::printf("rooms polled: %d (with 50 messages: %d), period: %.1f s\n", roomCount, loaded,
                elapsed);
    std::printf("client CPU (user+sys): %.3f s = %.2f %% of one core\n", cpu,
                100.0 * cpu / elapsed);
    server.terminate();
    server.waitForFinished(5000);
    return 0;
}
