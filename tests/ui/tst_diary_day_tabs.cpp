// The diary's home and schedule tabs against a scripted diary server: what the home answer
// shows (limits, empty sections, greeting, date), the schedule's day and class, the record
// views' texts, and that a late answer of an older request never replaces a newer one.
#include "core/services/ombrel/ui/diary_records.h"
#include "core/services/ombrel/ui/home_tab.h"
#include "core/services/ombrel/ui/schedule_tab.h"

#include "diary_tab_kit.h"

#include <QSignalSpy>
#include <QtQml/qqmlextensionplugin.h>

Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::ombrel;
using namespace zelto::test;
using namespace zelto::test::diary;

namespace {

// 2 September 2024 is a Monday. The schedule numbers days 1 for Monday through 6 for Saturday, as
// scheduleOpensOnToday_data shows.
const QDate Monday(2024, 9, 2);

// Builds the record with index i. The subject carries i, so the views' "subject" lists show which
// records were kept and in what order. lesson_num is i + 1.
QJsonObject lesson(int i)
{
    return {{"lesson_num", i + 1},
            {"subject", QStringLiteral("Урок %1").arg(i)},
            {"time_start", "08:30"},
            {"time_end", "09:15"},
            {"cabinet", "12"}};
}

// Builds homework record i. All entries share one lesson date, and the subject carries i so that
// order can be checked.
QJsonObject homeworkEntry(int i)
{
    return {{"id", i + 1},
            {"subject", QStringLiteral("Задание %1").arg(i)},
            {"lesson_date", "2024-09-03"},
            {"description", "Упр. 1"}};
}

// Builds grade record i. Each one is a lesson mark of 5 for the same pupil and date, and only the
// subject, which carries i, tells them apart.
QJsonObject grade(int i)
{
    return {
        {"id", i + 1},       {"grade", "5"},       {"subject", QStringLiteral("Оценка %1").arg(i)},
        {"student", "Петя"}, {"period", "lesson"}, {"grade_date", "2024-09-02"}};
}

// Reads one key from each view map as a string, in list order. A view without the key contributes
// an empty string.
QStringList field(const QVariantList &views, const char *key)
{
    QStringList values;
    for (const QVariant &view : views)
        values << view.toMap().value(QString::fromLatin1(key)).toString();
    return values;
}

// Polls until the tab reports it is no longer loading, for at most 8000 ms. The result is false on
// timeout, so the QVERIFY around it fails instead of hanging.
bool waitLoaded(const DiaryTabController &tab)
{
    return QTest::qWaitFor([&] { return !tab.loading(); }, 8000);
}

} // namespace

class TestDiaryDayTabs : public QObject
{
    Q_OBJECT

private slots:
    void homeLimits();
    void homeEmptySections();
    void homeViewCountsAndEmptyCards();
    void greeting_data();
    void greeting();
    void homeTodayAndRole();
    void homeFailureAndRetry();
    void homeLateAnswerDropped();

    void lessonViews_data();
    void lessonViews();
    void cabinetOnHomeAndSchedule();
    void gradeViews_data();
    void gradeViews();
    void homeworkViews();

    void scheduleOpensOnToday_data();
    void scheduleOpensOnToday();
    void scheduleDayAndEmpty();
    void scheduleTeacherPicksClass();
    void scheduleClassesFail();
    void schedulePupilHasNoClassPicker();
    void scheduleLateAnswerDropped();
};

// The server sends 7 lessons, 5 homework entries and 8 grades. The controller keeps the first 5
// lessons, the first 3 homework entries and the first 5 grades, in server order. Only one home
// request is sent, and it carries the bearer header built from the token the kit stores.
void TestDiaryDayTabs::homeLimits()
{
    Server s;
    s.server.enqueue(route("home"), ok({{"lessons", records(7, lesson)},
                                        {"homework", records(5, homeworkEntry)},
                                        {"recent_grades", records(8, grade)}}));
    HomeTabController home;
    home.setApi(&s.api);
    home.start();
    QVERIFY(waitLoaded(home));
    QVERIFY(!home.failed());
    QCOMPARE(field(home.lessons(), "subject"),
             (QStringList{"Урок 0", "Урок 1", "Урок 2", "Урок 3", "Урок 4"}));
    QCOMPARE(field(home.homework(), "subject"),
             (QStringList{"Задание 0", "Задание 1", "Задание 2"}));
    QCOMPARE(home.grades().size(), 5);
    QCOMPARE(field(home.grades(), "subject").last(), QStringLiteral("Оценка 4"));
    QCOMPARE(s.requestsOf("home").size(), 1);
    QCOMPARE(s.server.lastRequest().header("Authorization"),
             std::optional<QByteArray>("Bearer tok"));
}

// A "lessons" value that is a string, a "recent_grades" array of non-objects and an absent
// "homework" all become empty lists rather than a failure. Without "today", the subtitle falls
// back to "Твои уроки". refresh() sets loading at once, before any answer arrives.
void TestDiaryDayTabs::homeEmptySections()
{
    Server s;
    // lists missing, or of the wrong kind
    s.server.enqueue(route("home"),
                     ok({{"lessons", "none"}, {"recent_grades", QJsonArray{1, "x"}}}));
    HomeTabController home;
    home.setApi(&s.api);
    home.start();
    QVERIFY(waitLoaded(home));
    QVERIFY(!home.failed());
    QVERIFY(home.lessons().isEmpty());
    QVERIFY(home.homework().isEmpty());
    QVERIFY(home.grades().isEmpty());
    QCOMPARE(home.todaySubtitle(), QStringLiteral("Твои уроки"));

    s.server.enqueue(route("home"), ok({{"today", "Понедельник, 2 сентября"}}));
    home.refresh();
    QVERIFY(home.loading());
    QVERIFY(waitLoaded(home));
    QCOMPARE(home.todaySubtitle(), QStringLiteral("Понедельник, 2 сентября"));
}

// The held answer keeps the page in its loading state long enough to see exactly one loading
// indicator. After release, the tile, card and row counts match the controller's limits of 5, 3
// and 5. An empty answer then shows three empty cards in the order lessons, homework, grades.
void TestDiaryDayTabs::homeViewCountsAndEmptyCards()
{
    Server s;
    Hold hold;
    s.server.enqueue(route("home"), ok({{"lessons", records(7, lesson)},
                                        {"homework", records(5, homeworkEntry)},
                                        {"recent_grades", records(8, grade)}})
                                        .heldBy(hold));
    Page page(QStringLiteral("HomeTab.qml"), &s.api, {{"full_name", "Анна Светлова"}});
    QVERIFY(page.item);
    QVERIFY(QTest::qWaitFor([&] { return page.shown("diaryLoading").size() == 1; }));
    hold.release();
    QTRY_COMPARE_WITH_TIMEOUT(page.shown("lessonTile").size(), 5, 8000);
    QCOMPARE(page.shown("homeworkCard").size(), 3);
    QCOMPARE(page.shown("gradeRow").size(), 5);
    QCOMPARE(page.shown("emptyCard").size(), 0);
    QCOMPARE(page.shown("diaryLoading").size(), 0);
    // no delete control on the home tab
    QCOMPARE(page.shown("homeworkDelete").size(), 0);
    QCOMPARE(page.texts("homeGreeting"), QStringList{"Привет, Анна!"});

    s.server.enqueue(route("home"), ok({}));
    // The page creates its own controller. The test drives that instance so that its refresh
    // reaches the same QML items.
    auto *home = page.controller<HomeTabController>();
    QVERIFY(home);
    home->refresh();
    QTRY_COMPARE_WITH_TIMEOUT(page.shown("emptyCard").size(), 3, 8000);
    QCOMPARE(page.texts("emptyCard"),
             (QStringList{"На сегодня уроков нет или расписание не заполнено.",
                          "Домашних заданий пока нет.", "Оценок пока нет."}));
    QCOMPARE(page.shown("lessonTile").size(), 0);
    QCOMPARE(page.shown("gradeRow").size(), 0);
}

// The greeting uses the first word of full_name. If full_name is missing or empty, it falls back
// to the first word of login, and with neither present it says "пользователь". A login is used
// even when a name key exists but is empty.
void TestDiaryDayTabs::greeting_data()
{
    QTest::addColumn<QVariantMap>("user");
    QTest::addColumn<QString>("expected");
    QTest::newRow("first name of two")
        << QVariantMap{{"full_name", "Анна Светлова"}, {"login", "anna"}} << "Привет, Анна!";
    QTest::newRow("three words") << QVariantMap{{"full_name", "Пётр Ильич Чайковский"}}
                                 << "Привет, Пётр!";
    QTest::newRow("one word") << QVariantMap{{"full_name", "Мария"}} << "Привет, Мария!";
    QTest::newRow("login when no name") << QVariantMap{{"login", "petya demo"}} << "Привет, petya!";
    QTest::newRow("empty name: login")
        << QVariantMap{{"full_name", ""}, {"login", "anna"}} << "Привет, anna!";
    QTest::newRow("neither") << QVariantMap{{"role", "pupil"}} << "Привет, пользователь!";
}

void TestDiaryDayTabs::greeting()
{
    QFETCH(QVariantMap, user);
    HomeTabController home;
    home.setUser(user);
    QTEST(home.greeting(), "expected");
}

// today() formats the injected clock's date as dd.MM.yyyy. The grades heading depends only on
// whether the user's role is "teacher", and setUser changes it without a reload.
void TestDiaryDayTabs::homeTodayAndRole()
{
    HomeTabController home;
    home.setClock(clockAt(QDate(2024, 9, 2)));
    QCOMPARE(home.today(), QStringLiteral("02.09.2024"));
    QCOMPARE(home.gradesTitle(), QStringLiteral("Последние оценки"));
    home.setUser(QVariantMap{{"role", "teacher"}});
    QCOMPARE(home.gradesTitle(), QStringLiteral("Последние выставленные"));
}

// The refused answer's message becomes error(), and the lists stay empty. A retry clears failed()
// immediately, before its answer arrives, which is why failed() is checked both before and after
// waiting.
void TestDiaryDayTabs::homeFailureAndRetry()
{
    Server s;
    s.server.enqueue(route("home"), refused("База данных недоступна"));
    HomeTabController home;
    home.setApi(&s.api);
    home.start();
    QVERIFY(waitLoaded(home));
    QVERIFY(home.failed());
    QCOMPARE(home.error(), QStringLiteral("База данных недоступна"));
    QVERIFY(home.lessons().isEmpty());

    // "Повторить": the new answer replaces the error
    s.server.enqueue(route("home"), ok({{"lessons", records(1, lesson)}}));
    home.refresh();
    QVERIFY(!home.failed());
    QVERIFY(waitLoaded(home));
    QVERIFY(!home.failed());
    QCOMPARE(home.lessons().size(), 1);
    // a failure never signs out: the token stays
    QCOMPARE(s.store.value("school_diary_api_token"), std::optional<QString>("tok"));
}

// Two answers are queued, and the first is held. start() sends the first request and refresh()
// sends a second, which is answered while the first is still outstanding. pendingRequests() counts
// requests still out. Once the older answer arrives, its 3 lessons are discarded, and the newer
// single lesson and subtitle remain.
void TestDiaryDayTabs::homeLateAnswerDropped()
{
    Server s;
    Hold first;
    s.server.enqueue(route("home"), ok({{"lessons", records(3, lesson)}}).heldBy(first));
    s.server.enqueue(route("home"), ok({{"lessons", records(1, lesson)}, {"today", "новый"}}));
    HomeTabController home;
    home.setApi(&s.api);
    home.start();
    QVERIFY(s.server.waitForRequests(1));
    home.refresh(); // pull-to-refresh while the first is still out
    QVERIFY(waitLoaded(home));
    QCOMPARE(home.todaySubtitle(), QStringLiteral("новый"));
    QCOMPARE(home.pendingRequests(), 1); // the first one is still held
    first.release();
    QVERIFY(QTest::qWaitFor([&] { return home.pendingRequests() == 0; }, 8000));
    QCOMPARE(home.lessons().size(), 1);
    QCOMPARE(home.todaySubtitle(), QStringLiteral("новый"));
    QVERIFY(!home.loading());
}

// number comes from lesson_num, whether an integer or a string, and is "—" when absent. subject
// falls back to "Предмет". time is "start – end", the start alone, or empty. The cabinet line is
// shown when the view is full or a cabinet is present, and an absent cabinet reads "Кабинет: —".
void TestDiaryDayTabs::lessonViews_data()
{
    QTest::addColumn<QVariantMap>("lesson");
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("subject");
    QTest::addColumn<QString>("time");
    QTest::addColumn<bool>("cabinetShown");
    QTest::addColumn<QString>("cabinet");

    QTest::newRow("everything") << QVariantMap{{"lesson_num", 2},
                                               {"subject", "Химия"},
                                               {"time_start", "09:25"},
                                               {"time_end", "10:10"},
                                               {"cabinet", "214"}}
                                << false << "2"
                                << "Химия"
                                << "09:25 – 10:10" << true << "Кабинет: 214";
    QTest::newRow("start only") << QVariantMap{{"lesson_num", "3"}, {"time_start", "10:20"}} << true
                                << "3"
                                << "Предмет"
                                << "10:20" << true << "Кабинет: —";
    QTest::newRow("no times, home") << QVariantMap{} << false << "—"
                                    << "Предмет"
                                    << "" << false << "Кабинет: —";
    QTest::newRow("numeric cabinet") << QVariantMap{{"cabinet", 7}} << false << "—"
                                     << "Предмет"
                                     << "" << true << "Кабинет: 7";
}

void TestDiaryDayTabs::lessonViews()
{
    QFETCH(QVariantMap, lesson);
    QFETCH(bool, full);
    const QVariantMap view = lessonView(QJsonObject::fromVariantMap(lesson), full);
    QTEST(view.value("number").toString(), "number");
    QTEST(view.value("subject").toString(), "subject");
    QTEST(view.value("time").toString(), "time");
    QTEST(view.value("cabinetShown").toBool(), "cabinetShown");
    QTEST(view.value("cabinet").toString(), "cabinet");
}

void TestDiaryDayTabs::cabinetOnHomeAndSchedule()
{
    // The same lesson without a classroom: no line on the home tab, "Кабинет: —" in the schedule.
    Server s;
    const QJsonObject noCabinet{{"lesson_num", 1}, {"subject", "Алгебра"}, {"time_start", "08:30"}};
    // Unlike enqueue, always answers every request on the route, so both pages get the same lesson
    // however many requests they send.
    s.server.always(route("home"), ok({{"lessons", QJsonArray{noCabinet}}}));
    s.server.always(route("schedule"), ok({{"lessons", QJsonArray{noCabinet}}}));
    Page home(QStringLiteral("HomeTab.qml"), &s.api, {});
    Page schedule(QStringLiteral("ScheduleTab.qml"), &s.api, {});
    QVERIFY(home.item && schedule.item);
    QTRY_COMPARE_WITH_TIMEOUT(home.shown("lessonTile").size(), 1, 8000);
    QTRY_COMPARE_WITH_TIMEOUT(schedule.shown("lessonTile").size(), 1, 8000);
    QCOMPARE(home.shown("lessonCabinet").size(), 0);
    QCOMPARE(schedule.texts("lessonCabinet"), QStringList{"Кабинет: —"});
    QCOMPARE(schedule.texts("lessonTime"), QStringList{"08:30"});
}

// Each row sets a mark, an expected colour as #AARRGGBB, the pupil line and the details line. 5
// and 4 each have their own colour. 3 shares one with marks the rule does not grade (НВ, 7, or
// none). 2 and 1 share another. The pupil name appears only when showPupil is set and a student is
// present.
void TestDiaryDayTabs::gradeViews_data()
{
    QTest::addColumn<QVariantMap>("grade");
    QTest::addColumn<bool>("showPupil");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<QString>("color");
    QTest::addColumn<QString>("pupil");
    QTest::addColumn<QString>("details");

    const QVariantMap base{
        {"subject", "Физика"}, {"student", "Петя Иванов"}, {"grade_date", "2024-09-02"}};
    // Copies the shared base record and overwrites it with the row's extra keys, so each row
    // differs only in grade, period or quarter.
    auto with = [&](QVariantMap extra) {
        QVariantMap g = base;
        for (auto it = extra.cbegin(); it != extra.cend(); ++it)
            g.insert(it.key(), it.value());
        return g;
    };
    QTest::newRow("5, teacher") << with({{"grade", "5"}}) << true << "5"
                                << "#ff6ddb6d"
                                << "Петя Иванов"
                                << "За урок · 02.09.2024";
    QTest::newRow("4, pupil") << with({{"grade", 4}}) << false << "4"
                              << "#ffc8e04a"
                              << ""
                              << "За урок · 02.09.2024";
    // With period "quarter", the details line names the quarter number. Period "year" reads
    // "Годовая", and "lesson" or no period reads "За урок". The date is shown as dd.MM.yyyy, or
    // "дата не указана" when absent.
    QTest::newRow("3 for the quarter")
        << with({{"grade", "3"}, {"period", "quarter"}, {"quarter", 2}}) << false << "3"
        << "#ffffd000"
        << ""
        << "Четверть 2 · 02.09.2024";
    QTest::newRow("2 for the year") << with({{"grade", "2"}, {"period", "year"}}) << false << "2"
                                    << "#ffff4d5a"
                                    << ""
                                    << "Годовая · 02.09.2024";
    QTest::newRow("1") << with({{"grade", "1"}}) << false << "1"
                       << "#ffff4d5a"
                       << ""
                       << "За урок · 02.09.2024";
    QTest::newRow("НВ") << with({{"grade", "НВ"}}) << false << "НВ"
                        << "#ffffd000"
                        << ""
                        << "За урок · 02.09.2024";
    QTest::newRow("7") << with({{"grade", 7}}) << false << "7"
                       << "#ffffd000"
                       << ""
                       << "За урок · 02.09.2024";
    QTest::newRow("no mark, no date, teacher without pupil") << QVariantMap{} << true << "—"
                                                             << "#ffffd000"
                                                             << ""
                                                             << "За урок · дата не указана";
}

void TestDiaryDayTabs::gradeViews()
{
    QFETCH(QVariantMap, grade);
    QFETCH(bool, showPupil);
    const QVariantMap view = gradeView(QJsonObject::fromVariantMap(grade), showPupil);
    QTEST(view.value("mark").toString(), "mark");
    // Comparing the HexArgb name keeps alpha in the check and gives a readable string on mismatch.
    QTEST(view.value("color").value<QColor>().name(QColor::HexArgb), "color");
    QTEST(view.value("pupil").toString(), "pupil");
    QTEST(view.value("details").toString(), "details");
    // QML reads the same rule
    QCOMPARE(DiaryRecords::gradeColor(grade.value("grade")), view.value("color").value<QColor>());
}

// The string id "12" becomes the integer 12. due joins "На", the lesson date as dd.MM.yyyy and the
// teacher. A file object without original_name becomes "Файл", and the non-object entry is
// dropped. An empty record falls back to "Предмет" and "дата не указана", with no description and
// no files.
void TestDiaryDayTabs::homeworkViews()
{
    const QVariantMap full = homeworkView(QJsonObject{
        {"id", "12"},
        {"subject", "История"},
        {"lesson_date", "2024-09-05"},
        {"teacher", "Ирина Петровна"},
        {"description", "Параграф 3"},
        {"files", QJsonArray{QJsonObject{{"original_name", "карта.pdf"}}, QJsonObject{}, "junk"}}});
    QCOMPARE(full.value("id").toLongLong(), qint64(12));
    QCOMPARE(full.value("due").toString(), QStringLiteral("На 05.09.2024 · Ирина Петровна"));
    QCOMPARE(full.value("files").toStringList(), (QStringList{"карта.pdf", "Файл"}));

    const QVariantMap bare = homeworkView(QJsonObject{});
    QCOMPARE(bare.value("subject").toString(), QStringLiteral("Предмет"));
    QCOMPARE(bare.value("due").toString(), QStringLiteral("На дата не указана"));
    QCOMPARE(bare.value("description").toString(), QString());
    QVERIFY(bare.value("files").toStringList().isEmpty());
}

// Sunday has no schedule day of its own, so the tab opens on Saturday, day 6.
void TestDiaryDayTabs::scheduleOpensOnToday_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("day");
    QTest::addColumn<QString>("title");
    QTest::newRow("Monday") << Monday << 1 << "Понедельник";
    QTest::newRow("Thursday") << Monday.addDays(3) << 4 << "Четверг";
    QTest::newRow("Saturday") << Monday.addDays(5) << 6 << "Суббота";
    QTest::newRow("Sunday opens Saturday") << Monday.addDays(6) << 6 << "Суббота";
}

// selectedDay and dayTitle are already set when start() returns, before the answer. The request's
// query names the chosen day next to the route.
void TestDiaryDayTabs::scheduleOpensOnToday()
{
    QFETCH(QDate, today);
    Server s;
    s.server.enqueue(route("schedule"), ok({{"lessons", records(2, lesson)}}));
    ScheduleTabController schedule;
    schedule.setClock(clockAt(today));
    schedule.setApi(&s.api);
    schedule.start();
    QTEST(schedule.selectedDay(), "day");
    QTEST(schedule.dayTitle(), "title");
    QVERIFY(waitLoaded(schedule));
    QCOMPARE(schedule.lessons().size(), 2);
    const RecordedRequest request = s.requestsOf("schedule").value(0);
    // The "day" column was read earlier by QTEST without a local variable. QFETCH declares it here
    // for the query check.
    QFETCH(int, day);
    QCOMPARE(request.rawQuery, QStringLiteral("day=%1&route=schedule").arg(day).toLatin1());
}

// The clock is set only after the page has started. The first request already loaded 4 lessons
// before selectDay(3) sends the second, whose empty list shows the empty-schedule card. Six day
// buttons cover Monday through Saturday. A pupil's request carries no class_id.
void TestDiaryDayTabs::scheduleDayAndEmpty()
{
    Server s;
    s.server.enqueue(route("schedule"), ok({{"lessons", records(4, lesson)}}));
    s.server.enqueue(route("schedule"), ok({{"lessons", QJsonArray()}}));
    Page page(QStringLiteral("ScheduleTab.qml"), &s.api, {{"role", "pupil"}});
    auto *schedule = page.controller<ScheduleTabController>();
    QVERIFY(schedule);
    schedule->setClock(clockAt(Monday));
    QTRY_COMPARE_WITH_TIMEOUT(page.shown("lessonTile").size(), 4, 8000);
    QCOMPARE(page.shown("dayButton").size(), 6);

    schedule->selectDay(3);
    QCOMPARE(schedule->selectedDay(), 3);
    QCOMPARE(schedule->dayTitle(), QStringLiteral("Среда"));
    QTRY_COMPARE_WITH_TIMEOUT(page.shown("scheduleEmpty").size(), 1, 8000);
    QCOMPARE(page.shown("lessonTile").size(), 0);
    QCOMPARE(s.requestsOf("schedule").last().queryValue("day"), std::optional<QString>("3"));
    QVERIFY(!s.requestsOf("schedule").last().queryValue("class_id"));
}

// Class entries from the classes route become value/text pairs. The string id "4" becomes 4, and
// the numeric name 11 becomes "11". Closing the sheet with 4 asks for Tuesday (day 2) with
// class_id=4, and later day changes keep that class. A null close changes nothing. DefaultClass
// drops class_id and resets the button label.
void TestDiaryDayTabs::scheduleTeacherPicksClass()
{
    Server s;
    s.server.always(route("schedule"), ok({{"lessons", QJsonArray()}}));
    s.server.always(route("classes"),
                    ok({{"classes", QJsonArray{QJsonObject{{"id", "4"}, {"name", "5А"}},
                                               QJsonObject{{"id", 9}, {"name", 11}}}}}));
    ScheduleTabController schedule;
    schedule.setClock(clockAt(Monday.addDays(1)));
    schedule.setUser(QVariantMap{{"role", "teacher"}});
    schedule.setApi(&s.api);
    schedule.start();
    QVERIFY(waitLoaded(schedule));
    QCOMPARE(schedule.classButtonLabel(), QStringLiteral("Выбрать класс"));

    QSignalSpy sheet(&schedule, &ScheduleTabController::classSheetRequested);
    schedule.pickClass();
    QVERIFY(sheet.wait(8000));
    const QVariantList entries = sheet.first().first().toList();
    QCOMPARE(entries.size(), 2);
    QCOMPARE(entries.at(0).toMap().value("value").toLongLong(), qint64(4));
    QCOMPARE(entries.at(1).toMap().value("text").toString(), QStringLiteral("11"));
    schedule.classSheetClosed(4);
    QVERIFY(QTest::qWaitFor([&] { return s.requestsOf("schedule").size() == 2; }));
    QCOMPARE(s.requestsOf("schedule").last().rawQuery,
             QByteArray("class_id=4&day=2&route=schedule"));
    QCOMPARE(schedule.classButtonLabel(), QStringLiteral("Класс выбран"));
    QVERIFY(waitLoaded(schedule));

    // A day change keeps the class.
    schedule.selectDay(5);
    QVERIFY(QTest::qWaitFor([&] { return s.requestsOf("schedule").size() == 3; }));
    QCOMPARE(s.requestsOf("schedule").last().rawQuery,
             QByteArray("class_id=4&day=5&route=schedule"));

    // Dismissed: nothing changes, nothing is asked.
    schedule.pickClass();
    QVERIFY(sheet.wait(8000));
    schedule.classSheetClosed(QVariant());
    // Gives the event loop time to send any request a null close might have started, so the
    // unchanged count of 3 means something.
    QTest::qWait(50);
    QCOMPARE(s.requestsOf("schedule").size(), 3);
    QVERIFY(schedule.classSelected());

    // "Мой класс по умолчанию": no class_id, and the button reads "Выбрать класс" again.
    schedule.pickClass();
    QVERIFY(sheet.wait(8000));
    schedule.classSheetClosed(ScheduleTabController::DefaultClass);
    QVERIFY(QTest::qWaitFor([&] { return s.requestsOf("schedule").size() == 4; }));
    QCOMPARE(s.requestsOf("schedule").last().rawQuery, QByteArray("day=5&route=schedule"));
    QCOMPARE(schedule.classButtonLabel(), QStringLiteral("Выбрать класс"));
}

// The classes route fails with 403. Its message goes out through snack, no sheet is requested, and
// pickingClass() is reset. The lessons already loaded for the day stay on screen.
void TestDiaryDayTabs::scheduleClassesFail()
{
    Server s;
    s.server.always(route("schedule"), ok({{"lessons", records(2, lesson)}}));
    s.server.always(route("classes"), refused("Нет доступа", 403));
    ScheduleTabController schedule;
    schedule.setClock(clockAt(Monday));
    schedule.setUser(QVariantMap{{"role", "teacher"}});
    schedule.setApi(&s.api);
    schedule.start();
    QVERIFY(waitLoaded(schedule));
    QSignalSpy snack(&schedule, &ScheduleTabController::snack);
    QSignalSpy sheet(&schedule, &ScheduleTabController::classSheetRequested);
    schedule.pickClass();
    QVERIFY(snack.wait(8000));
    QCOMPARE(snack.first().first().toString(), QStringLiteral("Нет доступа"));
    QCOMPARE(sheet.size(), 0);
    QVERIFY(!schedule.pickingClass());
    QVERIFY(!schedule.classSelected());
    QCOMPARE(schedule.lessons().size(), 2); // the shown lessons stay
}

// The two pages share one server. A pupil's page has no class button, and calling pickClass() on
// its controller anyway sends no classes request. Meanwhile the teacher's page, with the same
// setup, shows the button.
void TestDiaryDayTabs::schedulePupilHasNoClassPicker()
{
    Server s;
    s.server.always(route("schedule"), ok({{"lessons", QJsonArray()}}));
    s.server.always(route("classes"), ok({{"classes", QJsonArray{QJsonObject{{"id", 1}}}}}));
    Page pupil(QStringLiteral("ScheduleTab.qml"), &s.api, {{"role", "pupil"}});
    Page teacher(QStringLiteral("ScheduleTab.qml"), &s.api, {{"role", "teacher"}});
    QVERIFY(pupil.item && teacher.item);
    QTRY_COMPARE_WITH_TIMEOUT(teacher.texts("classButton", "label"), QStringList{"Выбрать класс"},
                              8000);
    QCOMPARE(pupil.shown("classButton").size(), 0);
    pupil.controller<ScheduleTabController>()->pickClass();
    QTest::qWait(50);
    QCOMPARE(s.requestsOf("classes").size(), 0);
}

// The schedule drops a late answer the same way the home tab does. Tuesday's held answer of 5
// lessons arrives after Thursday's single lesson is shown, and the Thursday lesson and day 4
// remain.
void TestDiaryDayTabs::scheduleLateAnswerDropped()
{
    Server s;
    Hold first;
    s.server.enqueue(route("schedule"), ok({{"lessons", records(5, lesson)}}).heldBy(first));
    s.server.enqueue(route("schedule"), ok({{"lessons", records(1, lesson)}}));
    ScheduleTabController schedule;
    schedule.setClock(clockAt(Monday.addDays(1)));
    schedule.setApi(&s.api);
    schedule.start();
    QVERIFY(s.server.waitForRequests(1));
    schedule.selectDay(4); // the pupil taps Thursday while Tuesday is still on its way
    QVERIFY(waitLoaded(schedule));
    QCOMPARE(schedule.lessons().size(), 1);
    QCOMPARE(schedule.pendingRequests(), 1); // Tuesday's is still held
    first.release();
    QVERIFY(QTest::qWaitFor([&] { return schedule.pendingRequests() == 0; }, 8000));
    QCOMPARE(schedule.lessons().size(), 1);
    QCOMPARE(schedule.selectedDay(), 4);
    QVERIFY(!schedule.loading());
}

QTEST_MAIN(TestDiaryDayTabs)
#include "tst_diary_day_tabs.moc"
