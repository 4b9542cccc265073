// WebSocketService against the scripted WSS peer: opening with the account's token and the
// auth message, incoming frames, losses and the growing reconnection delays, and how
// superseded connections and a stopped service stay quiet. Delays run on a 1 ms "second".

#include "core/services/websocket_service.h"
#include "holder_test_kit.h"

#include <QCoro/QCoroTimer>
#include <QTest>

#include <chrono>

using namespace zelto;
using namespace zelto::test;
using namespace std::chrono_literals;
using services::ReconnectPolicy;
using services::WebSocketService;

namespace {

// A secure store whose reads take a while, so that an opening can be overtaken while it reads
// the token.
class SlowStore : public FakeSecureStore
{
public:
    // Waits 10 ms before it returns the stored value, long enough for a test to disconnect and
    // connect again while the first opening is still waiting for its token.
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        co_await QCoro::sleepFor(10ms);
        co_return value(key);
    }
};

// Counts the callbacks and keeps the events.
struct Calls
{
    // Number of loss callbacks; restored counts the callbacks after a connection came back.
    int lost = 0;
    int restored = 0;
    QList<QJsonObject> events;
    std::function<void()> onLost; // extra work on a loss

    // The callbacks capture this, so they all refer to this Calls object; the user id defaults to
    // 42.
    void connect(WebSocketService &ws, qint64 userId = 42)
    {
        ws.connect(
            [this] {
                // The count is raised before onLost runs, so onLost already sees the new count.
                ++lost;
                if (onLost)
                    onLost();
            },
            [this] { ++restored; }, [this](const QJsonObject &event) { events.append(event); },
            userId);
    }
};

// Keeps the default table of delays and changes only how long one "second" lasts: with 1 ms, a
// 30-second delay takes 30 ms.
ReconnectPolicy fastPolicy(std::chrono::milliseconds second = 1ms)
{
    ReconnectPolicy policy; // the real table of delays
    policy.secondLength = second;
    return policy;
}

// Start of the line logged before each scheduled retry; the tests append "N сек. (попытка K)".
const QString retryLine = QStringLiteral("🔄 WebSocket: следующая попытка подключения через ");

} // namespace

class TestWebSocketService : public QObject
{
    Q_OBJECT

private slots:
    void delayTable_data();
    void delayTable();
    void opensWithTokenAndAnnouncesUser();
    void refusesBadUserId();
    void secondConnectOnlyReplacesCallbacks();
    void framesOtherThanObjects();
    void delaysGrowOverRepeatedFailures();
    void restoreAfterLoss();
    void firstFailedOpeningCountsAsLoss();
    void endOfOldConnectionAfterDisconnectIsIgnored();
    void openingOvertakenWhileReadingToken();
    void disposeCancelsPendingReconnect();
    void unreadableTokenCountsAsFailedOpening();
};

// The rows fit a delay that doubles from 2 up to a ceiling of 30: attempt 4 gives 16, attempt 5
// would give 32 and is held at 30, as is attempt 100.
void TestWebSocketService::delayTable_data()
{
    QTest::addColumn<int>("attempt");
    QTest::addColumn<int>("seconds");
    QTest::newRow("1") << 1 << 2;
    QTest::newRow("4") << 4 << 16;
    QTest::newRow("5") << 5 << 30;
    QTest::newRow("100") << 100 << 30;
}

void TestWebSocketService::delayTable()
{
    QFETCH(int, attempt);
    QFETCH(int, seconds);
    QCOMPARE(ReconnectPolicy().delayFor(attempt), seconds);
    // By default a "second" lasts 1000 ms; fastPolicy changes nothing but this length.
    QCOMPARE(ReconnectPolicy().secondLength, std::chrono::milliseconds(1000));
}

void TestWebSocketService::opensWithTokenAndAnnouncesUser()
{
    HolderFixture f;
    f.signIn("tok-ws");
    WebSocketService ws(f.settings(), &f.store, fastPolicy());
    Calls calls;
    LogCapture logs;
    calls.connect(ws, 42);
    // The auth message is the first frame the service sends after opening.
    QVERIFY(f.server.waitForWebSocketMessages(1));
    // The user id goes in the auth message, while the token goes in the handshake's Authorization
    // header.
    QCOMPARE(f.server.webSocketMessages(0), QStringList{R"({"type":"auth","user_id":42})"});
    QCOMPARE(f.server.webSocketHandshake(0).path, QStringLiteral("/zelto/ws"));
    QCOMPARE(f.server.webSocketHandshake(0).header("Authorization"), QByteArray("Bearer tok-ws"));
    QVERIFY(ws.isConnected());
    QCOMPARE(logs.lines(), (QStringList{"🔌 Подключение к Zelto WebSocket...",
                                        "🟢 Zelto WebSocket подключён",
                                        "🔐 WebSocket авторизация отправлена"}));

    // A server that closes the connection: one loss, then a new opening.
    logs.clear();
    // A close from the server counts as a loss: one lost callback, retry attempt 1 after 2
    // "seconds" (2 ms here), then a second handshake.
    f.server.closeWebSocket(0);
    QVERIFY(spinUntil([&] { return calls.lost == 1; }));
    QVERIFY(logs.has("🔌 WebSocket отключён"));
    QVERIFY(logs.has(retryLine + "2 сек. (попытка 1)"));
    QVERIFY(f.server.waitForWebSockets(2));
    ws.dispose();
}

void TestWebSocketService::refusesBadUserId()
{
    HolderFixture f;
    WebSocketService ws(f.settings(), &f.store, fastPolicy());
    Calls calls;
    LogCapture logs;
    // A user id of 0 is refused: one log line and no handshake at all.
    calls.connect(ws, 0);
    spin(20);
    QCOMPARE(logs.lines(), QStringList{"❌ Неверный userId для WebSocket: 0"});
    QCOMPARE(f.server.webSocketAttempts(), 0);
}

void TestWebSocketService::secondConnectOnlyReplacesCallbacks()
{
    HolderFixture f;
    WebSocketService ws(f.settings(), &f.store, fastPolicy());
    Calls first;
    first.connect(ws, 42);
    QVERIFY(f.server.waitForWebSocketMessages(1));
    Calls second;
    LogCapture logs;
    // A connect while a connection is open logs a warning and opens no new socket, but its
    // callbacks replace the earlier ones, so from now on only second receives events; user id 43
    // is never announced.
    second.connect(ws, 43);
    QCOMPARE(
        logs.lines(),
        QStringList{
            "⚠️ Zelto WebSocket уже подключён или подключается"});
    QVERIFY(f.server.sendJson({{"type", "rooms_changed"}}));
    QVERIFY(spinUntil([&] { return second.events.size() == 1; }));
    QVERIFY(first.events.isEmpty());
    QCOMPARE(f.server.webSocketCount(), 1);
    ws.dispose();
}

void TestWebSocketService::framesOtherThanObjects()
{
    HolderFixture f;
    WebSocketService ws(f.settings(), &f.store, fastPolicy());
    Calls calls;
    calls.connect(ws);
    QVERIFY(f.server.waitForWebSocketMessages(1));
    LogCapture logs;
    // Of these six frames, only two leave a JSON error line and none reaches the event callback;
    // the others are dropped without a line.
    for (const char *frame : {"5", "[1,2]", "\"rooms_changed\"", "null", "not json", "{} {}"})
        QVERIFY(f.server.sendText(QString::fromUtf8(frame)));
    QVERIFY(f.server.sendText(R"({"type":"rooms_changed","room":"a"})"));
    QVERIFY(spinUntil([&] { return calls.events.size() == 1; }));
    QCOMPARE(calls.events.first().value("type").toString(), QStringLiteral("rooms_changed"));
    QCOMPARE(logs.linesStartingWith("❌ WebSocket JSON error: ").size(), 2);
    // The logged event has its keys in sorted order, so "room" comes before "type".
    QCOMPARE(logs.linesStartingWith("📨 WebSocket event: "),
             QStringList{R"(📨 WebSocket event: {"room":"a","type":"rooms_changed"})"});
    // Three lines in all: the two JSON errors and the one event.
    QCOMPARE(logs.lines().size(), 3);
    QCOMPARE(calls.lost, 0);
    ws.dispose();
}

void TestWebSocketService::delaysGrowOverRepeatedFailures()
{
    HolderFixture f;
    // Every handshake is refused with HTTP 403, so each attempt fails and the delay keeps growing.
    f.server.refuseWebSockets(TestServer::WebSocketRefusal::HttpError, 403);
    WebSocketService ws(f.settings(), &f.store, fastPolicy());
    Calls calls;
    LogCapture logs;
    calls.connect(ws);
    // Six retry lines are enough to see the ceiling reached and then held.
    QVERIFY(spinUntil([&] { return logs.linesStartingWith(retryLine).size() >= 6; }));
    ws.disconnect();
    const QStringList retries = logs.linesStartingWith(retryLine).mid(0, 6);
    QCOMPARE(retries,
             (QStringList{retryLine + "2 сек. (попытка 1)", retryLine + "4 сек. (попытка 2)",
                          retryLine + "8 сек. (попытка 3)", retryLine + "16 сек. (попытка 4)",
                          retryLine + "30 сек. (попытка 5)", retryLine + "30 сек. (попытка 6)"}));
    // Each failed opening reports a loss, so there are at least six.
    QVERIFY(calls.lost >= 6);
    QCOMPARE(calls.restored, 0);
    QVERIFY(!logs.linesStartingWith("❌ WebSocket connection error: ").isEmpty());
    QCOMPARE(ws.attempts(), 0); // disconnect starts the count again
    const int attempts = f.server.webSocketAttempts();
    // 50 ms is more than the 30 "seconds" of the longest delay, so a retry still scheduled would
    // have run by now.
    spin(50);
    QCOMPARE(f.server.webSocketAttempts(), attempts);
}

void TestWebSocketService::restoreAfterLoss()
{
    HolderFixture f;
    WebSocketService ws(f.settings(), &f.store, fastPolicy());
    Calls calls;
    calls.connect(ws);
    QVERIFY(f.server.waitForWebSocketMessages(1));
    LogCapture logs;
    // The connection is cut without a closing handshake; the service reconnects and reports a
    // restore instead of a first connection.
    f.server.abortWebSocket(0);
    QVERIFY(f.server.waitForWebSocketMessages(2)); // the new connection announced the user
    QVERIFY(spinUntil([&] { return calls.restored == 1; }));
    QCOMPARE(calls.lost, 1);
    QVERIFY(logs.has("🟢 Zelto WebSocket восстановлен"));
    QVERIFY(!logs.has("🟢 Zelto WebSocket подключён"));
    QCOMPARE(f.server.webSocketMessages(1), QStringList{R"({"type":"auth","user_id":42})"});
    // A successful restore sets the attempt count back to 0.
    QCOMPARE(ws.attempts(), 0);

    // The next loss waits 2 "seconds" again and is restored once more.
    logs.clear();
    f.server.abortWebSocket(1);
    QVERIFY(spinUntil([&] { return calls.restored == 2; }));
    // Because the count was reset, the next retry is attempt 1 again, waiting 2 "seconds".
    QVERIFY(logs.has(retryLine + "2 сек. (попытка 1)"));
    QCOMPARE(calls.lost, 2);
    ws.dispose();
}

void TestWebSocketService::firstFailedOpeningCountsAsLoss()
{
    HolderFixture f;
    f.server.refuseWebSockets(TestServer::WebSocketRefusal::Drop);
    WebSocketService ws(f.settings(), &f.store, fastPolicy());
    Calls calls;
    // The loss is reported before the retry is scheduled: let the retry through.
    calls.onLost = [&] { f.server.refuseWebSockets(TestServer::WebSocketRefusal::None); };
    LogCapture logs;
    calls.connect(ws);
    QVERIFY(f.server.waitForWebSocketMessages(1));
    // After a failed first opening, the later success counts as a first connection: "connected" is
    // logged and restored stays 0, although lost was called once.
    QCOMPARE(calls.lost, 1);
    QCOMPARE(calls.restored, 0);
    QVERIFY(logs.has("🟢 Zelto WebSocket подключён"));
    QVERIFY(!logs.has("🟢 Zelto WebSocket восстановлен"));
    QCOMPARE(logs.linesStartingWith("❌ WebSocket connection error: ").size(), 1);
    ws.dispose();
}

void TestWebSocketService::endOfOldConnectionAfterDisconnectIsIgnored()
{
    HolderFixture f;
    WebSocketService ws(f.settings(), &f.store, fastPolicy());
    Calls calls;
    calls.connect(ws);
    QVERIFY(f.server.waitForWebSocketMessages(1));
    LogCapture logs;
    // A manual disconnect logs these two lines and closes the socket at once.
    ws.disconnect();
    QCOMPARE(logs.lines(),
             (QStringList{"🔌 WebSocket: ручное отключение", "🔌 WebSocket соединение закрыто"}));
    QVERIFY(spinUntil([&] { return f.server.openWebSocketCount() == 0; }));
    spin(20);
    // The socket's end after a disconnect reports no loss and schedules no reconnection.
    QCOMPARE(calls.lost, 0);
    QVERIFY(!ws.isReconnectPending());
    QCOMPARE(logs.lines().size(), 2);

    // A later connect starts again.
    calls.connect(ws);
    QVERIFY(f.server.waitForWebSocketMessages(2));
    QVERIFY(ws.isConnected());
    ws.dispose();
}

void TestWebSocketService::openingOvertakenWhileReadingToken()
{
    HolderFixture f;
    SlowStore store;
    // The token is stored under ApiClient::TokenKey, the key the service reads it from.
    store.setValue(QString::fromLatin1(api::ApiClient::TokenKey), "tok-slow");
    WebSocketService ws(f.settings(), &store, fastPolicy());
    Calls calls;
    LogCapture logs;
    calls.connect(ws);
    // Right after connect the first opening is still waiting for SlowStore's 10 ms read.
    QVERIFY(ws.isConnecting());
    ws.disconnect();
    calls.connect(ws); // a second opening while the first one still reads the token
    QVERIFY(f.server.waitForWebSocketMessages(1));
    spin(30);
    // Only one handshake: once its read returns, the overtaken first opening opens nothing.
    QCOMPARE(f.server.webSocketAttempts(), 1);
    // Only one "🟢" line, from the second opening.
    QCOMPARE(logs.linesStartingWith("🟢 ").size(), 1);
    QCOMPARE(calls.lost, 0);
    QVERIFY(ws.isConnected());
    QCOMPARE(f.server.webSocketHandshake(0).header("Authorization"), QByteArray("Bearer tok-slow"));
    ws.dispose();
}

void TestWebSocketService::disposeCancelsPendingReconnect()
{
    HolderFixture f;
    f.server.refuseWebSockets(TestServer::WebSocketRefusal::HttpError, 500);
    // With 100 ms "seconds" the first retry waits 200 ms, leaving time to dispose while it is
    // pending.
    WebSocketService ws(f.settings(), &f.store, fastPolicy(100ms));
    Calls calls;
    calls.connect(ws);
    QVERIFY(spinUntil([&] { return ws.isReconnectPending(); }));
    const int attempts = f.server.webSocketAttempts();
    LogCapture logs;
    ws.dispose();
    QVERIFY(!ws.isReconnectPending());
    // 300 ms is longer than the pending 200 ms delay, so a retry that had not been cancelled would
    // have run by now.
    spin(300);
    QCOMPARE(f.server.webSocketAttempts(), attempts);
    QVERIFY(!logs.has("🔌 Подключение к Zelto WebSocket..."));
    // Only the loss from the refused opening; dispose itself reports none.
    QCOMPARE(calls.lost, 1);
}

void TestWebSocketService::unreadableTokenCountsAsFailedOpening()
{
    HolderFixture f;
    f.store.setFailure(QStringLiteral("хранилище заблокировано"));
    WebSocketService ws(f.settings(), &f.store, fastPolicy(100ms));
    Calls calls;
    LogCapture logs;
    calls.connect(ws);
    // A failing store read is reported by the time connect returns: lost is already 1.
    QCOMPARE(calls.lost, 1);
    // The store's message appears after "Exception: " in the connection error line.
    QVERIFY(logs.has("❌ WebSocket connection error: Exception: хранилище заблокировано"));
    // A retry is scheduled even though no handshake was ever tried.
    QVERIFY(ws.isReconnectPending());
    QVERIFY(!ws.isConnecting());
    QCOMPARE(f.server.webSocketAttempts(), 0);

    // Once the store answers again the retry opens the connection.
    f.store.setFailure(std::nullopt);
    QVERIFY(f.server.waitForWebSocketMessages(1));
    QVERIFY(logs.has("🟢 Zelto WebSocket подключён"));
    ws.dispose();
}

QTEST_GUILESS_MAIN(TestWebSocketService)
#include "tst_websocket_service.moc"
