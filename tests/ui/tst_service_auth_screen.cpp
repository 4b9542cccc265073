// The service authorization screen against a scripted service: reading the request
// description and its failures, the answer address with its placeholders, the browser hand-off
// and its failure, the retry, and the two address checks (a description and an answer that are
// not web addresses are refused).
#include "app/notices.h"
#include "core/platform/url_launcher.h"
#include "core/services/service_auth.h"
#include "core/services/service_password.h"
#include "features/auth/screens/service_auth_screen.h"
#include "support/test_server.h"

#include <QJsonDocument>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>

using namespace zelto;
using namespace zelto::auth;
using namespace zelto::test;

namespace {

// The prefix goes to the screen through setPasswordPrefix and also into the test's own call to
// generateServicePassword, so both sides derive the password the same way.
const QString Prefix = QStringLiteral("zelto-ombrel-p");

// Every URL handed to open is recorded, even one it refuses, and open returns whatever accepts
// holds at that moment.
class FakeLauncher : public platform::UrlLauncher
{
public:
    bool accepts = true;
    QList<QUrl> opened;
    bool open(const QUrl &url) override
    {
        opened.append(url);
        return accepts;
    }
};

// The default answer template uses all four placeholders, so one load exercises every
// substitution; "tok-en" comes back both as the t parameter and as an input to the password.
QJsonObject description(const QString &urlAnswer = QStringLiteral(
                            "https://school.example/answer?u={zelto_username}&id={zelto_user_id}"
                            "&p={zelto_password}&t={token_from_service}"))
{
    return {{"serviceName", "Школа №5"},
            {"serviceLogo", ""},
            {"token", "tok-en"},
            {"urlAnswer", urlAnswer}};
}

} // namespace

class TestServiceAuthScreen : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestServer> m_server;
    std::unique_ptr<ServiceAuthScreenController> m_screen;
    // The screen gets a raw pointer to this member, and init reassigns it before each test because
    // the test object and its members live across all test functions.
    FakeLauncher m_launcher;

    // A screen for user 5 "ира петрова" reading the description at /auth.json.
    ServiceAuthScreenController *makeScreen(const QString &url = {})
    {
        // The screen takes the scripted server's client SSL configuration so it can fetch from its
        // HTTPS address; an empty url falls back to the server's /auth.json.
        m_screen = std::make_unique<ServiceAuthScreenController>();
        m_screen->setSslConfiguration(m_server->clientSsl());
        m_screen->setPasswordPrefix(Prefix);
        m_screen->setUrlLauncher(&m_launcher);
        m_screen->setAuthDataUrl(url.isEmpty() ? m_server->httpsUrl(QStringLiteral("/auth.json")).toString()
                                               : url);
        m_screen->setUserId(5);
        m_screen->setLogin(QStringLiteral("ира петрова"));
        return m_screen.get();
    }

    bool loaded() const
    {
        // Waits up to ten seconds; on timeout it returns false and the calling QVERIFY fails.
        return QTest::qWaitFor([this] { return !m_screen->loading(); }, 10000);
    }

private slots:
    void init()
    {
        m_server = std::make_unique<TestServer>();
        m_launcher = FakeLauncher();
        // Clears any notice left by an earlier test, since
        // browserRefusalShowsNoticeAndKeepsTheScreen reads the shared Notices text.
        app::Notices::instance()->hideCurrent();
    }
    void cleanup()
    {
        // The screen is destroyed before the server it may still be talking to.
        m_screen.reset();
        m_server.reset();
    }

    void encodeUriComponent_data();
    void encodeUriComponent();
    void fillAnswerTemplate_data();
    void fillAnswerTemplate();
    void loadsTheRequestPlainly();
    void loadFailures_data();
    void loadFailures();
    void descriptionMustBeAWebAddress_data();
    void descriptionMustBeAWebAddress();
    void answerMustBeAWebAddress();
    void retryAfterFailureShowsTheRequest();
    void authorizeOpensTheFilledAnswer();
    void browserRefusalShowsNoticeAndKeepsTheScreen();
};

void TestServiceAuthScreen::encodeUriComponent_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("kept") << "AZaz09-_.!~*'()" << "AZaz09-_.!~*'()";
    // A space becomes %20, not +, and every separator a query uses is escaped.
    QTest::newRow("reserved") << "a b&c=d/e?f#g+h" << "a%20b%26c%3Dd%2Fe%3Ff%23g%2Bh";
    // Each Cyrillic letter becomes its two UTF-8 bytes, for example и to %D0%B8.
    QTest::newRow("cyrillic") << "ира" << "%D0%B8%D1%80%D0%B0";
    // Braces are escaped, which is what keeps an encoded login from being taken for a placeholder
    // later.
    QTest::newRow("braces") << "{x}" << "%7Bx%7D";
}

void TestServiceAuthScreen::encodeUriComponent()
{
    QFETCH(QString, text);
    QTEST(services::encodeUriComponent(text), "expected");
}

void TestServiceAuthScreen::fillAnswerTemplate_data()
{
    QTest::addColumn<QString>("urlAnswer");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("expected");
    // A template without placeholders comes back unchanged, and its existing %20 is not encoded a
    // second time.
    QTest::newRow("none") << "https://s.example/ok?a=%20b" << "ira"
                          << "https://s.example/ok?a=%20b";
    // Every occurrence of a placeholder is replaced, not just the first.
    QTest::newRow("twice") << "https://s.example/{zelto_user_id}?id={zelto_user_id}" << "ira"
                           << "https://s.example/5?id=5";
    // Login "ира п" becomes %D0%B8%D1%80%D0%B0%20%D0%BF, user id 5 becomes "5" and token "t&k"
    // becomes t%26k; the password "PP" needs no escaping.
    QTest::newRow("all four")
        << "https://s.example/?u={zelto_username}&i={zelto_user_id}&p={zelto_password}"
           "&t={token_from_service}"
        << "ира п" << "https://s.example/?u=%D0%B8%D1%80%D0%B0%20%D0%BF&i=5&p=PP&t=t%26k";
    // A login that looks like a placeholder is encoded first and never replaced again.
    QTest::newRow("login naming a placeholder")
        << "https://s.example/?u={zelto_username}&p={zelto_password}" << "{zelto_password}"
        << "https://s.example/?u=%7Bzelto_password%7D&p=PP";
}

void TestServiceAuthScreen::fillAnswerTemplate()
{
    QFETCH(QString, urlAnswer);
    QFETCH(QString, login);
    // The arguments are the login, user id 5, password "PP" and token "t&k", in that order.
    QTEST(services::fillAnswerTemplate(urlAnswer, login, 5, QStringLiteral("PP"),
                                       QStringLiteral("t&k")),
          "expected");
}

void TestServiceAuthScreen::loadsTheRequestPlainly()
{
    m_server->enqueue(Match::at("GET", "/auth.json"), Answer::json(200, description()));
    auto *screen = makeScreen();
    // The spy is attached before start so it catches the first state change.
    QSignalSpy changed(screen, &ServiceAuthScreenController::stateChanged);
    // The screen already reports Loading before start is called.
    QCOMPARE(screen->view(), ServiceAuthScreenController::Loading);
    screen->start();
    QVERIFY(loaded());
    QCOMPARE(screen->view(), ServiceAuthScreenController::Request);
    QCOMPARE(screen->serviceName(), QStringLiteral("Школа №5"));
    QCOMPARE(screen->answerHost(), QStringLiteral("school.example"));
    // Only "at least one" is checked, because the number of state changes during a load is not
    // fixed.
    QVERIFY(changed.count() >= 1);

    const QList<RecordedRequest> requests = m_server->requests();
    // Exactly one request is made, and it carries neither an Authorization nor an X-Client-Version
    // header.
    QCOMPARE(requests.size(), 1);
    QVERIFY(!requests.first().hasHeader("Authorization"));
    QVERIFY(!requests.first().hasHeader("X-Client-Version"));
}

void TestServiceAuthScreen::loadFailures_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("expected");
    // A bad status is reported as HTTP plus its code, whatever the body holds.
    QTest::newRow("404") << 404 << QByteArray("{}") << "Exception: HTTP 404";
    QTest::newRow("html") << 200 << QByteArray("<html></html>") << "Exception: Некорректный JSON";
    // Valid JSON that is not an object is refused in the same way as non-JSON text.
    QTest::newRow("list") << 200 << QByteArray("[1]") << "Exception: Некорректный JSON";
    QTest::newRow("no name")
        << 200 << QByteArray(R"({"token":"t","urlAnswer":"https://a.example/"})")
        << "Exception: Отсутствует serviceName";
    // The empty token is reported while urlAnswer is also empty, so the token is checked first,
    // and an empty string counts as missing.
    QTest::newRow("empty token before missing answer")
        << 200 << QByteArray(R"({"serviceName":"S","token":"","urlAnswer":""})")
        << "Exception: Отсутствует token";
    // A JSON null counts as missing in the same way as an absent key.
    QTest::newRow("null answer")
        << 200 << QByteArray(R"({"serviceName":"S","token":"t","urlAnswer":null})")
        << "Exception: Отсутствует urlAnswer";
}

void TestServiceAuthScreen::loadFailures()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    // Every row is served as application/json, whatever its body.
    m_server->enqueue(Match::at("GET", "/auth.json"),
                      Answer::raw(status, body, {{"Content-Type", "application/json"}}));
    auto *screen = makeScreen();
    screen->start();
    QVERIFY(loaded());
    QCOMPARE(screen->view(), ServiceAuthScreenController::Error);
    QTEST(screen->errorText(), "expected");
    // After a failed load no answer address can be built.
    QCOMPARE(screen->buildAnswerUrl(), QString());
}

void TestServiceAuthScreen::descriptionMustBeAWebAddress_data()
{
    QTest::addColumn<QString>("url");
    QTest::newRow("file") << "file:///etc/passwd";
    QTest::newRow("other scheme") << "ftp://files.example/auth.json";
    // A relative address with no scheme is refused along with the file and ftp schemes.
    QTest::newRow("no scheme") << "auth.json";
}

void TestServiceAuthScreen::descriptionMustBeAWebAddress()
{
    QFETCH(QString, url);
    auto *screen = makeScreen(url);
    screen->start();
    QVERIFY(loaded());
    QCOMPARE(screen->view(), ServiceAuthScreenController::Error);
    QCOMPARE(screen->errorText(), QStringLiteral("Exception: Недопустимый адрес запроса"));
    // The refusal happens before any request reaches the server.
    QCOMPARE(m_server->requests().size(), 0);
}

void TestServiceAuthScreen::answerMustBeAWebAddress()
{
    // The answer carries the derived password: a template for another scheme is refused before
    // the user is asked, and nothing is opened.
    m_server->enqueue(Match::at("GET", "/auth.json"),
                      Answer::json(200, description(QStringLiteral(
                                            "file:///tmp/x?p={zelto_password}"))));
    auto *screen = makeScreen();
    screen->start();
    QVERIFY(loaded());
    QCOMPARE(screen->view(), ServiceAuthScreenController::Error);
    QCOMPARE(screen->errorText(), QStringLiteral("Exception: Недопустимый адрес ответа"));
    // Authorizing from the Error view opens nothing.
    screen->authorize();
    QVERIFY(m_launcher.opened.isEmpty());
}

void TestServiceAuthScreen::retryAfterFailureShowsTheRequest()
{
    // The hold keeps the second answer back until it is released, so the screen can be inspected
    // while the retry is in flight.
    Hold hold;
    // Both answers match the same path; the 500 answers the first request and the held description
    // answers the second.
    m_server->enqueue(Match::at("GET", "/auth.json"), Answer::raw(500, "oops"));
    m_server->enqueue(Match::at("GET", "/auth.json"), Answer::json(200, description()).heldBy(hold));
    auto *screen = makeScreen();
    screen->start();
    QVERIFY(loaded());
    QCOMPARE(screen->errorText(), QStringLiteral("Exception: HTTP 500"));

    // The error view stays while the new attempt runs.
    screen->loadAuthData();
    // The retry has reached the server once the hold counts one waiting request.
    QVERIFY(QTest::qWaitFor([&] { return hold.waiting() == 1; }, 10000));
    // loading() stays false during the retry, so loaded() could not notice it; the wait below
    // watches the view instead.
    QCOMPARE(screen->loading(), false);
    QCOMPARE(screen->view(), ServiceAuthScreenController::Error);

    hold.release();
    QVERIFY(QTest::qWaitFor(
        [&] { return screen->view() == ServiceAuthScreenController::Request; }, 10000));
    QCOMPARE(screen->serviceName(), QStringLiteral("Школа №5"));
}

void TestServiceAuthScreen::authorizeOpensTheFilledAnswer()
{
    m_server->enqueue(Match::at("GET", "/auth.json"), Answer::json(200, description()));
    auto *screen = makeScreen();
    QSignalSpy closed(screen, &ServiceAuthScreenController::closeRequested);
    screen->start();
    QVERIFY(loaded());

    // One authorize opens the filled answer once and asks the screen to close.
    screen->authorize();
    QCOMPARE(m_launcher.opened.size(), 1);
    QCOMPARE(closed.count(), 1);
    QVERIFY(screen->authorizing()); // the buttons stay off as the screen closes
    // A second authorize while still authorizing opens nothing more.
    screen->authorize();
    QCOMPARE(m_launcher.opened.size(), 1);

    const QUrl opened = m_launcher.opened.first();
    QCOMPARE(opened.host(), QStringLiteral("school.example"));
    const QUrlQuery query(opened);
    // Fully decoded, the u parameter gives back the login with its space and Cyrillic letters.
    QCOMPARE(query.queryItemValue("u", QUrl::FullyDecoded), QStringLiteral("ира петрова"));
    QCOMPARE(query.queryItemValue("id"), QStringLiteral("5"));
    QCOMPARE(query.queryItemValue("t"), QStringLiteral("tok-en"));
    const QString password = query.queryItemValue("p", QUrl::FullyDecoded);
    QCOMPARE(password, services::generateServicePassword(Prefix, "tok-en", 5));
    // The derived password is the prefix followed by ten characters.
    QCOMPARE(password.size(), Prefix.size() + 10);
}

void TestServiceAuthScreen::browserRefusalShowsNoticeAndKeepsTheScreen()
{
    m_server->enqueue(Match::at("GET", "/auth.json"), Answer::json(200, description()));
    // The launcher refuses, so open returns false.
    m_launcher.accepts = false;
    auto *screen = makeScreen();
    QSignalSpy closed(screen, &ServiceAuthScreenController::closeRequested);
    QSignalSpy notice(screen, &ServiceAuthScreenController::notice);
    screen->start();
    QVERIFY(loaded());

    screen->authorize();
    QCOMPARE(closed.count(), 0);
    // After the refusal authorizing is cleared and the Request view stays, so the buttons are
    // usable again.
    QCOMPARE(screen->authorizing(), false);
    QCOMPARE(screen->view(), ServiceAuthScreenController::Request);
    QCOMPARE(notice.count(), 1);
    // The notice is a fixed lead-in followed by the exception text; the same text goes out with
    // the signal and into the shared Notices.
    const QString text =
        QStringLiteral("Не удалось открыть браузер: Exception: Не удалось открыть браузер");
    QCOMPARE(notice.first().first().toString(), text);
    QCOMPARE(app::Notices::instance()->text(), text);

    // The buttons work again.
    m_launcher.accepts = true;
    screen->authorize();
    QCOMPARE(closed.count(), 1);
}

QTEST_MAIN(TestServiceAuthScreen)
#include "tst_service_auth_screen.moc"
