// The diary's JSON endpoint: sign-in and tokens, every route's main path and its refusals,
// what each role may read and write, and the answers the diary screens read.

#include "diary_server_kit.h"

#include <QtTest>

using namespace zelto::server::testkit;

namespace {

// A small school: a teacher, classes 5А and 6Б, two subjects, a pupil in each class, a grade
// and a homework entry for 5А.
struct School
{
    // The fixed day is set before any data is written. The homework below falls two days after it,
    // so it still counts as upcoming on the home screen.
    explicit School(DiaryFixture &f)
    {
        f.setToday(QDate(2026, 12, 14)); // a Monday
        teacher = f.teacher();
        classA = f.addClass(teacher, QStringLiteral("5А"));
        classB = f.addClass(teacher, QStringLiteral("6Б"));
        math = f.addSubject(teacher, QStringLiteral("Математика"));
        history = f.addSubject(teacher, QStringLiteral("История"));
        // The teacher is the first account created. The rows below that use id 1 take it to be the
        // teacher, not a pupil.
        pupilA = f.pupil(teacher, QStringLiteral("petya"), QStringLiteral("Пётр Соколов"), classA);
        pupilB = f.pupil(teacher, QStringLiteral("anya"), QStringLiteral("Анна Смирнова"), classB);
        grade = f.addGrade(teacher, pupilA.id, math, QStringLiteral("5"));
        // The homework id is read from the "id" field of the reply. If the call were refused, the
        // value would read as 0.
        homework = f.call("POST", QStringLiteral("homework"), teacher.token,
                          QJsonObject{{QStringLiteral("class_id"), classA},
                                      {QStringLiteral("subject_id"), math},
                                      {QStringLiteral("lesson_date"), QStringLiteral("2026-12-16")},
                                      {QStringLiteral("description"), QStringLiteral("№ 241")}})
                       .json()
                       .value(QStringLiteral("id"))
                       .toInteger();
    }

    // Replaces every placeholder with its id; for example, "grades&student_id={PB}" becomes the
    // second pupil's id. "{A}" cannot match inside "{PA}", because the brace sits before the P, so
    // the order of the replacements is free.
    QString expand(QString text) const
    {
        return text.replace(QStringLiteral("{A}"), QString::number(classA))
            .replace(QStringLiteral("{B}"), QString::number(classB))
            .replace(QStringLiteral("{S}"), QString::number(math))
            .replace(QStringLiteral("{H}"), QString::number(history))
            .replace(QStringLiteral("{PA}"), QString::number(pupilA.id))
            .replace(QStringLiteral("{PB}"), QString::number(pupilB.id))
            .replace(QStringLiteral("{G}"), QString::number(grade))
            .replace(QStringLiteral("{W}"), QString::number(homework));
    }

    DiaryAccount teacher, pupilA, pupilB;
    // Ids start at 0 and are filled in by the constructor.
    qint64 classA = 0, classB = 0, math = 0, history = 0, grade = 0, homework = 0;
};

} // namespace

class TestDiaryEndpoint : public QObject
{
    Q_OBJECT

private slots:
    void signInMeAndSignOut()
    {
        DiaryFixture f;
        // Only this test checks that the fixture started. If it did not, the error text is printed
        // instead of a run of confusing failures.
        QVERIFY2(f.started, qPrintable(f.startError));
        School school(f);
        // The spaces around the login are expected to be trimmed: the user object in the reply
        // carries the login without them.
        const DiaryAnswer login =
            f.call("POST", QStringLiteral("login"), {},
                   QJsonObject{{QStringLiteral("login"), QStringLiteral("  petya ")},
                               {QStringLiteral("password"), QStringLiteral("secret-1")}});
        QCOMPARE(login.status, 200);
        QVERIFY(login.ok());
        const QByteArray token = login.json().value(QStringLiteral("token")).toString().toLatin1();
        // The token must be exactly 64 lowercase hex characters.
        QVERIFY(QRegularExpression(QStringLiteral("^[0-9a-f]{64}$")).match(QString::fromLatin1(token)).hasMatch());
        const QJsonObject user = login.json().value(QStringLiteral("user")).toObject();
        QCOMPARE(user.value(QStringLiteral("role")).toString(), QStringLiteral("pupil"));
        QCOMPARE(user.value(QStringLiteral("full_name")).toString(), QStringLiteral("Пётр Соколов"));
        QCOMPARE(user.value(QStringLiteral("login")).toString(), QStringLiteral("petya"));
        QCOMPARE(user.value(QStringLiteral("class_name")).toString(), QStringLiteral("5А"));

        const DiaryAnswer me = f.call("GET", QStringLiteral("me"), token);
        QVERIFY(me.ok());
        QCOMPARE(me.json()["user"].toObject()["login"].toString(), QStringLiteral("petya"));
        QCOMPARE(f.call("GET", QStringLiteral("me"), school.teacher.token).json()["user"].toObject()["role"].toString(),
                 QStringLiteral("teacher"));

        // The token is kept only hashed.
        QVERIFY(!f.server->database()
                     .scalar(QStringLiteral("SELECT 1 FROM diary_sessions WHERE token_hash = ?"),
                             {token})
                     .isValid());

        // Logging out ends only the session whose token was sent. The pupil's earlier session from
        // the fixture still works.
        QVERIFY(f.call("POST", QStringLiteral("logout"), token).ok());
        const DiaryAnswer after = f.call("GET", QStringLiteral("me"), token);
        QCOMPARE(after.status, 401);
        QVERIFY(after.refused());
        // Another sign-in of the same pupil is untouched.
        QVERIFY(f.call("GET", QStringLiteral("me"), school.pupilA.token).ok());
    }

    void signInRefusals_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Well-formed but wrong credentials give 401. Missing, empty or wrongly typed fields and a
        // body that is not a JSON object give 400.
        QTest::newRow("wrong password") << QByteArray(R"({"login":"petya","password":"nope-nope"})") << 401;
        QTest::newRow("unknown login") << QByteArray(R"({"login":"nobody","password":"secret-1"})") << 401;
        QTest::newRow("empty password") << QByteArray(R"({"login":"petya","password":""})") << 400;
        QTest::newRow("missing password") << QByteArray(R"({"login":"petya"})") << 400;
        QTest::newRow("login a number") << QByteArray(R"({"login":5,"password":"secret-1"})") << 400;
        QTest::newRow("body not JSON") << QByteArray("login=petya&password=secret-1") << 400;
        QTest::newRow("body a JSON list") << QByteArray(R"(["petya","secret-1"])") << 400;
        QTest::newRow("no body") << QByteArray() << 400;
    }

    void signInRefusals()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        DiaryFixture f;
        School school(f);
        const DiaryAnswer a = f.call("POST", QStringLiteral("login"), {}, body);
        QCOMPARE(a.status, status);
        QVERIFY2(a.refused(), a.body.constData());
        // A refused sign-in must not carry a token field at all.
        QVERIFY(!a.json().contains(QStringLiteral("token")));
    }

    void failedSignInsAreSlowedDown()
    {
        // After three failures the delay starts. The loop below reaches exactly that count.
        DiaryFixture f([](zelto::server::ServerOptions &o) { o.loginFailuresBeforeDelay = 3; });
        School school(f);
        const QJsonObject wrong{{QStringLiteral("login"), QStringLiteral("petya")},
                                {QStringLiteral("password"), QStringLiteral("wrong-one")}};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(f.call("POST", QStringLiteral("login"), {}, wrong).status, 401);
        }
        // Even the right password waits now.
        const QJsonObject right{{QStringLiteral("login"), QStringLiteral("petya")},
                                {QStringLiteral("password"), QStringLiteral("secret-1")}};
        const DiaryAnswer blocked = f.call("POST", QStringLiteral("login"), {}, right);
        QCOMPARE(blocked.status, 429);
        QVERIFY(blocked.refused());
        // Only after advancing the fixture by 60'000 does the right password succeed again. The
        // blocked attempt before it did not count as a success.
        f.advance(60'000);
        QVERIFY(f.call("POST", QStringLiteral("login"), {}, right).ok());
    }

    void tokensAndRoutes_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("token");
        QTest::addColumn<int>("status");
        // A missing or empty route gives 400 before any token check.
        QTest::newRow("no route") << QString() << QByteArray() << 400;
        QTest::newRow("empty route") << QStringLiteral("?route=") << QByteArray() << 400;
        // An unknown route gives 404 even without a token, so the route is resolved before
        // authentication.
        QTest::newRow("unknown route") << QStringLiteral("?route=dinner") << QByteArray() << 404;
        QTest::newRow("no token") << QStringLiteral("?route=home") << QByteArray() << 401;
        // 64 'a' characters have the shape of a real token but match no session.
        QTest::newRow("unknown token")
            << QStringLiteral("?route=home") << QByteArray(64, 'a') << 401;
        QTest::newRow("malformed token") << QStringLiteral("?route=grades") << QByteArray("x") << 401;
    }

    void tokensAndRoutes()
    {
        QFETCH(QString, query);
        QFETCH(QByteArray, token);
        QFETCH(int, status);
        DiaryFixture f;
        // The raw path is used so the query can be empty or odd and the Authorization header is
        // set by hand. An empty token sends no header at all.
        QList<QPair<QByteArray, QByteArray>> headers;
        if (!token.isEmpty()) {
            headers.append(qMakePair(QByteArray("Authorization"), "Bearer " + token));
        }
        const DiaryAnswer a =
            f.raw("GET", QStringLiteral("/ombrel/api/school_diary_api.php") + query, {}, headers);
        QCOMPARE(a.status, status);
        QVERIFY2(a.refused(), a.body.constData());
        // Refusals still come as JSON, with a JSON content type.
        QVERIFY(a.header("Content-Type").startsWith("application/json"));
    }

    // Who may do what. {X} names an id of the school above.
    void roleMatrix_data()
    {
        QTest::addColumn<QString>("who");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        // Queries are read as UTF-8 and the bodies are kept as bytes. Placeholders are expanded
        // later, in roleMatrix.
        const auto row = [](const char *name, const char *who, const char *method,
                            const char *query, const char *body, int status) {
            QTest::newRow(name) << QString::fromLatin1(who) << QByteArray(method)
                                << QString::fromUtf8(query) << QByteArray(body) << status;
        };
        // reading
        row("pupil home", "pupil", "GET", "home", "", 200);
        // A pupil's schedule without class_id is their own class's schedule. Day 1 is accepted,
        // while the badInput rows refuse 0 and 7.
        row("pupil own schedule", "pupil", "GET", "schedule&day=1", "", 200);
        row("pupil own class schedule", "pupil", "GET", "schedule&class_id={A}&day=1", "", 200);
        row("pupil other class schedule", "pupil", "GET", "schedule&class_id={B}&day=1", "", 403);
        row("pupil own grades", "pupil", "GET", "grades", "", 200);
        row("pupil own grades by id", "pupil", "GET", "grades&student_id={PA}", "", 200);
        row("pupil other pupil grades", "pupil", "GET", "grades&student_id={PB}", "", 403);
        row("pupil other class grades", "pupil", "GET", "grades&class_id={B}", "", 403);
        row("pupil homework", "pupil", "GET", "homework", "", 200);
        row("pupil other class homework", "pupil", "GET", "homework&class_id={B}", "", 403);
        // Pupils get 403 on the class, subject and student lists, which the teacher rows below may
        // read.
        row("pupil classes", "pupil", "GET", "classes", "", 403);
        row("pupil subjects", "pupil", "GET", "subjects", "", 403);
        row("pupil students", "pupil", "GET", "students", "", 403);
        row("teacher home", "teacher", "GET", "home", "", 200);
        row("teacher schedule of a class", "teacher", "GET", "schedule&class_id={B}&day=2", "", 200);
        row("teacher schedule of all", "teacher", "GET", "schedule&day=2", "", 200);
        row("teacher grades of a pupil", "teacher", "GET", "grades&student_id={PB}", "", 200);
        row("teacher grades of a class", "teacher", "GET", "grades&class_id={A}", "", 200);
        // Id 1 is the teacher's account, so asking for its grades is answered as not found rather
        // than as forbidden.
        row("teacher grades of a teacher", "teacher", "GET", "grades&student_id=1", "", 404);
        row("teacher homework", "teacher", "GET", "homework", "", 200);
        row("teacher classes", "teacher", "GET", "classes", "", 200);
        row("teacher subjects", "teacher", "GET", "subjects", "", 200);
        row("teacher students", "teacher", "GET", "students&class_id={A}", "", 200);
        // writing
        const char *grade = R"({"student_id":{PA},"subject_id":{S},"grade":"4","period":"lesson","quarter":null,"grade_date":"2026-12-10"})";
        const char *homework = R"({"class_id":{A},"subject_id":{S},"lesson_date":"2026-12-18","description":"Читать"})";
        const char *student = R"({"full_name":"Илья Попов","class_id":{B},"login":"ilya","password":"secret-2"})";
        const char *update = R"({"full_name":"Анна Смирнова-Ли","class_id":{A}})";
        row("pupil adds grade", "pupil", "POST", "grades", grade, 403);
        row("pupil deletes grade", "pupil", "DELETE", "grades&id={G}", "", 403);
        row("pupil adds homework", "pupil", "POST", "homework", homework, 403);
        row("pupil deletes homework", "pupil", "DELETE", "homework&id={W}", "", 403);
        row("pupil adds class", "pupil", "POST", "classes", R"({"name":"7В"})", 403);
        row("pupil deletes class", "pupil", "DELETE", "classes&id={B}", "", 403);
        row("pupil adds subject", "pupil", "POST", "subjects", R"({"name":"Химия"})", 403);
        row("pupil deletes subject", "pupil", "DELETE", "subjects&id={H}", "", 403);
        row("pupil adds student", "pupil", "POST", "students", student, 403);
        row("pupil updates student", "pupil", "PUT", "students&id={PB}", update, 403);
        row("pupil deletes student", "pupil", "DELETE", "students&id={PB}", "", 403);
        row("teacher adds grade", "teacher", "POST", "grades", grade, 200);
        row("teacher deletes grade", "teacher", "DELETE", "grades&id={G}", "", 200);
        row("teacher adds homework", "teacher", "POST", "homework", homework, 200);
        row("teacher deletes homework", "teacher", "DELETE", "homework&id={W}", "", 200);
        row("teacher adds class", "teacher", "POST", "classes", R"({"name":"7В"})", 200);
        row("teacher adds subject", "teacher", "POST", "subjects", R"({"name":"Химия"})", 200);
        // History has no grades or homework, so it can be deleted. Deleting math is refused with
        // 409 in deletingWhatOthersUseIsRefused.
        row("teacher deletes unused subject", "teacher", "DELETE", "subjects&id={H}", "", 200);
        row("teacher adds student", "teacher", "POST", "students", student, 200);
        row("teacher updates student", "teacher", "PUT", "students&id={PB}", update, 200);
        row("teacher deletes student", "teacher", "DELETE", "students&id={PB}", "", 200);
        // methods a route does not take
        row("PUT grades", "teacher", "PUT", "grades&id={G}", grade, 405);
        row("DELETE home", "teacher", "DELETE", "home", "", 405);
        row("GET login", "teacher", "GET", "login", "", 405);
        row("GET logout", "teacher", "GET", "logout", "", 405);
        row("PUT classes", "teacher", "PUT", "classes&id={A}", R"({"name":"5Б"})", 405);
    }

    void roleMatrix()
    {
        QFETCH(QString, who);
        QFETCH(QByteArray, method);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        DiaryFixture f;
        School school(f);
        // Any caller other than the teacher is the pupil of class 5А.
        const DiaryAccount &caller = who == QLatin1String("teacher") ? school.teacher : school.pupilA;
        const DiaryAnswer a = f.call(method, school.expand(query), caller.token,
                                     school.expand(QString::fromUtf8(body)).toUtf8());
        QCOMPARE(a.status, status);
        // Every answer, refused or not, must be a JSON object.
        QVERIFY2(a.isJsonObject(), a.body.constData());
        if (status == 200) {
            QVERIFY2(a.ok(), a.body.constData());
        } else {
            QVERIFY2(a.refused(), a.body.constData());
        }
    }

    void aPupilNeverSeesAnotherPupilsGrades()
    {
        DiaryFixture f;
        School school(f);
        // The second pupil's grade is added here, so there is a real mark that the refusal could
        // leak.
        f.addGrade(school.teacher, school.pupilB.id, school.math, QStringLiteral("2"));
        const DiaryAnswer a = f.call("GET", QStringLiteral("grades&student_id=%1").arg(school.pupilB.id),
                                     school.pupilA.token);
        QCOMPARE(a.status, 403);
        QVERIFY(!a.json().contains(QStringLiteral("grades")));
        QVERIFY(!a.json().contains(QStringLiteral("summary")));
        // Their own list holds only their own marks.
        const QJsonArray own = f.call("GET", QStringLiteral("grades"), school.pupilA.token)
                                   .json()
                                   .value(QStringLiteral("grades"))
                                   .toArray();
        // The first pupil has only the grade made in School, so the list holds exactly one entry
        // and it is theirs.
        QCOMPARE(own.size(), 1);
        QCOMPARE(own[0]["student_id"].toInteger(), school.pupilA.id);
    }

    void badInput_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        const auto row = [](const char *name, const char *method, const char *query,
                            const char *body, int status) {
            QTest::newRow(name) << QByteArray(method) << QString::fromUtf8(query) << QByteArray(body)
                                << status;
        };
        // A missing, non-numeric or negative id is malformed and gives 400. A well-formed id that
        // matches no grade gives 404.
        row("delete without id", "DELETE", "grades", "", 400);
        row("delete id not a number", "DELETE", "grades&id=abc", "", 400);
        row("delete id negative", "DELETE", "grades&id=-3", "", 400);
        row("delete unknown id", "DELETE", "grades&id=99999", "", 404);
        // The day is required even when a class is given.
        row("schedule without day", "GET", "schedule&class_id={A}", "", 400);
        row("schedule day 0", "GET", "schedule&day=0", "", 400);
        row("schedule day 7", "GET", "schedule&day=7", "", 400);
        row("schedule day text", "GET", "schedule&day=monday", "", 400);
        row("schedule unknown class", "GET", "schedule&class_id=99999&day=1", "", 404);
        row("grades class id text", "GET", "grades&class_id=5a", "", 400);
        const char *ok = R"({"student_id":{PA},"subject_id":{S},"grade":"5","period":"lesson","quarter":null,"grade_date":"2026-12-10"})";
        row("grade as it should be", "POST", "grades", ok, 200);
        // Ids sent as numeric strings are accepted. The mark is text, so a non-digit mark from the
        // allowed set passes too.
        row("grade ids as texts", "POST", "grades",
            R"({"student_id":"{PA}","subject_id":"{S}","grade":"НВ","period":"lesson","quarter":null,"grade_date":"2026-12-10"})", 200);
        // A fractional id or a list in place of an id is refused rather than rounded or unwrapped.
        row("grade id fraction", "POST", "grades",
            R"({"student_id":1.5,"subject_id":{S},"grade":"5","period":"lesson","grade_date":"2026-12-10"})", 400);
        row("grade id a list", "POST", "grades",
            R"({"student_id":[1],"subject_id":{S},"grade":"5","period":"lesson","grade_date":"2026-12-10"})", 400);
        // The mark must be a JSON string: the number 5 is refused where "5" passes, and "6" is
        // outside the allowed marks.
        row("grade mark a number", "POST", "grades",
            R"({"student_id":{PA},"subject_id":{S},"grade":5,"period":"lesson","grade_date":"2026-12-10"})", 400);
        row("grade mark 6", "POST", "grades",
            R"({"student_id":{PA},"subject_id":{S},"grade":"6","period":"lesson","grade_date":"2026-12-10"})", 400);
        row("grade unknown period", "POST", "grades",
            R"({"student_id":{PA},"subject_id":{S},"grade":"5","period":"week","grade_date":"2026-12-10"})", 400);
        // With period "quarter" the quarter becomes required, and 5 is refused as outside the
        // accepted range.
        row("grade quarter missing", "POST", "grades",
            R"({"student_id":{PA},"subject_id":{S},"grade":"5","period":"quarter","quarter":null,"grade_date":"2026-12-10"})", 400);
        row("grade quarter 5", "POST", "grades",
            R"({"student_id":{PA},"subject_id":{S},"grade":"5","period":"quarter","quarter":5,"grade_date":"2026-12-10"})", 400);
        // Dates must be year-month-day with two-digit month and day, and a real calendar day.
        // Day-first order, month 13, 30 February and an added time are each refused.
        row("grade date day first", "POST", "grades",
            R"({"student_id":{PA},"subject_id":{S},"grade":"5","period":"lesson","grade_date":"10.12.2026"})", 400);
        row("grade date month 13", "POST", "grades",
            R"({"student_id":{PA},"subject_id":{S},"grade":"5","period":"lesson","grade_date":"2026-13-01"})", 400);
        row("grade date 30 February", "POST", "grades",
            R"({"student_id":{PA},"subject_id":{S},"grade":"5","period":"lesson","grade_date":"2026-02-30"})", 400);
        row("grade date with time", "POST", "grades",
            R"({"student_id":{PA},"subject_id":{S},"grade":"5","period":"lesson","grade_date":"2026-12-10T10:00:00"})", 400);
        row("grade without date", "POST", "grades",
            R"({"student_id":{PA},"subject_id":{S},"grade":"5","period":"lesson"})", 400);
        // Id 1 exists, but it is the teacher's account, so it is not found as a pupil.
        row("grade for a teacher", "POST", "grades",
            R"({"student_id":1,"subject_id":{S},"grade":"5","period":"lesson","grade_date":"2026-12-10"})", 404);
        row("grade unknown subject", "POST", "grades",
            R"({"student_id":{PA},"subject_id":99999,"grade":"5","period":"lesson","grade_date":"2026-12-10"})", 404);
        row("grade body not JSON", "POST", "grades", "student_id=1", 400);
        row("homework blank description", "POST", "homework",
            R"({"class_id":{A},"subject_id":{S},"lesson_date":"2026-12-18","description":"   "})", 400);
        row("homework unknown class", "POST", "homework",
            R"({"class_id":99999,"subject_id":{S},"lesson_date":"2026-12-18","description":"x"})", 404);
        row("homework bad date", "POST", "homework",
            R"({"class_id":{A},"subject_id":{S},"lesson_date":"2026-12-1","description":"x"})", 400);
        row("class blank name", "POST", "classes", R"({"name":"  "})", 400);
        row("class name a number", "POST", "classes", R"({"name":5})", 400);
        // Class 5А already exists from School, so the name clash gives 409 rather than 400.
        row("class name taken", "POST", "classes", R"({"name":"5А"})", 409);
        row("subject without name", "POST", "subjects", "{}", 400);
        // The login petya is already taken by the School pupil, which gives 409.
        row("student login taken", "POST", "students",
            R"({"full_name":"Ещё Петя","class_id":null,"login":"petya","password":"secret-2"})", 409);
        row("student empty password", "POST", "students",
            R"({"full_name":"Илья","class_id":null,"login":"ilya","password":""})", 400);
        // The login has a space and non-Latin letters, and is refused as malformed.
        row("student bad login", "POST", "students",
            R"({"full_name":"Илья","class_id":null,"login":"и л","password":"secret-2"})", 400);
        row("student unknown class", "POST", "students",
            R"({"full_name":"Илья","class_id":99999,"login":"ilya","password":"secret-2"})", 404);
        row("student update without name", "PUT", "students&id={PB}", R"({"class_id":null})", 400);
        // Updating or deleting id 1 as a student gives 404, because that id is the teacher's
        // account.
        row("student update of a teacher", "PUT", "students&id=1",
            R"({"full_name":"Учитель","class_id":null})", 404);
        row("student delete of a teacher", "DELETE", "students&id=1", "", 404);
    }

    void badInput()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, query);
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        DiaryFixture f;
        School school(f);
        // Every row is sent as the teacher, so each refusal comes from the input and not from the
        // role.
        const DiaryAnswer a = f.call(method, school.expand(query), school.teacher.token,
                                     school.expand(QString::fromUtf8(body)).toUtf8());
        QCOMPARE(a.status, status);
        if (status == 200) {
            QVERIFY2(a.ok(), a.body.constData());
        } else {
            QVERIFY2(a.refused(), a.body.constData());
        }
    }

    void listsCarryWhatTheScreensShow()
    {
        DiaryFixture f;
        School school(f);
        const QJsonArray classes =
            f.call("GET", QStringLiteral("classes"), school.teacher.token).json()["classes"].toArray();
        // Classes come sorted by name, and each carries the count of its pupils: 5А has one.
        QCOMPARE(classes.size(), 2);
        QCOMPARE(classes[0]["name"].toString(), QStringLiteral("5А"));
        QCOMPARE(classes[0]["student_count"].toInt(), 1);
        const QJsonArray students =
            f.call("GET", QStringLiteral("students&class_id=%1").arg(school.classB),
                   school.teacher.token)
                .json()["students"]
                .toArray();
        QCOMPARE(students.size(), 1);
        QCOMPARE(students[0]["full_name"].toString(), QStringLiteral("Анна Смирнова"));
        QCOMPARE(students[0]["login"].toString(), QStringLiteral("anya"));
        QCOMPARE(students[0]["class_id"].toInteger(), school.classB);
        QCOMPARE(students[0]["class_name"].toString(), QStringLiteral("6Б"));
        const QJsonArray subjects =
            f.call("GET", QStringLiteral("subjects"), school.teacher.token).json()["subjects"].toArray();
        // Subjects are sorted by name, not by creation. Math was added first, yet История comes
        // first because И sorts before М.
        QCOMPARE(subjects.size(), 2);
        QCOMPARE(subjects[0]["name"].toString(), QStringLiteral("История"));

        const QJsonArray homework =
            f.call("GET", QStringLiteral("homework"), school.pupilA.token).json()["homework"].toArray();
        QCOMPARE(homework.size(), 1);
        QCOMPARE(homework[0]["subject"].toString(), QStringLiteral("Математика"));
        QCOMPARE(homework[0]["lesson_date"].toString(), QStringLiteral("2026-12-16"));
        // The teacher's display name comes from the fixture's teacher account.
        QCOMPARE(homework[0]["teacher"].toString(), QStringLiteral("Учитель Тестов"));
        QCOMPARE(homework[0]["description"].toString(), QStringLiteral("№ 241"));
        // The files list is present as an array even when the homework has no attachments.
        QVERIFY(homework[0]["files"].isArray());
        // The other class's pupil has none.
        QCOMPARE(f.call("GET", QStringLiteral("homework"), school.pupilB.token).json()["homework"].toArray().size(), 0);
    }

    void homeOfAPupilAndOfATeacher()
    {
        DiaryFixture f;
        School school(f);
        // Each CSV line holds class, weekday, lesson number, subject, start, end and cabinet. The
        // lines are out of lesson order on purpose, so the answer has to sort them. Monday has two
        // lessons for 5А and one for 6Б.
        const QByteArray csv = "5А,1,2,История,09:25,10:10,12\n5А,1,1,Математика,08:30,09:15,21\n"
                               "5А,2,1,История,08:30,09:15,12\n6Б,1,1,История,08:30,09:15,14\n";
        QVERIFY(f.server->diary().schedule().importCsv(csv).errors.isEmpty());
        // Past homework is not open any more.
        f.call("POST", QStringLiteral("homework"), school.teacher.token,
               QJsonObject{{QStringLiteral("class_id"), school.classA},
                           {QStringLiteral("subject_id"), school.math},
                           {QStringLiteral("lesson_date"), QStringLiteral("2026-12-11")},
                           {QStringLiteral("description"), QStringLiteral("старое")}});

        const QJsonObject home = f.call("GET", QStringLiteral("home"), school.pupilA.token).json();
        // The date is formatted as a Russian weekday, day and month name.
        QCOMPARE(home["today"].toString(), QStringLiteral("Понедельник, 14 декабря"));
        const QJsonArray lessons = home["lessons"].toArray();
        QCOMPARE(lessons.size(), 2);
        QCOMPARE(lessons[0]["lesson_num"].toInt(), 1);
        QCOMPARE(lessons[0]["subject"].toString(), QStringLiteral("Математика"));
        QCOMPARE(lessons[0]["time_start"].toString(), QStringLiteral("08:30"));
        QCOMPARE(lessons[0]["time_end"].toString(), QStringLiteral("09:15"));
        QCOMPARE(lessons[0]["cabinet"].toString(), QStringLiteral("21"));
        // The homework dated before today is left out, so only № 241 is listed.
        QCOMPARE(home["homework"].toArray().size(), 1);
        QCOMPARE(home["homework"][0]["description"].toString(), QStringLiteral("№ 241"));
        QCOMPARE(home["recent_grades"].toArray().size(), 1);
        QCOMPARE(home["recent_grades"][0]["grade"].toString(), QStringLiteral("5"));

        const QJsonObject teacherHome =
            f.call("GET", QStringLiteral("home"), school.teacher.token).json();
        // The teacher's home lists Monday's lessons of every class: 2 for 5А plus 1 for 6Б gives
        // 3. The 5А lesson on day 2 stays out.
        QCOMPARE(teacherHome["lessons"].toArray().size(), 3); // every class's
        // Each of the teacher's lessons names its class after the subject.
        QCOMPARE(teacherHome["lessons"][0]["subject"].toString(), QStringLiteral("Математика · 5А"));
        QCOMPARE(teacherHome["recent_grades"][0]["student"].toString(), QStringLiteral("Пётр Соколов"));

        // A new day: the answer follows the date, not an old cache.
        f.setToday(QDate(2026, 12, 20)); // a Sunday
        const QJsonObject sunday = f.call("GET", QStringLiteral("home"), school.pupilA.token).json();
        QCOMPARE(sunday["today"].toString(), QStringLiteral("Воскресенье, 20 декабря"));
        QCOMPARE(sunday["lessons"].toArray().size(), 0);
        QCOMPARE(sunday["homework"].toArray().size(), 0);
    }

    void scheduleOfADay()
    {
        DiaryFixture f;
        School school(f);
        const QByteArray csv = "5А,3,2,История,09:25,10:10,12\n5А,3,1,Математика,08:30,09:15,21\n";
        QVERIFY(f.server->diary().schedule().importCsv(csv).errors.isEmpty());
        const QJsonArray wednesday =
            f.call("GET", QStringLiteral("schedule&day=3"), school.pupilA.token).json()["lessons"].toArray();
        // Both Wednesday lines are returned in lesson-number order, although the CSV lists lesson
        // 2 first.
        QCOMPARE(wednesday.size(), 2);
        QCOMPARE(wednesday[0]["subject"].toString(), QStringLiteral("Математика"));
        QCOMPARE(wednesday[1]["lesson_num"].toInt(), 2);
        // Thursday has no lessons, and the 6Б pupil has none on Wednesday.
        QCOMPARE(f.call("GET", QStringLiteral("schedule&day=4"), school.pupilA.token).json()["lessons"].toArray().size(), 0);
        QCOMPARE(f.call("GET", QStringLiteral("schedule&day=3"), school.pupilB.token).json()["lessons"].toArray().size(), 0);
        // A teacher naming class 5А gets the same sorted list, so entry 1 is the second lesson.
        QCOMPARE(f.call("GET", QStringLiteral("schedule&class_id=%1&day=3").arg(school.classA),
                        school.teacher.token)
                     .json()["lessons"][1]["subject"]
                     .toString(),
                 QStringLiteral("История"));
    }

    void deletingWhatOthersUseIsRefused()
    {
        DiaryFixture f;
        School school(f);
        // Class 6Б still has its pupil, so deleting it is refused with 409, and the message names
        // the pupils.
        const DiaryAnswer cls = f.call("DELETE", QStringLiteral("classes&id=%1").arg(school.classB),
                                       school.teacher.token);
        QCOMPARE(cls.status, 409);
        QVERIFY(cls.error().contains(QStringLiteral("ученики")));
        // Math still has a grade, so deleting it is refused, and the message names the grades.
        const DiaryAnswer subject = f.call("DELETE", QStringLiteral("subjects&id=%1").arg(school.math),
                                           school.teacher.token);
        QCOMPARE(subject.status, 409);
        QVERIFY(subject.error().contains(QStringLiteral("оценки")));

        // Once the pupil is gone, so are the class (with its homework) and the grades, and
        // the answers served before are not served to the dead token.
        QVERIFY(f.call("GET", QStringLiteral("home"), school.pupilA.token).ok());
        // The order matters: deleting the pupil removes their grade and ends their token, which
        // then lets class 5А and then math be deleted.
        QVERIFY(f.call("DELETE", QStringLiteral("students&id=%1").arg(school.pupilA.id),
                       school.teacher.token).ok());
        QCOMPARE(f.call("GET", QStringLiteral("home"), school.pupilA.token).status, 401);
        QVERIFY(f.call("DELETE", QStringLiteral("classes&id=%1").arg(school.classA),
                       school.teacher.token).ok());
        QVERIFY(f.call("DELETE", QStringLiteral("subjects&id=%1").arg(school.math),
                       school.teacher.token).ok());
        // Both tables end up empty: the grade went with the pupil and the homework with the class.
        QCOMPARE(f.server->database().scalar(QStringLiteral("SELECT count(*) FROM diary_grades")).toInt(), 0);
        QCOMPARE(f.server->database().scalar(QStringLiteral("SELECT count(*) FROM diary_homework")).toInt(), 0);
    }

    void editingAPupil()
    {
        DiaryFixture f;
        School school(f);
        // Only class 5А gets a Monday lesson. It is the one the pupil sees at the end, after
        // moving back in.
        f.server->diary().schedule().importCsv("5А,1,1,Математика,08:30,09:15,21\n");
        // Moving to another class and a new password; the old password's sign-ins end.
        const DiaryAnswer a =
            f.call("PUT", QStringLiteral("students&id=%1").arg(school.pupilB.id), school.teacher.token,
                   QJsonObject{{QStringLiteral("full_name"), QStringLiteral(" Анна  Ли ")},
                               {QStringLiteral("class_id"), QString::number(school.classA)},
                               {QStringLiteral("password"), QStringLiteral("new-secret")}});
        QVERIFY2(a.ok(), a.body.constData());
        QCOMPARE(a.json()["student"].toObject()["full_name"].toString(), QStringLiteral("Анна Ли"));
        QCOMPARE(a.json()["student"].toObject()["class_name"].toString(), QStringLiteral("5А"));
        // Changing the password ends the pupil's earlier sessions, so their old token now gets
        // 401.
        QCOMPARE(f.call("GET", QStringLiteral("me"), school.pupilB.token).status, 401);
        // The new password signs in and yields a fresh 64-character token.
        QVERIFY(f.signIn(QStringLiteral("anya"), QStringLiteral("new-secret")).token.size() == 64);
        // No password in the body keeps it; a null class removes the pupil from the class.
        QVERIFY(f.call("PUT", QStringLiteral("students&id=%1").arg(school.pupilB.id), school.teacher.token,
                       QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Анна Ли")},
                                   {QStringLiteral("class_id"), QJsonValue()}})
                    .ok());
        const DiaryAccount again = f.signIn(QStringLiteral("anya"), QStringLiteral("new-secret"));
        // A pupil with no class may still read a schedule: it is 200 with no lessons.
        QCOMPARE(f.call("GET", QStringLiteral("schedule&day=1"), again.token).status, 200);
        const QJsonObject me = f.call("GET", QStringLiteral("me"), again.token).json()["user"].toObject();
        QVERIFY(me["class_id"].isNull());
        QCOMPARE(f.call("GET", QStringLiteral("schedule&day=1"), again.token).json()["lessons"].toArray().size(), 0);
        // Moved back into 5А after that read: the next read shows 5А's Monday.
        QVERIFY(f.call("PUT", QStringLiteral("students&id=%1").arg(school.pupilB.id), school.teacher.token,
                       QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Анна Ли")},
                                   {QStringLiteral("class_id"), school.classA}})
                    .ok());
        // The read right after the move shows 5А's one Monday lesson, so the earlier empty answer
        // is not served again.
        QCOMPARE(f.call("GET", QStringLiteral("schedule&day=1"), again.token).json()["lessons"].toArray().size(), 1);
    }

    void writesShowInTheNextRead()
    {
        DiaryFixture f;
        School school(f);
        // Each call reads the pupil's grades afresh, so each count reflects the writes made just
        // before it.
        const auto count = [&] {
            return f.call("GET", QStringLiteral("grades"), school.pupilA.token).json()["grades"].toArray().size();
        };
        QCOMPARE(count(), 1);
        const qint64 id = f.addGrade(school.teacher, school.pupilA.id, school.math, QStringLiteral("3"));
        // The count goes from 1 to 2 and back to 1, so both the insert and the delete show up in
        // the very next read.
        QCOMPARE(count(), 2);
        QVERIFY(f.call("DELETE", QStringLiteral("grades&id=%1").arg(id), school.teacher.token).ok());
        QCOMPARE(count(), 1);
    }
};

QTEST_GUILESS_MAIN(TestDiaryEndpoint)
#include "tst_diary_endpoint.moc"
