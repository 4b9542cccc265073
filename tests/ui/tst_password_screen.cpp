// The password change screen's controller: the order of its checks, what is sent, the success
// notice and the delayed close, failures, and a screen closed during the call.

#include "account_test_kit.h"
#include "app/navigator.h"
#include "core/providers/auth_notifier.h"
#include "features/profile/screens/password_screen.h"

#include <QTest>

using namespace zelto;
using namespace zelto::test;
using profile::PasswordScreenController;
using namespace std::chrono_literals;

namespace {

// Tests the password change controller in two layers: the static validate function is checked
// alone against a data table, and the full changePassword path runs against a signed-in Fixture
// whose scripted server answers profileCall, the PUT of the profile action. Navigator and Notices
// are process-wide singletons, so init resets them before every case. Each case then reads what
// the server recorded, which notice is visible and with which timer interval, and the navigator's
// route stack. Together these pin down the order of checks, the body sent, the delayed close and a
// screen destroyed mid-request.
const Match profileCall = Match::action("PUT", QStringLiteral("profile"));

// Asserts the visible notice's text and look for a failure, and that its timer runs 3000 ms; the
// success notice in successConfirmsThenCloses expects 2000 ms, so the interval alone tells the two
// kinds apart.
#define EXPECT_PROFILE_ERROR(expectedText)                                                         \
    ZELTO_EXPECT_NOTICE(expectedText, 0xFFFF4D5A, QStringLiteral("error"), 0xFFFFFFFF, 14);        \
    QCOMPARE(app::Notices::instance()->timer()->interval(), 3000)

// A signed-in holder against a scripted server.
struct Fixture
{
    HolderFixture f;
    // Created only in signIn, so it stays null until signIn has run; screen() hands out this raw
    // pointer, and in every case the controller is declared after t and therefore destroyed before
    // it.
    std::unique_ptr<providers::AuthNotifier> auth;

    // Returns false if spinUntil gives up before the notifier has finished loading and holds a
    // user, which each case turns into a failed QVERIFY.
    bool signIn()
    {
        f.signIn();
        // Queued before the notifier is built, so the answer is already waiting when the
        // notifier's startup session check arrives.
        f.server.enqueue(Match::action("GET", QStringLiteral("me")),
                         Answer::data({{"user", userJson(5, QStringLiteral("ann"))}}));
        auth = std::make_unique<providers::AuthNotifier>(f.settings(), &f.store);
        return spinUntil([&] { return !auth->state().isLoading() && auth->state().user(); });
    }
    // Sets all three fields through the setters, so a case only has to call changePassword, and
    // validation runs on these stored values.
    std::unique_ptr<PasswordScreenController> screen(const QString &current, const QString &next,
                                                     const QString &confirm)
    {
        auto s = std::make_unique<PasswordScreenController>();
        s->setAuth(auth.get());
        s->setCurrentPassword(current);
        s->setNewPassword(next);
        s->setConfirmPassword(confirm);
        return s;
    }
};

} // namespace

class TestPasswordScreen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void checksInOrder_data();
    void checksInOrder();
    void refusedEntriesSendNothing();
    void successConfirmsThenCloses();
    void refusalKeepsTheFields();
    void closedScreenDropsTheResult();
    void showFlagsAreIndependent();
};

// Without this reset a route or notice left by the previous case would leak into the next case's
// assertions.
void TestPasswordScreen::init()
{
    app::Navigator::instance()->popToHome();
    app::Notices::instance()->hideCurrent();
}

// Each row gives the first failing message, or an empty string when the entries pass; rows that
// combine two faults fix the order: empty current, empty new, length 6 to 128, mismatch, and
// finally new equal to current.
void TestPasswordScreen::checksInOrder_data()
{
    QTest::addColumn<QString>("current");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("confirm");
    QTest::addColumn<QString>("failure"); // "" when the entries pass

    // s5/s6 and s128/s129 sit on each side of the inclusive bounds 6 and 128.
    const QString s5 = QString(5, 'a'), s6 = QString(6, 'b'), s128 = QString(128, 'c'),
                  s129 = QString(129, 'd');
    QTest::newRow("all empty") << ""
                               << ""
                               << ""
                               << "Введите текущий пароль";
    QTest::newRow("empty current wins over mismatched entries") << ""
                                                                << "abcdef"
                                                                << "zzzzzz"
                                                                << "Введите текущий пароль";
    // Current is only checked for emptiness and is not trimmed, so three spaces pass every check.
    QTest::newRow("current of spaces counts as filled") << "   " << s6 << s6 << "";
    QTest::newRow("empty new") << "old-pw"
                               << ""
                               << ""
                               << "Введите новый пароль";
    QTest::newRow("5 characters") << "old-pw" << s5 << s5
                                  << "Новый пароль должен содержать минимум 6 символов";
    QTest::newRow("6 characters") << "old-pw" << s6 << s6 << "";
    QTest::newRow("128 characters") << "old-pw" << s128 << s128 << "";
    QTest::newRow("129 characters")
        << "old-pw" << s129 << s129 << "Новый пароль не должен быть длиннее 128 символов";
    // Three emoji are six UTF-16 code units: long enough.
    QTest::newRow("lengths in code units") << "old-pw"
                                           << "😀😀😀"
                                           << "😀😀😀"
                                           << "";
    QTest::newRow("too short beats mismatch") << "old-pw" << s5 << "x"
                                              << "Новый пароль должен содержать минимум 6 символов";
    QTest::newRow("trailing space is a difference") << "old-pw"
                                                    << "secret1"
                                                    << "secret1 "
                                                    << "Пароли не совпадают";
    QTest::newRow("same as current") << "secret1"
                                     << "secret1"
                                     << "secret1"
                                     << "Новый пароль должен отличаться от текущего";
    QTest::newRow("mismatch beats same as current") << "secret1"
                                                    << "secret1"
                                                    << "secret2"
                                                    << "Пароли не совпадают";
}

// validate returns nullopt on success; value_or maps that to an empty string, matching the table's
// empty failure column.
void TestPasswordScreen::checksInOrder()
{
    QFETCH(QString, current);
    QFETCH(QString, next);
    QFETCH(QString, confirm);
    QFETCH(QString, failure);
    const std::optional<QString> result =
        PasswordScreenController::validate(current, next, confirm);
    QCOMPARE(result.value_or(QString()), failure);
}

// A validation failure must stop changePassword before any request: saving never turns on, the
// error notice appears, and the request count stays at the value taken after signIn's own GET me.
void TestPasswordScreen::refusedEntriesSendNothing()
{
    Fixture t;
    QVERIFY(t.signIn());
    const int before = t.f.server.requestCount();
    auto screen = t.screen(QString(), QStringLiteral("abcdef"), QStringLiteral("zzzzzz"));
    screen->changePassword();
    QVERIFY(!screen->isSaving());
    EXPECT_PROFILE_ERROR(QStringLiteral("Введите текущий пароль"));
    // Gives an asynchronous send time to reach the server, so a late request would still change
    // the count and fail the comparison.
    spin(50);
    QCOMPARE(t.f.server.requestCount(), before);
}

// /profile and then /password are pushed so the close can be seen as a pop back to /profile; the
// fields carry leading and trailing spaces, which must be sent unchanged.
void TestPasswordScreen::successConfirmsThenCloses()
{
    Fixture t;
    QVERIFY(t.signIn());
    t.f.server.always(profileCall, Answer::data({{"user", userJson(5, QStringLiteral("ann"))}}));
    app::Navigator::instance()->push(QStringLiteral("/profile"));
    app::Navigator::instance()->push(QStringLiteral("/password"));

    auto screen =
        t.screen(QStringLiteral(" old pw "), QStringLiteral("new pw "), QStringLiteral("new pw "));
    // Shortens the wait between the success notice and the close to 300 ms, well inside the later
    // 2000 ms spinUntil.
    screen->setCloseDelay(300ms);
    // Captures log output from here on, so the final loop can check that neither password text was
    // logged.
    LogCapture logs;
    screen->changePassword();
    QVERIFY(screen->isSaving());
    screen->changePassword(); // a second press while saving sends nothing more
    screen->close();          // and the back arrow is disabled
    QVERIFY(spinUntil([&] { return app::Notices::instance()->visible(); }));

    ZELTO_EXPECT_NOTICE(QStringLiteral("Пароль успешно изменён"), 0xFFFFD000,
                        QStringLiteral("check-circle"), 0xFF000000, 14);
    QCOMPARE(app::Notices::instance()->timer()->interval(), 2000);
    // Still saving, and still on the page, until the close delay has passed.
    QVERIFY(screen->isSaving());
    QCOMPARE(app::Navigator::instance()->routes(), (QStringList{"/profile", "/password"}));
    // A depth of 1 means the delayed close popped exactly the /password route.
    QVERIFY(spinUntil([&] { return app::Navigator::instance()->depth() == 1; }, 2000));
    QCOMPARE(app::Navigator::instance()->routes(), QStringList{"/profile"});

    // Exactly one request proves the second press sent nothing; the body holds both passwords
    // verbatim and no login or nick.
    const QList<RecordedRequest> changes = t.f.server.requestsMatching(profileCall);
    QCOMPARE(changes.size(), 1);
    const QJsonObject body = changes.first().json();
    QCOMPARE(body.value("password").toString(), QStringLiteral("new pw "));
    QCOMPARE(body.value("current_password").toString(), QStringLiteral(" old pw "));
    QVERIFY(!body.contains("login"));
    QVERIFY(!body.contains("nick"));
    // Matches the texts without their outer spaces, so a trimmed copy in a log line also fails;
    // the offending line becomes the failure message.
    for (const QString &line : logs.lines()) {
        QVERIFY2(!line.contains(QStringLiteral("old pw")) &&
                     !line.contains(QStringLiteral("new pw")),
                 qPrintable(line));
    }
}

// The server's error text is shown as the error notice, and all three fields keep their values so
// the user can correct them.
void TestPasswordScreen::refusalKeepsTheFields()
{
    Fixture t;
    QVERIFY(t.signIn());
    t.f.server.always(profileCall, Answer::error(QStringLiteral("Неверный текущий пароль")));
    auto screen =
        t.screen(QStringLiteral("wrong"), QStringLiteral("secret1"), QStringLiteral("secret1"));
    screen->changePassword();
    // Saving turning off marks that the answer has been handled.
    QVERIFY(spinUntil([&] { return !screen->isSaving(); }));
    EXPECT_PROFILE_ERROR(QStringLiteral("Неверный текущий пароль"));
    QCOMPARE(screen->currentPassword(), QStringLiteral("wrong"));
    QCOMPARE(screen->newPassword(), QStringLiteral("secret1"));
    QCOMPARE(screen->confirmPassword(), QStringLiteral("secret1"));
}

// The Hold keeps the server's error answer back until release, so the screen can be destroyed
// while its request is still in flight.
void TestPasswordScreen::closedScreenDropsTheResult()
{
    Fixture t;
    QVERIFY(t.signIn());
    Hold answer;
    t.f.server.always(profileCall,
                      Answer::error(QStringLiteral("Неверный текущий пароль")).heldBy(answer));
    app::Navigator::instance()->push(QStringLiteral("/password"));
    auto screen =
        t.screen(QStringLiteral("wrong"), QStringLiteral("secret1"), QStringLiteral("secret1"));
    const int before = t.f.server.requestCount();
    screen->changePassword();
    // Waits until the PUT has reached the server before destroying the screen, so the drop really
    // happens mid-request and not before sending.
    QVERIFY(t.f.server.waitForRequests(before + 1));
    screen.reset();
    answer.release();
    // Waits on the shared AuthNotifier because the screen is gone; afterwards no notice has
    // appeared and the route stack is still only /password.
    QVERIFY(spinUntil([&] { return !t.auth->state().isLoading(); }));
    spin(50);
    QVERIFY(!app::Notices::instance()->visible());
    QCOMPARE(app::Navigator::instance()->routes(), QStringList{"/password"});
}

// Every flag starts hidden and each toggle flips only its own flag; toggling new twice returns it
// to hidden while confirm stays shown.
void TestPasswordScreen::showFlagsAreIndependent()
{
    PasswordScreenController screen;
    QVERIFY(!screen.showCurrentPassword() && !screen.showNewPassword() &&
            !screen.showConfirmPassword());
    screen.toggleShowNewPassword();
    QVERIFY(!screen.showCurrentPassword());
    QVERIFY(screen.showNewPassword());
    QVERIFY(!screen.showConfirmPassword());
    screen.toggleShowConfirmPassword();
    screen.toggleShowNewPassword();
    QVERIFY(!screen.showNewPassword());
    QVERIFY(screen.showConfirmPassword());
}

QTEST_MAIN(TestPasswordScreen)
#include "tst_password_screen.moc"
