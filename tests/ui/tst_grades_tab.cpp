// The grades tab's controller and the add-grade dialog against a scripted diary server: the
// subject cards of an answer, what each role requests, the newest request winning, the teacher's
// class and pupil choice, adding and deleting grades with their follow-up requests and notices.
#include "core/services/ombrel/ui/grades_tab.h"
#include "diary_pages_kit.h"

#include <QJsonArray>
#include <QSignalSpy>

using namespace zelto;
using namespace zelto::ombrel;
using namespace zelto::test;

namespace {

// A teacher starts with no pupil and waits for a choice; a pupil loads the pupil's own grades.
const QVariantMap Teacher{{"full_name", "Ирина Петровна"}, {"role", "teacher"}};
const QVariantMap Pupil{{"full_name", "Петя"}, {"role", "pupil"}};
// The id is the string "9", yet bodies and queries built from it carry the number 9, as dialogBody
// and savingSendsBodyThenReloads check.
const QVariantMap Petya{{"id", "9"}, {"full_name", "Петя Иванов"}, {"class_name", "5А"}};

QJsonObject parse(const char *text)
{
    // Text that is not a JSON object parses to an empty object.
    return QJsonDocument::fromJson(QByteArray(text)).object();
}

QStringList marksOf(const QVariantMap &group)
{
    QStringList marks;
    for (const QVariant &chip : group.value("lessons").toList())
        marks.append(chip.toMap().value("mark").toString());
    return marks;
}

QStringList badgesOf(const QVariantMap &group)
{
    QStringList badges;
    for (const QVariant &badge : group.value("quarters").toList())
        badges.append(badge.toMap().value("mark").toString() + '/' +
                      badge.toMap().value("caption").toString());
    return badges;
}

// The queries of the requests sent for a route. Requests sent close together may reach the
// server in either order, so tests look them up rather than count on their order.
QList<QByteArray> queries(const DiaryPagesFixture &f, QByteArray method, const QString &route)
{
    QList<QByteArray> all;
    for (const RecordedRequest &request : f.sent(std::move(method), route))
        all.append(request.rawQuery);
    return all;
}

// A started controller of a role, signed in to the fixture's client.
std::unique_ptr<GradesTabController> tabOf(DiaryPagesFixture &f, const QVariantMap &user)
{
    auto tab = std::make_unique<GradesTabController>();
    tab->setUser(user);
    tab->setApi(&f.api);
    tab->start();
    return tab;
}

} // namespace

class TestGradesTab : public QObject
{
    Q_OBJECT

private slots:
    void groupsBySubjectInFirstOrder();
    void summaries_data();
    void summaries();
    void studentLabels_data();
    void studentLabels();

    void pupilRequestsOwnGrades();
    void teacherWaitsForChoice();
    void failureShowsErrorAndRetryLoadsAgain();
    void newestRequestWins_data();
    void newestRequestWins();

    void classChoiceClearsPupil();
    void pupilChoiceClearsClass();
    void pickStudentNotices_data();
    void pickStudentNotices();

    void addGradeNotices_data();
    void addGradeNotices();
    void addGradeOpensDialogWithSubjects();
    void dialogBody_data();
    void dialogBody();
    void dialogDefaults();
    void savingSendsBodyThenReloads();
    void savingFailureKeepsList();

    void deleteGradeAtOnce();
    void deleteGradeFailure();
    void pupilCannotDelete();
    void closedTabDropsLateResults();
};

void TestGradesTab::groupsBySubjectInFirstOrder()
{
    // Eight entries: four for maths (ids 1, 4, 5, 6), one without a subject, one for Russian, one
    // with a null subject and no mark, and a bare string. Cards follow each subject's first
    // appearance: maths at id 1, no subject at id 2, Russian at id 3. The string is skipped.
    const QJsonObject answer = parse(R"({"grades":[
        {"id":1,"grade":"5","subject":"Математика","period":"lesson","grade_date":"2024-09-02"},
        {"id":2,"grade":"4","period":"lesson","grade_date":"2024-09-03"},
        {"id":3,"grade":"3","subject":"Русский язык","period":"lesson"},
        {"id":4,"grade":"5","subject":"Математика","period":"quarter","quarter":1},
        {"id":5,"grade":"2","subject":"Математика","period":"year"},
        {"id":6,"grade":4,"subject":"Математика","period":"lesson","grade_date":"вчера"},
        {"id":7,"subject":null,"period":"lesson"},
        "not a grade"
    ]})");
    const QVariantList groups = GradesTabController::groupsOf(answer);
    QCOMPARE(groups.size(), 3);
    const QVariantMap maths = groups.at(0).toMap();
    QCOMPARE(maths.value("subject").toString(), QStringLiteral("Математика"));
    // quarter and year grades are no chips; a numeric mark reads as its text
    QCOMPARE(marksOf(maths), (QStringList{"5", "4"}));
    const QVariantList chips = maths.value("lessons").toList();
    QCOMPARE(chips.at(0).toMap().value("id").toLongLong(), 1);
    QCOMPARE(chips.at(0).toMap().value("date").toString(), QStringLiteral("02.09.2024"));
    // A date that does not parse is shown as it was sent.
    QCOMPARE(chips.at(1).toMap().value("date").toString(), QStringLiteral("вчера"));

    const QVariantMap none = groups.at(1).toMap();
    QCOMPARE(none.value("subject").toString(), QStringLiteral("Без предмета"));
    // The entry with a null subject joins the card without a subject; its missing mark shows as a
    // dash.
    QCOMPARE(marksOf(none), (QStringList{"4", "—"}));
    QCOMPARE(none.value("lessons").toList().at(1).toMap().value("date").toString(),
             QStringLiteral("дата не указана"));
    QCOMPARE(groups.at(2).toMap().value("subject").toString(), QStringLiteral("Русский язык"));

    // A summary without any grades gives no cards at all.
    QVERIFY(GradesTabController::groupsOf(parse(R"({"grades":[],"summary":[{"subject":"X"}]})"))
                .isEmpty());
    // A grades value that is not an array gives no cards either.
    QVERIFY(GradesTabController::groupsOf(parse(R"({"grades":{"a":1}})")).isEmpty());
}

void TestGradesTab::summaries_data()
{
    QTest::addColumn<QByteArray>("summary");
    QTest::addColumn<QString>("average"); // "" when none is shown
    QTest::addColumn<QStringList>("badges");
    QTest::addColumn<QString>("year"); // "" when none is shown

    // Quarters keyed by their number become badges in key order, each captioned "N четв."; a
    // numeric mark or year reads as its text.
    QTest::newRow("everything") << QByteArray(R"([{"subject":"Математика","average":4.5,
        "quarters":{"1":"5","2":4},"year":"5"}])")
                                << "4.5" << QStringList{"5/1 четв.", "4/2 четв."} << "5";
    // A string average is shown as sent, comma included; an empty quarters object gives no badges
    // and a missing year shows none.
    QTest::newRow("quarters an empty object")
        << QByteArray(R"([{"subject":"Математика","average":"4,25","quarters":{}}])") << "4,25"
        << QStringList{} << "";
    // Quarters sent as a list give no badges, while the year still shows.
    QTest::newRow("quarters a list")
        << QByteArray(R"([{"subject":"Математика","quarters":["5","4"],"year":3}])") << ""
        << QStringList{} << "3";
    QTest::newRow("quarters missing, average null")
        << QByteArray(R"([{"subject":"Математика","average":null}])") << "" << QStringList{} << "";
    // A later summary of the same subject replaces the earlier one as a whole: its year, absent in
    // the later one, is gone.
    QTest::newRow("a later summary of the subject replaces an earlier one")
        << QByteArray(R"([{"subject":"Математика","average":3,"year":"3"},
                          {"subject":"Математика","average":5}])")
        << "5" << QStringList{} << "";
    QTest::newRow("summary of another subject") << QByteArray(R"([{"subject":"Физика","average":5}])")
                                                << "" << QStringList{} << "";
    // A summary that is an object rather than a list is ignored.
    QTest::newRow("summary not a list") << QByteArray(R"({"subject":"Математика","average":5})")
                                        << "" << QStringList{} << "";
}

void TestGradesTab::summaries()
{
    QFETCH(QByteArray, summary);
    // Maths comes first, so it is card 0 and Russian, which has no summary, is card 1.
    const QByteArray text = R"({"grades":[{"id":1,"grade":"5","subject":"Математика","period":"lesson"},
        {"id":2,"grade":"3","subject":"Русский язык","period":"lesson"}],"summary":)" + summary + "}";
    const QVariantList groups = GradesTabController::groupsOf(parse(text.constData()));
    QCOMPARE(groups.size(), 2);
    const QVariantMap maths = groups.at(0).toMap();
    QFETCH(QString, average);
    // An empty expected average means that none is shown, so hasAverage must then be false.
    QCOMPARE(maths.value("hasAverage").toBool(), !average.isEmpty());
    QCOMPARE(maths.value("average").toString(), average);
    QTEST(badgesOf(maths), "badges");
    QFETCH(QString, year);
    QCOMPARE(maths.value("hasYear").toBool(), !year.isEmpty());
    QCOMPARE(maths.value("year").toString(), year);
    // the card without a summary shows none of its parts
    const QVariantMap russian = groups.at(1).toMap();
    QVERIFY(!russian.value("hasAverage").toBool());
    QVERIFY(russian.value("quarters").toList().isEmpty());
    QVERIFY(!russian.value("hasYear").toBool());
}

void TestGradesTab::studentLabels_data()
{
    QTest::addColumn<QVariantMap>("student");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("name");

    // The label joins name and class with " · "; with no class, or an empty one, it is the name
    // alone.
    QTest::newRow("name and class") << QVariantMap{{"full_name", "Петя"}, {"class_name", "5А"}}
                                    << "Петя · 5А" << "Петя";
    QTest::newRow("no class") << QVariantMap{{"full_name", "Петя"}} << "Петя" << "Петя";
    QTest::newRow("empty class") << QVariantMap{{"full_name", "Петя"}, {"class_name", ""}}
                                 << "Петя" << "Петя";
    // Without a full name the login is used in both forms.
    QTest::newRow("login only") << QVariantMap{{"login", "petya"}, {"class_name", "5А"}}
                                << "petya · 5А" << "petya";
    // With neither name nor login both fall back to "Ученик".
    QTest::newRow("nothing") << QVariantMap{} << "Ученик" << "Ученик";
}

void TestGradesTab::studentLabels()
{
    QFETCH(QVariantMap, student);
    QTEST(GradesTabController::studentLabel(QJsonObject::fromVariantMap(student)), "label");
    QTEST(GradesTabController::studentName(QJsonObject::fromVariantMap(student)), "name");
}

void TestGradesTab::pupilRequestsOwnGrades()
{
    DiaryPagesFixture f;
    f.answer("GET", "grades", R"({"ok":true,"grades":[{"id":1,"grade":"5","subject":"Алгебра",
        "period":"lesson"}],"summary":[]})");
    GradesTabController tab;
    tab.setUser(Pupil);
    tab.setApi(&f.api); // starts on the next turn of the event loop
    // Loading is seen first, then Loaded.
    QVERIFY(spinUntil([&] { return tab.status() == GradesTabController::Loading; }));
    QVERIFY(spinUntil([&] { return tab.status() == GradesTabController::Loaded; }));
    QCOMPARE(f.server.requestCount(), 1);
    // A pupil's request carries no student_id: the server answers with the signed-in pupil's own
    // grades.
    QCOMPARE(f.server.lastRequest().rawQuery, QByteArray("route=grades"));
    QCOMPARE(tab.groups().size(), 1);
    QCOMPARE(tab.listSubtitle(), QStringLiteral("Оценки по предметам"));
    QVERIFY(!tab.teacher());
    tab.start(); // once only
    QTest::qWait(50);
    QCOMPARE(f.server.requestCount(), 1);
}

void TestGradesTab::teacherWaitsForChoice()
{
    DiaryPagesFixture f;
    auto tab = tabOf(f, Teacher);
    QVERIFY(tab->teacher());
    // A teacher's tab is Loaded at once, with no cards and nothing requested, until a pupil or
    // class is chosen.
    QCOMPARE(tab->status(), GradesTabController::Loaded);
    QVERIFY(tab->groups().isEmpty());
    QVERIFY(!tab->hasPupil());
    QCOMPARE(tab->pupilButtonLabel(), QStringLiteral("Выбрать ученика"));
    QTest::qWait(100);
    QCOMPARE(f.server.requestCount(), 0);
}

void TestGradesTab::failureShowsErrorAndRetryLoadsAgain()
{
    DiaryPagesFixture f;
    // Even with status 500 the error shown is the text from the answer's error field.
    f.answer("GET", "grades", R"({"ok":false,"error":"База недоступна"})", 500);
    auto tab = tabOf(f, Pupil);
    QVERIFY(spinUntil([&] { return tab->status() == GradesTabController::Failed; }));
    QCOMPARE(tab->error(), QStringLiteral("База недоступна"));

    f.answer("GET", "grades", R"({"ok":true,"grades":[]})");
    tab->reload();
    // reload() turns to Loading before it returns.
    QCOMPARE(tab->status(), GradesTabController::Loading);
    QVERIFY(spinUntil([&] { return tab->status() == GradesTabController::Loaded; }));
    QCOMPARE(tab->error(), QString());
    QVERIFY(tab->groups().isEmpty());
    // The retry sent a second request.
    QCOMPARE(f.sent("GET", "grades").size(), 2);
}

void TestGradesTab::newestRequestWins_data()
{
    QTest::addColumn<int>("lateStatus");
    QTest::newRow("the older answer arrives late") << 200;
    QTest::newRow("the older request fails late") << 500;
}

void TestGradesTab::newestRequestWins()
{
    QFETCH(int, lateStatus);
    DiaryPagesFixture f;
    Hold hold;
    // The first request's answer is held; its body is a success for status 200 and a failure
    // otherwise.
    f.server.enqueue(DiaryPagesFixture::route("GET", "grades"),
                     DiaryPagesFixture::json(lateStatus == 200
                                                 ? R"({"grades":[{"subject":"Старое","period":"lesson"}]})"
                                                 : R"({"ok":false,"error":"Старая ошибка"})",
                                             lateStatus)
                         .heldBy(hold));
    // The reload's request gets this answer, with the subject "Новое".
    f.answer("GET", "grades", R"({"grades":[{"subject":"Новое","period":"lesson"}]})");

    auto tab = tabOf(f, Pupil);
    // Waiting until the first request is held makes sure the reload's request is the second one.
    QVERIFY(spinUntil([&] { return hold.waiting() == 1; }));
    tab->reload();
    QVERIFY(spinUntil([&] { return tab->status() == GradesTabController::Loaded; }));
    QCOMPARE(tab->groups().at(0).toMap().value("subject").toString(), QStringLiteral("Новое"));

    // Spying only after the newer answer is shown counts only what the late one might change.
    QSignalSpy shown(tab.get(), &GradesTabController::shownChanged);
    const auto finished = finishedReplies(f.api);
    hold.release();
    // One reply finishes after the release; that is the late answer being read.
    QVERIFY(spinUntil([&] { return finished->size() == 1; })); // the late answer is read
    QTest::qWait(20);
    // No change was shown for it, whether the late answer was a success or a failure.
    QCOMPARE(shown.size(), 0);
    QCOMPARE(tab->status(), GradesTabController::Loaded);
    QCOMPARE(tab->groups().at(0).toMap().value("subject").toString(), QStringLiteral("Новое"));
}

void TestGradesTab::classChoiceClearsPupil()
{
    DiaryPagesFixture f;
    auto tab = tabOf(f, Teacher);
    // One id is a string and the other a number; both reach the sheet as integers.
    f.answer("GET", "classes", R"({"classes":[{"id":"5","name":"5А"},{"id":6,"name":"6Б"}]})");
    QSignalSpy sheet(tab.get(), &GradesTabController::classSheetRequested);
    tab->pickClass();
    QVERIFY(spinUntil([&] { return sheet.size() == 1; }));
    const QVariantList classes = sheet.at(0).at(0).toList();
    QCOMPARE(classes.size(), 2);
    QCOMPARE(classes.at(0).toMap().value("id").toLongLong(), 5);
    QCOMPARE(classes.at(1).toMap().value("name").toString(), QStringLiteral("6Б"));

    f.server.always(DiaryPagesFixture::route("GET", "grades"), DiaryPagesFixture::json(R"({"grades":[]})"));
    tab->chooseStudent(Petya);
    QVERIFY(tab->hasPupil());
    // Choosing a class clears the pupil chosen before it.
    tab->chooseClass(5);
    QVERIFY(!tab->hasPupil());
    QCOMPARE(tab->selectedClass(), QVariant(qint64(5)));
    QCOMPARE(tab->pupilButtonLabel(), QStringLiteral("Выбрать ученика"));
    // Two grade requests went out: one for the pupil, then one for class 5.
    QVERIFY(spinUntil([&] { return f.sent("GET", "grades").size() == 2; }));
    QVERIFY(queries(f, "GET", "grades").contains("class_id=5&route=grades"));

    // "Все классы" lifts the filter: the next pupils come from every class
    tab->chooseClass(GradesTabController::AllClasses);
    // AllClasses clears the class filter, and the next grades request has no class_id.
    QVERIFY(!tab->selectedClass().isValid());
    QVERIFY(spinUntil([&] { return f.sent("GET", "grades").size() == 3; }));
    QVERIFY(queries(f, "GET", "grades").contains("route=grades"));
}

void TestGradesTab::pupilChoiceClearsClass()
{
    DiaryPagesFixture f;
    auto tab = tabOf(f, Teacher);
    f.server.always(DiaryPagesFixture::route("GET", "grades"), DiaryPagesFixture::json(R"({"grades":[]})"));
    // The grades request this choice sends is answered by the always rule, so it never lacks an
    // answer.
    tab->chooseClass(5);
    f.answer("GET", "students", R"({"students":[{"id":9,"full_name":"Петя Иванов","class_name":"5А"},
        {"id":10,"login":"vasya"}]})");
    QSignalSpy sheet(tab.get(), &GradesTabController::studentSheetRequested);
    tab->pickStudent();
    QVERIFY(spinUntil([&] { return sheet.size() == 1; }));
    // the class chosen narrows the pupils
    QCOMPARE(f.sent("GET", "students").at(0).rawQuery, QByteArray("class_id=5&route=students"));
    const QVariantList entries = sheet.at(0).at(0).toList();
    // Both pupils are listed, the second one labelled by login only.
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toMap().value("label").toString(), QStringLiteral("Петя Иванов · 5А"));
    QCOMPARE(entries.at(1).toMap().value("label").toString(), QStringLiteral("vasya"));

    tab->chooseStudent(entries.at(0).toMap().value("student").toMap());
    QVERIFY(tab->hasPupil());
    // Choosing a pupil clears the class chosen before it.
    QVERIFY(!tab->selectedClass().isValid());
    QCOMPARE(tab->pupilButtonLabel(), QStringLiteral("Петя Иванов"));
    QCOMPARE(tab->listSubtitle(), QStringLiteral("Оценки: Петя Иванов"));
    QVERIFY(spinUntil([&] { return f.sent("GET", "grades").size() == 2; }));
    // The pupil's id becomes student_id in the grades query.
    QVERIFY(queries(f, "GET", "grades").contains("student_id=9&route=grades"));

    // without a class the pupils of every class are listed
    f.answer("GET", "students", R"({"students":[{"id":9}]})");
    tab->pickStudent();
    QVERIFY(spinUntil([&] { return sheet.size() == 2; }));
    QCOMPARE(f.sent("GET", "students").at(1).rawQuery, QByteArray("route=students"));
}

void TestGradesTab::pickStudentNotices_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("notice");

    // An empty list and a missing list both give the same notice; a failing answer gives the
    // server's error text. In every case no sheet is opened and no pupil is chosen.
    QTest::newRow("no pupils") << QByteArray(R"({"students":[]})") << 200
                               << "Нет учеников для выбора.";
    QTest::newRow("no list") << QByteArray(R"({"ok":true})") << 200 << "Нет учеников для выбора.";
    QTest::newRow("failure") << QByteArray(R"({"ok":false,"error":"Нет доступа"})") << 403
                             << "Нет доступа";
}

void TestGradesTab::pickStudentNotices()
{
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    DiaryPagesFixture f;
    auto tab = tabOf(f, Teacher);
    f.answer("GET", "students", answer.constData(), status);
    QSignalSpy snack(tab.get(), &GradesTabController::snack);
    QSignalSpy sheet(tab.get(), &GradesTabController::studentSheetRequested);
    tab->pickStudent();
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    QTEST(snack.at(0).at(0).toString(), "notice");
    QCOMPARE(sheet.size(), 0);
    QVERIFY(!tab->hasPupil());
}

void TestGradesTab::addGradeNotices_data()
{
    QTest::addColumn<bool>("pupilChosen");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("notice");
    QTest::addColumn<int>("subjectRequests");

    // Without a pupil the notice comes with no subjects request at all; with a pupil, the subjects
    // are fetched first, and an empty list or a failure gives the notice.
    QTest::newRow("no pupil chosen") << false << QByteArray() << 200
                                     << "Сначала выберите ученика." << 0;
    QTest::newRow("no subjects") << true << QByteArray(R"({"subjects":[]})") << 200
                                 << "На сервере должны быть предметы." << 1;
    QTest::newRow("subjects fail") << true << QByteArray(R"({"error":"Сбой"})") << 500 << "Сбой"
                                   << 1;
}

void TestGradesTab::addGradeNotices()
{
    QFETCH(bool, pupilChosen);
    QFETCH(QByteArray, answer);
    QFETCH(int, status);
    DiaryPagesFixture f;
    auto tab = tabOf(f, Teacher);
    f.server.always(DiaryPagesFixture::route("GET", "grades"), DiaryPagesFixture::json(R"({"grades":[]})"));
    if (pupilChosen)
        tab->chooseStudent(Petya);
    if (!answer.isEmpty())
        f.answer("GET", "subjects", answer.constData(), status);
    QSignalSpy snack(tab.get(), &GradesTabController::snack);
    QSignalSpy dialog(tab.get(), &GradesTabController::gradeDialogRequested);
    tab->addGrade();
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    QTEST(snack.at(0).at(0).toString(), "notice");
    QTEST(int(f.sent("GET", "subjects").size()), "subjectRequests");
    // No dialog is requested in any of these cases.
    QCOMPARE(dialog.size(), 0);
}

void TestGradesTab::addGradeOpensDialogWithSubjects()
{
    DiaryPagesFixture f;
    auto tab = tabOf(f, Teacher);
    f.server.always(DiaryPagesFixture::route("GET", "grades"), DiaryPagesFixture::json(R"({"grades":[]})"));
    tab->chooseStudent(Petya);
    f.answer("GET", "subjects", R"({"subjects":[{"id":"3","name":"Алгебра"},{"id":4,"name":"Физика"}]})");
    QSignalSpy dialog(tab.get(), &GradesTabController::gradeDialogRequested);
    tab->addGrade();
    QVERIFY(spinUntil([&] { return dialog.size() == 1; }));
    // The dialog request carries the chosen pupil and the two subjects fetched.
    QCOMPARE(dialog.at(0).at(0).toMap().value("full_name").toString(), QStringLiteral("Петя Иванов"));
    QCOMPARE(dialog.at(0).at(1).toList().size(), 2);
}

void TestGradesTab::dialogBody_data()
{
    QTest::addColumn<QStringList>("periods"); // chosen one after the other
    QTest::addColumn<int>("quarter");         // chosen while the period was "quarter"; 0: none
    QTest::addColumn<bool>("quarterShown");
    QTest::addColumn<QVariant>("sentQuarter");

    // A quarter is sent only when the last period chosen is "quarter"; otherwise the body carries
    // null. Switching back to lesson drops a quarter chosen before.
    QTest::newRow("lesson") << QStringList{} << 0 << false << QVariant::fromValue(nullptr);
    QTest::newRow("quarter 3") << QStringList{"quarter"} << 3 << true << QVariant(3);
    QTest::newRow("quarter 3, then back to lesson")
        << QStringList{"quarter", "lesson"} << 3 << false << QVariant::fromValue(nullptr);
    QTest::newRow("year") << QStringList{"year"} << 0 << false << QVariant::fromValue(nullptr);
}

void TestGradesTab::dialogBody()
{
    QFETCH(QStringList, periods);
    QFETCH(int, quarter);
    AddGradeDialogController dialog;
    dialog.setPupil(Petya);
    dialog.setSubjects({QVariantMap{{"id", "3"}, {"name", "Алгебра"}},
                        QVariantMap{{"id", 4}, {"name", "Физика"}}});
    // Subject 4 is chosen by number, although the first subject's id is the string "3".
    dialog.setSubjectId(4);
    dialog.setMark(QStringLiteral("НВ"));
    for (const QString &period : periods) {
        dialog.setPeriod(period);
        if (period == QLatin1String("quarter") && quarter)
            dialog.setQuarter(quarter);
    }
    dialog.setDate(QStringLiteral("2024-09-02"));
    QTEST(dialog.quarterShown(), "quarterShown");
    // The button shows the ISO date as day.month.year.
    QCOMPARE(dialog.dateButtonLabel(), QStringLiteral("Дата: 02.09.2024"));

    const QVariantMap body = dialog.body();
    QCOMPARE(body.value("student_id").toLongLong(), 9);
    QCOMPARE(body.value("subject_id").toLongLong(), 4);
    QCOMPARE(body.value("grade").toString(), QStringLiteral("НВ"));
    QCOMPARE(body.value("period").toString(), periods.isEmpty() ? QStringLiteral("lesson") : periods.last());
    QFETCH(QVariant, sentQuarter);
    // Both sides go through QJsonValue, so a variant holding nullptr compares equal to the JSON
    // null in the body.
    QCOMPARE(QJsonValue::fromVariant(body.value("quarter")), QJsonValue::fromVariant(sentQuarter));
    QCOMPARE(body.value("grade_date").toString(), QStringLiteral("2024-09-02"));
}

void TestGradesTab::dialogDefaults()
{
    AddGradeDialogController dialog;
    const QDate before = QDate::currentDate();
    dialog.setPupil({{"login", "petya"}, {"id", 9}});
    // The first subject is chosen by default and its string id is read as 3; a subject without a
    // name gives empty text.
    dialog.setSubjects({QVariantMap{{"id", "3"}, {"name", "Алгебра"}}, QVariantMap{{"id", 4}}});
    QCOMPARE(dialog.pupilText(), QStringLiteral("Ученик: petya"));
    QCOMPARE(dialog.subjectId(), 3);
    QCOMPARE(dialog.subjectEntries().at(1).toMap().value("text").toString(), QString());
    QCOMPARE(dialog.mark(), QStringLiteral("5"));
    QCOMPARE(dialog.period(), QStringLiteral("lesson"));
    QCOMPARE(dialog.quarter(), 1);
    QVERIFY(!dialog.quarterShown());
    // the date left untouched is today's local date
    const QString sent = dialog.body().value("grade_date").toString();
    // Either date is accepted, in case the day changes between the two readings.
    QVERIFY2(sent == before.toString(Qt::ISODate) || sent == QDate::currentDate().toString(Qt::ISODate),
             qPrintable(sent));
    QCOMPARE(sent.size(), 10);

    QStringList marks;
    for (const QVariant &e : AddGradeDialogController::markEntries())
        marks.append(e.toMap().value("text").toString());
    QCOMPARE(marks, (QStringList{"1", "2", "3", "4", "5", "НВ", "СМ", "Н", "АЗ"}));
    QStringList periods;
    for (const QVariant &e : AddGradeDialogController::periodEntries())
        periods.append(e.toMap().value("value").toString() + '=' + e.toMap().value("text").toString());
    QCOMPARE(periods, (QStringList{"lesson=За урок", "quarter=За четверть", "year=Годовая"}));
    QCOMPARE(AddGradeDialogController::quarterEntries().at(2).toMap().value("text").toString(),
             QStringLiteral("3 четверть"));
    // A text that is not a date is ignored, and the date sent stays today's.
    dialog.setDate(QStringLiteral("not a date"));
    QCOMPARE(dialog.body().value("grade_date").toString(), sent);
}

void TestGradesTab::savingSendsBodyThenReloads()
{
    DiaryPagesFixture f;
    auto tab = tabOf(f, Teacher);
    f.server.always(DiaryPagesFixture::route("GET", "grades"), DiaryPagesFixture::json(R"({"grades":[]})"));
    tab->chooseStudent(Petya);
    QVERIFY(spinUntil([&] { return tab->status() == GradesTabController::Loaded; }));

    AddGradeDialogController dialog;
    // The dialog takes the pupil record that the tab holds.
    dialog.setPupil(tab->pupil());
    dialog.setSubjects({QVariantMap{{"id", "3"}, {"name", "Алгебра"}}});
    dialog.setPeriod(QStringLiteral("quarter"));
    dialog.setQuarter(3);
    dialog.setMark(QStringLiteral("4"));
    dialog.setDate(QStringLiteral("2025-03-14"));

    f.answer("POST", "grades", R"({"ok":true,"id":77})");
    QSignalSpy snack(tab.get(), &GradesTabController::snack);
    tab->saveGrade(dialog.body());
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Оценка добавлена."));
    const RecordedRequest post = f.sent("POST", "grades").at(0);
    // The exact body: numeric ids, the mark as text, and the quarter when the period is "quarter".
    QCOMPARE(post.body, QByteArray(R"({"student_id":9,"subject_id":3,"grade":"4","period":"quarter",)"
                                   R"("quarter":3,"grade_date":"2025-03-14"})"));
    // the list is requested anew for the same pupil
    QVERIFY(spinUntil([&] { return f.sent("GET", "grades").size() == 2; }));
    // The follow-up list request is for the same pupil, id 9.
    QCOMPARE(f.sent("GET", "grades").at(1).rawQuery, QByteArray("student_id=9&route=grades"));

    // Switching to lesson keeps the quarter key, now as null.
    dialog.setPeriod(QStringLiteral("lesson"));
    f.answer("POST", "grades", R"({"ok":true})");
    tab->saveGrade(dialog.body());
    QVERIFY(spinUntil([&] { return snack.size() == 2; }));
    QCOMPARE(f.sent("POST", "grades").at(1).body,
             QByteArray(R"({"student_id":9,"subject_id":3,"grade":"4","period":"lesson",)"
                        R"("quarter":null,"grade_date":"2025-03-14"})"));
}

void TestGradesTab::savingFailureKeepsList()
{
    DiaryPagesFixture f;
    auto tab = tabOf(f, Teacher);
    f.answer("GET", "grades", R"({"grades":[{"id":1,"grade":"5","subject":"Алгебра","period":"lesson"}]})");
    tab->chooseStudent(Petya);
    QVERIFY(spinUntil([&] { return tab->status() == GradesTabController::Loaded; }));
    // Status 409 with an error text: the notice shows that text.
    f.answer("POST", "grades", R"({"ok":false,"error":"Оценка уже есть"})", 409);
    QSignalSpy snack(tab.get(), &GradesTabController::snack);
    AddGradeDialogController dialog;
    dialog.setPupil(Petya);
    dialog.setSubjects({QVariantMap{{"id", 3}}});
    tab->saveGrade(dialog.body());
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Оценка уже есть"));
    // No reload follows a failed save, and the cards loaded before stay in place.
    QCOMPARE(f.sent("GET", "grades").size(), 1);
    QCOMPARE(tab->groups().size(), 1);
}

void TestGradesTab::deleteGradeAtOnce()
{
    DiaryPagesFixture f;
    auto tab = tabOf(f, Teacher);
    f.server.always(DiaryPagesFixture::route("GET", "grades"), DiaryPagesFixture::json(R"({"grades":[]})"));
    tab->chooseStudent(Petya);
    // Wait for the pupil's first grades request, so the delete is not mixed up with it.
    QVERIFY(spinUntil([&] { return f.sent("GET", "grades").size() == 1; }));
    f.answer("DELETE", "grades", R"({"ok":true})");
    QSignalSpy snack(tab.get(), &GradesTabController::snack);
    tab->deleteGrade(17);
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    QCOMPARE(snack.at(0).at(0).toString(), QStringLiteral("Оценка удалена."));
    const RecordedRequest del = f.sent("DELETE", "grades").at(0);
    // The id goes into the query after the route, and the request has no body.
    QCOMPARE(del.rawQuery, QByteArray("route=grades&id=17"));
    QVERIFY(del.body.isEmpty());
    QVERIFY(spinUntil([&] { return f.sent("GET", "grades").size() == 2; }));
    QCOMPARE(f.sent("GET", "grades").at(1).rawQuery, QByteArray("student_id=9&route=grades"));
    // the follow-up came after the delete had been answered
    const QList<RecordedRequest> all = f.server.requests();
    // The DELETE comes just before the last request, which is the GET reload.
    QCOMPARE(all.at(all.size() - 2).method, QByteArray("DELETE"));
}

void TestGradesTab::deleteGradeFailure()
{
    DiaryPagesFixture f;
    auto tab = tabOf(f, Teacher);
    f.answer("GET", "grades", R"({"grades":[{"id":17,"grade":"2","subject":"Алгебра","period":"lesson"}]})");
    tab->chooseStudent(Petya);
    QVERIFY(spinUntil([&] { return tab->status() == GradesTabController::Loaded; }));
    // The dropped answer is queued once for each send attempt the client makes, so its retries are
    // dropped as well.
    f.server.enqueue(DiaryPagesFixture::route("DELETE", "grades"), Answer::dropped(),
                     TestServer::ClientSendAttempts);
    QSignalSpy snack(tab.get(), &GradesTabController::snack);
    tab->deleteGrade(17);
    QVERIFY(spinUntil([&] { return snack.size() == 1; }));
    QCOMPARE(snack.at(0).at(0).toString(),
             QStringLiteral("Не удалось подключиться к серверу. Проверь URL и соединение."));
    // No reload follows a failed delete; the tab stays Loaded with its card.
    QCOMPARE(f.sent("GET", "grades").size(), 1);
    QCOMPARE(tab->status(), GradesTabController::Loaded);
    QCOMPARE(tab->groups().size(), 1);
}

void TestGradesTab::pupilCannotDelete()
{
    DiaryPagesFixture f;
    f.answer("GET", "grades", R"({"grades":[{"id":17,"grade":"2","subject":"Алгебра","period":"lesson"}]})");
    auto tab = tabOf(f, Pupil);
    QVERIFY(spinUntil([&] { return tab->status() == GradesTabController::Loaded; }));
    tab->deleteGrade(17);
    QTest::qWait(100);
    // A pupil's delete sends nothing: the one request is the initial load.
    QCOMPARE(f.server.requestCount(), 1);
}

void TestGradesTab::closedTabDropsLateResults()
{
    // a tab closed while its requests run takes nothing from their late answers
    DiaryPagesFixture f;
    Hold hold;
    f.server.enqueue(DiaryPagesFixture::route("GET", "students"),
                     DiaryPagesFixture::json(R"({"students":[]})").heldBy(hold));
    f.server.enqueue(DiaryPagesFixture::route("GET", "grades"),
                     DiaryPagesFixture::json(R"({"grades":[]})").heldBy(hold));
    auto tab = tabOf(f, Teacher);
    // pickStudent sends the students request and chooseClass sends a grades request; both answers
    // are held.
    tab->pickStudent();
    tab->chooseClass(5);
    QVERIFY(spinUntil([&] { return hold.waiting() == 2; }));
    // The tab is destroyed while both requests wait.
    tab.reset();
    const auto finished = finishedReplies(f.api);
    hold.release();
    // Both replies still finish after the tab is gone.
    QVERIFY(spinUntil([&] { return finished->size() == 2; }));
    QTest::qWait(20);
    // Only the two held requests ever reached the server: neither late answer led to another
    // request.
    QCOMPARE(f.server.requestCount(), 2);
}

QTEST_MAIN(TestGradesTab)
#include "tst_grades_tab.moc"
