// The timetable import of the command line: a good file replaces the timetable of the classes
// it names; a file with bad rows names every bad line and changes nothing.

#include "diary/schedule.h"
#include "diary_server_kit.h"

#include <QtTest>

using zelto::server::diary::Schedule;
using namespace zelto::server::testkit;

// Tests that a timetable CSV import applies a whole file or none of it. splitsCsvLines passes
// single lines through Schedule::splitCsvLine and compares the fields it returns. The import tests
// call importCsv on the schedule of a fresh DiaryFixture. They check the returned ImportReport and
// also the rows left in diary_lessons, which lessons() counts. Every slot builds its own fixture,
// so each one sees only the lessons it imports itself.
class TestDiarySchedule : public QObject
{
    Q_OBJECT

    static int lessons(DiaryFixture &f)
    {
        // Counts lesson rows of all classes, so lessons kept for classes outside the imported file
        // are counted too.
        return f.server->database().scalar(QStringLiteral("SELECT count(*) FROM diary_lessons")).toInt();
    }

private slots:
    void splitsCsvLines_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QStringList>("fields");
        QTest::newRow("plain") << QStringLiteral("5А,1,2,История,09:25,10:10,12")
                               << QStringList{"5А", "1", "2", "История", "09:25", "10:10", "12"};
        // Spaces around each field are dropped. Fewer than seven fields are fine here, because
        // splitting does not check the column count.
        QTest::newRow("blanks trimmed") << QStringLiteral(" 5А , 1 ,2") << QStringList{"5А", "1", "2"};
        QTest::newRow("quoted comma") << QStringLiteral("\"Физика, лаб.\",x")
                                      << QStringList{"Физика, лаб.", "x"};
        // Inside quotes, a doubled quote stands for one quote character. The comma after the
        // closing quote yields a second, empty field.
        QTest::newRow("doubled quote") << QStringLiteral("\"каб. \"\"А\"\"\",") << QStringList{"каб. \"А\"", ""};
        QTest::newRow("empty last") << QStringLiteral("a,") << QStringList{"a", ""};
    }

    void splitsCsvLines()
    {
        QFETCH(QString, line);
        QFETCH(QStringList, fields);
        QCOMPARE(Schedule::splitCsvLine(line).value_or(QStringList{"<none>"}), fields);
    }

    void importsAGoodFile()
    {
        DiaryFixture f;
        Schedule &schedule = f.server->diary().schedule();
        // An earlier timetable of 5А is replaced; 7В, not in the file, is kept.
        QVERIFY(schedule.importCsv("5А,1,1,Музыка,08:00,08:45,1\n7В,1,1,Музыка,08:00,08:45,1\n")
                    .errors.isEmpty());
        // A header row, CRLF line ends, a blank line, quoted fields holding commas and an empty
        // last field must all be accepted. The three bytes before the header must not spoil it.
        const QByteArray csv = "\xEF\xBB\xBF" "класс,день,урок,предмет,начало,конец,кабинет\r\n"
                               "5А,1,1,Математика,08:30,09:15,21\r\n"
                               "5А,1,2,\"Русский язык\",09:25,10:10,\"12, 2 этаж\"\r\n"
                               "\r\n"
                               "6Б,6,1,История,08:30,09:15,\r\n";
        const Schedule::ImportReport report = schedule.importCsv(csv);
        QVERIFY2(report.errors.isEmpty(), qPrintable(report.errors.join('\n')));
        // Only the three data rows count; the header and the blank line add nothing.
        QCOMPARE(report.lessons, 3);
        QCOMPARE(report.classes, (QStringList{"5А", "6Б"}));
        QCOMPARE(report.createdClasses, QStringList{"6Б"});
        QCOMPARE(report.createdSubjects, (QStringList{"Математика", "Русский язык", "История"}));
        // 4 is the 7В lesson kept from the first import plus the three new lessons; the earlier 5А
        // lesson is gone.
        QCOMPARE(lessons(f), 4);

        const DiaryAccount teacher = f.teacher();
        // Class id 1 must be the 5А class made by the first import. Day 1 returns its two lessons,
        // and index 1 holds the second.
        const QJsonArray monday = f.call("GET", QStringLiteral("schedule&class_id=1&day=1"), teacher.token)
                                      .json()["lessons"]
                                      .toArray();
        QCOMPARE(monday.size(), 2);
        QCOMPARE(monday[1]["subject"].toString(), QStringLiteral("Русский язык"));
        QCOMPARE(monday[1]["cabinet"].toString(), QStringLiteral("12, 2 этаж"));
    }

    void refusesAFileWithBadRows()
    {
        DiaryFixture f;
        Schedule &schedule = f.server->diary().schedule();
        QVERIFY(schedule.importCsv("5А,1,1,Музыка,08:00,08:45,1\n").errors.isEmpty());
        const QByteArray csv = "5А,1,1,Математика,08:30,09:15,21\n"    // 1 good
                               "5А,7,2,История,09:25,10:10,12\n"      // 2 day 7
                               "5А,1,3,История,9:25,10:10,12\n"       // 3 time
                               "5А,1,4,История,10:10,09:25,12\n"      // 4 ends before start
                               "5А,1,1,Литература,08:30,09:15,21\n"   // 5 lesson 1 twice
                               "5А,1,5,История,11:00,11:45\n"         // 6 six fields
                               ",1,6,История,12:00,12:45,1\n"         // 7 no class
                               "5А,1,x,,12:00,12:45,1\n"              // 8 number and subject
                               "5А,2,1,\"История,08:30,09:15,1\n";    // 9 open quote
        const Schedule::ImportReport report = schedule.importCsv(csv);
        QCOMPARE(report.errors.size(), 8);
        for (int line = 2; line <= 9; ++line) {
            QVERIFY2(report.errors.at(line - 2).startsWith(QStringLiteral("строка %1: ").arg(line)),
                     qPrintable(report.errors.join('\n')));
        }
        QVERIFY(report.errors.at(2).contains(QStringLiteral("позже")));
        QVERIFY(report.errors.at(6).contains(QStringLiteral("номер урока")) &&
                report.errors.at(6).contains(QStringLiteral("предмет")));
        QCOMPARE(report.lessons, 0);
        // Nothing changed: the old lesson is there, no class or subject was made.
        QCOMPARE(lessons(f), 1);
        // Only the subject from the first import exists; none of the file's subjects was created.
        QCOMPARE(f.server->database().scalar(QStringLiteral("SELECT count(*) FROM diary_subjects")).toInt(), 1);
    }

    void refusesAnEmptyFile()
    {
        DiaryFixture f;
        // A file holding only the header has no lessons and is refused with exactly one error.
        const auto report = f.server->diary().schedule().importCsv("класс,день,урок,предмет,начало,конец,кабинет\n");
        QCOMPARE(report.errors.size(), 1);
        QCOMPARE(lessons(f), 0);
    }
};

QTEST_GUILESS_MAIN(TestDiarySchedule)
#include "tst_diary_schedule.moc"
