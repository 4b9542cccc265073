/*
 * Checks the lenient JSON readers and the ordered writer that records are built on, mostly through
 * data tables whose JSON text valueOf turns into a QJsonValue. Integer, text and trimmed-string
 * readers are fed every kind of JSON value, including null and missing keys. Dates are checked on
 * time spec, date, time and epoch milliseconds, and what isoText writes is read back with
 * parseDateTime. main sets TZ to Europe/Berlin before the application starts, and initTestCase
 * confirms the offset, so local-time expectations are fixed whatever the machine's zone.
 */
#include "core/models/json_read.h"
#include "core/models/json_write.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <limits>

using namespace zelto::models::json;

namespace {

// This sentinel is not valid JSON, so no real row text can be mistaken for it. valueOf maps it to
// Undefined, just as a missing key reads.
const QByteArray Missing = QByteArrayLiteral("<missing>");

// One JSON value from its text; "<missing>" stands for a key that is not there.
QJsonValue valueOf(const QByteArray &text)
{
    if (text == Missing)
        return QJsonValue(QJsonValue::Undefined);
    QJsonParseError error;
    // Brackets let scalars parse at the top level. A malformed table entry stops the whole run
    // with qFatal, so a typo in a row cannot pass as a reader failure.
    const QJsonDocument doc = QJsonDocument::fromJson("[" + text + "]", &error);
    if (error.error != QJsonParseError::NoError)
        qFatal("bad test JSON: %s", text.constData());
    return doc.array().at(0);
}

// These helpers build the expected QDateTime in local time or in UTC. Milliseconds default to 0
// and can be passed for fraction rows.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::LocalTime);
}

QDateTime utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms), Qt::UTC);
}

} // namespace

// The lenient readers the records are built on: integers, texts, dates and picture names from
// whatever JSON the server sends.
class TestJsonReaders : public QObject
{
    Q_OBJECT

private slots:
    // The offset must be two hours in July (Berlin summer time). If TZ was not applied, the run
    // fails here, before any date row.
    void initTestCase()
    {
        // A zone away from UTC, with daylight saving, so local and UTC results differ.
        QCOMPARE(QDateTime(QDate(2024, 7, 1), QTime(12, 0), Qt::LocalTime).offsetFromUtc(),
                 2 * 3600);
    }

    void readsIntegers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<qint64>("expected");
        // Numbers are cut toward zero, so 3.7 gives 3 and -2.9 gives -2. Numbers out of range
        // saturate, so 1e20 gives max.
        constexpr qint64 max = std::numeric_limits<qint64>::max();
        constexpr qint64 min = std::numeric_limits<qint64>::min();

        QTest::newRow("integer") << QByteArray("17") << qint64(17);
        QTest::newRow("negative integer") << QByteArray("-17") << qint64(-17);
        QTest::newRow("integral fraction") << QByteArray("17.0") << qint64(17);
        QTest::newRow("fraction truncated") << QByteArray("3.7") << qint64(3);
        QTest::newRow("negative fraction toward zero") << QByteArray("-2.9") << qint64(-2);
        QTest::newRow("exponent") << QByteArray("2.5e3") << qint64(2500);
        // 2^53 + 1 cannot be held exactly in a double, yet the row expects the exact integer.
        QTest::newRow("beyond 2^53 exact")
            << QByteArray("9007199254740993") << qint64(9007199254740993);
        QTest::newRow("largest integer") << QByteArray("9223372036854775807") << max;
        QTest::newRow("smallest integer") << QByteArray("-9223372036854775808") << min;
        QTest::newRow("huge number saturates") << QByteArray("1e20") << max;
        QTest::newRow("huge negative saturates") << QByteArray("-1e20") << min;
        // Text must be a whole integer: blanks around it, at most one sign, decimal digits or a
        // lower-case 0x with hex digits. Text that overflows gives 0 instead of saturating, and so
        // does any other shape.
        QTest::newRow("text") << QByteArray(R"("17")") << qint64(17);
        QTest::newRow("text with blanks") << QByteArray(R"(" \t42\n ")") << qint64(42);
        QTest::newRow("text with plus") << QByteArray(R"("+5")") << qint64(5);
        QTest::newRow("text negative") << QByteArray(R"(" -7 ")") << qint64(-7);
        QTest::newRow("text leading zeros") << QByteArray(R"("007")") << qint64(7);
        QTest::newRow("hex") << QByteArray(R"("0x1F")") << qint64(31);
        QTest::newRow("hex lower case") << QByteArray(R"("0xff")") << qint64(255);
        QTest::newRow("negative hex") << QByteArray(R"(" -0x10 ")") << qint64(-16);
        QTest::newRow("text largest") << QByteArray(R"("9223372036854775807")") << max;
        QTest::newRow("text smallest") << QByteArray(R"("-9223372036854775808")") << min;
        QTest::newRow("text overflow") << QByteArray(R"("9223372036854775808")") << qint64(0);
        QTest::newRow("hex overflow") << QByteArray(R"("0x10000000000000000")") << qint64(0);
        // The hex mark must be a lower-case "0x", while the digits after it may be either case.
        // "0X1F" is therefore 0, but "0xff" is 255.
        QTest::newRow("upper-case hex mark") << QByteArray(R"("0X1F")") << qint64(0);
        QTest::newRow("hex mark only") << QByteArray(R"("0x")") << qint64(0);
        QTest::newRow("bad hex digit") << QByteArray(R"("0x1g")") << qint64(0);
        QTest::newRow("letters") << QByteArray(R"("abc")") << qint64(0);
        QTest::newRow("trailing letters") << QByteArray(R"("12abc")") << qint64(0);
        QTest::newRow("inner blank") << QByteArray(R"("1 2")") << qint64(0);
        QTest::newRow("fraction text") << QByteArray(R"("1.5")") << qint64(0);
        QTest::newRow("sign only") << QByteArray(R"("-")") << qint64(0);
        QTest::newRow("double sign") << QByteArray(R"("--5")") << qint64(0);
        // Only ASCII digits count, so digits from other scripts give 0.
        QTest::newRow("other script digits") << QByteArray(R"("٤٢")") << qint64(0);
        QTest::newRow("empty text") << QByteArray(R"("")") << qint64(0);
        QTest::newRow("null") << QByteArray("null") << qint64(0);
        QTest::newRow("missing") << Missing << qint64(0);
        QTest::newRow("true") << QByteArray("true") << qint64(0);
        QTest::newRow("object") << QByteArray(R"({"a":1})") << qint64(0);
        QTest::newRow("list") << QByteArray("[5]") << qint64(0);
    }

    void readsIntegers()
    {
        QFETCH(QByteArray, json);
        QFETCH(qint64, expected);
        // Both readers run on every row and must agree.
        QCOMPARE(toInt(valueOf(json)), expected);
        QCOMPARE(parseInt(valueOf(json)), expected);
    }

    void textForms_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("expected");

        // Text is returned unchanged, blanks included. Numbers take their shortest form (1e300
        // becomes "1e+300"), booleans become words, and objects and lists become compact JSON.
        // Null and missing have no text form.
        QTest::newRow("text unchanged") << QByteArray(R"(" a b ")") << true << " a b ";
        QTest::newRow("cyrillic") << QByteArray(R"("Привет")") << true << "Привет";
        QTest::newRow("empty text") << QByteArray(R"("")") << true << "";
        QTest::newRow("integer") << QByteArray("5") << true << "5";
        QTest::newRow("negative") << QByteArray("-12") << true << "-12";
        QTest::newRow("fraction") << QByteArray("5.5") << true << "5.5";
        QTest::newRow("small fraction") << QByteArray("-0.25") << true << "-0.25";
        QTest::newRow("big integer")
            << QByteArray("9007199254740993") << true << "9007199254740993";
        QTest::newRow("huge") << QByteArray("1e300") << true << "1e+300";
        QTest::newRow("true") << QByteArray("true") << true << "true";
        QTest::newRow("false") << QByteArray("false") << true << "false";
        QTest::newRow("object") << QByteArray(R"({ "a" : [1, "x"] })") << true
                                << R"({"a":[1,"x"]})";
        QTest::newRow("list") << QByteArray("[ 1 , null ]") << true << "[1,null]";
        QTest::newRow("null") << QByteArray("null") << false << "";
        QTest::newRow("missing") << Missing << false << "";
    }

    void textForms()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(QString, expected);
        const auto text = textForm(valueOf(json));
        QCOMPARE(text.has_value(), present);
        if (present)
            QCOMPARE(*text, expected);
        // textOr gives the fallback exactly when textForm has no value.
        QCOMPARE(textOr(valueOf(json), QStringLiteral("fallback")),
                 present ? expected : QStringLiteral("fallback"));
    }

    void nullableStrings_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("present");
        QTest::addColumn<QString>("expected");

        // Blanks and the line break around the text are trimmed. A text that is empty after
        // trimming counts as absent, while a number becomes its text.
        QTest::newRow("trimmed") << QByteArray("\"  https://a/b.png \\n\"") << true
                                 << "https://a/b.png";
        QTest::newRow("blanks only") << QByteArray(R"("  \t ")") << false << "";
        QTest::newRow("empty") << QByteArray(R"("")") << false << "";
        QTest::newRow("number") << QByteArray("5") << true << "5";
        QTest::newRow("null") << QByteArray("null") << false << "";
        QTest::newRow("missing") << Missing << false << "";
    }

    void nullableStrings()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, present);
        QFETCH(QString, expected);
        const auto text = parseNullableString(valueOf(json));
        QCOMPARE(text.has_value(), present);
        if (present)
            QCOMPARE(*text, expected);
    }

    void dates_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QDateTime>("expected");
        // Every unreadable row expects the local epoch. The dates slot also checks that the result
        // is valid, so toDateTime never returns an invalid QDateTime.
        const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime);

        // Without a zone the result is local time. A Z or an offset gives UTC, with the offset
        // subtracted: 14:07:09.5+03:00 becomes 11:07:09.5 UTC, and 01:00-0230 becomes 03:30 UTC.
        QTest::newRow("blank joined, no zone")
            << QByteArray(R"("2024-03-05 14:07:09")") << local(2024, 3, 5, 14, 7, 9);
        QTest::newRow("T joined, Z")
            << QByteArray(R"("2024-03-05T14:07:09Z")") << utc(2024, 3, 5, 14, 7, 9);
        // A fraction longer than milliseconds is cut, so .123456 gives 123 ms. A comma works as
        // the decimal sign too.
        QTest::newRow("lower-case z, micros")
            << QByteArray(R"("2024-03-05T14:07:09.123456z")") << utc(2024, 3, 5, 14, 7, 9, 123);
        QTest::newRow("comma fraction")
            << QByteArray(R"("2024-03-05T14:07:09,5Z")") << utc(2024, 3, 5, 14, 7, 9, 500);
        QTest::newRow("blank before Z")
            << QByteArray(R"("2024-03-05 14:07 Z")") << utc(2024, 3, 5, 14, 7);
        QTest::newRow("positive offset")
            << QByteArray(R"("2024-03-05T14:07:09.5+03:00")") << utc(2024, 3, 5, 11, 7, 9, 500);
        QTest::newRow("negative offset, no colon")
            << QByteArray(R"("2024-03-05T01:00-0230")") << utc(2024, 3, 5, 3, 30);
        QTest::newRow("offset hours only")
            << QByteArray(R"("2024-03-05T01:00:00 +01")") << utc(2024, 3, 5, 0, 0);
        // Subtracting the offset can cross into the day before. In the leap year 2024, 1 March
        // 01:00+02:00 is 29 February 23:00 UTC.
        QTest::newRow("offset to previous day")
            << QByteArray(R"("2024-03-01T01:00:00+02:00")") << utc(2024, 2, 29, 23, 0);
        QTest::newRow("compact") << QByteArray(R"("20240305T140709")")
                                 << local(2024, 3, 5, 14, 7, 9);
        QTest::newRow("date only") << QByteArray(R"("2024-03-05")") << local(2024, 3, 5);
        QTest::newRow("hours only") << QByteArray(R"("2024-03-05T14")") << local(2024, 3, 5, 14);
        QTest::newRow("signed six-digit year")
            << QByteArray(R"("+002024-03-05")") << local(2024, 3, 5);
        // A JSON number is read as its digits, so 20240305 is a compact date, while the short
        // number 5 gives the epoch.
        QTest::newRow("number as date") << QByteArray("20240305") << local(2024, 3, 5);
        // Fields out of range roll over instead of failing. Month 13 becomes January of the next
        // year, month 0 December of the year before, day 0 the last day of the month before, 30
        // February 2023 becomes 2 March, and minute 99 adds 1 h 39.
        QTest::newRow("month 13") << QByteArray(R"("2024-13-01")") << local(2025, 1, 1);
        QTest::newRow("month 0") << QByteArray(R"("2024-00-10")") << local(2023, 12, 10);
        QTest::newRow("day 32") << QByteArray(R"("2024-01-32")") << local(2024, 2, 1);
        QTest::newRow("day 0") << QByteArray(R"("2024-03-00")") << local(2024, 2, 29);
        QTest::newRow("February 30") << QByteArray(R"("2023-02-30")") << local(2023, 3, 2);
        QTest::newRow("hour 25") << QByteArray(R"("2024-03-05 25:00:00")") << local(2024, 3, 6, 1);
        QTest::newRow("minute 99")
            << QByteArray(R"("2024-03-05 10:99")") << local(2024, 3, 5, 11, 39);
        // A 60th second at 23:59 rolls into midnight of the next year.
        QTest::newRow("second 60 at year end")
            << QByteArray(R"("2024-12-31T23:59:60Z")") << utc(2025, 1, 1);
        // Roll-over counts on the wall clock: 27 hours after midnight is 03:00 even across
        // the spring daylight-saving change.
        QTest::newRow("roll-over across DST")
            << QByteArray(R"("2024-03-30 27:00")") << local(2024, 3, 31, 3);
        // The shape is strict: two-digit months and offset hours, no blanks or line breaks before
        // or after, a fraction only after seconds, and ASCII digits only. JSON null, missing and
        // objects also give the epoch.
        QTest::newRow("empty") << QByteArray(R"("")") << epoch;
        QTest::newRow("garbage") << QByteArray(R"("yesterday")") << epoch;
        QTest::newRow("one-digit month") << QByteArray(R"("2024-3-05")") << epoch;
        QTest::newRow("one-digit offset") << QByteArray(R"("2024-03-05T14:07 +3")") << epoch;
        QTest::newRow("trailing blank") << QByteArray(R"("2024-03-05T14:07Z ")") << epoch;
        QTest::newRow("trailing line break") << QByteArray(R"("2024-03-05\n")") << epoch;
        QTest::newRow("leading blank") << QByteArray(R"(" 2024-03-05")") << epoch;
        QTest::newRow("fraction without seconds") << QByteArray(R"("2024-03-05T14:07.5")") << epoch;
        QTest::newRow("other script digits") << QByteArray(R"("٢٠٢٤-03-05")") << epoch;
        QTest::newRow("small number") << QByteArray("5") << epoch;
        QTest::newRow("null") << QByteArray("null") << epoch;
        QTest::newRow("missing") << Missing << epoch;
        QTest::newRow("object") << QByteArray(R"({"date":"2024-03-05"})") << epoch;
    }

    void dates()
    {
        QFETCH(QByteArray, json);
        QFETCH(QDateTime, expected);
        const QDateTime result = toDateTime(valueOf(json));
        QVERIFY(result.isValid());
        // Spec, date, time and the epoch moment are each checked. A result with the right wall
        // clock but the wrong spec, or the right moment but the wrong spec, is still caught.
        QCOMPARE(result.timeSpec(), expected.timeSpec());
        QCOMPARE(result.date(), expected.date());
        QCOMPARE(result.time(), expected.time());
        QCOMPARE(result.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    }

    // The usual "YYYY-MM-DD hh:mm:ss" form has a quick reader of its own; without the colons the
    // same text is only read by the general pattern, and both must agree.
    void commonDateFormAgreesWithPattern_data()
    {
        QTest::addColumn<QString>("text");

        // The rows include fields out of range, fractions, zone marks and broken endings, so the
        // two paths must also agree on how they roll over and how they fail.
        for (const char *text :
             {"2024-03-05 14:07:09", "2024-03-05T14:07:09Z", "2024-03-05t14:07:09",
              "2024-03-05T14:07:09.5z", "2024-03-05 14:07:09,1234567", "2024-03-05 14:07:09.0Z",
              "2024-03-05 14:07:09.", "2024-03-05 14:07:09Zx", "2024-03-05 14:07:09 Z",
              "2024-13-40 25:61:61", "0000-00-00 00:00:00", "9999-12-31 99:99:99.999Z",
              "2024-03-30 27:00:00", "2024-03-05 14:07:0x", "2024-03-05 14:07:09+03"})
            QTest::addRow("%s", text) << QString::fromLatin1(text);
    }

    void commonDateFormAgreesWithPattern()
    {
        QFETCH(QString, text);
        QString patternOnly = text;
        // Removing index 16 before index 13 keeps the second index pointing at the hour colon. For
        // example, "2024-03-05 14:07:09" becomes "2024-03-05 140709".
        patternOnly.remove(16, 1).remove(13, 1);
        // parseDateTime takes the text directly, without a QJsonValue.
        const QDateTime quick = parseDateTime(text);
        const QDateTime general = parseDateTime(patternOnly);
        QCOMPARE(quick.timeSpec(), general.timeSpec());
        QCOMPARE(quick.date(), general.date());
        QCOMPARE(quick.time(), general.time());
    }

    void isoTexts_data()
    {
        QTest::addColumn<QDateTime>("dateTime");
        QTest::addColumn<QString>("expected");

        // UTC ends in Z and always has three millisecond digits, and local time has no suffix. A
        // time with an offset is written as UTC, so 14:00+01:00 becomes 13:00Z. Years below 1000
        // are padded to four digits, and years past 9999 take a sign and six digits. An invalid
        // time gives empty text.
        QTest::newRow("utc") << utc(2024, 3, 5, 14, 7, 9, 12) << "2024-03-05T14:07:09.012Z";
        QTest::newRow("local") << local(2024, 3, 5, 4, 7, 9) << "2024-03-05T04:07:09.000";
        QTest::newRow("offset shown as utc")
            << QDateTime(QDate(2024, 3, 5), QTime(14, 0), Qt::OffsetFromUTC, 3600)
            << "2024-03-05T13:00:00.000Z";
        QTest::newRow("early year") << utc(33, 1, 2) << "0033-01-02T00:00:00.000Z";
        QTest::newRow("five-digit year") << utc(12345, 6, 7) << "+012345-06-07T00:00:00.000Z";
        QTest::newRow("invalid") << QDateTime() << "";
    }

    void isoTexts()
    {
        QFETCH(QDateTime, dateTime);
        QFETCH(QString, expected);
        QCOMPARE(isoText(dateTime), expected);
        // What we write reads back as the same moment and kind of time.
        if (dateTime.isValid()) {
            // An offset time comes back as UTC, because the written text only carries a Z.
            const QDateTime back = parseDateTime(expected);
            QCOMPARE(back.toMSecsSinceEpoch(), dateTime.toMSecsSinceEpoch());
            QCOMPARE(back.timeSpec(),
                     dateTime.timeSpec() == Qt::LocalTime ? Qt::LocalTime : Qt::UTC);
        }
    }

    void imageExtensions_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("expected");

        // The extension test is case-insensitive. It trims blanks and cuts off the query and the
        // fragment at whichever of ? or # comes first, so "#x?y" is dropped as a whole.
        QTest::newRow("png") << "a.png" << true;
        QTest::newRow("upper case, query and fragment")
            << "https://x.ru/files/PIC.PNG?size=2#top" << true;
        QTest::newRow("blanks") << "  photo.JPEG \n" << true;
        QTest::newRow("fragment before query") << "image.webp#x?y" << true;
        for (const char *ext : {"jpg", "bmp", "heic", "heif", "avif"})
            QTest::addRow("%s", ext) << QStringLiteral("f.") + QLatin1String(ext) << true;
        QTest::newRow("extension only") << ".png" << true;
        QTest::newRow("gif") << "a.gif" << false;
        QTest::newRow("pdf") << "report.pdf" << false;
        // Only the text after the last dot of the path counts. A dot is required, but ".png" with
        // an empty name passes, and gif and pdf are not among the accepted extensions.
        QTest::newRow("png inside the name") << "photo.png.txt" << false;
        QTest::newRow("png in the query") << "https://x.ru/get?f=b.png" << false;
        QTest::newRow("png in the fragment") << "https://x.ru/get#b.png" << false;
        QTest::newRow("no dot") << "png" << false;
        QTest::newRow("empty") << "" << false;
    }

    void imageExtensions()
    {
        QFETCH(QString, text);
        QFETCH(bool, expected);
        QCOMPARE(isImageExtension(text), expected);
    }

    void writesOrderedJson()
    {
        // The text holds a quote, a backslash, a newline, a tab, control character 1, Cyrillic
        // letters and an emoji outside the BMP, so every escaping case is met.
        const QString tricky = QStringLiteral("\"q\" \\ \n\t\x01 Привет 😀");
        // Keys are written in the order they are added (z before a), which QJsonObject would sort.
        // addRaw inserts its text as it is, and finish closes the object.
        const QByteArray text = OrderedJsonWriter()
                                    .add(QLatin1StringView("z"), 1)
                                    .add(QLatin1StringView("a"), tricky)
                                    .add(QLatin1StringView("m"), QJsonValue::Null)
                                    .add(QLatin1StringView("b"), 2.5)
                                    .addRaw(QLatin1StringView("r"), "[true]")
                                    .finish();
        // The first 25 bytes show the exact escapes for the quote, the backslash, \n and \t.
        QCOMPARE(text.left(25), QByteArray("{\"z\":1,\"a\":\"\\\"q\\\" \\\\ \\n\\t"));
        QVERIFY(text.endsWith("\",\"m\":null,\"b\":2.5,\"r\":[true]}"));
        QVERIFY(text.contains("\\u0001"));
        QJsonParseError error;
        // Parsing the output back proves it is valid JSON, and the tricky text, including the
        // emoji, survives unchanged.
        const QJsonObject back = QJsonDocument::fromJson(text, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(back.value("a").toString(), tricky);
        QCOMPARE(back.value("b").toDouble(), 2.5);
        QCOMPARE(back.keys().size(), 5);
        // A writer with no fields gives an empty object.
        QCOMPARE(OrderedJsonWriter().finish(), QByteArray("{}"));
    }
};

int main(int argc, char **argv)
{
    // Set before any time is read, so every local-time conversion in the run uses it.
    qputenv("TZ", "Europe/Berlin");
    // The application is created only after TZ is set.
    QCoreApplication app(argc, argv);
    TestJsonReaders test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_json_readers.moc"
