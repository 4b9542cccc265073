// The diary's entry, session gate, sign-in screen and shell controllers against a scripted
// diary server: which view shows for a stored token, the sign-in's trimming and errors,
// signing out, the tabs of each role and the way to the web diary.
#include "core/app_error.h"
#include "core/platform/biometric_authenticator.h"
#include "core/services/ombrel/ui/diary_context.h"
#include "core/services/ombrel/ui/diary_shell.h"
#include "core/services/ombrel/ui/school_diary.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace zelto;
using namespace zelto::ombrel;
using namespace zelto::test;
using namespace std::chrono_literals;

// Registers std::optional<QString> with Qt's metatype system, which QTest needs to use it as a
// data column in messengerToken_data.
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {

// Key under which the diary API token is stored. The gate tests read it to see whether a token was
// kept or cleared.
constexpr auto TokenKey = "school_diary_api_token";
// Fallback messenger token when none is handed in or stored, and the value sent as "token" in the
// web diary link.
const QString LinkToken = QStringLiteral("0123456789abcdef0123456789abcdef0123");
// The web diary password built from the messenger token begins with this prefix, 14 characters
// long.
const QString Prefix = QStringLiteral("zelto-ombrel-p");

// Runs the event loop until the condition holds or 5 s pass, so the coroutine-based controllers
// can finish.
bool spinUntil(const std::function<bool()> &condition, int timeoutMs = 5000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// Biometrics that answer as told; `error` makes every question fail.
class FakeBiometrics : public platform::BiometricAuthenticator
{
public:
    // available is what canCheckBiometrics reports, and accepts is what authenticate returns.
    // prompts and reason record each authenticate call so tests can check one happened or none
    // did.
    bool available = false;
    bool supported = true;
    bool accepts = true;
    bool error = false;
    int prompts = 0;
    QString reason;

    QCoro::Task<bool> canCheckBiometrics() override
    {
        // The throw surfaces as an exception when the caller awaits the task, standing in for a
        // failing reader.
        if (error)
            throw AppError(QStringLiteral("no reader"));
        co_return available;
    }
    QCoro::Task<bool> isDeviceSupported() override { co_return supported; }
    QCoro::Task<bool> authenticate(QString why, platform::BiometricOptions) override
    {
        ++prompts;
        reason = why;
        co_return accepts;
    }
};

// A scripted diary server, the stores and the context the controllers read.
struct Fixture
{
    TestServer server;
    FakeSecureStore store;
    FakeBiometrics biometrics;
    // Built from the store declared above it, so it is constructed after the store and destroyed
    // before it.
    services::StorageService storage{&store};
    DiaryContext context;

    // The controllers read the current context. The request timeout of 2 s is shorter than
    // spinUntil's 5 s default wait.
    Fixture()
    {
        context.server = {server.host(), server.clientSsl()};
        context.linkToken = LinkToken;
        context.passwordPrefix = Prefix;
        context.secureStore = &store;
        context.storage = &storage;
        context.biometrics = &biometrics;
        context.requestTimeout = 2s;
        DiaryContext::setCurrent(&context);
    }
    // Clears the current context so the next test does not use a context that no longer exists.
    ~Fixture() { DiaryContext::setCurrent(nullptr); }

    void answer(QByteArray body, int status = 200)
    {
        // Queued replies go out in order to whatever request comes next, each with a JSON content
        // type.
        server.enqueue(Answer::raw(status, std::move(body), {{"Content-Type", "application/json"}}));
    }
};

} // namespace

class TestDiarySession : public QObject
{
    Q_OBJECT

private slots:
    void messengerToken_data();
    void messengerToken();

    void gateWithoutToken();
    void gateRestores();
    void gateTokenRefused();
    void gateServerUnreachableKeepsToken();
    void gateBrokenAnswerKeepsToken();

    void signInTrimsLoginOnly();
    void signInNeedsBothFields_data();
    void signInNeedsBothFields();
    void signInShowsServerError();
    void signOut();

    void tabsByRole();
    void names_data();
    void names();
    void webDiaryWithBiometrics();
    void webDiaryWithTypedPassword();
    void webDiaryCancelled_data();
    void webDiaryCancelled();
    void webDiaryOpensOnce();
    void webDiaryWithoutMessengerUser();
};

void TestDiarySession::messengerToken_data()
{
    QTest::addColumn<QString>("handed");
    QTest::addColumn<std::optional<QString>>("stored");
    QTest::addColumn<QString>("expected");

    // Precedence: a handed token wins, then a stored one, then the link token. A stored empty text
    // counts as nothing.
    QTest::newRow("handed token") << "svc-a" << std::optional<QString>("svc-b") << "svc-a";
    QTest::newRow("stored token") << "" << std::optional<QString>("svc-b") << "svc-b";
    QTest::newRow("nothing: link token") << "" << std::optional<QString>() << LinkToken;
    QTest::newRow("stored empty: link token") << "" << std::optional<QString>("") << LinkToken;
}

void TestDiarySession::messengerToken()
{
    QFETCH(QString, handed);
    QFETCH(std::optional<QString>, stored);
    Fixture f;
    if (stored)
        f.store.setValue("ombrel_service_token", *stored);
    SchoolDiaryController diary;
    diary.setUserId(5);
    diary.setServiceToken(handed);
    // loading() is already true before start(). Choosing the token sends no request.
    QVERIFY(diary.loading());
    diary.start();
    QVERIFY(spinUntil([&] { return !diary.loading(); }));
    QTEST(diary.zeltoToken(), "expected");
    QCOMPARE(f.server.requestCount(), 0);
}

void TestDiarySession::gateWithoutToken()
{
    Fixture f;
    SessionGateController gate;
    // The view starts at Loading before start().
    QCOMPARE(gate.view(), SessionGateController::Loading);
    gate.start();
    QVERIFY(spinUntil([&] { return !gate.restoring(); }));
    QCOMPARE(gate.view(), SessionGateController::Login);
    // Without a stored token the gate goes to Login without asking the server.
    QCOMPARE(f.server.requestCount(), 0);
}

void TestDiarySession::gateRestores()
{
    Fixture f;
    f.store.setValue(TokenKey, "tok");
    f.answer(R"({"ok":true,"user":{"full_name":"Анна","role":"teacher"}})");
    SessionGateController gate;
    gate.start();
    QVERIFY(spinUntil([&] { return !gate.restoring(); }));
    QCOMPARE(gate.view(), SessionGateController::Shell);
    QCOMPARE(gate.userMap().value("full_name").toString(), QStringLiteral("Анна"));
    QCOMPARE(f.server.lastRequest().rawQuery, QByteArray("route=me"));
    // The stored token is checked with a "me" request, sent as a Bearer header.
    QCOMPARE(f.server.lastRequest().header("Authorization"), std::optional<QByteArray>("Bearer tok"));
}

void TestDiarySession::gateTokenRefused()
{
    Fixture f;
    f.store.setValue(TokenKey, "old");
    f.answer(R"({"ok":false,"error":"Токен недействителен"})", 401);
    SessionGateController gate;
    gate.start();
    QVERIFY(spinUntil([&] { return !gate.restoring(); }));
    // A 401 means the token is dead: it is deleted and the gate shows Login with no error text,
    // unlike the Retry cases.
    QCOMPARE(gate.view(), SessionGateController::Login);
    QCOMPARE(gate.restoreError(), QString());
    QVERIFY(!f.store.value(TokenKey));
}

void TestDiarySession::gateServerUnreachableKeepsToken()
{
    Fixture f;
    f.store.setValue(TokenKey, "keep");
    f.server.replyDropped();
    SessionGateController gate;
    gate.start();
    QVERIFY(spinUntil([&] { return !gate.restoring(); }));
    // A network failure is not a refusal. The gate offers Retry with a connection message and
    // keeps the token.
    QCOMPARE(gate.view(), SessionGateController::Retry);
    QCOMPARE(gate.restoreError(),
             QStringLiteral("Не удалось подключиться к серверу. Проверь URL и соединение."));
    QCOMPARE(f.store.value(TokenKey), std::optional<QString>("keep"));

    // "Повторить" once the server answers again signs the user back in.
    f.server.clearScript();
    // The dropped reply is removed from the script first, or it would catch the retry too.
    f.answer(R"({"ok":true,"user":{"login":"ivan"}})");
    gate.retry();
    // retry() switches to Loading synchronously, before any answer.
    QCOMPARE(gate.view(), SessionGateController::Loading);
    QVERIFY(spinUntil([&] { return !gate.restoring(); }));
    QCOMPARE(gate.view(), SessionGateController::Shell);
    QCOMPARE(f.store.value(TokenKey), std::optional<QString>("keep"));
}

void TestDiarySession::gateBrokenAnswerKeepsToken()
{
    Fixture f;
    f.store.setValue(TokenKey, "keep");
    f.server.enqueue(Answer::raw(502, "<html>Bad gateway</html>"));
    SessionGateController gate;
    gate.start();
    QVERIFY(spinUntil([&] { return !gate.restoring(); }));
    // A non-JSON 502 is treated like a network failure: Retry, with the status in the message, and
    // the token kept.
    QCOMPARE(gate.view(), SessionGateController::Retry);
    QVERIFY(gate.restoreError().startsWith("Сервер вернул не JSON (HTTP 502)"));
    QCOMPARE(f.store.value(TokenKey), std::optional<QString>("keep"));
}

void TestDiarySession::signInTrimsLoginOnly()
{
    Fixture f;
    SessionGateController gate;
    // The gate is started and done restoring, so its own requests cannot take the sign-in's queued
    // answer.
    gate.start();
    QVERIFY(spinUntil([&] { return !gate.restoring(); }));
    DiaryLoginController login;
    login.setApi(gate.api());
    QSignalSpy signedIn(&login, &DiaryLoginController::signedIn);
    // qOverload picks the QVariantMap overload of the gate's signedIn. The sign-in then hands its
    // user map to the gate, which moves to Shell.
    connect(&login, &DiaryLoginController::signedIn, &gate,
            qOverload<const QVariantMap &>(&SessionGateController::signedIn));

    f.answer(R"({"ok":true,"token":"t-1","user":{"login":"anna"}})");
    login.setLogin("  anna ");
    login.setPassword(" secret ");
    login.submit();
    // busy() is true at once after submit().
    QVERIFY(login.busy());
    QVERIFY(spinUntil([&] { return signedIn.size() == 1; }));
    QVERIFY(!login.busy());
    QCOMPARE(f.server.lastRequest().json().value("login").toString(), QStringLiteral("anna"));
    // Only the login is trimmed ("  anna " is sent as "anna"). The password goes as typed, spaces
    // included.
    QCOMPARE(f.server.lastRequest().json().value("password").toString(), QStringLiteral(" secret "));
    QCOMPARE(gate.view(), SessionGateController::Shell);
    // The token from the answer is stored under TokenKey.
    QCOMPARE(f.store.value(TokenKey), std::optional<QString>("t-1"));
}

void TestDiarySession::signInNeedsBothFields_data()
{
    QTest::addColumn<QString>("loginText");
    QTest::addColumn<QString>("password");
    QTest::newRow("blank login") << "   " << "pw";
    QTest::newRow("empty password") << "anna" << "";
}

void TestDiarySession::signInNeedsBothFields()
{
    QFETCH(QString, loginText);
    QFETCH(QString, password);
    Fixture f;
    SessionGateController gate;
    DiaryLoginController login;
    login.setApi(gate.api());
    login.setLogin(loginText);
    login.setPassword(password);
    login.submit();
    // The check happens before any request: the error is set synchronously and busy never turns
    // on.
    QCOMPARE(login.error(), QStringLiteral("Введите логин и пароль."));
    QVERIFY(!login.busy());
    QTest::qWait(20);
    // The short wait lets any wrongly sent request arrive before the count is read.
    QCOMPARE(f.server.requestCount(), 0);
}

void TestDiarySession::signInShowsServerError()
{
    Fixture f;
    SessionGateController gate;
    DiaryLoginController login;
    login.setApi(gate.api());
    QSignalSpy signedIn(&login, &DiaryLoginController::signedIn);
    f.answer(R"({"ok":false,"error":"Неверный логин или пароль"})", 401);
    login.setLogin("anna");
    login.setPassword("bad");
    login.submit();
    QVERIFY(spinUntil([&] { return !login.busy(); }));
    // The server's error text is shown as is.
    QCOMPARE(login.error(), QStringLiteral("Неверный логин или пароль"));
    QCOMPARE(login.login(), QStringLiteral("anna")); // the typed texts stay
    QCOMPARE(login.password(), QStringLiteral("bad"));
    QCOMPARE(signedIn.size(), 0);

    // A new attempt clears the old error first.
    f.answer(R"({"ok":true,"token":"t"})");
    // submit() clears the old error synchronously, before the new answer comes.
    login.submit();
    QCOMPARE(login.error(), QString());
    QVERIFY(spinUntil([&] { return signedIn.size() == 1; }));
    QVERIFY(signedIn.first().first().toMap().isEmpty()); // no user: an empty one
}

void TestDiarySession::signOut()
{
    Fixture f;
    f.store.setValue(TokenKey, "tok");
    f.answer(R"({"ok":true,"user":{"login":"anna"}})");
    SessionGateController gate;
    gate.start();
    QVERIFY(spinUntil([&] { return gate.view() == SessionGateController::Shell; }));
    // Remembered so the new session number after signing in again can be compared.
    const int session = gate.session();

    // The server is down: the sign-out still happens here.
    f.server.replyDropped();
    gate.signOut();
    // The view stays on Shell until the logout request has finished or failed.
    QCOMPARE(gate.view(), SessionGateController::Shell); // while logout runs
    QVERIFY(spinUntil([&] { return gate.view() == SessionGateController::Login; }));
    // Even with the logout reply dropped, the token is deleted and Login shows.
    QVERIFY(!f.store.value(TokenKey));
    QCOMPARE(f.server.lastRequest().rawQuery, QByteArray("route=logout"));

    // Signing in again starts a new session (a fresh shell).
    gate.signedIn(QVariantMap{{"login", "anna"}});
    // signedIn moves to Shell at once and raises the session number by 1, giving a fresh shell.
    QCOMPARE(gate.view(), SessionGateController::Shell);
    QCOMPARE(gate.session(), session + 1);
}

void TestDiarySession::tabsByRole()
{
    const QVariantList pupil = DiaryShellController::tabsFor(false);
    const QVariantList teacher = DiaryShellController::tabsFor(true);
    QCOMPARE(pupil.size(), 4); // and "Веб": five items
    QCOMPARE(teacher.size(), 5); // and "Веб": six items
    QStringList labels;
    for (const QVariant &tab : teacher)
        labels << tab.toMap().value("label").toString();
    // Labels are in tab order. The teacher's extra tab, "Управление", is last at index 4.
    QCOMPARE(labels, (QStringList{"Главная", "Расписание", "Оценки", "Домашка", "Управление"}));

    Fixture f;
    DiaryShellController shell;
    shell.setUser({{"role", "pupil"}});
    QCOMPARE(shell.roleText(), QStringLiteral("Ученик"));
    shell.selectTab(3);
    QCOMPARE(shell.subtitle(), QStringLiteral("Домашние задания"));
    shell.selectTab(4); // no such tab for a pupil
    // For a pupil, index 4 is out of range, so the selection stays at 3.
    QCOMPARE(shell.selectedIndex(), 3);
    // Switching the role to teacher makes index 4 valid, and its subtitle is "Управление".
    shell.setUser({{"role", "teacher"}});
    QCOMPARE(shell.roleText(), QStringLiteral("Учитель"));
    shell.selectTab(4);
    QCOMPARE(shell.subtitle(), QStringLiteral("Управление"));
}

void TestDiarySession::names_data()
{
    QTest::addColumn<QVariantMap>("user");
    QTest::addColumn<QString>("expected");
    QTest::newRow("full name") << QVariantMap{{"full_name", "Анна К."}, {"login", "anna"}} << "Анна К.";
    // An empty full name counts as missing, so the login is used.
    QTest::newRow("login") << QVariantMap{{"full_name", ""}, {"login", "anna"}} << "anna";
    // With neither field present, the fallback text is used.
    QTest::newRow("neither") << QVariantMap{} << "Пользователь";
}

void TestDiarySession::names()
{
    QFETCH(QVariantMap, user);
    QTEST(DiaryShellController::nameOf(QJsonObject::fromVariantMap(user)), "expected");
}

void TestDiarySession::webDiaryWithBiometrics()
{
    Fixture f;
    f.biometrics.available = true;
    DiaryShellController shell;
    shell.setUser({{"login", "anna"}});
    shell.setZeltoUserId(7);
    shell.setZeltoToken("abc");
    QSignalSpy asked(&shell, &DiaryShellController::passwordRequested);
    QSignalSpy opened(&shell, &DiaryShellController::webDiaryRequested);
    shell.openWebDiary();
    // The label shows "..." synchronously while the open runs.
    QCOMPARE(shell.webLabel(), QStringLiteral("..."));
    QVERIFY(spinUntil([&] { return opened.size() == 1; }));
    QCOMPARE(asked.size(), 0);
    // Biometrics are available and accept, so no password dialog is needed. The prompt text is
    // recorded by the fake.
    QCOMPARE(f.biometrics.reason, QStringLiteral("Подтвердите вход в веб-дневник"));

    const QUrl url(opened.first().first().toString());
    QCOMPARE(url.scheme(), QStringLiteral("https"));
    QCOMPARE(url.path(), QStringLiteral("/ombrel/"));
    const QUrlQuery query(url);
    // Exactly four query items, with username first.
    QCOMPARE(query.queryItems().size(), 4);
    QCOMPARE(query.queryItems().at(0).first, QStringLiteral("username"));
    QCOMPARE(query.queryItemValue("username"), QStringLiteral("anna"));
    const QString password = query.queryItemValue("password");
    // Worked example: the 14-character prefix plus 2 × user id 7 = 14 characters taken from the
    // zelto token "abc" repeated, "abcabcabcabcab", 28 in all.
    QCOMPARE(password.size(), 14 + 2 * 7);
    QCOMPARE(password, Prefix + "abcabcabcabcab");
    QCOMPARE(query.queryItemValue("token"), LinkToken);
    QCOMPARE(query.queryItemValue("from"), QStringLiteral("zelto_ombrel"));

    // Back from the page: "Веб" again.
    shell.webDiaryClosed();
    // webDiaryClosed ends the opening state, and the label returns to "Веб".
    QVERIFY(spinUntil([&] { return !shell.opening(); }));
    QCOMPARE(shell.webLabel(), QStringLiteral("Веб"));
}

void TestDiarySession::webDiaryWithTypedPassword()
{
    Fixture f;
    f.biometrics.available = true;
    // A refused prompt falls back to the password dialog. The handler below answers it
    // synchronously.
    f.biometrics.accepts = false; // refused: the dialog follows
    DiaryShellController shell;
    shell.setUser({});
    shell.setZeltoUserId(3);
    QSignalSpy opened(&shell, &DiaryShellController::webDiaryRequested);
    connect(&shell, &DiaryShellController::passwordRequested, &shell,
            [&] { shell.passwordDialogClosed(QStringLiteral("typed")); });
    shell.openWebDiary();
    QVERIFY(spinUntil([&] { return opened.size() == 1; }));
    const QUrlQuery query{QUrl(opened.first().first().toString())};
    // A typed password is sent as typed, without the prefix.
    QCOMPARE(query.queryItemValue("password"), QStringLiteral("typed"));
    // no login: the key is there, empty
    QVERIFY(query.hasQueryItem("username"));
    QCOMPARE(query.queryItemValue("username"), QString());
    shell.webDiaryClosed();
}

void TestDiarySession::webDiaryCancelled_data()
{
    QTest::addColumn<bool>("available");
    QTest::addColumn<bool>("error");
    // Unavailable biometrics and a check that throws both lead straight to the password dialog.
    QTest::newRow("no biometrics") << false << false;
    QTest::newRow("biometrics fail") << true << true;
}

void TestDiarySession::webDiaryCancelled()
{
    QFETCH(bool, available);
    QFETCH(bool, error);
    Fixture f;
    f.biometrics.available = available;
    f.biometrics.error = error;
    DiaryShellController shell;
    shell.setZeltoUserId(3);
    QSignalSpy asked(&shell, &DiaryShellController::passwordRequested);
    QSignalSpy opened(&shell, &DiaryShellController::webDiaryRequested);
    shell.openWebDiary();
    QVERIFY(spinUntil([&] { return asked.size() == 1; }));
    QCOMPARE(shell.webLabel(), QStringLiteral("..."));
    // A null variant is the dialog's cancel. It ends opening and restores the label.
    shell.passwordDialogClosed(QVariant()); // "Отмена"
    QVERIFY(spinUntil([&] { return !shell.opening(); }));
    QCOMPARE(shell.webLabel(), QStringLiteral("Веб"));
    QTest::qWait(10);
    QCOMPARE(opened.size(), 0);
    // Nothing opens, and authenticate was never called in either case, since the check did not
    // pass.
    QCOMPARE(f.biometrics.prompts, 0);
}

void TestDiarySession::webDiaryOpensOnce()
{
    Fixture f;
    f.biometrics.available = true;
    DiaryShellController shell;
    shell.setZeltoUserId(2);
    QSignalSpy opened(&shell, &DiaryShellController::webDiaryRequested);
    shell.openWebDiary();
    // A second call while the first is still running is ignored.
    shell.openWebDiary();
    QVERIFY(spinUntil([&] { return opened.size() == 1; }));
    shell.openWebDiary(); // still open
    QTest::qWait(20);
    QCOMPARE(opened.size(), 1);
    // The call made while the page is open is ignored too, so there is one prompt and one open.
    QCOMPARE(f.biometrics.prompts, 1);
    shell.webDiaryClosed();
    QVERIFY(spinUntil([&] { return !shell.opening(); }));
}

void TestDiarySession::webDiaryWithoutMessengerUser()
{
    Fixture f;
    DiaryShellController shell;
    // A user id of 0 counts as no messenger user.
    shell.setZeltoUserId(0);
    QSignalSpy snack(&shell, &DiaryShellController::snack);
    QSignalSpy asked(&shell, &DiaryShellController::passwordRequested);
    shell.openWebDiary();
    // The snack is emitted synchronously, and opening never starts.
    QCOMPARE(snack.size(), 1);
    QCOMPARE(snack.first().first().toString(), QStringLiteral("Не найден ID пользователя Zelto."));
    QVERIFY(!shell.opening());
    QTest::qWait(10);
    // The password dialog is never requested, even after the short wait.
    QCOMPARE(asked.size(), 0);
}

QTEST_MAIN(TestDiarySession)
#include "tst_diary_session.moc"
