// The registration screen's controller against a scripted server: the filled-fields check,
// what is sent, the Enter guard, and the notices and navigation after the answer.

#include "account_test_kit.h"
#include "app/navigator.h"
#include "core/providers/auth_notifier.h"
#include "features/auth/screens/register_screen.h"

#include <QTest>

using namespace zelto;
using namespace zelto::test;
using auth::RegisterScreenController;

namespace {

// Tests the registration controller against a scripted server: submit requires a login and a name
// that are not blank after trimming and a non-empty password, then posts registerCall, and
// signInCall scripts the automatic sign-in that follows. init resets the shared Navigator and
// Notices before every case. Each case builds a Fixture, calls ready() to tie a fresh AuthNotifier
// to the controller, and fills the fields before submit. Results are read from recorded requests,
// the loading flag, the visible notice and the route stack.
const Match registerCall =
    Match::action("POST", QStringLiteral("auth"), QStringLiteral("register"));
// Answers to this call decide whether the automatic sign-in after registration succeeds; when it
// fails, the screen shows its own text instead of the server's.
const Match signInCall = Match::action("POST", QStringLiteral("auth"), QStringLiteral("login"));

// The registration's notices: plain text on the error red, no icon.
#define EXPECT_REGISTER_NOTICE(expectedText)                                                       \
    ZELTO_EXPECT_NOTICE(expectedText, 0xFFFF4D5A, QString(), 0xFFF7F7F7, 0)

// The controller is built together with the fixture, but setAuth only happens in ready(), so
// ready() must run before submit.
struct Fixture
{
    HolderFixture f;
    std::unique_ptr<providers::AuthNotifier> auth;
    RegisterScreenController screen;

    // No session is stored first, so this waits only for loading to end and not for a user.
    bool ready()
    {
        auth = std::make_unique<providers::AuthNotifier>(f.settings(), &f.store);
        screen.setAuth(auth.get());
        return spinUntil([&] { return !auth->state().isLoading(); });
    }
    void fill(const QString &login, const QString &name, const QString &password)
    {
        screen.setLogin(login);
        screen.setName(name);
        screen.setPassword(password);
    }
};

// Answer for signInCall with the token "tok-" plus the login and user 5, so the automatic sign-in
// succeeds.
QJsonObject signedIn(const QString &login)
{
    return {{"token", "tok-" + login}, {"user", userJson(5, login)}};
}

} // namespace

class TestRegisterScreen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void filledFields_data();
    void filledFields();
    void secondEnterStartsNoSecondRequest();
    void refusalShowsTheHolderReason_data();
    void refusalShowsTheHolderReason();
    void backToSignIn();
};

void TestRegisterScreen::init()
{
    app::Navigator::instance()->popToHome();
    app::Notices::instance()->hideCurrent();
}

// Login and name are trimmed before the blank check but the password is only checked for
// emptiness, so three spaces are sent; the last row expects trimmed values in the body, while "p
// w" keeps its inner space.
void TestRegisterScreen::filledFields_data()
{
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("sent");

    QTest::newRow("all empty") << ""
                               << ""
                               << "" << false;
    QTest::newRow("login of spaces") << "  "
                                     << "Ann"
                                     << "secret" << false;
    QTest::newRow("name of spaces") << "ann"
                                    << " \t "
                                    << "secret" << false;
    QTest::newRow("empty password") << "ann"
                                    << "Ann"
                                    << "" << false;
    QTest::newRow("password of spaces is sent") << "ann"
                                                << "Ann"
                                                << "   " << true;
    QTest::newRow("login and name trimmed") << " ann "
                                            << "  Ann B "
                                            << "p w" << true;
}

void TestRegisterScreen::filledFields()
{
    QFETCH(QString, login);
    QFETCH(QString, name);
    QFETCH(QString, password);
    QFETCH(bool, sent);

    Fixture t;
    t.f.server.always(registerCall, Answer::data());
    // Built from the trimmed login, the same value the register body is expected to carry.
    t.f.server.always(signInCall, Answer::data(signedIn(login.trimmed())));
    QVERIFY(t.ready());
    app::Navigator::instance()->push(QStringLiteral("/register"));
    t.fill(login, name, password);
    t.screen.submit();

    if (!sent) {
        QVERIFY(!t.screen.loading());
        // An absolute zero holds because ready() without a stored session made no request to the
        // server.
        QCOMPARE(t.f.server.requestCount(), 0);
        EXPECT_REGISTER_NOTICE(QStringLiteral("Заполни все поля"));
        return;
    }
    // Loading turns on inside submit itself, before any answer arrives.
    QVERIFY(t.screen.loading());
    QVERIFY(spinUntil([&] { return !t.screen.loading(); }));
    const QList<RecordedRequest> registrations = t.f.server.requestsMatching(registerCall);
    QCOMPARE(registrations.size(), 1);
    const QJsonObject body = registrations.first().json();
    QCOMPARE(body.value("login").toString(), login.trimmed());
    QCOMPARE(body.value("nick").toString(), name.trimmed());
    QCOMPARE(body.value("password").toString(), password);
    QVERIFY(app::Navigator::instance()->routes().isEmpty()); // back to the gate's rooms
    QVERIFY(!app::Notices::instance()->visible());
}

// Holding the register answer keeps the first request pending, so the second submit and openSignIn
// both happen while it is out; neither adds a request or a route.
void TestRegisterScreen::secondEnterStartsNoSecondRequest()
{
    Fixture t;
    Hold answer;
    t.f.server.always(registerCall, Answer::data().heldBy(answer));
    t.f.server.always(signInCall, Answer::data(signedIn(QStringLiteral("ann"))));
    QVERIFY(t.ready());
    t.fill(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("secret"));
    t.screen.submit();
    QVERIFY(t.f.server.waitForRequests(1));
    t.screen.submit();
    t.screen.openSignIn(); // the sign-in link is disabled meanwhile
    spin(100);
    QCOMPARE(t.f.server.requestCount(), 1);
    QVERIFY(app::Navigator::instance()->routes().isEmpty());

    // After release the single flow finishes and leaves the route stack empty.
    answer.release();
    QVERIFY(spinUntil([&] { return !t.screen.loading(); }));
    QCOMPARE(t.f.server.requestsMatching(registerCall).size(), 1);
    QVERIFY(app::Navigator::instance()->routes().isEmpty()); // back to the gate's rooms
}

// registered picks whether registration is refused, or accepted with the automatic sign-in then
// refused.
void TestRegisterScreen::refusalShowsTheHolderReason_data()
{
    QTest::addColumn<bool>("registered");
    QTest::addColumn<QString>("notice");

    QTest::newRow("login taken") << false << "Логин уже занят";
    // The holder's own text wins over the sign-in's server message.
    QTest::newRow("automatic sign-in failed")
        << true << "Регистрация выполнена, но автоматический вход не удался";
}

void TestRegisterScreen::refusalShowsTheHolderReason()
{
    QFETCH(bool, registered);
    QFETCH(QString, notice);

    Fixture t;
    if (registered)
        t.f.server.always(registerCall, Answer::data());
    else
        t.f.server.always(registerCall, Answer::error(QStringLiteral("Логин уже занят")));
    // Sign-in always fails here; when registration succeeded, its server text must not reach the
    // notice.
    t.f.server.always(signInCall, Answer::error(QStringLiteral("Неверный пароль")));
    QVERIFY(t.ready());
    t.fill(QStringLiteral("ann"), QStringLiteral("Ann"), QStringLiteral("secret"));
    t.screen.submit();
    QVERIFY(spinUntil([&] { return !t.screen.loading(); }));

    EXPECT_REGISTER_NOTICE(notice);
    QVERIFY(app::Navigator::instance()->routes().isEmpty());
    // The typed texts stay after a failure.
    QCOMPARE(t.screen.login(), QStringLiteral("ann"));
    QCOMPARE(t.screen.name(), QStringLiteral("Ann"));
    QCOMPARE(t.screen.password(), QStringLiteral("secret"));
}

// openSignIn works without auth or filled fields and pushes /login onto the emptied stack.
void TestRegisterScreen::backToSignIn()
{
    RegisterScreenController screen;
    screen.openSignIn();
    QCOMPARE(app::Navigator::instance()->routes(), QStringList{"/login"});
}

QTEST_MAIN(TestRegisterScreen)
#include "tst_register_screen.moc"
