// The client's protocol layer against the real server: ApiClient drives every account, room
// and message operation, the upload included, against zelto-server started on a temporary
// data folder, and WebSocketService hears rooms_changed once its handshake carries the token.

// ZELTO_STORAGE_TEST: runs on SQLite and, as <name>:postgresql, on PostgreSQL.

#include "core/api/api_client.h"
#include "core/app_error.h"
#include "core/services/websocket_service.h"
#include "support/fake_secure_store.h"
#include "support/server_process.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <exception>
#include <optional>

using zelto::AppError;
using zelto::api::ApiClient;
using zelto::api::ServerSettings;
using zelto::test::FakeSecureStore;
using zelto::test::ServerProcess;

namespace {

// Runs the event loop until the task ends; its value, or the AppError's message it raised.
template <typename T> struct Result
{
    // After await, value holds the task's result and error the failure message. A timeout leaves
    // value empty and sets error to "<timed out>".
    std::optional<T> value;
    std::optional<QString> error;
};

// AppError is caught first so its own message is kept. Other standard exceptions contribute
// what(). `done` is set only once the task has ended or thrown.
template <typename T> QCoro::Task<> drive(QCoro::Task<T> task, Result<T> *out, bool *done)
{
    try {
        out->value = co_await std::move(task);
    } catch (const AppError &e) {
        out->error = e.message();
    } catch (const std::exception &e) {
        out->error = QString::fromUtf8(e.what());
    }
    *done = true;
}

// Turns a void task into one yielding true, so a Result has a value to check.
QCoro::Task<bool> asBool(QCoro::Task<> task)
{
    co_await std::move(task);
    co_return true;
}

template <typename T> Result<T> await(QCoro::Task<T> &&task)
{
    Result<T> result;
    bool done = false;
    // The coroutine starts here. If it finishes without suspending, `done` is already true and the
    // loop below never runs.
    drive(std::move(task), &result, &done);
    QEventLoop loop;
    QTimer poll;
    QElapsedTimer clock;
    clock.start();
    // Polls every millisecond and stops the loop once the task is done or 20 seconds have passed.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done || clock.elapsed() > 20'000) {
            loop.quit();
        }
    });
    poll.start(1);
    if (!done) {
        loop.exec();
    }
    // Still not done means the 20-second limit ran out.
    if (!done) {
        result.error = QStringLiteral("<timed out>");
    }
    return result;
}

Result<bool> await(QCoro::Task<> &&task)
{
    return await(asBool(std::move(task)));
}

} // namespace

class TestApiClientServer : public QObject
{
    Q_OBJECT

    ServerProcess m_server;
    // Filled from the running server in initTestCase and shared by every client in both tests.
    ServerSettings m_settings;

private slots:
    // One server process serves both tests, so accounts and rooms from everyOperation still exist
    // in the second test.
    void initTestCase()
    {
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
        m_settings.host = m_server.host();
        m_settings.ssl = m_server.sslConfiguration();
    }

    void cleanupTestCase() { QVERIFY(m_server.stop()); }

    // The steps depend on one another: logins need registered accounts, later messages need the
    // room, and the final checks need the earlier deletions.
    void everyOperation()
    {
        FakeSecureStore aliceStore, bobStore;
        ApiClient alice(m_settings, &aliceStore), bob(m_settings, &bobStore);

        QVERIFY(!await(alice.registerAccount(QStringLiteral("alice"), QStringLiteral("Алиса"),
                                             QStringLiteral("secret-1")))
                     .error);
        QVERIFY(!await(bob.registerAccount(QStringLiteral("bob"), QStringLiteral("Боб"),
                                           QStringLiteral("secret-2")))
                     .error);
        // Expects the taken-login error for "BOB", so the server compares logins without regard to
        // case.
        QCOMPARE(*await(bob.registerAccount(QStringLiteral("BOB"), QStringLiteral("x"),
                                            QStringLiteral("secret-2")))
                      .error,
                 QStringLiteral("Этот логин уже занят"));
        QCOMPARE(*await(alice.login(QStringLiteral("alice"), QStringLiteral("wrong-1"))).error,
                 QStringLiteral("Неверный логин или пароль"));
        const auto signedIn =
            await(alice.login(QStringLiteral("alice"), QStringLiteral("secret-1")));
        QVERIFY(signedIn.value);
        // A successful login stores the token under TokenKey. logout is checked later to remove
        // it.
        QVERIFY(aliceStore.value(QString::fromLatin1(ApiClient::TokenKey)).has_value());
        QVERIFY(await(bob.login(QStringLiteral("bob"), QStringLiteral("secret-2"))).value);

        const auto me = await(alice.getMe());
        QCOMPARE(me.value->value(QStringLiteral("user"))
                     .toObject()
                     .value(QStringLiteral("nick"))
                     .toString(),
                 QStringLiteral("Алиса"));
        const auto renamed =
            await(alice.updateProfile(std::nullopt, QStringLiteral("alice"),
                                      QStringLiteral("Алиса К."), std::nullopt, std::nullopt));
        QCOMPARE(renamed.value->nick, QStringLiteral("Алиса К."));
        // A password change with a wrong current password must fail. The next call, with the right
        // one, succeeds.
        QCOMPARE(*await(alice.updateProfile(std::nullopt, std::nullopt, std::nullopt,
                                            QStringLiteral("new-secret"), QStringLiteral("nope-1")))
                      .error,
                 QStringLiteral("Неверный текущий пароль"));
        QVERIFY(await(alice.updateProfile(std::nullopt, std::nullopt, std::nullopt,
                                          QStringLiteral("new-secret"), QStringLiteral("secret-1")))
                    .value);

        // "бо" should match only Bob's account.
        const auto found = await(alice.searchUsers(QStringLiteral("бо")));
        QCOMPARE(found.value->size(), 1);
        // The lookup is also case-insensitive. The result holds an optional id inside an optional,
        // hence the double dereference below.
        const auto bobId = await(alice.getUserIdByLogin(QStringLiteral("BOB")));
        QVERIFY(bobId.value && *bobId.value);

        QVERIFY(await(alice.createGroupRoom(QStringLiteral("team"))).value);
        QCOMPARE(*await(bob.createGroupRoom(QStringLiteral("team"))).error,
                 QStringLiteral("Комната с таким кодом уже существует"));
        QCOMPARE(*await(bob.joinRoom(QStringLiteral("nowhere"))).error,
                 QStringLiteral("Комната не найдена"));
        QVERIFY(await(bob.joinRoom(QStringLiteral("team"))).value);
        // The direct room code starts with "dm_". When Bob opens a direct room with Alice, he must
        // get the same code back, so a pair shares one room.
        const auto dm = await(alice.createDMRoom(**bobId.value));
        QVERIFY(dm.value && dm.value->startsWith(QStringLiteral("dm_")));
        QCOMPARE(*await(bob.createDMRoom(signedIn.value->value(QStringLiteral("user"))
                                             .toObject()
                                             .value(QStringLiteral("id"))
                                             .toInteger()))
                      .value,
                 *dm.value);

        // Messages of every kind, a file among them.
        const auto textId = await(
            alice.sendTextMessage(QStringLiteral("team"), QStringLiteral("Привет, команда!")));
        QVERIFY(*textId.value > 0);
        QVERIFY(*await(bob.sendGifMessage(QStringLiteral("team"),
                                          QStringLiteral("https://media.example/ok.gif")))
                     .value > 0);
        // A 4096-byte file with a Cyrillic name, so the upload must keep both the name and the
        // size.
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/отчёт.pdf");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'r'));
        file.close();
        QVERIFY(*await(alice.sendFile(QStringLiteral("team"), path)).value > 0);

        // Bob's reaction stays, and Alice adds then removes hers, so exactly one reaction by Bob
        // remains.
        QVERIFY(await(bob.addReaction(*textId.value, QStringLiteral("❤️"))).value);
        QVERIFY(await(alice.addReaction(*textId.value, QStringLiteral("🔥"))).value);
        QVERIFY(await(alice.removeReaction(*textId.value, QStringLiteral("🔥"))).value);
        QCOMPARE(*await(bob.editMessage(*textId.value, QStringLiteral("взлом"))).error,
                 QStringLiteral("Можно редактировать только свои сообщения"));
        QVERIFY(await(alice.editMessage(*textId.value, QStringLiteral("Привет всем!"))).value);

        // The list is in sending order: the edited text, then the gif, then the file.
        auto messages = *await(bob.getMessages(QStringLiteral("team"))).value;
        QCOMPARE(messages.size(), 3);
        QCOMPARE(messages[0].content, QStringLiteral("Привет всем!"));
        QVERIFY(messages[0].editedAt.has_value());
        QCOMPARE(messages[0].reactions.size(), 1);
        QCOMPARE(messages[0].reactions[0].nick, QStringLiteral("Боб"));
        QCOMPARE(messages[1].type, QStringLiteral("gif"));
        QCOMPARE(messages[2].type, QStringLiteral("file"));
        QCOMPARE(*messages[2].fileName, QStringLiteral("отчёт.pdf"));
        QCOMPARE(*messages[2].fileSize, 4096);
        QVERIFY(messages[2].fileUrl->startsWith(QStringLiteral("/uploads/")));
        // Times must come back valid and in UTC.
        QVERIFY(messages[0].createdAt.isValid() && messages[0].createdAt.timeSpec() == Qt::UTC);

        // Bob has two rooms. Team counts 2 unread, Alice's text and file, because his own gif does
        // not count.
        auto rooms = *await(bob.getRooms()).value;
        QCOMPARE(rooms.size(), 2);
        QCOMPARE(rooms[0].code, QStringLiteral("team")); // the latest activity first
        QCOMPARE(rooms[0].unreadCount, 2);
        QVERIFY(await(bob.markMessagesRead(QStringLiteral("team"))).value);
        QCOMPARE((*await(bob.getRooms()).value)[0].unreadCount, 0);
        // The second room is the direct one, and its participant is Alice.
        QCOMPARE((*await(bob.getRooms()).value)[1].participant->login, QStringLiteral("alice"));

        // A deleted message stays in the list but reports itself as deleted.
        QVERIFY(await(alice.deleteMessage(*textId.value)).value);
        messages = *await(bob.getMessages(QStringLiteral("team"))).value;
        QVERIFY(messages[0].isDeleted());

        QVERIFY(*await(bob.sendTextMessage(*dm.value, QStringLiteral("лично"))).value > 0);
        // Alice clearing the direct room empties it for Bob as well.
        QVERIFY(await(alice.clearMessages(*dm.value)).value);
        QCOMPARE(await(bob.getMessages(*dm.value)).value->size(), 0);
        QVERIFY(await(bob.deleteRoom(*dm.value)).value);
        QVERIFY(await(bob.leaveRoom(QStringLiteral("team"))).value);
        QCOMPARE(await(bob.getRooms()).value->size(), 0);
        // Once Bob has left, reading the room must fail with the membership error.
        QCOMPARE(*await(bob.getMessages(QStringLiteral("team"))).error,
                 QStringLiteral("Вы не состоите в этой комнате"));

        // logout removes the stored token, and the next authenticated call is refused.
        QVERIFY(await(bob.logout()).value);
        QVERIFY(!bobStore.value(QString::fromLatin1(ApiClient::TokenKey)).has_value());
        QCOMPARE(*await(bob.getMe()).error, QStringLiteral("Требуется авторизация"));
    }

    void webSocketServiceHearsRoomsChanged()
    {
        FakeSecureStore aliceStore, bobStore;
        ApiClient alice(m_settings, &aliceStore), bob(m_settings, &bobStore);
        // New logins are used because everyOperation's accounts remain on the shared server.
        await(alice.registerAccount(QStringLiteral("wsalice"), QStringLiteral("A"),
                                    QStringLiteral("secret-1")));
        await(bob.registerAccount(QStringLiteral("wsbob"), QStringLiteral("B"),
                                  QStringLiteral("secret-1")));
        const qint64 aliceId =
            await(alice.login(QStringLiteral("wsalice"), QStringLiteral("secret-1")))
                .value->value(QStringLiteral("user"))
                .toObject()
                .value(QStringLiteral("id"))
                .toInteger();
        await(bob.login(QStringLiteral("wsbob"), QStringLiteral("secret-1")));
        QVERIFY(await(alice.createGroupRoom(QStringLiteral("ws-room"))).value);
        QVERIFY(await(bob.joinRoom(QStringLiteral("ws-room"))).value);

        // The service reads Alice's token from the store that her login filled.
        zelto::services::WebSocketService service(m_settings, &aliceStore);
        QList<QJsonObject> events;
        // Only the third callback is used. It collects every event the socket delivers.
        service.connect([] {}, [] {}, [&](const QJsonObject &event) { events.append(event); },
                        aliceId);
        QTRY_VERIFY_WITH_TIMEOUT(service.isConnected(), 10'000);
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 10'000); // the server's auth_ok
        // Clearing after the handshake event means the next event must come from Bob's message.
        events.clear();
        QVERIFY(*await(bob.sendTextMessage(QStringLiteral("ws-room"), QStringLiteral("эй"))).value >
                0);
        QTRY_VERIFY_WITH_TIMEOUT(!events.isEmpty(), 10'000);
        QCOMPARE(events.first().value(QStringLiteral("type")).toString(),
                 QStringLiteral("rooms_changed"));
        // Shuts the service down before `events` and the stores go out of scope.
        service.dispose();
    }
};

// Runs the tests under a non-GUI application, which is all the network clients need.
QTEST_GUILESS_MAIN(TestApiClientServer)
#include "tst_api_client_server.moc"
