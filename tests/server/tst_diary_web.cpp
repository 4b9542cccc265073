// The web diary page: the sign-in by the messenger's link (checked once, traded for a cookie,
// the credentials dropped from the address by a 303), its refusals, the page itself, sign-out,
// and linking a diary account to a messenger account end to end.

#include "diary_server_kit.h"

#include <QtTest>

using namespace zelto::server::testkit;
using zelto::server::diary::derivedPassword;

namespace {

// Drives the web diary over raw HTTP through DiaryFixture. linkQuery builds the sign-in address
// that the messenger opens. sessionFrom takes the session value out of Set-Cookie headers, and
// withCookie sends it back, so a test signs in and then fetches pages with that cookie. WebSchool
// fills a fixture with a teacher, a class, a subject, a pupil with two grades and one lesson, and
// a messenger account, and it can link that pupil to the account. The tests cover the redirect
// that drops credentials, refused sign-ins, form sign-in and sign-out, cookie expiry, and the
// linking exchange in which the diary hands the messenger a request, the messenger answers with a
// derived password, and the request then cannot be used again.
QString linkQuery(const QString &user, const QString &password, const QString &token = LinkToken)
{
    QUrlQuery q;
    q.addQueryItem(QStringLiteral("username"), user);
    q.addQueryItem(QStringLiteral("password"), password);
    q.addQueryItem(QStringLiteral("token"), token);
    q.addQueryItem(QStringLiteral("from"), QStringLiteral("zelto_ombrel"));
    return QStringLiteral("/ombrel/?") + q.query(QUrl::FullyEncoded);
}

QByteArray sessionFrom(const DiaryAnswer &a)
{
    // Scans every Set-Cookie header, since a response may carry several. A session cookie with an
    // empty value counts as none.
    for (const QByteArray &line : a.headerValues("Set-Cookie")) {
        for (const QNetworkCookie &c : QNetworkCookie::parseCookies(line)) {
            if (c.name() == "ombrel_session" && !c.value().isEmpty()) {
                return c.value();
            }
        }
    }
    // The refusal tests treat this empty result as "no session issued".
    return {};
}

QList<QPair<QByteArray, QByteArray>> withCookie(const QByteArray &session)
{
    // Sends only the session cookie, with no other cookies.
    return {{"Cookie", "ombrel_session=" + session}};
}

struct WebSchool
{
    WebSchool(DiaryFixture &f)
    {
        // The fixture clock is fixed, so pages built from the current day come out the same on
        // every run.
        f.setToday(QDate(2026, 12, 14));
        teacher = f.teacher();
        const qint64 cls = f.addClass(teacher, QStringLiteral("5А"));
        const qint64 math = f.addSubject(teacher, QStringLiteral("Математика"));
        // The display name holds angle brackets, so the page tests can check that it is
        // HTML-escaped.
        pupil = f.pupil(teacher, QStringLiteral("petya"), QStringLiteral("Пётр <Соколов>"), cls);
        // Grades 5 and 4 give the average (5 + 4) / 2 = 4.50 that the page must show.
        f.addGrade(teacher, pupil.id, math, QStringLiteral("5"));
        f.addGrade(teacher, pupil.id, math, QStringLiteral("4"));
        // Day 2, lesson 1, from 08:30 to 09:15. The weekly timetable on the page must show this
        // time range.
        f.server->diary().schedule().importCsv("5А,2,1,Математика,08:30,09:15,21\n");
        messenger = f.account(QStringLiteral("alice"));
    }
    // Links the pupil to the messenger account directly.
    void link(DiaryFixture &f)
    {
        // Writes the link row straight into the table, skipping the request and answer exchange,
        // for tests that only need a linked pupil.
        f.server->database().run(QStringLiteral("INSERT INTO diary_links (diary_user_id,"
                                                " zelto_user_id, linked_at) VALUES (?, ?, 0)"),
                                 {pupil.id, messenger.id});
    }
    // Gives the password the messenger would present for this account under the fixed link token.
    QString derived() const { return derivedPassword(PasswordPrefix, LinkToken, messenger.id); }

    DiaryAccount teacher, pupil;
    Account messenger;
};

} // namespace

class TestDiaryWeb : public QObject
{
    Q_OBJECT

private slots:
    void signInByLinkRedirectsWithoutTheCredentials()
    {
        DiaryFixture f;
        // Only this test also checks that the server started, and it prints the start error if
        // not.
        QVERIFY2(f.started, qPrintable(f.startError));
        WebSchool school(f);
        const DiaryAnswer a = f.raw("GET", linkQuery(QStringLiteral("petya"), QStringLiteral("secret-1")));
        // A 303 makes the browser follow with GET to an address without the query, so the password
        // does not stay in the address bar.
        QCOMPARE(a.status, 303);
        QCOMPARE(a.header("Location"), QByteArray("/ombrel/"));
        QVERIFY(!a.body.contains("secret-1"));
        const QList<QByteArray> cookies = a.headerValues("Set-Cookie");
        QCOMPARE(cookies.size(), 1);
        const QByteArray cookie = cookies.first();
        // Each attribute must appear in the single header: hidden from scripts, sent only over
        // HTTPS, withheld on cross-site requests, and limited to the diary path.
        for (const char *flag : {"HttpOnly", "Secure", "SameSite=Strict", "Path=/ombrel/"}) {
            QVERIFY2(cookie.contains(flag), cookie.constData());
        }
        const QByteArray session = sessionFrom(a);
        QCOMPARE(session.size(), 64);

        const DiaryAnswer page = f.raw("GET", QStringLiteral("/ombrel/"), {}, withCookie(session));
        QCOMPARE(page.status, 200);
        QVERIFY(page.header("Content-Type").startsWith("text/html"));
        const QString html = QString::fromUtf8(page.body);
        // The name must come out escaped and its raw form must be absent, so markup typed into a
        // name cannot enter the page.
        QVERIFY(html.contains(QStringLiteral("Пётр &lt;Соколов&gt;"))); // escaped
        QVERIFY(!html.contains(QStringLiteral("<Соколов>")));
        QVERIFY(html.contains(QStringLiteral("Расписание на неделю")));
        QVERIFY(html.contains(QStringLiteral("Средний балл: <b>4.50</b>")));
        QVERIFY(html.contains(QStringLiteral("08:30–09:15")));
        QVERIFY(!html.contains(QStringLiteral("<script")));
        // The policy must deny every source by default and forbid framing, and no part of it may
        // contain "unsafe".
        const QByteArray csp = page.header("Content-Security-Policy");
        QVERIFY(csp.contains("default-src 'none'"));
        QVERIFY(csp.contains("frame-ancestors 'none'"));
        QVERIFY(!csp.contains("unsafe"));
        QCOMPARE(page.header("X-Content-Type-Options"), QByteArray("nosniff"));
        QCOMPARE(page.header("X-Frame-Options"), QByteArray("DENY"));
        // no-store keeps the signed-in page out of caches.
        QCOMPARE(page.header("Cache-Control"), QByteArray("no-store"));

        // Without a cookie: the sign-in form.
        const DiaryAnswer form = f.raw("GET", QStringLiteral("/ombrel/"));
        QCOMPARE(form.status, 200);
        QVERIFY(form.body.contains("action=\"/ombrel/login\""));
        QVERIFY(!form.body.contains("Пётр"));
    }

    void signInByLinkRefusals_data()
    {
        QTest::addColumn<QString>("password"); // "derived": the messenger account's
        QTest::addColumn<QString>("token");
        QTest::addColumn<bool>("acceptDerived");
        QTest::addColumn<bool>("linked");
        QTest::addColumn<QByteArray>("location"); // empty: signed in
        // A pupil's own password with the right link token signs in, whatever the derived-password
        // option says.
        QTest::newRow("own password") << "secret-1" << LinkToken << false << false << QByteArray();
        QTest::newRow("wrong password") << "secret-2" << LinkToken << false << false
                                        << QByteArray("/ombrel/?failed=password");
        // Changing the first character makes the link token wrong. The refusal then names the
        // link, not the password.
        QTest::newRow("wrong link token") << "secret-1" << QString(LinkToken).replace(0, 1, "X")
                                          << false << false << QByteArray("/ombrel/?failed=link");
        QTest::newRow("no link token") << "secret-1" << QString() << false << false
                                       << QByteArray("/ombrel/?failed=link");
        // A derived password is refused while the option is off, even though the account is
        // linked.
        QTest::newRow("derived, not accepted") << "derived" << LinkToken << false << true
                                               << QByteArray("/ombrel/?failed=password");
        // With the option on, a derived password still fails for a pupil who has no link.
        QTest::newRow("derived, not linked") << "derived" << LinkToken << true << false
                                             << QByteArray("/ombrel/?failed=password");
        QTest::newRow("derived, linked") << "derived" << LinkToken << true << true << QByteArray();
        // "other" becomes a password derived for the next messenger id. That id is not the linked
        // one, so the password is refused.
        QTest::newRow("derived of another id")
            << "other" << LinkToken << true << true << QByteArray("/ombrel/?failed=password");
    }

    void signInByLinkRefusals()
    {
        QFETCH(QString, password);
        QFETCH(QString, token);
        QFETCH(bool, acceptDerived);
        QFETCH(bool, linked);
        QFETCH(QByteArray, location);
        // Each row builds its own fixture with the derived-password option taken from the row.
        DiaryFixture f([acceptDerived](zelto::server::ServerOptions &o) {
            o.diaryAcceptDerivedPasswords = acceptDerived;
        });
        WebSchool school(f);
        if (linked) {
            school.link(f);
        }
        // The placeholders are resolved here, because the messenger id exists only after WebSchool
        // has made the account.
        if (password == QLatin1String("derived")) {
            password = school.derived();
        } else if (password == QLatin1String("other")) {
            password = derivedPassword(PasswordPrefix, LinkToken, school.messenger.id + 1);
        }
        const DiaryAnswer a = f.raw("GET", linkQuery(QStringLiteral("petya"), password, token));
        QCOMPARE(a.status, 303);
        if (location.isEmpty()) {
            QCOMPARE(a.header("Location"), QByteArray("/ombrel/"));
            QVERIFY(!sessionFrom(a).isEmpty());
        } else {
            QCOMPARE(a.header("Location"), location);
            // A refused sign-in sets no cookie at all.
            QVERIFY(a.headerValues("Set-Cookie").isEmpty());
            // Following the redirect shows the refusal: status 401 and an element of class error.
            const DiaryAnswer page = f.raw("GET", QString::fromLatin1(location));
            QCOMPARE(page.status, 401);
            QVERIFY(page.body.contains("class=\"error\""));
        }
    }

    void formSignInAndSignOut()
    {
        DiaryFixture f;
        WebSchool school(f);
        const QList<QPair<QByteArray, QByteArray>> form = {
            {"Content-Type", "application/x-www-form-urlencoded"}};
        const DiaryAnswer wrong =
            f.raw("POST", QStringLiteral("/ombrel/login"), "login=teacher&password=nope", form);
        QCOMPARE(wrong.status, 303);
        QCOMPARE(wrong.header("Location"), QByteArray("/ombrel/?failed=password"));
        const DiaryAnswer right =
            f.raw("POST", QStringLiteral("/ombrel/login"), "login=teacher&password=secret-1", form);
        QCOMPARE(right.status, 303);
        const QByteArray session = sessionFrom(right);
        const DiaryAnswer page = f.raw("GET", QStringLiteral("/ombrel/"), {}, withCookie(session));
        // The teacher's page lists recent grades, shows the pupil's escaped name and offers the
        // linking button.
        QVERIFY(page.body.contains("Последние выставленные оценки"));
        QVERIFY(page.body.contains("Пётр &lt;Соколов&gt;"));
        QVERIFY(page.body.contains("Связать с Zelto"));
        // Names are shown as they were typed, whatever they contain.
        f.addClass(school.teacher, QStringLiteral("7%1"));
        QVERIFY(f.raw("GET", QStringLiteral("/ombrel/"), {}, withCookie(session))
                    .body.contains("<td>7%1</td><td>0</td>"));

        const DiaryAnswer out = f.raw("POST", QStringLiteral("/ombrel/logout"), {}, withCookie(session));
        QCOMPARE(out.status, 303);
        // Max-Age=0 makes the browser drop the cookie. The next request with the old value gets
        // the login form, so the session has ended on the server as well.
        QVERIFY(out.header("Set-Cookie").contains("Max-Age=0"));
        const DiaryAnswer after = f.raw("GET", QStringLiteral("/ombrel/"), {}, withCookie(session));
        QVERIFY(after.body.contains("action=\"/ombrel/login\""));
        // The cookie is no API token, nor the other way round.
        QCOMPARE(f.call("GET", QStringLiteral("me"), session).status, 401);
        // A pupil's API token sent as the cookie value does not sign in either.
        const DiaryAnswer apiAsCookie =
            f.raw("GET", QStringLiteral("/ombrel/"), {}, withCookie(school.pupil.token));
        QVERIFY(apiAsCookie.body.contains("action=\"/ombrel/login\""));
    }

    void cookieExpires()
    {
        DiaryFixture f;
        WebSchool school(f);
        const QByteArray session =
            sessionFrom(f.raw("GET", linkQuery(QStringLiteral("petya"), QStringLiteral("secret-1"))));
        QVERIFY(f.raw("GET", QStringLiteral("/ombrel/"), {}, withCookie(session)).body.contains("Выйти"));
        // 13 * 3600'000 ms is thirteen hours. After that the same cookie gets the sign-in form.
        f.advance(13LL * 3600'000);
        QVERIFY(f.raw("GET", QStringLiteral("/ombrel/"), {}, withCookie(session))
                    .body.contains("action=\"/ombrel/login\""));
    }

    void linkingEndToEnd()
    {
        // Derived passwords are accepted, so the end of the test can sign in with one.
        DiaryFixture f([](zelto::server::ServerOptions &o) { o.diaryAcceptDerivedPasswords = true; });
        WebSchool school(f);
        const QByteArray session =
            sessionFrom(f.raw("GET", linkQuery(QStringLiteral("petya"), QStringLiteral("secret-1"))));
        const DiaryAnswer started = f.raw("POST", QStringLiteral("/ombrel/link"), {}, withCookie(session));
        QCOMPARE(started.status, 200);
        // The app link sits in an HTML attribute where & is written as &amp;, hence the replace
        // before the URL is parsed.
        const QRegularExpression appLink(QStringLiteral("href=\"(zelto://auth\\?auth_data=[^\"]+)\""));
        const auto match = appLink.match(QString::fromUtf8(started.body));
        QVERIFY2(match.hasMatch(), started.body.constData());
        const QUrl link(match.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&")));
        // auth_data is itself a URL. Fully decoded, it points at the request description on the
        // server's own host.
        const QUrl description(QUrlQuery(link).queryItemValue(QStringLiteral("auth_data"),
                                                              QUrl::FullyDecoded));
        QCOMPARE(description.path(), QStringLiteral("/ombrel/link/request"));
        QCOMPARE(description.host(), QStringLiteral("127.0.0.1"));

        // Fetching the description the way the messenger does returns JSON with a name, a logo
        // path, a 64-character token and an answer template.
        const DiaryAnswer json = f.raw("GET", description.path() + QLatin1Char('?') + description.query());
        QCOMPARE(json.status, 200);
        const QJsonObject data = json.json();
        QVERIFY(!data["serviceName"].toString().isEmpty());
        QVERIFY(data["serviceLogo"].toString().endsWith(QStringLiteral("/ombrel/logo.svg")));
        const QString token = data["token"].toString();
        QCOMPARE(token.size(), 64);
        QString answer = data["urlAnswer"].toString();
        for (const char *placeholder : {"{zelto_username}", "{zelto_user_id}", "{zelto_password}",
                                        "{token_from_service}"}) {
            QVERIFY2(answer.contains(QLatin1String(placeholder)), qPrintable(answer));
        }
        // The messenger fills the placeholders as it does for any service.
        const auto fill = [&](const QString &login, qint64 id, const QString &password) {
            QString url = answer;
            // Each value is percent-encoded before it is inserted, so characters such as & or + in
            // a password cannot split or alter the query.
            url.replace(QStringLiteral("{zelto_username}"), QString::fromLatin1(QUrl::toPercentEncoding(login)))
                .replace(QStringLiteral("{zelto_user_id}"), QString::number(id))
                .replace(QStringLiteral("{zelto_password}"), QString::fromLatin1(QUrl::toPercentEncoding(password)))
                .replace(QStringLiteral("{token_from_service}"), QString::fromLatin1(QUrl::toPercentEncoding(token)));
            const QUrl u(url);
            return f.raw("GET", u.path() + QLatin1Char('?') + u.query(QUrl::FullyEncoded));
        };
        // The one password that answers: derived from the request's token, not from LinkToken, for
        // the messenger account's id.
        const QString good = derivedPassword(PasswordPrefix, token, school.messenger.id);
        const Account bob = f.account(QStringLiteral("bob"));
        // A password derived from the link token instead of the request token is refused with 403.
        QCOMPARE(fill(QStringLiteral("alice"), school.messenger.id,
                      derivedPassword(PasswordPrefix, LinkToken, school.messenger.id)).status, 403);
        QCOMPARE(fill(QStringLiteral("bob"), school.messenger.id, good).status, 403); // id and login apart
        // An id with its own matching derived password, paired with the login of another account,
        // is also refused.
        QCOMPARE(fill(QStringLiteral("alice"), bob.id,
                      derivedPassword(PasswordPrefix, token, bob.id)).status, 403);
        // A wrong answer does not use the request up.
        const DiaryAnswer linked = fill(QStringLiteral("ALICE"), school.messenger.id, good);
        // After three refused answers, an upper-case login is accepted, and the page names the
        // account in lower case.
        QCOMPARE(linked.status, 200);
        QVERIFY(linked.body.contains("alice"));
        QCOMPARE(f.server->database()
                     .scalar(QStringLiteral("SELECT zelto_user_id FROM diary_links WHERE diary_user_id = ?"),
                             {school.pupil.id})
                     .toLongLong(),
                 school.messenger.id);
        // Single use.
        QCOMPARE(fill(QStringLiteral("alice"), school.messenger.id, good).status, 410);
        // Once the request is used, its description gives 410 as well.
        QCOMPARE(f.raw("GET", description.path() + QLatin1Char('?') + description.query()).status, 410);

        // Now the messenger's derived password opens the web diary.
        const DiaryAnswer byDerived = f.raw("GET", linkQuery(QStringLiteral("petya"), school.derived()));
        // With the link row present and the option on, the derived password signs in, and the page
        // names the linked account.
        QCOMPARE(byDerived.header("Location"), QByteArray("/ombrel/"));
        QVERIFY(f.raw("GET", QStringLiteral("/ombrel/"), {}, withCookie(sessionFrom(byDerived)))
                    .body.contains("Дневник связан с аккаунтом Zelto <b>alice</b>"));
    }

    void expiredAndUnknownLinkRequests()
    {
        DiaryFixture f;
        WebSchool school(f);
        const QByteArray session =
            sessionFrom(f.raw("GET", linkQuery(QStringLiteral("petya"), QStringLiteral("secret-1"))));
        const DiaryAnswer started = f.raw("POST", QStringLiteral("/ombrel/link"), {}, withCookie(session));
        // The token is read from the percent-encoded auth_data, where "=" appears as %3D.
        const QString token = QRegularExpression(QStringLiteral("token%3D([0-9a-f]{64})"))
                                  .match(QString::fromUtf8(started.body))
                                  .captured(1);
        QCOMPARE(token.size(), 64);
        const QString password = derivedPassword(PasswordPrefix, token, school.messenger.id);
        const QString answer = QStringLiteral("/ombrel/link/answer?login=alice&user_id=%1&password=%2&token=%3")
                                   .arg(school.messenger.id)
                                   .arg(QString::fromLatin1(QUrl::toPercentEncoding(password)), token);
        // After ten minutes and one millisecond, both the answer and the description give 410. A
        // token never issued, or an empty one, gives 404 instead.
        f.advance(10 * 60'000 + 1);
        QCOMPARE(f.raw("GET", answer).status, 410);
        QCOMPARE(f.raw("GET", QStringLiteral("/ombrel/link/request?token=") + token).status, 410);
        QCOMPARE(f.raw("GET", QStringLiteral("/ombrel/link/request?token=") + QString(64, QLatin1Char('0'))).status, 404);
        QCOMPARE(f.raw("GET", QStringLiteral("/ombrel/link/answer?token=")).status, 404);
        // Linking needs a signed-in diary user.
        const DiaryAnswer anonymous = f.raw("POST", QStringLiteral("/ombrel/link"));
        // An anonymous POST is redirected, and no link row is written.
        QCOMPARE(anonymous.status, 303);
        QCOMPARE(f.server->database().scalar(QStringLiteral("SELECT count(*) FROM diary_links")).toInt(), 0);
    }

    void otherPaths()
    {
        DiaryFixture f;
        // The diary path without its trailing slash is redirected.
        QCOMPARE(f.raw("GET", QStringLiteral("/ombrel")).status, 303);
        const DiaryAnswer css = f.raw("GET", QStringLiteral("/ombrel/style.css"));
        QCOMPARE(css.status, 200);
        QVERIFY(css.header("Content-Type").startsWith("text/css"));
        QCOMPARE(f.raw("GET", QStringLiteral("/ombrel/logo.svg")).status, 200);
        // An unknown path under the diary gets an HTML 404 page.
        const DiaryAnswer missing = f.raw("GET", QStringLiteral("/ombrel/nothing"));
        QCOMPARE(missing.status, 404);
        QVERIFY(missing.header("Content-Type").startsWith("text/html"));
    }
};

QTEST_GUILESS_MAIN(TestDiaryWeb)
#include "tst_diary_web.moc"
