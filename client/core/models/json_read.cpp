/*
 * Turns loosely typed JSON values into text, integers and date-times without ever failing, and
 * writes dates back as ISO 8601. Each Value overload sends a string to the text parser and any
 * other value to the QJsonValue overload, and those overloads bring booleans, arrays and objects
 * through textForm, so every input ends up on one text path. A date is tried first by a
 * hand-written reader of the common form, then by the regular expression, then built either
 * directly or by roll-over arithmetic. Every failure yields localEpoch(). The only shared state is
 * function-local statics: the compiled pattern and the epoch.
 */
#include "core/models/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace zelto::models::json {

namespace {

constexpr qint64 MaxInt = std::numeric_limits<qint64>::max();
constexpr qint64 MinInt = std::numeric_limits<qint64>::min();
// Doubles below this magnitude hold every integer exactly.
constexpr double ExactIntegerLimit = 9007199254740992.0; // 2^53
// 2^63 is the first double above the qint64 range; the tests use >= and <= because MaxInt
// converted to double rounds up to exactly this value.
constexpr double TwoPow63 = 9223372036854775808.0;

// A JSON number that the parser kept as a 64-bit integer comes back exactly from
// toInteger(); a value that only exists as a double does not match its own conversion.
std::optional<qint64> exactInteger(const QJsonValue &value)
{
    // toInteger() gives 0 for a non-integral double, so 5.5 yields 0, which differs from 5.5 and
    // gives none. For 0.0, both sides are 0 and the result is 0.
    const qint64 asInteger = value.toInteger();
    if (static_cast<double>(asInteger) == value.toDouble())
        return asInteger;
    return std::nullopt;
}

qint64 truncateSaturating(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= TwoPow63)
        return MaxInt;
    if (value <= -TwoPow63)
        return MinInt;
    // For example, -2.7 becomes -2.
    return static_cast<qint64>(value); // the conversion truncates toward zero
}

QString numberText(const QJsonValue &value)
{
    // Integral doubles below 2^53 print without a fraction, so 5.0 gives "5". Larger or fractional
    // ones use the shortest round-trip form: 1e20 gives "1e+20" and 5.5 gives "5.5".
    if (const auto integer = exactInteger(value))
        return QString::number(*integer);
    const double d = value.toDouble();
    if (std::trunc(d) == d && std::abs(d) < ExactIntegerLimit)
        return QString::number(static_cast<qint64>(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

QStringView trimmedView(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].isSpace())
        ++begin;
    while (end > begin && text[end - 1].isSpace())
        --end;
    return text.sliced(begin, end - begin);
}

// The date pattern is written for ASCII digits, while QRegularExpression's \d also takes other
// scripts' digits; texts outside ASCII never match.
bool isAscii(QStringView text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f)
            return false;
    }
    return true;
}

int capturedInt(const QRegularExpressionMatch &match, int group)
{
    // Optional groups that did not match count as 0, so "2024-03-05" reads as midnight.
    return match.hasCaptured(group) ? match.capturedView(group).toInt() : 0;
}

// Milliseconds from the digits after the decimal mark; finer digits are dropped.
int fractionMillis(QStringView digits)
{
    int millis = 0;
    // Pads or cuts to three digits: ".5" gives 500 and ".1234" gives 123.
    for (int i = 0; i < 3; ++i)
        millis = millis * 10 + (i < digits.size() ? digits[i].unicode() - '0' : 0);
    return millis;
}

// The fields of a date text; millis counts from midnight and may pass a day.
struct DateParts
{
    int year = 0;
    int month = 0;
    int day = 0;
    qint64 millis = 0;
    bool zoned = false;
    qint64 offsetMillis = 0;
};

// The full ISO 8601 subset the server may send.
bool readByPattern(QStringView text, DateParts &parts)
{
    // Compiled once. The groups are: 1 the year with an optional sign and 4 to 6 digits; 2 and 3
    // the month and day; 4 to 6 the hour, minute and second; 7 the fraction; 8 the whole zone; 9
    // the offset sign; 10 and 11 the offset hours and minutes. Separators are optional, so
    // "20240305T1407" matches.
    static const QRegularExpression pattern(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[ T](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)"
        R"(( ?[zZ]| ?([-+])(\d\d)(?::?(\d\d))?)?)?$)"));
    const QRegularExpressionMatch match = pattern.match(text);
    // "$" also matches before a final line break; the whole text must be the date.
    if (!match.hasMatch() || match.capturedEnd(0) != text.size())
        return false;
    parts.year = capturedInt(match, 1);
    parts.month = capturedInt(match, 2);
    parts.day = capturedInt(match, 3);
    // Each field allows two digits up to 99, so "25:00:00" gives 90000000 ms, more than a day;
    // parseDateTime rolls that over.
    parts.millis = ((qint64(capturedInt(match, 4)) * 60 + capturedInt(match, 5)) * 60 +
                    capturedInt(match, 6)) *
                   1000;
    if (match.hasCaptured(7))
        parts.millis += fractionMillis(match.capturedView(7));
    parts.zoned = match.hasCaptured(8);
    if (match.hasCaptured(9)) {
        const qint64 minutes = qint64(capturedInt(match, 10)) * 60 + capturedInt(match, 11);
        // "+02:00" is 120 minutes, or 7200000 ms. It is subtracted later, so 14:00+02:00 becomes
        // 12:00 UTC.
        parts.offsetMillis = (match.capturedView(9) == u"-" ? -1 : 1) * minutes * 60 * 1000;
    }
    return true;
}

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// Two ASCII digits at `at`, or -1.
int twoDigits(QStringView text, qsizetype at)
{
    // Callers have already checked that the text has at least 19 characters, so at + 1 is in range
    // for every position used.
    if (!isDigit(text[at]) || !isDigit(text[at + 1]))
        return -1;
    return (text[at].unicode() - '0') * 10 + (text[at + 1].unicode() - '0');
}

// The form nearly every answer uses, "2024-03-05 14:07:09" with an optional fraction and "Z",
// read without the pattern: matching it costs more than the rest of a message together. Every
// text accepted here also matches the pattern, with the same fields.
bool readCommonForm(QStringView text, DateParts &parts)
{
    // The fixed positions of "YYYY-MM-DD hh:mm:ss", which is exactly 19 characters.
    if (text.size() < 19 || text[4] != u'-' || text[7] != u'-' ||
        (text[10] != u' ' && text[10] != u'T') || text[13] != u':' || text[16] != u':')
        return false;
    const int century = twoDigits(text, 0);
    const int yearInCentury = twoDigits(text, 2);
    const int month = twoDigits(text, 5);
    const int day = twoDigits(text, 8);
    const int hour = twoDigits(text, 11);
    const int minute = twoDigits(text, 14);
    const int second = twoDigits(text, 17);
    if (century < 0 || yearInCentury < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 ||
        second < 0)
        return false;
    qsizetype at = 19;
    QStringView fraction;
    if (at < text.size() && (text[at] == u'.' || text[at] == u',')) {
        const qsizetype start = ++at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        // A decimal mark without digits rejects the text; the pattern rejects it too, because it
        // requires \d+.
        if (at == start)
            return false;
        fraction = text.sliced(start, at - start);
    }
    bool zoned = false;
    if (at < text.size() && (text[at] == u'Z' || text[at] == u'z')) {
        zoned = true;
        ++at;
    }
    // Anything left over, such as an offset "+02:00", sends the text on to the pattern.
    if (at != text.size())
        return false;
    // This reader only sees four unsigned digits, so the year is always from 0 to 9999.
    parts.year = century * 100 + yearInCentury;
    parts.month = month;
    parts.day = day;
    parts.millis = ((qint64(hour) * 60 + minute) * 60 + second) * 1000;
    parts.millis += fractionMillis(fraction);
    parts.zoned = zoned;
    parts.offsetMillis = 0;
    return true;
}

} // namespace

// A string keeps only its text, and its m_json stays Undefined.
Value::Value(const QJsonValue &value)
{
    if (value.isString()) {
        m_text = value.toString();
        m_isText = true;
    } else {
        m_json = value;
    }
}

Value Value::text(QString text)
{
    Value value;
    value.m_text = std::move(text);
    value.m_isText = true;
    return value;
}

// The four Value overloads differ from the QJsonValue ones only in taking a string's text
// directly, without unwrapping a QJsonValue.
std::optional<QString> textForm(const Value &value)
{
    return value.isString() ? std::optional<QString>(value.string()) : textForm(value.json());
}

QString textOr(const Value &value, const QString &fallback)
{
    return value.isString() ? value.string() : textOr(value.json(), fallback);
}

qint64 toInt(const Value &value)
{
    return value.isString() ? parseIntText(value.string()) : toInt(value.json());
}

QDateTime toDateTime(const Value &value)
{
    return value.isString() ? parseDateTime(value.string()) : toDateTime(value.json());
}

std::optional<QString> textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Double:
        return numberText(value);
    case QJsonValue::Array:
        // An array such as [1, 2] becomes "[1,2]".
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    // Reached only for a type the switch does not list.
    return std::nullopt;
}

QString textOr(const QJsonValue &value, const QString &fallback)
{
    if (value.isString())
        return value.toString();
    return textForm(value).value_or(fallback);
}

qint64 toInt(const QJsonValue &value)
{
    // 3.9 gives 3, and 1e300 saturates to MaxInt.
    if (value.isDouble()) {
        if (const auto integer = exactInteger(value))
            return *integer;
        return truncateSaturating(value.toDouble());
    }
    if (value.isString())
        return parseIntText(value.toString());
    // Other values go through their text: true gives "true" and then 0, an array gives 0, and null
    // gives none and then 0.
    const auto text = textForm(value);
    return text ? parseIntText(*text) : 0;
}

qint64 parseIntText(QStringView text)
{
    QStringView rest = trimmedView(text);
    bool negative = false;
    // The sign comes before the "0x" prefix, so "-0x1f" gives -31.
    if (!rest.isEmpty() && (rest[0] == u'+' || rest[0] == u'-')) {
        negative = rest[0] == u'-';
        rest = rest.sliced(1);
    }
    int base = 10;
    // "0x" on its own stays decimal, fails at the "x" and gives 0.
    if (rest.size() > 2 && rest[0] == u'0' && rest[1] == u'x') {
        base = 16;
        rest = rest.sliced(2);
    }
    if (rest.isEmpty())
        return 0;

    // The magnitude may reach 2^63 for the most negative value.
    const quint64 limit = negative ? quint64(MaxInt) + 1 : quint64(MaxInt);
    quint64 magnitude = 0;
    for (const QChar c : rest) {
        const int digit =
            base == 16 ? hexDigit(c) : (c >= u'0' && c <= u'9' ? c.unicode() - '0' : -1);
        if (digit < 0)
            return 0;
        // This is the test magnitude * base + digit <= limit, rearranged so that it cannot
        // overflow. "-9223372036854775808" passes with limit 2^63, but the same digits without the
        // sign fail and give 0.
        if (magnitude > (limit - digit) / base)
            return 0;
        magnitude = magnitude * base + digit;
    }
    if (!negative)
        return qint64(magnitude);
    // Negating qint64(2^63) would overflow, so the most negative value is returned directly.
    return magnitude == quint64(MaxInt) + 1 ? MinInt : -qint64(magnitude);
}

std::optional<QString> parseNullableString(const QJsonValue &value)
{
    auto text = textForm(value);
    if (!text)
        return std::nullopt;
    // A text of only white space, such as "  ", gives none.
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    return trimmed;
}

QDateTime toDateTime(const QJsonValue &value)
{
    if (value.isString())
        return parseDateTime(value.toString());
    const auto text = textForm(value);
    // Null and a missing value have no text form and give the epoch.
    return text ? parseDateTime(*text) : localEpoch();
}

QDateTime parseDateTime(QStringView text)
{
    // Both readers assume ASCII, so any other character gives the epoch before either one runs.
    if (text.isEmpty() || !isAscii(text))
        return localEpoch();
    DateParts parts;
    if (!readCommonForm(text, parts) && !readByPattern(text, parts))
        return localEpoch();

    // Parts in range, as nearly every date has them, give their date and time as they are:
    // the same moment the roll-over arithmetic below gives, with fewer calendar conversions.
    if (parts.offsetMillis == 0 && parts.month >= 1 && parts.month <= 12 && parts.day >= 1 &&
        parts.day <= 31 && parts.millis >= 0 && parts.millis < 24 * 3600 * 1000) {
        // The fast path applies no shift, so it needs a zero offset. "2024-03-05 14:07:09Z" and
        // "+00:00" are taken here as UTC.
        const QDate date(parts.year, parts.month, parts.day);
        if (date.isValid()) { // not for 31 April, 29 February of a common year or year 0
            const int millis = int(parts.millis);
            // 50829123 ms gives 14:07:09.123.
            const QTime time(millis / 3600000, millis / 60000 % 60, millis / 1000 % 60,
                             millis % 1000);
            const QDateTime dateTime(date, time, parts.zoned ? Qt::UTC : Qt::LocalTime);
            // A date-time that is not valid falls through to the roll-over path instead of being
            // returned.
            if (dateTime.isValid())
                return dateTime;
        }
    }

    // Out-of-range parts roll over: count from the first day of the year, in UTC so that the
    // wall-clock arithmetic is not bent by daylight-saving changes.
    const QDate date = QDate(parts.year, 1, 1).addMonths(parts.month - 1).addDays(parts.day - 1);
    // Month 13 of 2024 counts twelve months from 1 January and lands on 2025-01-01. "2024-02-30"
    // becomes 1 February plus 29 days, which is 1 March. The offset is taken off here, in UTC
    // arithmetic.
    QDateTime wallClock =
        QDateTime(date, QTime(0, 0), Qt::UTC).addMSecs(parts.millis - parts.offsetMillis);
    // For example, a year outside the range QDate can hold.
    if (!wallClock.isValid())
        return localEpoch();
    if (parts.zoned)
        return wallClock;
    // Without a zone, the computed wall-clock fields are read again as local time, unchanged.
    const QDateTime local(wallClock.date(), wallClock.time(), Qt::LocalTime);
    return local.isValid() ? local : localEpoch();
}

QDateTime localEpoch()
{
    // Built on the first call and shared by every later one.
    static const QDateTime epoch = QDateTime::fromMSecsSinceEpoch(0, Qt::LocalTime);
    return epoch;
}

QString isoText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    // Local times print as they are. Any other time spec is converted to UTC and ends in "Z".
    const bool local = dateTime.timeSpec() == Qt::LocalTime;
    const QDateTime shown = local ? dateTime : dateTime.toUTC();
    const QDate date = shown.date();
    const QTime time = shown.time();
    const int year = date.year();
    // Years outside 0 to 9999 get a sign and six digits: 12345 gives "+012345" and -44 gives
    // "-000044". parseDateTime's pattern accepts this form back.
    QString yearText = year >= 0 && year <= 9999
                           ? QStringLiteral("%1").arg(year, 4, 10, QLatin1Char('0'))
                           : (year < 0 ? QStringLiteral("-") : QStringLiteral("+")) +
                                 QStringLiteral("%1").arg(std::abs(year), 6, 10, QLatin1Char('0'));
    // For example, "2024-03-05T14:07:09.000Z".
    return QStringLiteral("%1-%2-%3T%4:%5:%6.%7%8")
        .arg(yearText)
        .arg(date.month(), 2, 10, QLatin1Char('0'))
        .arg(date.day(), 2, 10, QLatin1Char('0'))
        .arg(time.hour(), 2, 10, QLatin1Char('0'))
        .arg(time.minute(), 2, 10, QLatin1Char('0'))
        .arg(time.second(), 2, 10, QLatin1Char('0'))
        .arg(time.msec(), 3, 10, QLatin1Char('0'))
        .arg(local ? QString() : QStringLiteral("Z"));
}

bool isImageExtension(const QString &text)
{
    QString name = text.toLower().trimmed();
    // The query is cut first, so "Photo.JPG?size=2#x" is cut down to "photo.jpg" before the suffix
    // test.
    if (const qsizetype query = name.indexOf(u'?'); query >= 0)
        name.truncate(query);
    if (const qsizetype fragment = name.indexOf(u'#'); fragment >= 0)
        name.truncate(fragment);
    static const QLatin1StringView extensions[] = {
        QLatin1StringView(".jpg"),  QLatin1StringView(".jpeg"), QLatin1StringView(".png"),
        QLatin1StringView(".webp"), QLatin1StringView(".bmp"),  QLatin1StringView(".heic"),
        QLatin1StringView(".heif"), QLatin1StringView(".avif")};
    for (const auto extension : extensions) {
        if (name.endsWith(extension))
            return true;
    }
    return false;
}

} // namespace zelto::models::json
