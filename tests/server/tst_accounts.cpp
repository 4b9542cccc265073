// Accounts over the wire: registration, sign-in with its slow-down, sign-out, `me`, profile
// and password changes, and the user search.

#include "server_test_kit.h"

#include <QCryptographicHash>
#include <QtTest>

using namespace zelto::server::testkit;

// Each test builds its own ServerFixture, so it starts with an empty store, a fresh clock and no
// accounts; account() signs in with the default password "secret-1".
class TestAccounts : public QObject
{
    Q_OBJECT

private slots:
    void registerSignInAndMe()
    {
        ServerFixture f;
        QVERIFY2(f.started, qPrintable(f.startError));
        const Reply reg = f.registerUser(QStringLiteral("alice"), QStringLiteral("Алиса"),
                                         QStringLiteral("secret-1"));
        QCOMPARE(reg.status, 200);
        QVERIFY(reg.success());

        // Blanks around the login and another letter case still find the account.
        const Reply login = f.login(QStringLiteral("  ALICE "), QStringLiteral("secret-1"));
        // The login succeeds only if the server trims the blanks and lowers the case before
        // looking the account up.
        QVERIFY(login.success());
        const QString token = login.data().value(QStringLiteral("token")).toString();
        // The token length is fixed at 64 characters.
        QCOMPARE(token.size(), 64);
        const QJsonObject user = login.data().value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("login")).toString(), QStringLiteral("alice"));
        QCOMPARE(user.value(QStringLiteral("nick")).toString(), QStringLiteral("Алиса"));
        // A sign-in over HTTP alone does not mark the user online.
        QCOMPARE(user.value(QStringLiteral("status")).toString(), QStringLiteral("offline"));
        QVERIFY(user.value(QStringLiteral("avatar")).isNull());
        QVERIFY(!user.contains(QStringLiteral("password_hash")));

        const Reply me = f.peer->api("GET", QStringLiteral("action=me"), {}, token.toLatin1());
        QVERIFY(me.success());
        // The ids are compared as JSON values, so both must have the same JSON type as well as the
        // same number.
        QCOMPARE(me.data().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")),
                 user.value(QStringLiteral("id")));

        // The token is stored hashed, never as given.
        const auto stored =
            f.server->database().scalar(QStringLiteral("SELECT token_hash FROM sessions"));
        QVERIFY(stored.toByteArray() != token.toLatin1());
        // As its SHA-256, so that sessions stored by any earlier build are still found.
        QCOMPARE(stored.toByteArray(),
                 QCryptographicHash::hash(token.toLatin1(), QCryptographicHash::Sha256));
    }

    // The length rows sit one step past each limit: a 33-character login or nick for the 32 limit,
    // a 5-character password for the minimum of 6, and 129 for the maximum of 128.
    void registrationRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        // fromUtf8 makes the Cyrillic row reach the server as Cyrillic letters rather than as
        // Latin-1 bytes.
        const auto body = [](const char *login, const char *nick, const char *password) {
            return QJsonDocument(
                       QJsonObject{{QStringLiteral("login"), QString::fromUtf8(login)},
                                   {QStringLiteral("nick"), QString::fromUtf8(nick)},
                                   {QStringLiteral("password"), QString::fromUtf8(password)}})
                .toJson();
        };
        QTest::newRow("blank login") << body("   ", "A", "secret-1") << "Введите логин";
        QTest::newRow("login 33") << body(QByteArray(33, 'a'), "A", "secret-1")
                                  << "Логин не должен быть длиннее 32 символов";
        QTest::newRow("login with blank")
            << body("a b", "A", "secret-1")
            << "Логин может содержать только латинские буквы, цифры, ., _ и -";
        QTest::newRow("cyrillic login")
            << body("кот", "A", "secret-1")
            << "Логин может содержать только латинские буквы, цифры, ., _ и -";
        QTest::newRow("blank nick")
            << body("alice", "  ", "secret-1") << "Введите имя пользователя";
        QTest::newRow("nick 33") << body("alice", QByteArray(33, 'n'), "secret-1")
                                 << "Имя не должно быть длиннее 32 символов";
        QTest::newRow("password 5")
            << body("alice", "A", "12345") << "Пароль должен содержать минимум 6 символов";
        QTest::newRow("password 129") << body("alice", "A", QByteArray(129, 'p'))
                                      << "Пароль не должен быть длиннее 128 символов";
        // The raw rows check field presence, field type, and whole bodies that are not JSON
        // objects; validation has to reject each of them before any account is written.
        QTest::newRow("missing nick")
            << QByteArray(R"({"login":"alice","password":"secret-1"})") << "Не указано поле «nick»";
        QTest::newRow("login not a text")
            << QByteArray(R"({"login":5,"nick":"A","password":"secret-1"})")
            << "Поле «login» должно быть строкой";
        QTest::newRow("not JSON") << QByteArray("login=alice")
                                  << "Тело запроса должно быть JSON-объектом";
        QTest::newRow("JSON list")
            << QByteArray("[1,2]") << "Тело запроса должно быть JSON-объектом";
    }

    // send() is used instead of api() so that the bytes reach the server unchanged, including the
    // bodies that are not JSON.
    void registrationRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        ServerFixture f;
        const Reply reply = f.peer->send(
            "POST", QStringLiteral("/zelto/api/v2.php?action=auth&sub=register"), body);
        QVERIFY2(reply.refused(), reply.body.constData());
        QCOMPARE(reply.message(), message);
        // No user row may exist afterwards, so a refused registration must leave nothing behind in
        // the store.
        QCOMPARE(f.server->database().scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(),
                 0);
    }

    void takenLoginIgnoresCase()
    {
        ServerFixture f;
        QVERIFY(
            f.registerUser(QStringLiteral("alice"), QStringLiteral("A"), QStringLiteral("secret-1"))
                .success());
        // Only the letter case differs from the first login, and the answer is a 409 conflict
        // rather than a validation refusal.
        const Reply again = f.registerUser(QStringLiteral("Alice"), QStringLiteral("B"),
                                           QStringLiteral("secret-2"));
        QCOMPARE(again.status, 409);
        QCOMPARE(again.message(), QStringLiteral("Этот логин уже занят"));
    }

    // Both kinds of failed sign-in must return the same message, so an answer does not tell
    // whether a login exists. An empty password is refused earlier, with its own message.
    void wrongCredentialsLookAlike()
    {
        ServerFixture f;
        f.account(QStringLiteral("alice"));
        const Reply wrongPassword = f.login(QStringLiteral("alice"), QStringLiteral("nope-nope"));
        const Reply unknownLogin = f.login(QStringLiteral("nobody"), QStringLiteral("secret-1"));
        const Reply empty = f.login(QStringLiteral("alice"), QString());
        QCOMPARE(wrongPassword.status, 401);
        QCOMPARE(wrongPassword.message(), QStringLiteral("Неверный логин или пароль"));
        QCOMPARE(unknownLogin.message(), wrongPassword.message());
        QCOMPARE(empty.message(), QStringLiteral("Введите логин и пароль"));
    }

    // Worked through: three failures start a 1000 ms wait. At 1001 ms the fourth attempt is
    // checked again and fails, which doubles the wait to 2000 ms. At 1500 ms the right password is
    // still refused with 429; at 2100 ms it succeeds.
    void repeatedFailuresAreSlowedDown()
    {
        ServerFixture f([](zelto::server::ServerOptions &o) {
            o.loginFailuresBeforeDelay = 3;
            o.loginBaseDelay = std::chrono::milliseconds(1000);
        });
        f.account(QStringLiteral("alice"));
        // Reaching the threshold is itself still answered with 401; only the attempt after it is
        // blocked.
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(f.login(QStringLiteral("alice"), QStringLiteral("wrong-pass")).status, 401);
        }
        // Inside the back-off even the right password is not looked at.
        const Reply blocked = f.login(QStringLiteral("ALICE"), QStringLiteral("secret-1"));
        QCOMPARE(blocked.status, 429);
        QVERIFY(
            blocked.message().startsWith(QStringLiteral("Слишком много неудачных попыток входа")));
        f.advance(1001);
        QVERIFY(f.login(QStringLiteral("alice"), QStringLiteral("wrong-pass")).status == 401);
        // The wait doubles after each further failure.
        f.advance(1500);
        QCOMPARE(f.login(QStringLiteral("alice"), QStringLiteral("secret-1")).status, 429);
        f.advance(600);
        QVERIFY(f.login(QStringLiteral("alice"), QStringLiteral("secret-1")).success());
        // Success starts the count again; other logins were never affected.
        QCOMPARE(f.login(QStringLiteral("alice"), QStringLiteral("wrong-pass")).status, 401);
        QVERIFY(f.login(QStringLiteral("alice"), QStringLiteral("secret-1")).success());
    }

    // Two sign-ins give two tokens. Deleting the first ends only that one, and deleting it a
    // second time is answered with 401 because it no longer exists.
    void logoutRevokesTheToken()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Reply other = f.login(QStringLiteral("alice"), QStringLiteral("secret-1"));
        const QByteArray second = other.data().value(QStringLiteral("token")).toString().toLatin1();
        QVERIFY(f.peer->api("DELETE", QStringLiteral("action=auth"), {}, alice.token).success());
        const Reply me = f.peer->api("GET", QStringLiteral("action=me"), {}, alice.token);
        QCOMPARE(me.status, 401);
        QCOMPARE(me.message(), QStringLiteral("Сессия недействительна, войдите снова"));
        QCOMPARE(f.peer->api("DELETE", QStringLiteral("action=auth"), {}, alice.token).status, 401);
        // Only that sign-in ended.
        QVERIFY(f.peer->api("GET", QStringLiteral("action=me"), {}, second).success());
    }

    // The second account exists only to occupy the login "bob", so the rename to "BOB" must clash
    // with it regardless of letter case.
    void profileChanges()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        f.account(QStringLiteral("bob"));
        const Reply changed =
            f.peer->api("PUT", QStringLiteral("action=profile"),
                        {{QStringLiteral("login"), QStringLiteral(" alice.w ")},
                         {QStringLiteral("nick"), QStringLiteral("Алиса В.")},
                         {QStringLiteral("avatar"), QStringLiteral("/uploads/x.png")}},
                        alice.token);
        // The new login arrives with surrounding blanks and is stored trimmed, which the sign-in
        // as "alice.w" then confirms.
        QVERIFY2(changed.success(), changed.body.constData());
        QJsonObject user = changed.data().value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("login")).toString(), QStringLiteral("alice.w"));
        QCOMPARE(user.value(QStringLiteral("nick")).toString(), QStringLiteral("Алиса В."));
        QCOMPARE(user.value(QStringLiteral("avatar")).toString(), QStringLiteral("/uploads/x.png"));
        QVERIFY(f.login(QStringLiteral("alice.w"), QStringLiteral("secret-1")).success());

        // An empty avatar removes it; keys that are not sent stay as they are.
        user = f.peer
                   ->api("PUT", QStringLiteral("action=profile"),
                         {{QStringLiteral("avatar"), QString()}}, alice.token)
                   .data()
                   .value(QStringLiteral("user"))
                   .toObject();
        // An empty string is stored as no avatar (JSON null), while the nick, which was not sent,
        // keeps its earlier value.
        QVERIFY(user.value(QStringLiteral("avatar")).isNull());
        QCOMPARE(user.value(QStringLiteral("nick")).toString(), QStringLiteral("Алиса В."));

        const Reply taken =
            f.peer->api("PUT", QStringLiteral("action=profile"),
                        {{QStringLiteral("login"), QStringLiteral("BOB")}}, alice.token);
        QCOMPARE(taken.status, 409);
        QCOMPARE(taken.message(), QStringLiteral("Этот логин уже занят"));
        const Reply badAvatar = f.peer->api(
            "PUT", QStringLiteral("action=profile"),
            {{QStringLiteral("avatar"), QStringLiteral("javascript:alert(1)")}}, alice.token);
        // An avatar given as a javascript: link is refused with its own message.
        QCOMPARE(badAvatar.message(), QStringLiteral("Некорректная ссылка на аватар"));
    }

    // Each row leaves the password unchanged. Rows without a current password, or with one that is
    // wrong, fail before the new value is checked; a wrong current password gives 403 rather than
    // 400.
    void passwordChange_data()
    {
        QTest::addColumn<QJsonObject>("body");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no current")
            << QJsonObject{{QStringLiteral("password"), QStringLiteral("new-secret")}} << 400
            << "Введите текущий пароль";
        QTest::newRow("wrong current")
            << QJsonObject{{QStringLiteral("password"), QStringLiteral("new-secret")},
                           {QStringLiteral("current_password"), QStringLiteral("guess-1")}}
            << 403 << "Неверный текущий пароль";
        QTest::newRow("same")
            << QJsonObject{{QStringLiteral("password"), QStringLiteral("secret-1")},
                           {QStringLiteral("current_password"), QStringLiteral("secret-1")}}
            << 400 << "Новый пароль должен отличаться от текущего";
        QTest::newRow("short") << QJsonObject{{QStringLiteral("password"), QStringLiteral("12345")},
                                              {QStringLiteral("current_password"),
                                               QStringLiteral("secret-1")}}
                               << 400 << "Новый пароль должен содержать минимум 6 символов";
    }

    void passwordChange()
    {
        QFETCH(QJsonObject, body);
        QFETCH(int, status);
        QFETCH(QString, message);
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Reply reply = f.peer->api("PUT", QStringLiteral("action=profile"), body, alice.token);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.message(), message);
        // After each refused change the old password must still work, which proves nothing was
        // stored.
        QVERIFY(f.login(QStringLiteral("alice"), QStringLiteral("secret-1")).success());
    }

    // Changing the password keeps the session that asked for the change and ends the others:
    // alice.token still works, while the token from the second sign-in gets 401.
    void passwordChangeEndsOtherSessions()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const QByteArray elsewhere = f.login(QStringLiteral("alice"), QStringLiteral("secret-1"))
                                         .data()
                                         .value(QStringLiteral("token"))
                                         .toString()
                                         .toLatin1();
        const Reply changed =
            f.peer->api("PUT", QStringLiteral("action=profile"),
                        {{QStringLiteral("password"), QStringLiteral("new-secret")},
                         {QStringLiteral("current_password"), QStringLiteral("secret-1")}},
                        alice.token);
        QVERIFY2(changed.success(), changed.body.constData());
        QCOMPARE(f.login(QStringLiteral("alice"), QStringLiteral("secret-1")).status, 401);
        QVERIFY(f.login(QStringLiteral("alice"), QStringLiteral("new-secret")).success());
        QVERIFY(f.peer->api("GET", QStringLiteral("action=me"), {}, alice.token).success());
        QCOMPARE(f.peer->api("GET", QStringLiteral("action=me"), {}, elsewhere).status, 401);
    }

    // The 25 accounts user0 to user24 all match "user", and the answer holds 20 of them.
    void userSearch()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"), QStringLiteral("Алиса"));
        f.account(QStringLiteral("bob"), QStringLiteral("Борис Петров"));
        f.account(QStringLiteral("bobby"), QStringLiteral("Bobby"));
        for (int i = 0; i < 25; ++i) {
            f.registerUser(QStringLiteral("user%1").arg(i), QStringLiteral("U"),
                           QStringLiteral("secret-1"));
        }
        // Percent-encoding lets the Cyrillic search text pass safely in the query string.
        const auto search = [&](const QString &text) {
            return f.peer
                ->api("GET",
                      QStringLiteral("action=users&search=") +
                          QString::fromLatin1(QUrl::toPercentEncoding(text)),
                      {}, alice.token)
                .data()
                .value(QStringLiteral("users"))
                .toArray();
        };
        // Partial, case-insensitive, Cyrillic included; the exact login comes first.
        QJsonArray found = search(QStringLiteral("BOB"));
        // "BOB" matches both bob and bobby, and the exact login bob comes before the partial
        // match.
        QCOMPARE(found.size(), 2);
        QCOMPARE(found.first().toObject().value(QStringLiteral("login")).toString(),
                 QStringLiteral("bob"));
        // "петр" must match the nick "Борис Петров", which checks that matching ignores case for
        // Cyrillic letters too.
        QCOMPARE(search(QStringLiteral("петр")).size(), 1);
        QCOMPARE(search(QStringLiteral("user")).size(), 20);
        // Never the caller, never secrets.
        QCOMPARE(search(QStringLiteral("alice")).size(), 0);
        const QStringList keys = found.first().toObject().keys();
        // The exact set of keys is compared, so any field added to or removed from a search result
        // fails this check.
        QCOMPARE(
            QSet<QString>(keys.begin(), keys.end()),
            (QSet<QString>{QStringLiteral("id"), QStringLiteral("login"), QStringLiteral("nick"),
                           QStringLiteral("avatar"), QStringLiteral("bio"),
                           QStringLiteral("status"), QStringLiteral("last_seen")}));
        QCOMPARE(search(QString()).size(), 0);
        // A 65-character search text is refused with a message instead of returning an empty list.
        QCOMPARE(f.peer
                     ->api("GET",
                           QStringLiteral("action=users&search=") + QString(65, QLatin1Char('x')),
                           {}, alice.token)
                     .message(),
                 QStringLiteral("Слишком длинный поисковый запрос"));
    }
};

// A core application without a GUI is enough here: waitUntil only needs an event loop to run the
// network replies.
QTEST_GUILESS_MAIN(TestAccounts)
#include "tst_accounts.moc"
