// The JSON endpoint as a whole: the connection probe without a token, the version check and
// its download page, unknown actions and methods, and a failing database answered in the
// envelope instead of a crash.

#include "server_test_kit.h"

#include <QSqlQuery>
#include <QtTest>

using namespace zelto::server::testkit;

class TestApiEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void probeSucceedsWithoutAToken()
    {
        // Each slot builds its own ServerFixture, so every test starts from a fresh server and
        // none depends on another's accounts or rooms.
        ServerFixture f;
        // The bare endpoint path with no action and no token is the connection probe. It must
        // answer in the success envelope, with the service name in data and the JSON content type,
        // before any sign-in.
        const Reply reply = f.peer->send("GET", QStringLiteral("/zelto/api/v2.php"));
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.success());
        QCOMPARE(reply.data().value(QStringLiteral("service")).toString(), QStringLiteral("zelto"));
        QCOMPARE(reply.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
    }

    void versionNamesTheDownloadPage()
    {
        // The options callback runs before the server starts, so the version set here is what the
        // version action reports and what the download page prints.
        ServerFixture f(
            [](zelto::server::ServerOptions &o) { o.appVersion = QStringLiteral("1.4.2"); });
        const Reply reply = f.peer->send("GET", QStringLiteral("/zelto/api/v2.php?action=version"));
        QVERIFY(reply.success());
        QCOMPARE(reply.data().value(QStringLiteral("version")).toString(), QStringLiteral("1.4.2"));
        const QString url = reply.data().value(QStringLiteral("download_url")).toString();
        // No download address is configured here, so the server builds one from the peer's host
        // and the page path. That address must match the page route fetched next.
        QCOMPARE(url, QStringLiteral("https://%1/zelto/get-zelto.php").arg(f.peer->host()));

        const Reply page = f.peer->send("GET", QStringLiteral("/zelto/get-zelto.php"));
        QCOMPARE(page.status, 200);
        QCOMPARE(page.header("Content-Type"), QByteArray("text/html; charset=utf-8"));
        // The page is HTML, not the JSON envelope, so it is checked by a fragment that carries the
        // configured version in bold.
        QVERIFY(QString::fromUtf8(page.body).contains(
            QStringLiteral("Актуальная версия клиента: <b>1.4.2</b>")));
    }

    void configuredDownloadAddressWins()
    {
        ServerFixture f([](zelto::server::ServerOptions &o) {
            // A configured download address replaces the one built from the host, and it is passed
            // through unchanged.
            o.downloadUrl = QStringLiteral("https://example.org/zelto.exe");
        });
        QCOMPARE(f.peer->send("GET", QStringLiteral("/zelto/api/v2.php?action=version"))
                     .data()
                     .value(QStringLiteral("download_url"))
                     .toString(),
                 QStringLiteral("https://example.org/zelto.exe"));
    }

    // Each row gives the method, the path with its query, the expected HTTP status and the exact
    // refusal text.
    void strangeRequests_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown action") << QByteArray("GET") << "/zelto/api/v2.php?action=teleport"
                                        << 400 << "Неизвестное действие: teleport";
        QTest::newRow("wrong method") << QByteArray("PATCH") << "/zelto/api/v2.php?action=messages"
                                      << 405 << "Метод не поддерживается для действия «messages»";
        QTest::newRow("post without action")
            << QByteArray("POST") << "/zelto/api/v2.php" << 400 << "Не указано действие";
        QTest::newRow("auth without sub") << QByteArray("POST") << "/zelto/api/v2.php?action=auth"
                                          << 400 << "Параметр «sub» должен быть login или register";
        QTest::newRow("websocket path without upgrade")
            << QByteArray("GET") << "/zelto/ws" << 426 << "Нужно WebSocket-соединение";
        QTest::newRow("unknown path") << QByteArray("GET") << "/admin" << 404 << "Не найдено";
        QTest::newRow("post to the page")
            << QByteArray("POST") << "/zelto/get-zelto.php" << 405 << "Метод не поддерживается";
    }

    void strangeRequests()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QString, message);
        ServerFixture f;
        // A signed-in caller keeps these rows from stopping at authentication, so each refusal
        // comes from routing, method or parameters.
        const Account alice = f.account(QStringLiteral("alice"));
        // GET goes without a body. Other methods carry an empty JSON object, so body parsing
        // succeeds and the expected message belongs to the route rather than to a body error.
        const Reply reply = f.peer->send(
            method, path, method == "GET" ? QByteArray() : QByteArray("{}"), alice.token);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.message(), message);
    }

    void everyBodyTakingActionRefusesBadBodies_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // Each pair is an action that reads a JSON body, given by its method and query. Every one
        // of them gets the same three bad bodies below.
        const QList<QPair<QByteArray, QString>> actions = {
            {"POST", QStringLiteral("action=auth&sub=login")},
            {"POST", QStringLiteral("action=auth&sub=register")},
            {"PUT", QStringLiteral("action=profile")},
            {"PUT", QStringLiteral("action=rooms")},
            {"POST", QStringLiteral("action=rooms")},
            {"POST", QStringLiteral("action=messages")},
            {"PUT", QStringLiteral("action=messages")},
            {"POST", QStringLiteral("action=reactions")},
        };
        for (const auto &[method, query] : actions) {
            // The row name is prefixed with the method and query, for example "POST
            // action=auth&sub=login", because QTest needs distinct row names across all actions.
            const QByteArray name = method + ' ' + query.toLatin1();
            QTest::addRow("%s: not JSON", name.constData())
                << method << query << QByteArray("code=g&type=text")
                << "Тело запроса должно быть JSON-объектом";
            QTest::addRow("%s: JSON list", name.constData())
                << method << query << QByteArray("[\"g\"]")
                << "Тело запроса должно быть JSON-объектом";
            // Every field any of these actions reads has the wrong JSON type: numbers where texts
            // are expected, and texts where ids are expected. Whichever field an action reads
            // first is refused. Which field that is differs per action, so the message is left
            // empty and only its opening is checked.
            QTest::addRow("%s: numbers for texts", name.constData())
                << method << query
                << QByteArray("{\"login\":1,\"password\":2,\"nick\":3,\"code\":4,\"type\":5,"
                              "\"content\":6,\"avatar\":7,\"message_id\":\"x\",\"reaction\":8,"
                              "\"user_id\":\"y\"}")
                << QString();
        }
    }

    void everyBodyTakingActionRefusesBadBodies()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        // The bad bodies name room g. Creating it first means a missing room cannot be the reason
        // for the 400.
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        const Reply reply =
            f.peer->send(method, QStringLiteral("/zelto/api/v2.php?") + query, body, alice.token);
        QCOMPARE(reply.status, 400);
        // The status alone is not enough: the envelope must also read as a refusal.
        QVERIFY(reply.refused());
        if (!message.isEmpty()) {
            QCOMPARE(reply.message(), message);
        } else {
            // The first field read names itself in the refusal.
            QVERIFY2(reply.message().startsWith(QStringLiteral("Поле «")),
                     qPrintable(reply.message()));
        }
    }

    void oversizedBodyIsRefused()
    {
        // The body limit is lowered to 4096 bytes for this server only.
        ServerFixture f([](zelto::server::ServerOptions &o) { o.jsonBodyLimitBytes = 4096; });
        const Account alice = f.account(QStringLiteral("alice"));
        const QByteArray body =
            "{\"code\":\"g\",\"type\":\"text\",\"content\":\"" + QByteArray(8000, 'x') + "\"}";
        const Reply reply = f.peer->send(
            "POST", QStringLiteral("/zelto/api/v2.php?action=messages"), body, alice.token);
        QCOMPARE(reply.status, 413);
        QCOMPARE(reply.message(), QStringLiteral("Слишком большой запрос"));
    }

    void databaseFailureIsAnsweredNotFatal()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        QVERIFY(f.createGroup(alice, QStringLiteral("g")).success());
        // Not a prepared statement: PostgreSQL prepares no schema changes.
        QVERIFY(QSqlQuery(f.server->database().connection())
                    .exec(QStringLiteral("DROP TABLE reactions")));
        // With the reactions table gone, reading messages fails inside the database. The answer
        // must be a 500 with the generic text and not a dropped connection.
        const Reply broken =
            f.peer->api("GET", QStringLiteral("action=messages&code=g"), {}, alice.token);
        QCOMPARE(broken.status, 500);
        QCOMPARE(broken.message(), QStringLiteral("Внутренняя ошибка сервера"));
        QVERIFY(!broken.body.contains("reactions")); // the driver's text stays in the log
        // The server goes on answering.
        QVERIFY(f.peer->api("GET", QStringLiteral("action=rooms"), {}, alice.token).success());
    }
};

// The suite runs without a GUI application object, since only the HTTP layer and the database are
// exercised.
QTEST_GUILESS_MAIN(TestApiEndpoint)
#include "tst_api_endpoint.moc"
