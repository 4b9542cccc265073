// Holds many authenticated WebSocket connections to a real zelto-server and measures what
// they cost it: the server's resident memory with all of them open, and how long a
// rooms_changed fan-out to all of them takes.
//
//   bench_server_websockets [--connections N] [--rounds R] [--server PATH]
//
// The server binary comes from --server or ZELTO_SERVER_BIN (default build/server/zelto-server)
// and runs on a scratch data folder without request logging. The tool registers N accounts,
// puts them all in one group room, opens one socket per account with its bearer token and
// authenticates it. Then, R times, one member posts a message and the clock runs until every
// socket has received {"type":"rooms_changed"}.
//
// Output: the server's VmRSS/VmHWM (from /proc/<pid>/status) before and after the sockets
// opened, and the fan-out time per round (min, median, max), measured at the client: it
// includes this single-threaded client reading N TLS frames, so it is an upper bound of the
// server's own part.
#include "server_bench_kit.h"
#include "support/server_process.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using zelto::bench::Api;
using zelto::bench::SocketCrowd;
using zelto::bench::Rss;
using zelto::bench::rssOf;

using zelto::test::waitUntil;


void die(const QString &why)
{
    std::fprintf(stderr, "bench_server_websockets: %s\n", qPrintable(why));
    std::exit(1);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int connections = 2000;
    int rounds = 20;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--connections")) {
            connections = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--rounds")) {
            rounds = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--server")) {
            qputenv("ZELTO_SERVER_BIN", args[i + 1].toLocal8Bit());
        }
    }
    if (qEnvironmentVariableIsEmpty("ZELTO_SERVER_BIN")) {
        qputenv("ZELTO_SERVER_BIN", "build/server/zelto-server");
    }

    // All the accounts sign up, sign in and connect from this one address: the per-address
    // limits are raised for it (the other limits stay at their defaults).
    const QString many = QString::number(qMax(connections * 2, 4096));
    zelto::test::ServerProcess server(zelto::test::ServerProcess::Options{
        {QStringLiteral("--no-request-log"), QStringLiteral("--max-connections-per-address"),
         many, QStringLiteral("--registrations-per-address"), many,
         QStringLiteral("--max-pending-hashes-per-address"), QStringLiteral("16")}});
    if (!server.start()) {
        die(server.errorString());
    }
    Api api(server.host(), server.sslConfiguration());
    const Rss idle = rssOf(server.pid());

    // Accounts, all in one group room.
    QList<QByteArray> tokens(connections);
    QList<qint64> ids(connections);
    for (int i = 0; i < connections; ++i) {
        const QJsonObject account{
            {QStringLiteral("login"), QStringLiteral("u%1").arg(i)},
            {QStringLiteral("password"), QStringLiteral("bench-pass")},
            {QStringLiteral("nick"), QStringLiteral("Пользователь %1").arg(i)}};
        api.send("POST", QStringLiteral("action=auth&sub=register"), account, {},
                 [&, account, i](const QJsonObject &) {
                     api.send(
                         "POST", QStringLiteral("action=auth&sub=login"), account, {},
                         [&, i](const QJsonObject &data) {
                             tokens[i] = data[QStringLiteral("token")].toString().toLatin1();
                             ids[i] =
                                 data[QStringLiteral("user")][QStringLiteral("id")].toInteger();
                         });
                 });
    }
    if (!api.drain(300'000)) {
        die(QStringLiteral("accounts were not created in time"));
    }
    api.send("POST", QStringLiteral("action=rooms"),
             {{QStringLiteral("type"), QStringLiteral("group")},
              {QStringLiteral("code"), QStringLiteral("fanout")}},
             tokens[0], [](const QJsonObject &) {});
    api.drain(10'000);
    for (int i = 1; i < connections; ++i) {
        api.send("PUT", QStringLiteral("action=rooms"),
                 {{QStringLiteral("code"), QStringLiteral("fanout")}}, tokens[i],
                 [](const QJsonObject &) {});
    }
    api.drain(300'000);

    // One authenticated socket per account.
    SocketCrowd crowd;
    const QUrl url(QStringLiteral("wss://%1/zelto/ws").arg(server.host()));
    if (!crowd.open(
            tokens, ids, [&](int) { return url; },
            [&](int) { return server.sslConfiguration(); })) {
        die(QStringLiteral("only %1 of %2 sockets authenticated")
                .arg(crowd.authenticated)
                .arg(connections));
    }
    const qint64 openMs = crowd.openMs;
    QList<int> &received = crowd.received;
    waitUntil([] { return false; }, 1000); // let presence events settle
    const Rss open = rssOf(server.pid());

    QList<double> fanout;
    QList<double> answered;
    for (int round = 0; round < rounds; ++round) {
        std::fill(received.begin(), received.end(), 0);
        QElapsedTimer clock;
        clock.start();
        double answerMs = -1;
        api.send("POST", QStringLiteral("action=messages"),
                 {{QStringLiteral("code"), QStringLiteral("fanout")},
                  {QStringLiteral("type"), QStringLiteral("text")},
                  {QStringLiteral("content"), QStringLiteral("раунд %1").arg(round)}},
                 tokens[0],
                 [&](const QJsonObject &) { answerMs = double(clock.nsecsElapsed()) / 1e6; });
        const bool all = waitUntil(
            [&] {
                return std::all_of(received.cbegin(), received.cend(), [](int n) { return n > 0; });
            },
            30'000);
        if (!all) {
            die(QStringLiteral("round %1: not every socket heard rooms_changed").arg(round));
        }
        fanout.append(double(clock.nsecsElapsed()) / 1e6);
        api.drain(10'000);
        answered.append(answerMs);
        waitUntil([] { return false; }, 100);
    }
    std::sort(fanout.begin(), fanout.end());
    std::sort(answered.begin(), answered.end());
    const Rss after = rssOf(server.pid());

    std::printf("connections            %d authenticated (opened in %lld ms)\n", connections,
                openMs);
    std::printf("server RSS idle        %lld kB\n", idle.rssKb);
    std::printf("server RSS all open    %lld kB (peak %lld kB)\n", open.rssKb, open.peakKb);
    std::printf("server RSS after       %lld kB (peak %lld kB)\n", after.rssKb, after.peakKb);
    std::printf("fan-out to all (ms)    min %.1f  median %.1f  max %.1f  over %d rounds\n",
                fanout.first(), fanout[fanout.size() / 2], fanout.last(), rounds);
    std::printf("POST answered (ms)     min %.1f  median %.1f  max %.1f\n", answered.first(),
                answered[answered.size() / 2], answered.last());
    server.stop();
    return 0;
}
