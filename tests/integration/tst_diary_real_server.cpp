// The real zelto-server binary with its demo school, driven by a small diary client that forms
// its requests the way the diary client does (one endpoint, the operation in `route`, the
// record in `id`, JSON bodies, a bearer token): every route, the web diary sign-in of a linked
// account, and the command line's timetable import and teacher creation.

// ZELTO_STORAGE_TEST: runs on SQLite and, as <name>:postgresql, on PostgreSQL.

#include "diary/derived_password.h"
#include "server/server_test_kit.h"
#include "support/pg_cluster.h"
#include "support/server_process.h"

#include <QNetworkCookie>
#include <QProcess>
#include <QUrlQuery>
#include <QtTest>

using zelto::server::testkit::Peer;
using zelto::test::ServerProcess;
using zelto::test::waitUntil;

namespace {

// The link secret handed to the server with --diary-link-token; the same value is also put into
// the web sign-in query and into derivedPassword below, so all three uses must agree.
const QString LinkToken = QStringLiteral("f0e1d2c3-b4a5-4697-8879-6a5b4c3d2e1f");
// Given to the server with --diary-password-prefix and fed to derivedPassword; the end of the
// first test checks that this value never shows up in the server's output.
const QString Prefix = QStringLiteral("zelto-ombrel-x");

// Result of one diary request: the HTTP status, the raw body, and the body parsed as a JSON
// object, which is empty when the body is not an object; request() never fills headers.
struct Answer
{
    int status = 0;
    QJsonObject json;
    QByteArray body;
    QList<QNetworkReply::RawHeaderPair> headers;
    // All three conditions must hold: a 2xx status, a non-empty JSON object, and an "ok" field
    // that is not false. A missing "ok" counts as success, so a 201 with {"id":5} passes, while a
    // 200 with an empty or non-JSON body fails.
    bool ok() const { return status >= 200 && status < 300 && json.value(QStringLiteral("ok")) != QJsonValue(false) && !json.isEmpty(); }
};

// The diary's side of the protocol, reduced to what a test needs.
class DiaryClient
{
public:
    // Every request goes to the one PHP endpoint on the given host:port, and the TLS configuration
    // passed in is set on each request.
    DiaryClient(const QString &host, const QSslConfiguration &ssl)
        : m_base(QStringLiteral("https://%1/ombrel/api/school_diary_api.php").arg(host)), m_ssl(ssl)
    {}

    // `path` is "route", "route/id" or either with "?query".
    Answer request(const QString &path, const QByteArray &method = "GET",
                   const QJsonObject *body = nullptr)
    {
        // The path is parsed as a relative URL so that whatever follows '?' becomes the query;
        // e.g. "grades/17?student_id=3" gives the segments [grades, 17] and the query
        // student_id=3.
        const QUrl relative(path);
        const QStringList segments = relative.path().split(QLatin1Char('/'), Qt::SkipEmptyParts);
        QUrlQuery query(relative.query());
        // The endpoint has no path routing: the first segment becomes the route query item, and an
        // empty path sends an empty route.
        query.addQueryItem(QStringLiteral("route"), segments.value(0));
        // A second segment becomes the record id; any further segments are dropped.
        if (segments.size() > 1) {
            query.addQueryItem(QStringLiteral("id"), segments.value(1));
        }
        QUrl url(m_base);
        // The caller's own query items come first, then route and id, so "grades/17?student_id=3"
        // becomes ...school_diary_api.php?student_id=3&route=grades&id=17.
        url.setQuery(query);
        QNetworkRequest request(url);
        request.setSslConfiguration(m_ssl);
        request.setRawHeader("Accept", "application/json");
        // Content-Type is set only when a body is sent, so GET requests, DELETE requests and the
        // bodiless logout POST carry none.
        if (body) {
            request.setRawHeader("Content-Type", "application/json; charset=utf-8");
        }
        // The token saved by login() goes out as a bearer header; while it is empty, the request
        // is sent without Authorization.
        if (!token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token);
        }
        const QByteArray bytes = body ? QJsonDocument(*body).toJson(QJsonDocument::Compact) : QByteArray();
        // GET goes through get(); every other verb, including DELETE and a POST without a body,
        // goes through sendCustomRequest with the compact JSON bytes, which are empty when there
        // is no body.
        QNetworkReply *reply = method == "GET" ? m_http.get(request)
                                               : m_http.sendCustomRequest(request, method, bytes);
        // Waits at most 20 seconds for the reply to finish before reading it.
        waitUntil([reply] { return reply->isFinished(); }, 20'000);
        Answer a;
        // The status is 0 when no HTTP status attribute was received, and ok() treats that as
        // failure.
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        a.body = reply->readAll();
        a.json = QJsonDocument::fromJson(a.body).object();
        // The body has already been copied out, so the reply is only scheduled for deletion.
        reply->deleteLater();
        return a;
    }
    // Shorthand for requests with a JSON body; the body is passed by address and only has to
    // outlive this call.
    Answer send(const QString &path, const QByteArray &method, const QJsonObject &body)
    {
        return request(path, method, &body);
    }
    bool login(const QString &login, const QString &password)
    {
        // The old token is dropped first so that the login request itself goes out without an
        // Authorization header.
        token.clear();
        const Answer a = send(QStringLiteral("login"), "POST",
                              {{QStringLiteral("login"), login}, {QStringLiteral("password"), password}});
        // The token is read even from a failed answer; an empty value leaves the client signed out
        // for the requests that follow.
        token = a.json.value(QStringLiteral("token")).toString().toLatin1();
        // Succeeds only when the answer is ok and actually carried a token.
        return a.ok() && !token.isEmpty();
    }

    // Public so that the test can check, after shutdown, that this exact value never appears in
    // the server output.
    QByteArray token;

private:
    QString m_base;
    QSslConfiguration m_ssl;
    // Each client owns its own access manager, so the teacher and the pupil never share
    // connections.
    QNetworkAccessManager m_http;
};

// Returns the "id" of the first object in list whose key equals value as a string, or 0 when none
// matches. A missing demo record therefore turns into id 0 in the requests built from it.
qint64 idOf(const QJsonArray &list, const QString &key, const QString &value)
{
    for (const auto &v : list) {
        if (v.toObject().value(key).toString() == value) {
            return v.toObject().value(QStringLiteral("id")).toInteger();
        }
    }
    return 0;
}

} // namespace

// Each slot starts its own server process and checks it only from outside: through network
// requests, child processes and the captured process output.
class TestDiaryRealServer : public QObject
{
    Q_OBJECT

private slots:
    // The steps depend on their order. The pupil's grade count is read before the write and
    // compared after it, and the pupil's token is revoked only near the end.
    void everyRouteAgainstTheDemoSchool()
    {
        ServerProcess server(ServerProcess::Options{
            {QStringLiteral("--seed-demo"), QStringLiteral("--diary-link-token"), LinkToken,
             QStringLiteral("--diary-password-prefix"), Prefix,
             QStringLiteral("--diary-accept-derived-passwords")}});
        // The demo seed prints each demo account as a login / password pair in the startup output,
        // and these two lines are looked for there.
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        QVERIFY(server.output().contains(QStringLiteral("teacher / teacher-demo-1")));
        QVERIFY(server.output().contains(QStringLiteral("petya / petya-demo-1")));
        DiaryClient teacher(server.host(), server.sslConfiguration());
        DiaryClient pupil(server.host(), server.sslConfiguration());
        // The teacher and the pupil hold separate tokens in separate clients, and each request
        // below shows which role sees what.
        QVERIFY(teacher.login(QStringLiteral("teacher"), QStringLiteral("teacher-demo-1")));
        QVERIFY(pupil.login(QStringLiteral("petya"), QStringLiteral("petya-demo-1")));

        // The me route reports the teacher's role and, for the pupil, the pupil's class name.
        QCOMPARE(teacher.request(QStringLiteral("me")).json["user"].toObject()["role"].toString(), QStringLiteral("teacher"));
        QCOMPARE(pupil.request(QStringLiteral("me")).json["user"].toObject()["class_name"].toString(), QStringLiteral("5А"));

        // The demo school as the screens see it.
        const QJsonArray classes = teacher.request(QStringLiteral("classes")).json["classes"].toArray();
        // The demo seed is expected to give 2 classes holding 6 pupils in total and 5 subjects.
        QCOMPARE(classes.size(), 2);
        QCOMPARE(classes[0]["student_count"].toInt() + classes[1]["student_count"].toInt(), 6);
        const QJsonArray subjects = teacher.request(QStringLiteral("subjects")).json["subjects"].toArray();
        QCOMPARE(subjects.size(), 5);
        const qint64 classA = idOf(classes, QStringLiteral("name"), QStringLiteral("5А"));
        const QJsonArray studentsA =
            teacher.request(QStringLiteral("students?class_id=%1").arg(classA)).json["students"].toArray();
        QCOMPARE(studentsA.size(), 3);
        // Without class_id the teacher's list holds all 6 pupils, against 3 when it is filtered to
        // class 5А.
        QCOMPARE(teacher.request(QStringLiteral("students")).json["students"].toArray().size(), 6);
        // Days 1 to 6. The demo timetable has 5 lessons on days 1 to 5 and 4 on day 6, and the
        // pupil's own timetable must equal what the teacher gets for class 5А, the pupil's class.
        for (int day = 1; day <= 6; ++day) {
            const Answer schedule = pupil.request(QStringLiteral("schedule?day=%1").arg(day));
            QVERIFY(schedule.ok());
            QCOMPARE(schedule.json["lessons"].toArray().size(), day == 6 ? 4 : 5);
            QCOMPARE(teacher.request(QStringLiteral("schedule?class_id=%1&day=%2").arg(classA).arg(day))
                         .json["lessons"].toArray().size(),
                     day == 6 ? 4 : 5);
        }
        const Answer grades = pupil.request(QStringLiteral("grades"));
        QVERIFY(grades.ok());
        // At least 20 demo grades are expected, and 5 summary entries, as many as there are
        // subjects, the first with a non-empty average string.
        QVERIFY(grades.json["grades"].toArray().size() >= 20);
        QCOMPARE(grades.json["summary"].toArray().size(), 5);
        QVERIFY(!grades.json["summary"][0]["average"].toString().isEmpty());
        // The home screen bundles today's date, at least 3 homework entries, recent grades and a
        // lessons key.
        const Answer home = pupil.request(QStringLiteral("home"));
        QVERIFY(home.ok());
        QVERIFY(!home.json["today"].toString().isEmpty());
        QVERIFY(home.json["homework"].toArray().size() >= 3);
        QVERIFY(home.json["recent_grades"].toArray().size() > 0);
        QVERIFY(home.json.contains(QStringLiteral("lessons")));
        // The pupil sees at least 5 homework entries, and the teacher sees at least 10.
        QVERIFY(pupil.request(QStringLiteral("homework")).json["homework"].toArray().size() >= 5);
        QVERIFY(teacher.request(QStringLiteral("homework")).json["homework"].toArray().size() >= 10);

        // Writes, each read back.
        const qint64 math = idOf(subjects, QStringLiteral("name"), QStringLiteral("Математика"));
        const qint64 petya = idOf(studentsA, QStringLiteral("login"), QStringLiteral("petya"));
        // The count comes from the grades read before the write, so the next read must show
        // exactly one more.
        const qint64 before = grades.json["grades"].toArray().size();
        // Sends quarter as JSON null, period as lesson, and a text value as the grade.
        const Answer added = teacher.send(
            QStringLiteral("grades"), "POST",
            {{QStringLiteral("student_id"), petya}, {QStringLiteral("subject_id"), math},
             {QStringLiteral("grade"), QStringLiteral("НВ")}, {QStringLiteral("period"), QStringLiteral("lesson")},
             {QStringLiteral("quarter"), QJsonValue()}, {QStringLiteral("grade_date"), QStringLiteral("2026-12-15")}});
        QVERIFY(added.ok());
        QCOMPARE(pupil.request(QStringLiteral("grades")).json["grades"].toArray().size(), before + 1);
        // Uses the id from the POST answer in the route/id form, which becomes route=grades&id=N
        // sent with DELETE.
        QVERIFY(teacher.request(QStringLiteral("grades/%1").arg(added.json["id"].toInteger()), "DELETE").ok());
        // Read back this time with student_id, which must give the original count again.
        QCOMPARE(pupil.request(QStringLiteral("grades?student_id=%1").arg(petya)).json["grades"].toArray().size(), before);

        // A homework entry for class 5А and mathematics, created and then deleted by its returned
        // id.
        const Answer work = teacher.send(
            QStringLiteral("homework"), "POST",
            {{QStringLiteral("class_id"), classA}, {QStringLiteral("subject_id"), math},
             {QStringLiteral("lesson_date"), QStringLiteral("2030-01-10")}, {QStringLiteral("description"), QStringLiteral("Повторить")}});
        QVERIFY(work.ok());
        QVERIFY(teacher.request(QStringLiteral("homework/%1").arg(work.json["id"].toInteger()), "DELETE").ok());

        const Answer cls = teacher.send(QStringLiteral("classes"), "POST", {{QStringLiteral("name"), QStringLiteral("7В")}});
        QVERIFY(cls.ok());
        const Answer subject = teacher.send(QStringLiteral("subjects"), "POST", {{QStringLiteral("name"), QStringLiteral("Химия")}});
        QVERIFY(subject.ok());
        // The new student is placed in the class just created, with its id passed straight from
        // that answer as a JSON value.
        const Answer student = teacher.send(
            QStringLiteral("students"), "POST",
            {{QStringLiteral("full_name"), QStringLiteral("Олег Новиков")}, {QStringLiteral("class_id"), cls.json["id"]},
             {QStringLiteral("login"), QStringLiteral("oleg")}, {QStringLiteral("password"), QStringLiteral("oleg-pass-1")}});
        QVERIFY(student.ok());
        const qint64 oleg = student.json["id"].toInteger();
        // The PUT with class_id null takes the student out of the new class before that class is
        // deleted below.
        QVERIFY(teacher.send(QStringLiteral("students/%1").arg(oleg), "PUT",
                             {{QStringLiteral("full_name"), QStringLiteral("Олег Новиков")}, {QStringLiteral("class_id"), QJsonValue()}})
                    .ok());
        QCOMPARE(teacher.request(QStringLiteral("classes/%1").arg(cls.json["id"].toInteger()), "DELETE").status, 200);
        QVERIFY(teacher.request(QStringLiteral("subjects/%1").arg(subject.json["id"].toInteger()), "DELETE").ok());
        QVERIFY(teacher.request(QStringLiteral("students/%1").arg(oleg), "DELETE").ok());

        // Refusals the client turns into messages.
        const Answer refused = pupil.send(QStringLiteral("classes"), "POST", {{QStringLiteral("name"), QStringLiteral("8Г")}});
        QCOMPARE(refused.status, 403);
        QCOMPARE(refused.json["ok"], QJsonValue(false));
        QVERIFY(!refused.json["error"].toString().isEmpty());

        // The web diary: the pupil linked to the messenger's alice signs in with the password
        // the messenger derives for alice's id.
        Peer messenger(server.host(), server.caFile());
        const QJsonObject alice =
            messenger.api("POST", QStringLiteral("action=auth&sub=login"),
                          {{QStringLiteral("login"), QStringLiteral("alice")}, {QStringLiteral("password"), QStringLiteral("alice-demo-1")}})
                .data()["user"]
                .toObject();
        const qint64 aliceId = alice["id"].toInteger();
        QVERIFY(aliceId > 0);
        QUrlQuery q;
        q.addQueryItem(QStringLiteral("username"), QStringLiteral("petya"));
        // derivedPassword builds the password from the prefix, the link token and alice's id, the
        // same inputs the server was given, which started with --diary-accept-derived-passwords.
        q.addQueryItem(QStringLiteral("password"), zelto::server::diary::derivedPassword(Prefix, LinkToken, aliceId));
        q.addQueryItem(QStringLiteral("token"), LinkToken);
        q.addQueryItem(QStringLiteral("from"), QStringLiteral("zelto_ombrel"));
        QNetworkAccessManager browser; // keeps cookies, follows the redirect
        // The query is fully encoded, so any character of the derived password reaches the server
        // as a percent escape.
        QNetworkRequest web(QUrl(QStringLiteral("https://%1/ombrel/?%2").arg(server.host(), q.query(QUrl::FullyEncoded))));
        web.setSslConfiguration(server.sslConfiguration());
        QNetworkReply *reply = browser.get(web);
        waitUntil([reply] { return reply->isFinished(); }, 20'000);
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        // After the redirect the address is /ombrel/ with no query at all, so the password and the
        // token are no longer part of it.
        QCOMPARE(reply->url().path(), QStringLiteral("/ombrel/"));
        QVERIFY(!reply->url().hasQuery());
        const QString page = QString::fromUtf8(reply->readAll());
        // The page must show the pupil's full name and the line naming the linked alice account.
        QVERIFY(page.contains(QStringLiteral("Пётр Соколов")));
        QVERIFY(page.contains(QStringLiteral("Дневник связан с аккаунтом Zelto <b>alice</b>")));
        reply->deleteLater();

        // Signing out revokes the token.
        QVERIFY(pupil.request(QStringLiteral("logout"), "POST").ok());
        // The same token is answered with 401 after logout.
        QCOMPARE(pupil.request(QStringLiteral("home")).status, 401);

        // The whole output is read only after the stop, so it holds the request log of the entire
        // run.
        QVERIFY(server.stop());
        const QString output = server.output();
        // A request log line carries the method, the path, the route item and the status.
        QVERIFY(output.contains(QStringLiteral("GET /ombrel/api/school_diary_api.php route=grades 200")));
        // Neither the teacher's token nor the password prefix may appear anywhere in the output.
        QVERIFY(!output.contains(QString::fromLatin1(teacher.token)));
        QVERIFY(!output.contains(Prefix));
    }

    // Runs the diary subcommands as separate processes on one data folder, then starts a server on
    // that same folder to read back their effect.
    void commandLine()
    {
        // The folder and the store are shared by every command run and by the server started
        // later.
        QTemporaryDir data;
        // The commands work on the same store as the server started on this folder below.
        QString error;
        // Storage arguments for the engine under test, tied to this folder; error is set when they
        // cannot be prepared.
        const QStringList storage = ServerProcess::storageArguments(data.path(), &error);
        QVERIFY2(error.isEmpty(), qPrintable(error));
        // Starts the binary once with --data, --password-cost minimal, the storage arguments and
        // args, writes input to stdin and then closes it so that a command reading a line meets
        // end of input. Returns the exit code and the merged output.
        const auto run = [&](const QStringList &args, const QByteArray &input = {}) {
            QProcess p;
            p.setProcessChannelMode(QProcess::MergedChannels);
            p.start(ServerProcess::binary(),
                    QStringList{QStringLiteral("--data"), data.path(), QStringLiteral("--password-cost"),
                                QStringLiteral("minimal")} + storage + args);
            p.waitForStarted();
            p.write(input);
            p.closeWriteChannel();
            p.waitForFinished(30'000);
            return qMakePair(p.exitCode(), QString::fromUtf8(p.readAll()));
        };
        QFile good(data.filePath(QStringLiteral("good.csv")));
        QVERIFY(good.open(QIODevice::WriteOnly));
        // A header row, then two lessons for class 5А on day 1.
        good.write("class,day,lesson,subject,start,end,room\n5А,1,1,Математика,08:30,09:15,21\n"
                   "5А,1,2,История,09:25,10:10,12\n");
        good.close();
        QFile bad(data.filePath(QStringLiteral("bad.csv")));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("5А,2,1,Математика,08:30,09:15,21\n5А,9,2,История,09:25,10:10,12\n5А,2,3,,x,y,1\n");
        bad.close();

        const auto imported = run({QStringLiteral("diary"), QStringLiteral("import-schedule"), good.fileName()});
        QCOMPARE(imported.first, 0);
        // Exit 0, with a summary naming 2 lessons.
        QVERIFY2(imported.second.contains(QStringLiteral("уроков 2")), qPrintable(imported.second));
        const auto refused = run({QStringLiteral("diary"), QStringLiteral("import-schedule"), bad.fileName()});
        QCOMPARE(refused.first, 1);
        QVERIFY2(refused.second.contains(QStringLiteral("строка 2:")) &&
                     refused.second.contains(QStringLiteral("строка 3:")) &&
                     !refused.second.contains(QStringLiteral("строка 1:")),
                 qPrintable(refused.second));

        // The password is read from stdin, not taken from the arguments, and must not be echoed in
        // the output.
        const auto teacher = run({QStringLiteral("diary"), QStringLiteral("add-teacher"), QStringLiteral("ivanova"),
                                  QStringLiteral("Ирина Иванова")},
                                 "teach-pass-9\n");
        QCOMPARE(teacher.first, 0);
        QVERIFY(!teacher.second.contains(QStringLiteral("teach-pass-9")));
        const auto twice = run({QStringLiteral("diary"), QStringLiteral("add-teacher"), QStringLiteral("ivanova"),
                                QStringLiteral("Ирина Иванова")},
                               "teach-pass-9\n");
        // Adding the same login a second time exits with 1.
        QCOMPARE(twice.first, 1);
        const auto weak = run({QStringLiteral("diary"), QStringLiteral("add-teacher"), QStringLiteral("petrov"),
                               QStringLiteral("Пётр Петров")},
                              "123\n");
        // A three-digit password is refused with exit 1.
        QCOMPARE(weak.first, 1);
        // Running add-teacher with no arguments exits with 2, a different code from the refusals
        // above.
        QCOMPARE(run({QStringLiteral("diary"), QStringLiteral("add-teacher")}).first, 2);

        // The server on the same data: the teacher signs in and sees the imported timetable
        // (only the good file's, the bad one changed nothing).
        ServerProcess server(ServerProcess::Options{{}, data.path()});
        QVERIFY2(server.start(), qPrintable(server.errorString()));
        DiaryClient client(server.host(), server.sslConfiguration());
        QVERIFY(client.login(QStringLiteral("ivanova"), QStringLiteral("teach-pass-9")));
        // Day 1 holds the two imported lessons; day 2, named only in the bad file, stays empty.
        QCOMPARE(client.request(QStringLiteral("schedule?day=1")).json["lessons"].toArray().size(), 2);
        QCOMPARE(client.request(QStringLiteral("schedule?day=2")).json["lessons"].toArray().size(), 0);
        // While the server holds the SQLite file, the command line says so instead of waiting
        // (a PostgreSQL database has no such lock: several instances share it).
        if (!zelto::test::testingOnPostgres()) {
            // The same import, run while the server holds the folder, exits with 1 and a message
            // asking to stop the server.
            const auto busy = run({QStringLiteral("diary"), QStringLiteral("import-schedule"), good.fileName()});
            QCOMPARE(busy.first, 1);
            QVERIFY(busy.second.contains(QStringLiteral("stop it first")));
        }
        QVERIFY(server.stop());
    }
};

QTEST_GUILESS_MAIN(TestDiaryRealServer)
#include "tst_diary_real_server.moc"
