// The small readers with which the diary screens read the server's records.
#include "core/app_error.h"
#include "core/services/ombrel/api_exception.h"
#include "core/services/ombrel/diary_readers.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

using namespace zelto;
using namespace zelto::ombrel;

namespace {

// A JSON value from its text ("12", "\"x\"", "null"); the empty text gives a missing value.
QJsonValue value(const QByteArray &text)
{
    // An empty text stands for a key that is not there. It gives Undefined, the same value
    // QJsonObject::value returns for an absent key, so each reader can be tested on the missing
    // case without building an object.
    if (text.isEmpty())
        return QJsonValue(QJsonValue::Undefined);
    // Wrapping the text in brackets lets a bare scalar such as 12, "x" or null be parsed, because
    // QJsonDocument only accepts an object or an array at the top. Element 0 is then the value
    // itself.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]");
    Q_ASSERT(doc.isArray());
    return doc.array().at(0);
}

} // namespace

// Each _data slot fills a table, and QTest runs the slot of the same name once per row. The other
// slots test a single reader directly with a few fixed inputs.
class TestDiaryReaders : public QObject
{
    Q_OBJECT

private slots:
    void toInt_data();
    void toInt();
    void toList();
    void errorText();
    void displayDate_data();
    void displayDate();
    void periodLabel_data();
    void periodLabel();
    void gradeColor_data();
    void gradeColor();
};

// Integers and text made only of digits are read. Fractions, text with any other character, null,
// missing, booleans and lists all give 0. For example, 12.5 gives 0, while 12.0 gives 12.
void TestDiaryReaders::toInt_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<qint64>("expected");

    QTest::newRow("integer") << QByteArray("12") << qint64(12);
    QTest::newRow("negative integer") << QByteArray("-3") << qint64(-3);
    QTest::newRow("text") << QByteArray(R"("12")") << qint64(12);
    QTest::newRow("fraction") << QByteArray("12.5") << qint64(0);
    // The JSON reader keeps no difference between 12 and 12.0.
    QTest::newRow("whole number with a point") << QByteArray("12.0") << qint64(12);
    QTest::newRow("text fraction") << QByteArray(R"("12.5")") << qint64(0);
    QTest::newRow("text with letters") << QByteArray(R"("12a")") << qint64(0);
    QTest::newRow("empty text") << QByteArray(R"("")") << qint64(0);
    QTest::newRow("null") << QByteArray("null") << qint64(0);
    QTest::newRow("missing") << QByteArray() << qint64(0);
    QTest::newRow("true") << QByteArray("true") << qint64(0);
    QTest::newRow("list") << QByteArray("[1]") << qint64(0);
    // 9007199254740993 is 2^53 + 1, which a double cannot hold exactly. The row expects the exact
    // value, so toInt must keep full integer precision here.
    QTest::newRow("big id") << QByteArray("9007199254740993") << qint64(9007199254740993LL);
}

void TestDiaryReaders::toInt()
{
    QFETCH(QByteArray, json);
    // QTEST looks up the current row's "expected" cell and compares it with toInt's result. The
    // column type and the returned type must match, or the comparison fails at run time.
    QTEST(ombrel::toInt(value(json)), "expected");
}

void TestDiaryReaders::toList()
{
    // Only object elements are kept, in their order. The number, string and null elements are
    // dropped, so these five elements give two objects. Any value that is not an array gives an
    // empty list.
    const QList<QJsonObject> list = ombrel::toList(value(R"([{"a":1}, 2, "x", null, {"b":2}])"));
    QCOMPARE(list.size(), 2);
    QCOMPARE(list.at(0).value("a").toInt(), 1);
    QCOMPARE(list.at(1).value("b").toInt(), 2);
    QVERIFY(ombrel::toList(value(R"({"a":1})")).isEmpty());
    QVERIFY(ombrel::toList(value("null")).isEmpty());
    QVERIFY(ombrel::toList(QJsonValue(QJsonValue::Undefined)).isEmpty());
}

void TestDiaryReaders::errorText()
{
    // The text depends on the exception type. ApiException gives its message as it is, AppError
    // gets an "Exception: " prefix, std::runtime_error gives what(), and a null exception_ptr
    // gives a fixed fallback text.
    QCOMPARE(ombrel::errorText(std::make_exception_ptr(ApiException("Нет связи", 500))),
             QStringLiteral("Нет связи"));
    QCOMPARE(ombrel::errorText(std::make_exception_ptr(AppError("store locked"))),
             QStringLiteral("Exception: store locked"));
    QCOMPARE(ombrel::errorText(std::make_exception_ptr(std::runtime_error("bad"))),
             QStringLiteral("bad"));
    QCOMPARE(ombrel::errorText(nullptr), QStringLiteral("Неизвестная ошибка"));
}

void TestDiaryReaders::displayDate_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("expected");

    // A calendar date, with or without a time after T or a space, and the compact eight-digit form
    // become day.month.year. The time is dropped, even at 23:30.
    QTest::newRow("calendar date") << QByteArray(R"("2024-09-02")") << "02.09.2024";
    QTest::newRow("date with local time")
        << QByteArray(R"("2024-09-02T23:30:00")") << "02.09.2024";
    QTest::newRow("date with space and time")
        << QByteArray(R"("2024-12-31 08:15")") << "31.12.2024";
    QTest::newRow("basic form") << QByteArray(R"("20240902")") << "02.09.2024";
    // Empty, null and missing values share one placeholder. Text that is not a real date, such as
    // the 30th of February, comes back unchanged, and a number comes back as its text.
    QTest::newRow("empty") << QByteArray(R"("")") << "дата не указана";
    QTest::newRow("null") << QByteArray("null") << "дата не указана";
    QTest::newRow("missing") << QByteArray() << "дата не указана";
    QTest::newRow("not a date") << QByteArray(R"("завтра")") << "завтра";
    QTest::newRow("no such day") << QByteArray(R"("2024-02-30")") << "2024-02-30";
    QTest::newRow("number") << QByteArray("5") << "5";
}

void TestDiaryReaders::displayDate()
{
    QFETCH(QByteArray, json);
    QTEST(ombrel::displayDate(value(json)), "expected");
}

void TestDiaryReaders::periodLabel_data()
{
    QTest::addColumn<QByteArray>("period");
    QTest::addColumn<QByteArray>("quarter");
    QTest::addColumn<QString>("expected");

    // The quarter number is accepted both as a number and as text, and null leaves the label
    // without a number. Only the exact lower-case "quarter" and "year" match. "Quarter" with a
    // capital letter, "lesson" and a missing period all give the per-lesson label.
    QTest::newRow("quarter 2") << QByteArray(R"("quarter")") << QByteArray("2") << "Четверть 2";
    QTest::newRow("quarter as text")
        << QByteArray(R"("quarter")") << QByteArray(R"("3")") << "Четверть 3";
    QTest::newRow("quarter without number")
        << QByteArray(R"("quarter")") << QByteArray("null") << "Четверть";
    QTest::newRow("year") << QByteArray(R"("year")") << QByteArray("2") << "Годовая";
    QTest::newRow("lesson") << QByteArray(R"("lesson")") << QByteArray("2") << "За урок";
    QTest::newRow("anything else") << QByteArray(R"("Quarter")") << QByteArray("1") << "За урок";
    QTest::newRow("missing") << QByteArray() << QByteArray() << "За урок";
}

void TestDiaryReaders::periodLabel()
{
    QFETCH(QByteArray, period);
    QFETCH(QByteArray, quarter);
    QTEST(ombrel::periodLabel(value(period), value(quarter)), "expected");
}

void TestDiaryReaders::gradeColor_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<quint32>("expected");

    // Marks 5 and 4 each have their own colour, whether the mark is sent as text or as a number. A
    // 3 shares its colour with every mark that cannot be read or is out of range: a letter mark,
    // 7, 4.5 or a missing mark. Marks from 2 down to 0, and negative marks, share the last colour.
    const quint32 green = 0xFF6DDB6D, yellowGreen = 0xFFC8E04A, yellow = 0xFFFFD000, red = 0xFFFF4D5A;
    QTest::newRow("5") << QByteArray(R"("5")") << green;
    QTest::newRow("5 as number") << QByteArray("5") << green;
    QTest::newRow("4") << QByteArray(R"("4")") << yellowGreen;
    QTest::newRow("3") << QByteArray(R"("3")") << yellow;
    QTest::newRow("2") << QByteArray(R"("2")") << red;
    QTest::newRow("1") << QByteArray(R"("1")") << red;
    QTest::newRow("0") << QByteArray("0") << red;
    QTest::newRow("negative") << QByteArray("-1") << red;
    QTest::newRow("letter mark") << QByteArray(R"("НВ")") << yellow;
    QTest::newRow("above five") << QByteArray("7") << yellow;
    QTest::newRow("fraction") << QByteArray(R"("4.5")") << yellow;
    QTest::newRow("missing") << QByteArray() << yellow;
}

void TestDiaryReaders::gradeColor()
{
    QFETCH(QByteArray, mark);
    // The expected value is fetched explicitly so that the comparison is done as quint32.
    QFETCH(quint32, expected);
    QCOMPARE(ombrel::gradeColor(value(mark)), expected);
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication. The .moc include is needed because
// the Q_OBJECT class is defined in this .cpp file.
QTEST_GUILESS_MAIN(TestDiaryReaders)
#include "tst_diary_readers.moc"
