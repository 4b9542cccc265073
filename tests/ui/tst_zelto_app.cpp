// The root view's gate: which home view shows for which authentication state. Only the session
// check replaces the home screen; an account operation keeps the screen that runs it.

#include "app/zelto_app.h"
#include "core/providers/auth_state.h"

#include <QTest>

using namespace zelto;
using app::ZeltoAppController;
using providers::AuthChanges;
using providers::AuthState;

// Declaring AuthState as a metatype lets QTest use it as a data column.
Q_DECLARE_METATYPE(zelto::providers::AuthState)

class TestZeltoApp : public QObject
{
    Q_OBJECT

private slots:
    void gate_data();
    void gate();
    void twoPanes_data();
    void twoPanes();
};

void TestZeltoApp::gate_data()
{
    const models::User ann{.id = 1, .login = QStringLiteral("ann")};
    QTest::addColumn<AuthState>("state");
    QTest::addColumn<ZeltoAppController::HomeView>("view");
    // A session check under way gives Progress, while the same first copyWith argument without it
    // (the signing-in row) gives Login.
    QTest::newRow("checking the stored session")
        << AuthState().copyWith(true, {.checkingSession = true}) << ZeltoAppController::Progress;
    // An error together with sessionUnconfirmed gives SessionRetry; the refused sign-in row has an
    // error alone and stays on Login.
    QTest::newRow("server not reached for the check")
        << AuthState().copyWith(false, {.error = QStringLiteral("Connection refused"),
                                        .sessionUnconfirmed = true})
        << ZeltoAppController::SessionRetry;
    QTest::newRow("nobody signed in") << AuthState() << ZeltoAppController::Login;
    // A sign-in under way keeps the form (its fields, no new connection check).
    QTest::newRow("signing in") << AuthState().copyWith(true) << ZeltoAppController::Login;
    QTest::newRow("refused sign-in")
        << AuthState().copyWith(false, {.error = QStringLiteral("Неверный логин или пароль")})
        << ZeltoAppController::Login;
    // A present user gives Rooms whether the first copyWith argument is false here or true in the
    // profile row.
    QTest::newRow("signed in") << AuthState().copyWith(false, {.user = ann})
                               << ZeltoAppController::Rooms;
    // A profile save keeps the rooms screen (its sheets, its declined update offer).
    QTest::newRow("saving the profile") << AuthState().copyWith(true, {.user = ann})
                                        << ZeltoAppController::Rooms;
}

void TestZeltoApp::gate()
{
    QFETCH(AuthState, state);
    QFETCH(ZeltoAppController::HomeView, view);
    // homeViewFor is a static function of the state alone, so no controller instance is needed.
    QCOMPARE(ZeltoAppController::homeViewFor(state), view);
}

void TestZeltoApp::twoPanes_data()
{
    QTest::addColumn<qreal>("width");
    QTest::addColumn<ZeltoAppController::HomeView>("home");
    QTest::addColumn<QString>("top");
    QTest::addColumn<bool>("two");
    // 900 is the smallest width for two panes: 899 keeps a single stack even with a chat on top.
    QTest::newRow("899: one stack") << 899.0 << ZeltoAppController::Rooms << "/chat" << false;
    QTest::newRow("900 with a chat") << 900.0 << ZeltoAppController::Rooms << "/chat" << true;
    // An empty top route counts like /chat, but /profile on top turns two panes off at the same
    // width.
    QTest::newRow("1280 no chat yet") << 1280.0 << ZeltoAppController::Rooms << "" << true;
    QTest::newRow("1280 profile on top") << 1280.0 << ZeltoAppController::Rooms << "/profile"
                                         << false;
    // At 1280 only the Rooms home shows two panes; Login and Progress never do, whatever route is
    // on top.
    QTest::newRow("1280 signed out") << 1280.0 << ZeltoAppController::Login << "" << false;
    QTest::newRow("1280 registering") << 1280.0 << ZeltoAppController::Login << "/register"
                                      << false;
    QTest::newRow("1280 checking") << 1280.0 << ZeltoAppController::Progress << "" << false;
}

void TestZeltoApp::twoPanes()
{
    QFETCH(qreal, width);
    QFETCH(ZeltoAppController::HomeView, home);
    QFETCH(QString, top);
    QFETCH(bool, two);
    // showsTwoPanes is static and depends only on the width, the home view and the top route.
    QCOMPARE(ZeltoAppController::showsTwoPanes(width, home, top), two);
}

QTEST_GUILESS_MAIN(TestZeltoApp)
#include "tst_zelto_app.moc"
