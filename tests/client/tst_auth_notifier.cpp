// AuthNotifier against a scripted server: the session check at creation, sign-in, registration,
// sign-out, profile and avatar changes, and the copyWith rules of AuthState.

#include "core/providers/auth_notifier.h"
#include "holder_test_kit.h"

#include <QTemporaryFile>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using providers::AuthChanges;
using providers::AuthNotifier;
using providers::AuthState;

// Registers Answer with the meta-type system, so it can be a QTest data column and read back with
// QFETCH.
Q_DECLARE_METATYPE(zelto::test::Answer)

namespace {

using AuthLog = StateLog<AuthNotifier, AuthState>;

// Waits until the session check that creation starts has ended.
bool settled(const AuthNotifier &auth)
{
    // Polls through spinUntil until the state leaves loading; callers wrap the result in QVERIFY.
    return spinUntil([&] { return !auth.state().isLoading(); });
}

QJsonObject loginData(const QString &login, qint64 id = 5)
{
    // The data of a successful sign-in. Its token is "tok-" plus the login, for example "tok-kim",
    // which registerSignsIn then finds in the store.
    return {{"token", "tok-" + login}, {"user", userJson(id, login)}};
}

} // namespace

class TestAuthNotifier : public QObject
{
    Q_OBJECT

private slots:
    void copyWithRules();
    void startWithoutToken();
    void startRestoresSession();
    void startWithServerDown();
    void serverBackAfterStartRestoresSession();
    void startWithServerAnswer_data();
    void startWithServerAnswer();
    void loginFailureKeepsUser_data();
    void loginFailureKeepsUser();
    void registerSignsIn();
    void registerWithFailedSignInReportsOwnText();
    void registerFailure();
    void logoutWhenServerFails();
    void updateProfile();
    void uploadAvatar_data();
    void uploadAvatar();
    void uploadAvatarWithoutUser();
};

// The first argument of copyWith always sets loading. A user or error given in the second argument
// replaces the old one, while one left out carries over. userMap mirrors the user as a map, and is
// empty once the user is cleared.
void TestAuthNotifier::copyWithRules()
{
    const models::User ann{.id = 1, .login = QStringLiteral("ann")};
    const models::User bob{.id = 2, .login = QStringLiteral("bob")};
    // The base state has user ann, error "e" and loading off.
    const AuthState base = AuthState().copyWith(false, {.user = ann, .error = QStringLiteral("e")});

    // Only loading changes here; the user and the error carry over from base.
    const AuthState kept = base.copyWith(true);
    QVERIFY(kept.isLoading());
    QCOMPARE(kept.user()->login, QStringLiteral("ann"));
    QCOMPARE(kept.error(), std::optional<QString>(QStringLiteral("e")));

    const AuthState replaced = base.copyWith(false, {.user = bob, .error = QStringLiteral("f")});
    QCOMPARE(replaced.user()->login, QStringLiteral("bob"));
    QCOMPARE(replaced.error(), std::optional<QString>(QStringLiteral("f")));

    // The clear flags win over a value given in the same call.
    const AuthState cleared = base.copyWith(
        false, {.user = bob, .error = QStringLiteral("f"), .clearUser = true, .clearError = true});
    QVERIFY(!cleared.user());
    QVERIFY(!cleared.error());
    QCOMPARE(cleared.userMap(), QVariantMap());
    QCOMPARE(base.userMap().value("login").toString(), QStringLiteral("ann"));
}

// With no token stored, the session check ends with no user and no error, and sends no request.
void TestAuthNotifier::startWithoutToken()
{
    HolderFixture f;
    AuthNotifier auth(f.settings(), &f.store);
    // The first state seen after creation is loading.
    QVERIFY(auth.state().isLoading());
    // The log is attached after creation, so it misses the loading state and records only the
    // single state that ends the check.
    AuthLog log(&auth);
    QVERIFY(settled(auth));
    QVERIFY(!auth.state().user());
    QVERIFY(!auth.state().error());
    QCOMPARE(f.server.requestCount(), 0);
    QCOMPARE(log.size(), 1);
}

void TestAuthNotifier::startRestoresSession()
{
    HolderFixture f;
    // The stored token is "tok-1", as the header check at the end shows; the check at start sends
    // it to the me action.
    f.signIn();
    f.server.enqueue(Match::action("GET", "me"), Answer::data({{"user", userJson(9, "neo")}}));
    LogCapture logs;
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    QCOMPARE(auth.state().user()->id, 9);
    QVERIFY(!auth.state().error());
    QVERIFY(logs.has(QStringLiteral("✅ Сессия восстановлена: @neo")));
    QCOMPARE(f.server.lastRequest().header("Authorization"), QByteArray("Bearer tok-1"));
}

void TestAuthNotifier::startWithServerDown()
{
    HolderFixture f;
    f.signIn();
    LogCapture logs;
    // These settings point the client at a server it cannot reach.
    AuthNotifier auth(unreachableSettings(), &f.store);
    // Right after creation the state reports that the session is being checked.
    QVERIFY(auth.state().checkingSession());
    QVERIFY(settled(auth));
    // Not reaching the server is no reason to end the session: the token stays, and the gate
    // offers to check again instead of the sign-in form.
    QVERIFY(!auth.state().user());
    QCOMPARE(f.token(), std::optional<QString>("tok-1"));
    QVERIFY(auth.state().sessionUnconfirmed());
    QVERIFY(!auth.state().checkingSession());
    // A network failure keeps the client's own text, with no "Exception: " in front.
    const QString error = auth.state().error().value_or(QString());
    QVERIFY2(!error.isEmpty() && !error.startsWith("Exception: "), qPrintable(error));
    QVERIFY(logs.has(QStringLiteral("❌ Ошибка проверки авторизации: ") + error));
}

void TestAuthNotifier::serverBackAfterStartRestoresSession()
{
    HolderFixture f;
    f.signIn();
    // the server is down for the check at start: every attempt of the request is dropped
    f.server.enqueue(Match::action("GET", "me"), Answer::dropped(), TestServer::ClientSendAttempts);
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    QVERIFY(auth.state().sessionUnconfirmed());
    QCOMPARE(f.token(), std::optional<QString>("tok-1"));

    // ... and back for the retry
    f.server.enqueue(Match::action("GET", "me"), Answer::data({{"user", userJson(9, "neo")}}));
    AuthLog log(&auth);
    // retrySession checks again with the same token. The first state it publishes is
    // checkingSession, and a confirmed user ends it.
    auth.retrySession();
    QVERIFY(settled(auth));
    QCOMPARE(auth.state().user()->login, QStringLiteral("neo"));
    QVERIFY(!auth.state().sessionUnconfirmed());
    QVERIFY(!auth.state().error());
    QVERIFY(log.states().first().checkingSession());
    QCOMPARE(f.token(), std::optional<QString>("tok-1"));
    QCOMPARE(f.server.lastRequest().header("Authorization"), QByteArray("Bearer tok-1"));

    // a retry once confirmed does nothing
    const int requests = f.server.requestCount();
    auth.retrySession();
    spin(50);
    QCOMPARE(f.server.requestCount(), requests);
}

// Only a 401 ends the session, whether it is the HTTP status (third argument) or the code in the
// body (second argument). Only a body code is appended in brackets: "Токен истёк [401]" has one,
// while the status-only rows have none. Every text keeps its "Exception: " prefix here.
void TestAuthNotifier::startWithServerAnswer_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<bool>("tokenKept");
    QTest::addColumn<QString>("error");
    // the server refuses the token: the session ends
    QTest::newRow("401 status") << Answer::error("Сессия недействительна", QJsonValue::Undefined, 401)
                                << false << QStringLiteral("Exception: Сессия недействительна");
    QTest::newRow("401 code") << Answer::error("Токен истёк", 401) << false
                              << QStringLiteral("Exception: Токен истёк [401]");
    // anything else says nothing about the token: it stays for a retry
    QTest::newRow("500 status") << Answer::error("Внутренняя ошибка", QJsonValue::Undefined, 500)
                                << true << QStringLiteral("Exception: Внутренняя ошибка");
    QTest::newRow("403 code") << Answer::error("Доступ ограничен", 403) << true
                              << QStringLiteral("Exception: Доступ ограничен [403]");
    QTest::newRow("not JSON") << Answer::raw(502, "<html>Bad gateway</html>") << true
                              << QStringLiteral("Exception: Сервер вернул некорректный JSON (502)");
    QTest::newRow("user missing") << Answer::data({{"user", "not an object"}}) << true
                                  << QStringLiteral("Exception: Сервер не вернул данные пользователя");
}

void TestAuthNotifier::startWithServerAnswer()
{
    QFETCH(Answer, answer);
    QFETCH(bool, tokenKept);
    QFETCH(QString, error);
    HolderFixture f;
    f.signIn();
    f.server.enqueue(Match::action("GET", "me"), answer);
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    QVERIFY(!auth.state().user());
    // The session check keeps the full text form.
    QCOMPARE(auth.state().error(), std::optional<QString>(error));
    QCOMPARE(f.token().has_value(), tokenKept);
    // The session counts as unconfirmed exactly when the token survived the failed check.
    QCOMPARE(auth.state().sessionUnconfirmed(), tokenKept);
}

void TestAuthNotifier::loginFailureKeepsUser_data()
{
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("error");
    QTest::newRow("server error") << Answer::error("Неверный пароль")
                                  << QStringLiteral("Неверный пароль");
    QTest::newRow("no user object") << Answer::data({{"token", "t2"}})
                                    << QStringLiteral("Сервер не вернул данные пользователя");
    QTest::newRow("not json") << Answer::raw(502, "<html>")
                              << QStringLiteral("Сервер вернул некорректный JSON (502)");
}

// After a successful sign-in as ann, a failed sign-in as bob publishes two states, loading and
// then the end state. ann stays the user, the state holds the bare error, and the log line adds
// "Exception: " before it.
void TestAuthNotifier::loginFailureKeepsUser()
{
    QFETCH(Answer, answer);
    QFETCH(QString, error);
    HolderFixture f;
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    f.server.enqueue(Match::action("POST", "auth", "login"), Answer::data(loginData("ann")));
    QVERIFY(run(auth.login("ann", "pw")).value.value_or(false));
    QCOMPARE(auth.state().user()->login, QStringLiteral("ann"));

    f.server.enqueue(Match::action("POST", "auth", "login"), answer);
    AuthLog log(&auth);
    LogCapture logs;
    const auto outcome = run(auth.login("bob", "bad"));
    // done shows the task finished; the false value shows the sign-in was refused rather than
    // thrown.
    QVERIFY(outcome.done);
    QCOMPARE(*outcome.value, false);
    QCOMPARE(log.size(), 2);
    QVERIFY(log.states().first().isLoading());
    QCOMPARE(auth.state().user()->login, QStringLiteral("ann"));
    QVERIFY(!auth.state().isLoading());
    QCOMPARE(auth.state().error(), std::optional<QString>(error));
    QVERIFY(logs.has(QStringLiteral("❌ Ошибка входа: Exception: ") + error));
}

// The register and login answers are queued in the order the two requests are made; on success the
// new token goes into the store.
void TestAuthNotifier::registerSignsIn()
{
    HolderFixture f;
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    f.server.enqueue(Match::action("POST", "auth", "register"), Answer::data());
    f.server.enqueue(Match::action("POST", "auth", "login"), Answer::data(loginData("kim")));
    LogCapture logs;
    QCOMPARE(run(auth.registerAccount("kim", "Kim", "pw")).value, std::optional<bool>(true));
    QCOMPARE(auth.state().user()->login, QStringLiteral("kim"));
    QCOMPARE(f.token(), std::optional<QString>("tok-kim"));
    QVERIFY(logs.has(QStringLiteral("✅ Регистрация выполнена: @kim")));
    QVERIFY(logs.has(QStringLiteral("✅ Автоматический вход выполнен: @kim")));
}

// Registration succeeds but the automatic sign-in fails. The sign-in's own error appears among the
// logged states, and the final state carries registration's text, with no user and loading off.
void TestAuthNotifier::registerWithFailedSignInReportsOwnText()
{
    HolderFixture f;
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    f.server.enqueue(Match::action("POST", "auth", "register"), Answer::data());
    f.server.enqueue(Match::action("POST", "auth", "login"), Answer::error("Сервер занят"));
    AuthLog log(&auth);
    QCOMPARE(run(auth.registerAccount("kim", "Kim", "pw")).value, std::optional<bool>(false));
    // The sign-in published its own error first; registration ends with its own text.
    QVERIFY(std::any_of(log.states().cbegin(), log.states().cend(), [](const AuthState &s) {
        return s.error() == std::optional<QString>("Сервер занят");
    }));
    QCOMPARE(auth.state().error(),
             std::optional<QString>("Регистрация выполнена, но автоматический вход не удался"));
    QVERIFY(!auth.state().user());
    QVERIFY(!auth.state().isLoading());
}

// Code 409 in the body appears as "[409]". A request count of 1 shows that no sign-in follows a
// failed registration.
void TestAuthNotifier::registerFailure()
{
    HolderFixture f;
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    f.server.enqueue(Match::action("POST", "auth", "register"), Answer::error("Логин занят", 409));
    LogCapture logs;
    QCOMPARE(run(auth.registerAccount("kim", "Kim", "pw")).value, std::optional<bool>(false));
    QCOMPARE(auth.state().error(), std::optional<QString>("Логин занят [409]"));
    QCOMPARE(f.server.requestCount(), 1); // no sign-in attempted
    QVERIFY(logs.has(QStringLiteral("❌ Ошибка регистрации: Exception: Логин занят [409]")));
}

// Sign-out clears the local session even when the server answers 500. The state becomes a default
// AuthState, the token is removed, and the failure is only logged as a warning.
void TestAuthNotifier::logoutWhenServerFails()
{
    HolderFixture f;
    f.signIn();
    f.server.enqueue(Match::action("GET", "me"), Answer::data({{"user", userJson(9, "neo")}}));
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    QVERIFY(auth.state().user());

    f.server.enqueue(Match::action("DELETE", "auth"), Answer::error("Сбой", QJsonValue(), 500));
    AuthLog log(&auth);
    LogCapture logs;
    QVERIFY(run(auth.logout()).done);
    QCOMPARE(log.size(), 2);
    QVERIFY(log.states().first().isLoading());
    QCOMPARE(auth.state(), AuthState());
    QVERIFY(!f.token());
    QVERIFY(logs.has(QStringLiteral("⚠️ Ошибка logout API: Exception: Сбой")));
}

void TestAuthNotifier::updateProfile()
{
    HolderFixture f;
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    f.server.enqueue(Match::action("PUT", "profile"),
                     Answer::data({{"user", userJson(3, "new", "Новый")}}));
    QCOMPARE(run(auth.updateProfile("new", "Новый")).value, std::optional<bool>(true));
    QCOMPARE(auth.state().user()->nick, QStringLiteral("Новый"));
    // The body holds only the fields that were given, login first and then nick.
    QCOMPARE(f.server.lastRequest().body, QByteArray(R"({"login":"new","nick":"Новый"})"));

    f.server.enqueue(Match::action("PUT", "profile"), Answer::error("Неверный текущий пароль"));
    // Only the password arguments are given. On failure the user keeps the nick from the previous
    // update, and the server's text becomes the error.
    QCOMPARE(run(auth.updateProfile(std::nullopt, std::nullopt, "p2", "p1")).value,
             std::optional<bool>(false));
    QCOMPARE(auth.state().user()->nick, QStringLiteral("Новый"));
    QCOMPARE(auth.state().error(), std::optional<QString>("Неверный текущий пароль"));
}

void TestAuthNotifier::uploadAvatar_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("relative");
    QTest::newRow("relative") << QStringLiteral("/uploads/a.png") << true;
    QTest::newRow("absolute") << QStringLiteral("https://cdn.example/a.png") << false;
}

void TestAuthNotifier::uploadAvatar()
{
    QFETCH(QString, url);
    QFETCH(bool, relative);
    HolderFixture f;
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    f.server.enqueue(Match::action("POST", "auth", "login"), Answer::data(loginData("ann")));
    QVERIFY(run(auth.login("ann", "pw")).value.value_or(false));

    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("png");
    file.flush();
    const QString expected = relative ? "https://" + f.server.host() + url : url;
    QJsonObject updated = userJson(5, "ann");
    updated.insert("avatar", expected);
    f.server.enqueue(Match::action("POST", "upload"), Answer::data({{"url", url}}));
    f.server.enqueue(Match::action("PUT", "profile"), Answer::data({{"user", updated}}));
    LogCapture logs;
    QCOMPARE(run(auth.uploadAvatar(file.fileName())).value, std::optional<bool>(true));

    // The profile change is the last request; it carries the current login and nick together with
    // the new avatar URL.
    const QJsonObject body = f.server.lastRequest().json();
    QCOMPARE(body.value("avatar").toString(), expected);
    QCOMPARE(body.value("login").toString(), QStringLiteral("ann"));
    QCOMPARE(body.value("nick").toString(), QStringLiteral("ann"));
    QCOMPARE(auth.state().user()->avatar, std::optional<QString>(expected));
    QVERIFY(logs.has(QStringLiteral("🖼️ AVATAR URL: ") + expected));
    QVERIFY(logs.has(QStringLiteral("✅ Аватар обновлён: ") + expected));
}

// An upload answer without a url fails first. With a url but nobody signed in, the call fails as
// not authorised. Both files are uploaded, but no profile request follows either one.
void TestAuthNotifier::uploadAvatarWithoutUser()
{
    HolderFixture f;
    AuthNotifier auth(f.settings(), &f.store);
    QVERIFY(settled(auth));
    QTemporaryFile file;
    QVERIFY(file.open());

    f.server.enqueue(Match::action("POST", "upload"), Answer::data({{"file_name", "a.png"}}));
    QCOMPARE(run(auth.uploadAvatar(file.fileName())).value, std::optional<bool>(false));
    QCOMPARE(auth.state().error(),
             std::optional<QString>("Сервер не вернул URL загруженного файла"));

    f.server.enqueue(Match::action("POST", "upload"), Answer::data({{"url", "/u/a.png"}}));
    QCOMPARE(run(auth.uploadAvatar(file.fileName())).value, std::optional<bool>(false));
    QCOMPARE(auth.state().error(), std::optional<QString>("Пользователь не авторизован"));
    QCOMPARE(f.server.requestCount(), 2); // uploaded, but no profile change
}

QTEST_GUILESS_MAIN(TestAuthNotifier)
#include "tst_auth_notifier.moc"
