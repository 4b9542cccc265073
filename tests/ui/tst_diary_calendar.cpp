// The diary's date picker: six weeks from the Monday on or before the first of the month, the
// selectable range from 1 January 2020 to 1 January 2100, and moving by days and months within
// it.
#include "core/services/ombrel/ui/diary_calendar.h"

#include <QTest>
#include <QVariantMap>

using namespace zelto::ombrel;

namespace {

// Scans days() in grid order for the cell whose "date" string equals the given ISO date. If no
// cell matches, it returns an empty map, so value("enabled").toBool() reads false for a date the
// grid does not contain.
QVariantMap cell(const DiaryCalendar &calendar, const QString &date)
{
    for (const QVariant &day : calendar.days()) {
        if (day.toMap().value("date").toString() == date)
            return day.toMap();
    }
    return {};
}

} // namespace

class TestDiaryCalendar : public QObject
{
    Q_OBJECT

private slots:
    void monthGrid();
    void bounds_data();
    void bounds();
    void keyboardMoves();
    void choosing();
};

// Six weeks of seven cells gives 42. Monday 26 August to Saturday 31 August fill indices 0 to 5,
// so Sunday 1 September lands at index 6. The cell of the selected date is also the focused one
// right after setSelectedDate.
void TestDiaryCalendar::monthGrid()
{
    DiaryCalendar calendar;
    QCOMPARE(calendar.firstDate(), QStringLiteral("2020-01-01"));
    QCOMPARE(calendar.lastDate(), QStringLiteral("2100-01-01"));
    calendar.setSelectedDate(QStringLiteral("2024-09-17"));
    QCOMPARE(calendar.title(), QStringLiteral("September 2024"));
    const QVariantList days = calendar.days();
    QCOMPARE(days.size(), 42);
    // 1 September 2024 is a Sunday: the grid opens on Monday 26 August
    QCOMPARE(days.first().toMap().value("date").toString(), QStringLiteral("2024-08-26"));
    QVERIFY(!days.first().toMap().value("inMonth").toBool());
    QCOMPARE(days.at(6).toMap().value("date").toString(), QStringLiteral("2024-09-01"));
    QVERIFY(days.at(6).toMap().value("inMonth").toBool());
    const QVariantMap selected = cell(calendar, "2024-09-17");
    QVERIFY(selected.value("selected").toBool());
    QVERIFY(selected.value("focused").toBool());
    QCOMPARE(selected.value("name").toString(), QStringLiteral("September 17, 2024"));
    QCOMPARE(calendar.weekdays().first(), QStringLiteral("Mon"));
    QCOMPARE(calendar.weekdays().last(), QStringLiteral("Sun"));
}

// January 2020 begins on a Wednesday, so its grid opens on Monday 30 December 2019, and 2019-12-31
// is a visible cell that must be disabled. In the last row, 2100-01-02 is the day after
// lastDate(). Both bounds are inclusive, so 2020-01-01 and 2100-01-01 stay enabled. The empty
// "outside" in the middle row skips that check.
void TestDiaryCalendar::bounds_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("outside");
    QTest::addColumn<QString>("inside");
    QTest::addColumn<bool>("canGoBack");
    QTest::addColumn<bool>("canGoForward");

    QTest::newRow("first month") << "2020-01-15" << "2019-12-31" << "2020-01-01" << false << true;
    QTest::newRow("last month") << "2100-01-01" << "2100-01-02" << "2100-01-01" << true << false;
    QTest::newRow("in between") << "2031-06-15" << "" << "2031-06-30" << true << true;
}

void TestDiaryCalendar::bounds()
{
    QFETCH(QString, date);
    QFETCH(QString, outside);
    QFETCH(QString, inside);
    DiaryCalendar calendar;
    calendar.setSelectedDate(date);
    if (!outside.isEmpty())
        QVERIFY(!cell(calendar, outside).value("enabled").toBool());
    QVERIFY(cell(calendar, inside).value("enabled").toBool());
    // QTEST reads the expected value from the named column of the current row.
    QTEST(calendar.canGoBack(), "canGoBack");
    QTEST(calendar.canGoForward(), "canGoForward");
}

// 2024 is a leap year, so moving 31 January forward one month clamps the focus to 29 February, not
// 2 March. A day move that crosses into March carries the title with it. Seven days back from 1
// March reaches 23 February.
void TestDiaryCalendar::keyboardMoves()
{
    DiaryCalendar calendar;
    calendar.setSelectedDate(QStringLiteral("2024-01-31"));
    calendar.showMonth(1); // no 31 February: the last day of the month
    QCOMPARE(calendar.focusDate(), QStringLiteral("2024-02-29"));
    QCOMPARE(calendar.title(), QStringLiteral("February 2024"));
    calendar.moveFocus(1);
    QCOMPARE(calendar.focusDate(), QStringLiteral("2024-03-01"));
    QCOMPARE(calendar.title(), QStringLiteral("March 2024"));
    calendar.moveFocus(-7);
    QCOMPARE(calendar.focusDate(), QStringLiteral("2024-02-23"));
    // the selection stays until a day is chosen
    QCOMPARE(calendar.selectedDate(), QStringLiteral("2024-01-31"));

    // setSelectedDate also moves the focus. If the focus had stayed on 23 February 2024, the next
    // step would land on 16 February. Instead, seven days back from 3 January 2020 would give 27
    // December 2019, which is clamped to firstDate().
    calendar.setSelectedDate(QStringLiteral("2020-01-03"));
    calendar.moveFocus(-7);
    QCOMPARE(calendar.focusDate(), QStringLiteral("2020-01-01"));
    // In the first month, going back one month keeps January 2020 on screen rather than opening
    // December 2019.
    calendar.showMonth(-1);
    QCOMPARE(calendar.title(), QStringLiteral("January 2020"));
    calendar.setSelectedDate(QStringLiteral("2099-12-20"));
    // Twelve months after 20 December 2099 would be 20 December 2100, which is past lastDate(), so
    // the focus clamps to 2100-01-01.
    calendar.showMonth(12);
    QCOMPARE(calendar.focusDate(), QStringLiteral("2100-01-01"));
}

// choose() returns false and leaves the selection alone for a date outside the range or for text
// that is not in yyyy-MM-dd form. Both ends of the range are accepted. Choosing a date also shows
// its month, as the title after 2020-01-01 shows.
void TestDiaryCalendar::choosing()
{
    DiaryCalendar calendar;
    calendar.setSelectedDate(QStringLiteral("2024-09-17"));
    QVERIFY(!calendar.choose(QStringLiteral("2019-12-31")));
    QVERIFY(!calendar.choose(QStringLiteral("2100-01-02")));
    QVERIFY(!calendar.choose(QStringLiteral("17.09.2024")));
    QCOMPARE(calendar.selectedDate(), QStringLiteral("2024-09-17"));
    QVERIFY(calendar.choose(QStringLiteral("2100-01-01")));
    QCOMPARE(calendar.selectedDate(), QStringLiteral("2100-01-01"));
    QVERIFY(calendar.choose(QStringLiteral("2020-01-01")));
    QCOMPARE(calendar.title(), QStringLiteral("January 2020"));
}

QTEST_MAIN(TestDiaryCalendar)
#include "tst_diary_calendar.moc"
