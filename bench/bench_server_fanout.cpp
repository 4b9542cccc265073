// rooms_changed across instances: two zelto-server processes on one PostgreSQL store and one
// Redis, many authenticated WebSockets spread over both, and how long one message takes to
// reach every one of them.
//
//   bench_server_fanout [--connections N] [--rounds R] [--server PATH] [--lists 0|1]
//                       [--all-on-a 0|1]
//
// Starts a throwaway PostgreSQL cluster and a Redis (as the tests do: Unix sockets in scratch
// folders) and two instances A and B on loopback (the limits per address raised: the bench
// connects and registers from one address). Registers N accounts, puts them all in one group room,
// opens one socket per account, every other one on A, the rest on B, and authenticates each.
// Then, R times, one member posts a message (on A in even rounds, on B in odd ones) and the
// clock runs until every socket has received {"type":"rooms_changed"}: the instance that took
// the message tells its own sockets and publishes on Redis, the other one tells its sockets
// when the event arrives.
//
// With --all-on-a 1 every socket (and every rooms list) goes to A, B only taking the posts of
// odd rounds: how far one instance holds. The per-instance lines then split the sockets by
// account (even, odd), all on A.
//
// With --lists 1 (the default) every client, on hearing rooms_changed, fetches its rooms list
// from its instance, as the messenger does, and the round also times until every client holds
// the new list (its unread count counting the new message). The bench's clients share 16 HTTP
// clients per instance (six connections each): 96 connections per instance carry the lists.
//
// Output: the fan-out time per round over all sockets and per instance (min, median, p99 by
// nearest rank, max), measured at the client, so it includes this single-threaded client
// reading N TLS frames: an upper bound of the servers' part. Per socket held: each instance's
// resident memory (VmRSS with the sockets open, less before) and CPU (user+system of both
// instances over the rounds, divided by the rooms_changed delivered), and what a poll of a kept
// page costs instance A with no socket and with its share of the sockets held.
#include "server_bench_kit.h"
#include "support/pg_cluster.h"
#include "support/redis_server.h"
#include "support/server_process.h"
#include "support/wait_until.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QWebSocket>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>

namespace {

using zelto::test::PgCluster;
using zelto::test::RedisServer;
using zelto::test::ServerProcess;
using zelto::test::waitUntil;
using zelto::bench::Api;
using zelto::bench::SocketCrowd;
using zelto::bench::cpuSeconds;
using zelto::bench::rssOf;


// CPU time of one instance per poll of a kept page (the room's newest page), from `count`
// polls sent by this client, a few at a time.
double cpuPerPoll(Api &api, qint64 pid, const QByteArray &token, int count)
{
    api.send("GET", QStringLiteral("action=messages&code=fanout&limit=50&offset=0"), {}, token,
             [](const QJsonObject &) {});
    api.drain(10'000);
    const double before = cpuSeconds(pid);
    for (int i = 0; i < count; ++i) {
        api.send("GET", QStringLiteral("action=messages&code=fanout&limit=50&offset=0"), {}, token,
                 [](const QJsonObject &) {});
        if (i % 50 == 49) {
            api.drain(30'000);
        }
    }
    api.drain(30'000);
    return (cpuSeconds(pid) - before) / count * 1e6;
}

[[noreturn]] void die(const QString &why)
{
    std::fprintf(stderr, "bench_server_fanout: %s\n", qPrintable(why));
    std::exit(1);
}

struct Spread
{
    double min = 0, median = 0, p99 = 0, max = 0;
};

Spread spread(QList<double> values)
{
    std::sort(values.begin(), values.end());
    Spread s;
    if (values.isEmpty()) {
        return s;
    }
    s.min = values.first();
    s.median = values[values.size() / 2];
    // nearest rank: the smallest value at or above 99 % of the samples
    s.p99 = values[qsizetype(std::ceil(0.99 * double(values.size()))) - 1];
    s.max = values.last();
    return s;
}

void print(const char *label, const Spread &s)
{
    std::printf("%-28s min %7.1f  median %7.1f  p99 %7.1f  max %7.1f ms\n", label, s.min,
                s.median, s.p99, s.max);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    int connections = 2000;
    int rounds = 20;
    bool lists = true;
    bool allOnA = false;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--connections")) {
            connections = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--rounds")) {
            rounds = args[i + 1].toInt();
        } else if (args[i] == QLatin1String("--all-on-a")) {
            allOnA = args[i + 1] != QLatin1String("0");
        } else if (args[i] == QLatin1String("--lists")) {
            lists = args[i + 1] != QLatin1String("0");
        } else if (args[i] == QLatin1String("--server")) {
            qputenv("ZELTO_SERVER_BIN", args[i + 1].toLocal8Bit());
        }
    }
    if (connections < 2 || rounds < 1) {
        die(QStringLiteral("--connections must be at least 2 and --rounds at least 1"));
    }
    if (qEnvironmentVariableIsEmpty("ZELTO_SERVER_BIN")) {
        qputenv("ZELTO_SERVER_BIN", "build/server/zelto-server");
    }
    // One descriptor per socket here, and as many again over both servers.
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < rlim_t(connections) + 512) {
        die(QStringLiteral("the descriptor limit (%1) is below %2 sockets; raise ulimit -n")
                .arg(qulonglong(limit.rlim_cur))
                .arg(connections));
    }

    QString error;
    if (PgCluster::binDir().isEmpty() || RedisServer::program().isEmpty()) {
        die(QStringLiteral("needs PostgreSQL's server programs and redis-server "
                           "(bash scripts/install-deps.sh)"));
    }
    PgCluster *cluster = PgCluster::shared(&error);
    if (!cluster) {
        die(error);
    }
    const QString database = cluster->createDatabase(&error);
    if (database.isEmpty()) {
        die(error);
    }
    RedisServer redis;
    if (!redis.start(&error)) {
        die(error);
    }
    ServerProcess::Options options{
        {QStringLiteral("--no-request-log"), QStringLiteral("--database"), cluster->url(database),
         QStringLiteral("--redis"), redis.url(),
         // every client of the bench comes from 127.0.0.1
         // (the sockets, and up to 6 connections of each of the 32 clients that fetch lists)
         QStringLiteral("--max-connections-per-address"), QString::number(connections + 400),
         QStringLiteral("--registrations-per-address"), QString::number(connections + 100),
         QStringLiteral("--max-pending-hashes-per-address"), QStringLiteral("16")}};
    ServerProcess a(options);
    ServerProcess b(options);
    if (!a.start()) {
        die(a.errorString() + a.output());
    }
    if (!b.start()) {
        die(b.errorString() + b.output());
    }
    ServerProcess *instances[2] = {&a, &b};
    Api apiA(a.host(), a.sslConfiguration());
    Api apiB(b.host(), b.sslConfiguration());
    Api *apis[2] = {&apiA, &apiB};
    const qint64 idleKb[2] = {rssOf(a.pid()).rssKb, rssOf(b.pid()).rssKb};

    // Accounts, all in one group room.
    QList<QByteArray> tokens(connections);
    QList<qint64> ids(connections);
    for (int i = 0; i < connections; ++i) {
        const QJsonObject account{
            {QStringLiteral("login"), QStringLiteral("u%1").arg(i)},
            {QStringLiteral("password"), QStringLiteral("bench-pass")},
            {QStringLiteral("nick"), QStringLiteral("Пользователь %1").arg(i)}};
        Api &api = *apis[i % 2];
        api.send("POST", QStringLiteral("action=auth&sub=register"), account, {},
                 [&, account, i](const QJsonObject &) {
                     api.send("POST", QStringLiteral("action=auth&sub=login"), account, {},
                              [&, i](const QJsonObject &data) {
                                  tokens[i] = data[QStringLiteral("token")].toString().toLatin1();
                                  ids[i] = data[QStringLiteral("user")][QStringLiteral("id")]
                                               .toInteger();
                              });
                 });
        if (i % 200 == 199) {
            apiA.drain(300'000);
            apiB.drain(300'000);
        }
    }
    if (!apiA.drain(300'000) || !apiB.drain(300'000)) {
        die(QStringLiteral("accounts were not created in time"));
    }
    if (std::any_of(tokens.cbegin(), tokens.cend(), [](const QByteArray &t) { return t.isEmpty(); })) {
        die(QStringLiteral("an account could not sign in"));
    }
    apiA.send("POST", QStringLiteral("action=rooms"),
              {{QStringLiteral("type"), QStringLiteral("group")},
               {QStringLiteral("code"), QStringLiteral("fanout")}},
              tokens[0], [](const QJsonObject &) {});
    apiA.drain(10'000);
    for (int i = 1; i < connections; ++i) {
        apis[i % 2]->send("PUT", QStringLiteral("action=rooms"),
                          {{QStringLiteral("code"), QStringLiteral("fanout")}}, tokens[i],
                          [](const QJsonObject &) {});
        if (i % 200 == 199) {
            apiA.drain(300'000);
            apiB.drain(300'000);
        }
    }
    apiA.drain(300'000);
    apiB.drain(300'000);

    // What a poll costs instance A before it holds any socket...
    constexpr int Polls = 3000;
    const double pollIdleUs = cpuPerPoll(apiA, a.pid(), tokens[0], Polls);

    // One authenticated socket per account: even accounts on A, odd ones on B (or all on A).
    const auto holder = [allOnA](int i) { return allOnA ? 0 : i % 2; };
    SocketCrowd crowd;
    const bool opened = crowd.open(
        tokens, ids,
        [&](int i) {
            return QUrl(QStringLiteral("wss://%1/zelto/ws").arg(instances[holder(i)]->host()));
        },
        [&](int i) { return instances[holder(i)]->sslConfiguration(); });
    if (!opened) {
        die(QStringLiteral("only %1 of %2 sockets authenticated")
                .arg(crowd.authenticated)
                .arg(connections));
    }
    const qint64 openMs = crowd.openMs;
    QList<int> &received = crowd.received;
    waitUntil([] { return false; }, 2000); // let presence and its events settle
    const qint64 openKb[2] = {rssOf(a.pid()).rssKb, rssOf(b.pid()).rssKb};

    // ...and with its share of the sockets open.
    const double pollHeldUs = cpuPerPoll(apiA, a.pid(), tokens[0], Polls);

    // The rooms lists the clients fetch on hearing rooms_changed, over HTTP clients of their
    // own (a client opens at most six connections to one host).
    constexpr int ListersPerInstance = 16;
    std::vector<std::unique_ptr<Api>> listers;
    for (int k = 0; k < 2 * ListersPerInstance; ++k) {
        listers.push_back(std::make_unique<Api>(instances[holder(k)]->host(),
                                                instances[holder(k)]->sslConfiguration()));
    }
    const auto listerOf = [&](int i) -> Api & {
        return *listers[size_t(i % 2 + 2 * ((i / 2) % ListersPerInstance))];
    };
    // Unread messages of account i once `messages` have been posted: the senders are accounts 0
    // (even rounds) and 1 (odd rounds), and nobody reads.
    const auto unreadOf = [](int i, int messages) {
        return i == 0 ? messages / 2 : i == 1 ? (messages + 1) / 2 : messages;
    };
    QList<double> listedAt(connections, -1);
    int listed = 0, stale = 0, failed = 0, postedSoFar = 0;
    QElapsedTimer clock;
    const auto fetchList = [&](int i, bool timed) {
        listerOf(i).send("GET", QStringLiteral("action=rooms"), {}, tokens[i],
                         [&, i, timed, expected = unreadOf(i, postedSoFar)](const QJsonObject &data) {
                             const QJsonObject room =
                                 data[QStringLiteral("rooms")].toArray().first().toObject();
                             if (data.isEmpty()) {
                                 ++failed; // refused, or no answer
                                 return;
                             }
                             if (room[QStringLiteral("unread_count")].toInteger() != expected) {
                                 ++stale;
                                 return;
                             }
                             if (timed && listedAt[i] < 0) {
                                 listedAt[i] = double(clock.nsecsElapsed()) / 1e6;
                                 ++listed;
                             }
                         });
    };
    if (lists) {
        // Warm: every client's connections open and every list is right before the rounds.
        for (int i = 0; i < connections; ++i) {
            fetchList(i, false);
        }
        for (auto &lister : listers) {
            lister->drain(120'000);
        }
        if (stale + failed > 0) {
            die(QStringLiteral("%1 rooms lists were wrong and %2 failed before the first message")
                    .arg(stale)
                    .arg(failed));
        }
        crowd.onRoomsChanged = [&](int i) { fetchList(i, true); };
    }

    QList<double> all, onA, onB, answered, listsHeld;
    const double cpuBefore = cpuSeconds(a.pid()) + cpuSeconds(b.pid());
    for (int round = 0; round < rounds; ++round) {
        std::fill(received.begin(), received.end(), 0);
        std::fill(listedAt.begin(), listedAt.end(), -1.0);
        listed = 0;
        postedSoFar = round + 1;
        const int sender = round % 2; // the even account 0 posts on A, the odd account 1 on B
        clock.start();
        double answerMs = -1;
        double doneOn[2] = {-1, -1};
        apis[sender]->send("POST", QStringLiteral("action=messages"),
                           {{QStringLiteral("code"), QStringLiteral("fanout")},
                            {QStringLiteral("type"), QStringLiteral("text")},
                            {QStringLiteral("content"), QStringLiteral("раунд %1").arg(round)}},
                           tokens[sender], [&](const QJsonObject &) {
                               answerMs = double(clock.nsecsElapsed()) / 1e6;
                           });
        const bool everyone = waitUntil(
            [&] {
                for (int side = 0; side < 2; ++side) {
                    if (doneOn[side] >= 0) {
                        continue;
                    }
                    bool heard = true;
                    for (int i = side; i < connections && heard; i += 2) {
                        heard = received[i] > 0;
                    }
                    if (heard) {
                        doneOn[side] = double(clock.nsecsElapsed()) / 1e6;
                    }
                }
                return doneOn[0] >= 0 && doneOn[1] >= 0;
            },
            30'000);
        if (!everyone) {
            die(QStringLiteral("round %1: not every socket heard rooms_changed").arg(round));
        }
        if (lists) {
            if (!waitUntil([&] { return listed == connections; }, 60'000)) {

                die(QStringLiteral("round %1: %2 of %3 clients got the new rooms list (%4 stale, "
                                   "%5 failed)")
                        .arg(round)
                        .arg(listed)
                        .arg(connections)
                        .arg(stale)
                        .arg(failed));
            }
            listsHeld.append(*std::max_element(listedAt.cbegin(), listedAt.cend()));
        }
        all.append(std::max(doneOn[0], doneOn[1]));
        onA.append(doneOn[0]);
        onB.append(doneOn[1]);
        apis[sender]->drain(10'000);
        answered.append(answerMs);
        waitUntil([] { return false; }, 100);
    }
    const double cpuRounds = cpuSeconds(a.pid()) + cpuSeconds(b.pid()) - cpuBefore;

    char load[64] = {};
    if (QFile f(QStringLiteral("/proc/loadavg")); f.open(QIODevice::ReadOnly)) {
        qstrncpy(load, f.readLine().left(14).trimmed().constData(), sizeof load);
    }
    std::printf("instances                  2 (PostgreSQL + Redis), load %s\n", load);
    std::printf("sockets                    %d authenticated, %d on A (opened in %lld ms)\n",
                connections, allOnA ? connections : (connections + 1) / 2, openMs);
    print("fan-out to all", spread(all));
    print("  sockets on A", spread(onA));
    print("  sockets on B", spread(onB));
    print("POST answered", spread(answered));
    if (lists) {
        print("all hold the new rooms list", spread(listsHeld));
        std::printf("rooms lists fetched late   %d (answered before the change, fetched again "
                    "on the next event)\n",
                    stale);
    }
    std::printf("over %d events, each posted on A and B in turn\n", rounds);
    for (int side = 0; side < 2; ++side) {
        const int held = allOnA ? (side == 0 ? connections : 0) : (connections + 1 - side) / 2;
        if (held == 0) {
            std::printf("instance B RSS              %lld kB idle, %lld kB with no socket\n",
                        idleKb[side], openKb[side]);
            continue;
        }
        std::printf("instance %c RSS              %lld kB idle, %lld kB with %d sockets: %.1f kB "
                    "per socket\n",
                    side == 0 ? 'A' : 'B', idleKb[side], openKb[side], held,
                    double(openKb[side] - idleKb[side]) / held);
    }
    std::printf("CPU per rooms_changed      %.1f us (both instances, %.2f s over %d deliveries, "
                "posts%s included)\n",
                cpuRounds / (double(rounds) * connections) * 1e6, cpuRounds, rounds * connections,
                lists ? " and the rooms lists" : "");
    std::printf("CPU per poll on A          %.1f us with no socket, %.1f us with %d sockets held "
                "(%d polls each)\n",
                pollIdleUs, pollHeldUs, allOnA ? connections : (connections + 1) / 2, Polls);
    a.stop();
    b.stop();
    return 0;
}
