#pragma once

// Shared pieces of the server tests: an in-process ZeltoServer on a free loopback port and a
// temporary data folder (cheap password hashing, a clock the test moves), a synchronous HTTPS
// peer that trusts the server's generated CA, and a WebSocket client that records frames.
// Under ZELTO_TEST_ENGINE=postgresql each server gets an empty database of the test
// executable's PostgreSQL cluster instead of its SQLite file.

#include "messenger/event_hub.h"
#include "store/database.h"
#include "store/migrations.h"
#include "zelto_server.h"

#include "support/pg_cluster.h"
#include "support/wait_until.h"

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <functional>
#include <memory>

namespace zelto::server::testkit {

using zelto::test::waitUntil;

// One answer as the peer saw it.
struct Reply
{
    int status = 0;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    QString networkError;

    QJsonObject json() const { return QJsonDocument::fromJson(body).object(); }
    bool success() const { return json().value(QStringLiteral("success")) == QJsonValue(true); }
    QJsonObject data() const { return json().value(QStringLiteral("data")).toObject(); }
    QString message() const
    {
        return json()
            .value(QStringLiteral("error"))
            .toObject()
            .value(QStringLiteral("message"))
            .toString();
    }
    QByteArray header(const QByteArray &name) const
    {
        for (const auto &h : headers) {
            if (h.first.compare(name, Qt::CaseInsensitive) == 0) {
                return h.second;
            }
        }
        return {};
    }
    // A refusal in the envelope: success false, a message, and a status that is not 5xx.
    bool refused() const
    {
        return status >= 400 && status < 500 && !success() && !message().isEmpty() &&
               json().value(QStringLiteral("success")) == QJsonValue(false);
    }
};

inline QSslConfiguration trusting(const QString &caFile)
{
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(ssl.caCertificates() + QSslCertificate::fromPath(caFile));
    return ssl;
}

// Synchronous HTTPS calls to the server, run on the test's event loop.
class Peer
{
public:
    Peer(QString host, const QString &caFile) : m_host(std::move(host)), m_ssl(trusting(caFile)) {}

    QUrl url(const QString &pathAndQuery) const
    {
        return QUrl(QStringLiteral("https://") + m_host + pathAndQuery);
    }

    Reply send(const QByteArray &method, const QString &pathAndQuery, const QByteArray &body = {},
               const QByteArray &token = {}, const QList<QPair<QByteArray, QByteArray>> &extra = {})
    {
        QNetworkRequest request(url(pathAndQuery));
        request.setSslConfiguration(m_ssl);
        request.setRawHeader("Content-Type", "application/json");
        request.setRawHeader("Accept", "application/json");
        if (!token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token);
        }
        for (const auto &h : extra) {
            request.setRawHeader(h.first, h.second);
        }
        QNetworkReply *reply = body.isNull() && method == "GET"
                                   ? m_http.get(request)
                                   : m_http.sendCustomRequest(request, method, body);
        return wait(reply);
    }

    // action=... on the JSON endpoint; the body is sent when it is not empty.
    Reply api(const QByteArray &method, const QString &query, const QJsonObject &body = {},
              const QByteArray &token = {})
    {
        const QByteArray bytes = body.isEmpty() && method != "POST" && method != "PUT"
                                     ? QByteArray()
                                     : QJsonDocument(body).toJson(QJsonDocument::Compact);
        return send(method, QStringLiteral("/zelto/api/v2.php?") + query, bytes, token);
    }

    Reply wait(QNetworkReply *reply)
    {
        if (!waitUntil([reply] { return reply->isFinished(); }, 20'000)) {
            reply->abort();
        }
        Reply r;
        r.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        r.body = reply->readAll();
        r.headers = reply->rawHeaderPairs();
        if (reply->error() != QNetworkReply::NoError && r.status == 0) {
            r.networkError = reply->errorString();
        }
        reply->deleteLater();
        return r;
    }

    QNetworkAccessManager &http() { return m_http; }
    const QSslConfiguration &ssl() const { return m_ssl; }
    const QString &host() const { return m_host; }

private:
    QString m_host;
    QSslConfiguration m_ssl;
    QNetworkAccessManager m_http;
};

// A WebSocket client that records every text frame it receives.
class WsClient
{
public:
    WsClient(const Peer &peer, const QByteArray &token = {})
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("wss://") + peer.host() + QStringLiteral("/zelto/ws")));
        socket.setSslConfiguration(peer.ssl());
        if (!token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token);
        }
        QObject::connect(&socket, &QWebSocket::textMessageReceived, &socket,
                         [this](const QString &text) {
                             frames.append(QJsonDocument::fromJson(text.toUtf8()).object());
                         });
        QObject::connect(&socket, &QWebSocket::disconnected, &socket, [this] { closed = true; });
        socket.open(request);
    }

    bool waitConnected()
    {
        return waitUntil([this] { return socket.state() == QAbstractSocket::ConnectedState; });
    }
    void sendAuth(qint64 userId)
    {
        QJsonObject auth;
        auth.insert(QStringLiteral("type"), QStringLiteral("auth"));
        auth.insert(QStringLiteral("user_id"), userId);
        socket.sendTextMessage(
            QString::fromUtf8(QJsonDocument(auth).toJson(QJsonDocument::Compact)));
    }
    int count(const QString &type) const
    {
        int n = 0;
        for (const auto &frame : frames) {
            n += frame.value(QStringLiteral("type")).toString() == type ? 1 : 0;
        }
        return n;
    }
    bool waitFor(const QString &type, int atLeast = 1, int timeoutMs = 5'000)
    {
        return waitUntil([&] { return count(type) >= atLeast; }, timeoutMs);
    }
    // Connects and authenticates; true once the server confirmed.
    bool authenticate(qint64 userId)
    {
        if (!waitConnected()) {
            return false;
        }
        sendAuth(userId);
        return waitFor(QStringLiteral("auth_ok"));
    }

    QWebSocket socket;
    QList<QJsonObject> frames;
    bool closed = false;
};

// A signed-in account of a test.
struct Account
{
    qint64 id = 0;
    QString login;
    QString password;
    QByteArray token;
};

// An in-process server on 127.0.0.1 and a free port, on its own temporary folder.
class ServerFixture
{
public:
    explicit ServerFixture(const std::function<void(ServerOptions &)> &tweak = {})
    {
        ServerOptions options;
        options.address = QHostAddress::LocalHost;
        options.port = 0;
        options.dataDir = m_dir.path();
        options.passwordOpsLimit = 1;
        options.passwordMemLimit = 8 * 1024;
        options.logRequests = false;
        options.durableCommits = false;
        options.webSocketAuthTimeout = std::chrono::milliseconds(10'000);
        // Tests register many accounts from 127.0.0.1; the limit has tests of its own.
        options.registrationsPerAddress = 1'000'000;
        auto clock = m_clock;
        options.clock = [clock] { return *clock; };
        if (zelto::test::testingOnPostgres()) {
            QString error;
            m_cluster = zelto::test::PgCluster::shared(&error);
            m_pgDatabase = m_cluster ? m_cluster->acquireDatabase(&error) : QString();
            if (m_pgDatabase.isEmpty()) {
                startError = QStringLiteral("PostgreSQL for the test: ") + error;
                return;
            }
            options.databasePath = m_cluster->url(m_pgDatabase);
        }
        if (tweak) {
            tweak(options);
        }
        m_location = options.databasePath;
        server = std::make_unique<ZeltoServer>(options);
        QString error;
        started = server->start(&error);
        startError = error;
        if (started) {
            peer = std::make_unique<Peer>(QStringLiteral("127.0.0.1:%1").arg(server->port()),
                                          server->caFile());
        }
    }

    ~ServerFixture()
    {
        peer.reset();
        server.reset();
        if (m_cluster && !m_pgDatabase.isEmpty()) {
            m_cluster->releaseDatabase(m_pgDatabase, tablesOfTheSchema());
        }
    }
    ServerFixture(const ServerFixture &) = delete;
    ServerFixture &operator=(const ServerFixture &) = delete;

    // Where the server keeps its data: the PostgreSQL address under the postgresql engine
    // (another server given it shares the store), empty for the SQLite file in the data folder.
    QString databaseLocation() const { return m_location; }
    // Ends every PostgreSQL session on this fixture's database, as a restart or a failover of
    // the PostgreSQL server would; false on SQLite.
    bool endDatabaseSessions()
    {
        QString error;
        return m_cluster &&
               m_cluster->execute(
                   QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE"
                                  " datname = '%1' AND application_name = 'zelto-server'")
                       .arg(m_pgDatabase),
                   &error);
    }

    // Ends these PostgreSQL sessions (by the server's process ids) and waits until they are
    // gone; false on SQLite or when one stays.
    bool endDatabaseSessions(const QList<int> &pids)
    {
        if (!m_cluster || pids.isEmpty()) {
            return false;
        }
        QStringList ids;
        for (const int pid : pids) {
            ids << QString::number(pid);
        }
        const QString list = ids.join(QLatin1Char(','));
        QString error;
        return m_cluster->execute(
                   QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity"
                                  " WHERE pid IN (%1)")
                       .arg(list),
                   &error) &&
               waitUntil([&] {
                   QString ignored;
                   return m_cluster->execute(
                       QStringLiteral("DO $$ BEGIN IF EXISTS (SELECT 1 FROM pg_stat_activity"
                                      " WHERE pid IN (%1)) THEN RAISE 'still there'; END IF;"
                                      " END $$")
                           .arg(list),
                       &ignored);
               });
    }

    // Moves the server's wall clock.
    void advance(qint64 ms) { *m_clock += ms; }
    qint64 now() const { return *m_clock; }
    QString dataDir() const { return m_dir.path(); }

    Reply registerUser(const QString &login, const QString &nick, const QString &password)
    {
        QJsonObject body{{QStringLiteral("login"), login},
                         {QStringLiteral("password"), password},
                         {QStringLiteral("nick"), nick}};
        return peer->api("POST", QStringLiteral("action=auth&sub=register"), body);
    }
    Reply login(const QString &login, const QString &password)
    {
        QJsonObject body{{QStringLiteral("login"), login}, {QStringLiteral("password"), password}};
        return peer->api("POST", QStringLiteral("action=auth&sub=login"), body);
    }
    // Registers and signs in; an empty account when either failed.
    Account account(const QString &login, const QString &nick = {},
                    const QString &password = QStringLiteral("secret-1"))
    {
        registerUser(login, nick.isEmpty() ? login : nick, password);
        const Reply reply = this->login(login, password);
        const QJsonObject data = reply.data();
        return Account{
            data.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toInteger(),
            login, password, data.value(QStringLiteral("token")).toString().toLatin1()};
    }
    Reply createGroup(const Account &who, const QString &code)
    {
        return peer->api(
            "POST", QStringLiteral("action=rooms"),
            {{QStringLiteral("type"), QStringLiteral("group")}, {QStringLiteral("code"), code}},
            who.token);
    }
    Reply join(const Account &who, const QString &code)
    {
        return peer->api("PUT", QStringLiteral("action=rooms"), {{QStringLiteral("code"), code}},
                         who.token);
    }
    QString direct(const Account &who, const Account &other)
    {
        return peer
            ->api("POST", QStringLiteral("action=rooms"),
                  {{QStringLiteral("type"), QStringLiteral("dm")},
                   {QStringLiteral("user_id"), other.id}},
                  who.token)
            .data()
            .value(QStringLiteral("code"))
            .toString();
    }
    qint64 say(const Account &who, const QString &code, const QString &text)
    {
        return peer
            ->api("POST", QStringLiteral("action=messages"),
                  {{QStringLiteral("code"), code},
                   {QStringLiteral("type"), QStringLiteral("text")},
                   {QStringLiteral("content"), text}},
                  who.token)
            .data()
            .value(QStringLiteral("message_id"))
            .toInteger();
    }
    QJsonArray messages(const Account &who, const QString &code)
    {
        return peer
            ->api("GET",
                  QStringLiteral("action=messages&code=%1&limit=50&offset=0")
                      .arg(QString::fromLatin1(QUrl::toPercentEncoding(code))),
                  {}, who.token)
            .data()
            .value(QStringLiteral("messages"))
            .toArray();
    }
    QJsonArray rooms(const Account &who)
    {
        return peer->api("GET", QStringLiteral("action=rooms"), {}, who.token)
            .data()
            .value(QStringLiteral("rooms"))
            .toArray();
    }

    std::unique_ptr<ZeltoServer> server;
    std::unique_ptr<Peer> peer;
    bool started = false;
    QString startError;

private:
    // Tables a migrated PostgreSQL database holds (besides its schema version).
    static int tablesOfTheSchema()
    {
        int tables = 0;
        for (const QStringList &step : store::migrations(store::Engine::Postgres)) {
            for (const QString &sql : step) {
                tables += sql.startsWith(QLatin1String("CREATE TABLE")) ? 1 : 0;
                tables -= sql.startsWith(QLatin1String("DROP TABLE")) ? 1 : 0;
            }
        }
        return tables;
    }

    // On a memory file system where there is one: a fixture's database is created from
    // scratch each time and the disk's flushes would dominate the tests' run time.
    static QString scratchTemplate()
    {
        const QString shm = QStringLiteral("/dev/shm");
        return QFileInfo(shm).isDir() && QFileInfo(shm).isWritable()
                   ? shm + QStringLiteral("/zelto-server-test-XXXXXX")
                   : QDir::tempPath() + QStringLiteral("/zelto-server-test-XXXXXX");
    }

    QTemporaryDir m_dir{scratchTemplate()};
    zelto::test::PgCluster *m_cluster = nullptr;
    QString m_pgDatabase;
    QString m_location;
    std::shared_ptr<qint64> m_clock = std::make_shared<qint64>(1'700'000'000'000);
};

inline QJsonObject findRoom(const QJsonArray &rooms, const QString &code)
{
    for (const auto &room : rooms) {
        if (room.toObject().value(QStringLiteral("code")).toString() == code) {
            return room.toObject();
        }
    }
    return {};
}

// The texts of a messages answer's records, in order.
inline QStringList contents(const QJsonArray &messages)
{
    QStringList texts;
    for (const auto &m : messages) {
        texts << m.toObject().value(QStringLiteral("content")).toString();
    }
    return texts;
}

} // namespace zelto::server::testkit
