// The grades page's arithmetic: averages of the numeric lesson marks (letter marks left out,
// two decimals), quarter marks (the latest per quarter), the year mark, and subjects without
// marks of a kind.

#include "diary/grades.h"
#include "diary_server_kit.h"

#include <QtTest>

using zelto::server::diary::Grades;
using namespace zelto::server::testkit;

// Registers the list of marks with Qt's meta-type system, so it can be held in a QVariant or used
// as a QTest data column type.
Q_DECLARE_METATYPE(QList<Grades::Mark>)

namespace {

// Builds a lesson mark with quarter 0. The braces fill Grades::Mark's members by position, so
// these helpers must follow that member order.
Grades::Mark lesson(const char *subject, const QString &mark, const char *date = "2026-10-01",
                    qint64 id = 1)
{
    return {QString::fromUtf8(subject), mark, QStringLiteral("lesson"), 0, QLatin1String(date), id};
}
// Same positional layout as lesson, but the period is "quarter" and the quarter number is taken
// from the caller.
Grades::Mark quarter(const char *subject, const QString &mark, int q, const char *date, qint64 id)
{
    return {QString::fromUtf8(subject), mark, QStringLiteral("quarter"), q, QLatin1String(date), id};
}
// A year mark uses quarter 0, like a lesson mark; only the period string tells the two apart.
Grades::Mark year(const char *subject, const QString &mark, const char *date, qint64 id)
{
    return {QString::fromUtf8(subject), mark, QStringLiteral("year"), 0, QLatin1String(date), id};
}

} // namespace

class TestDiaryGrades : public QObject
{
    Q_OBJECT

private slots:
    void average_data()
    {
        QTest::addColumn<QStringList>("marks");
        // An empty expected value means the summary entry must have no "average" key at all,
        // rather than an empty string.
        QTest::addColumn<QString>("average"); // empty: no average
        QTest::newRow("whole") << QStringList{"5", "5", "5"} << QStringLiteral("5.00");
        QTest::newRow("thirds round down") << QStringList{"5", "4", "4"} << QStringLiteral("4.33");
        QTest::newRow("thirds round up") << QStringList{"5", "5", "4"} << QStringLiteral("4.67");
        QTest::newRow("half") << QStringList{"5", "4"} << QStringLiteral("4.50");
        // Worked example: the sum is 39 over 8 marks, which is 4.875. The half hundredth must
        // round to 4.88, not 4.87.
        QTest::newRow("half of a hundredth rounds up")
            << QStringList{"5", "5", "5", "5", "5", "5", "5", "4"} << QStringLiteral("4.88");
        // Only 5 and 4 count here, so (5+4)/2 = 4.50. The four letter marks add neither to the sum
        // nor to the count.
        QTest::newRow("letter marks left out")
            << QStringList{"5", QStringLiteral("Н"), "4", QStringLiteral("НВ"), QStringLiteral("СМ"),
                           QStringLiteral("АЗ")}
            << QStringLiteral("4.50");
        // With no numeric mark left, no average can be computed, so the key must be missing.
        QTest::newRow("only letter marks") << QStringList{QStringLiteral("Н"), QStringLiteral("НВ")}
                                           << QString();
        QTest::newRow("lowest") << QStringList{"1", "2"} << QStringLiteral("1.50");
    }

    void average()
    {
        QFETCH(QStringList, marks);
        QFETCH(QString, average);
        QList<Grades::Mark> list;
        // Each mark gets its own id, starting at 1. The date is the same for all of them, so only
        // the mark values vary between rows.
        qint64 id = 1;
        for (const QString &m : marks) {
            list.append(lesson("Математика", m, "2026-10-01", id++));
        }
        const QJsonArray summary = Grades::summary(list);
        // Every mark belongs to one subject, so exactly one summary entry is expected.
        QCOMPARE(summary.size(), 1);
        const QJsonObject entry = summary[0].toObject();
        QCOMPARE(entry["subject"].toString(), QStringLiteral("Математика"));
        if (average.isEmpty()) {
            QVERIFY(!entry.contains(QStringLiteral("average")));
        } else {
            QCOMPARE(entry["average"].toString(), average);
        }
    }

    void quartersAndYear()
    {
        const QList<Grades::Mark> marks = {
            lesson("История", QStringLiteral("4")),
            quarter("История", QStringLiteral("3"), 1, "2026-10-27", 10),
            // A corrected first-quarter mark, entered later for the same date: it wins.
            quarter("История", QStringLiteral("4"), 1, "2026-10-27", 12),
            quarter("История", QStringLiteral("5"), 2, "2026-12-28", 11),
            // Quarter marks and year marks do not count into the average.
            year("История", QStringLiteral("5"), "2027-05-30", 13),
            lesson("Литература", QStringLiteral("Н"), "2026-10-02", 14),
            quarter("Литература", QStringLiteral("5"), 1, "2026-10-27", 15),
        };
        // History's only lesson mark is 4, so its average is 4.00 even though the year and quarter
        // marks are 5. Quarter 1 has ids 10 and 12 on the same date, and id 12's mark "4" is
        // expected.
        const QJsonArray summary = Grades::summary(marks);
        QCOMPARE(summary.size(), 2);
        const QJsonObject history = summary[0].toObject();
        QCOMPARE(history["average"].toString(), QStringLiteral("4.00"));
        QCOMPARE(history["quarters"].toObject(),
                 (QJsonObject{{QStringLiteral("1"), QStringLiteral("4")},
                              {QStringLiteral("2"), QStringLiteral("5")}}));
        QCOMPARE(history["year"].toString(), QStringLiteral("5"));
        // Literature has only a letter lesson mark and no year mark, so both keys must be absent.
        // Its single quarter mark still appears.
        const QJsonObject literature = summary[1].toObject();
        QVERIFY(!literature.contains(QStringLiteral("average")));
        QVERIFY(!literature.contains(QStringLiteral("year")));
        QCOMPARE(literature["quarters"].toObject().size(), 1);
    }

    // Through the API: the pupil's page lists every grade and one summary per subject that has
    // grades; a subject without any is not in the summary.
    void summaryOfAPupil()
    {
        DiaryFixture f;
        const DiaryAccount teacher = f.teacher();
        const qint64 cls = f.addClass(teacher, QStringLiteral("5А"));
        const qint64 math = f.addSubject(teacher, QStringLiteral("Математика"));
        const qint64 music = f.addSubject(teacher, QStringLiteral("Музыка"));
        // The music subject gets no grades. It exists only so the summary can be checked to leave
        // it out.
        Q_UNUSED(music);
        const DiaryAccount pupil = f.pupil(teacher, QStringLiteral("petya"), QStringLiteral("Пётр"), cls);
        // These are four lesson marks on the default date. The letter mark is stored and listed,
        // but it is kept out of the average.
        for (const QString &m : {QStringLiteral("5"), QStringLiteral("4"), QStringLiteral("Н"),
                                 QStringLiteral("4")}) {
            f.addGrade(teacher, pupil.id, math, m);
        }
        f.addGrade(teacher, pupil.id, math, QStringLiteral("4"), QStringLiteral("quarter"), 1,
                   QStringLiteral("2026-10-27"));
        f.addGrade(teacher, pupil.id, math, QStringLiteral("5"), QStringLiteral("quarter"), 2,
                   QStringLiteral("2026-12-28"));
        f.addGrade(teacher, pupil.id, math, QStringLiteral("5"), QStringLiteral("year"), 0,
                   QStringLiteral("2027-05-30"));

        const QJsonObject answer = f.call("GET", QStringLiteral("grades"), pupil.token).json();
        const QJsonArray grades = answer["grades"].toArray();
        // 4 lesson marks, 2 quarter marks and 1 year mark give 7 grades, letter mark included.
        QCOMPARE(grades.size(), 7);
        // Takes the first grade whose period is "quarter", in the order the server returned them.
        // An empty object stands in if none is found, and the checks below then fail.
        const QJsonObject quarterGrade = [&] {
            for (const auto &g : grades) {
                if (g.toObject()["period"].toString() == QLatin1String("quarter")) {
                    return g.toObject();
                }
            }
            return QJsonObject();
        }();
        QCOMPARE(quarterGrade["quarter"].toInt(), 1);
        QCOMPARE(quarterGrade["subject"].toString(), QStringLiteral("Математика"));
        QCOMPARE(quarterGrade["grade_date"].toString(), QStringLiteral("2026-10-27"));
        for (const auto &g : grades) {
            const QJsonObject grade = g.toObject();
            QVERIFY(grade["id"].isDouble());
            // Grades outside a quarter must carry an explicit null quarter, not 0 and not a
            // missing key.
            if (grade["period"].toString() != QLatin1String("quarter")) {
                QVERIFY(grade["quarter"].isNull());
            }
        }

        const QJsonArray summary = answer["summary"].toArray();
        QCOMPARE(summary.size(), 1); // Музыка has no grades
        // The numeric lesson marks are 5, 4 and 4, so 13/3 = 4.333 rounds to 4.33.
        QCOMPARE(summary[0]["average"].toString(), QStringLiteral("4.33"));
        QCOMPARE(summary[0]["quarters"].toObject(),
                 (QJsonObject{{QStringLiteral("1"), QStringLiteral("4")},
                              {QStringLiteral("2"), QStringLiteral("5")}}));
        QCOMPARE(summary[0]["year"].toString(), QStringLiteral("5"));

        // A pupil without grades gets two empty lists.
        const DiaryAccount fresh = f.pupil(teacher, QStringLiteral("masha"), QStringLiteral("Маша"), cls);
        const QJsonObject empty = f.call("GET", QStringLiteral("grades"), fresh.token).json();
        // The call must still succeed for a pupil with no grades; only the two arrays are empty.
        QVERIFY(empty["ok"].toBool());
        QCOMPARE(empty["grades"].toArray().size(), 0);
        QCOMPARE(empty["summary"].toArray().size(), 0);
    }
};

// Runs the tests without creating a GUI application object.
QTEST_GUILESS_MAIN(TestDiaryGrades)
#include "tst_diary_grades.moc"
