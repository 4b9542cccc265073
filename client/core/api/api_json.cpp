/*
 * Writes request bodies as JSON text with keys in the caller's order, and reads integers out of
 * answer values. objectText joins keys and values that valueText writes, each through a
 * one-element Qt array. tryParseInt reads decimal or 0x hexadecimal text with overflow checks, and
 * integerOf falls back to it for every value that Qt does not already hold as a 64-bit integer.
 */
#include "core/api/api_json.h"

#include "core/models/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QVariant>

#include <limits>

namespace zelto::api::json {

namespace {

// QJsonDocument writes only arrays and objects, so one value is written inside an array and
// the brackets are cut off.
QByteArray valueText(const QJsonValue &value)
{
    const QByteArray text = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // For the value "a" the array text is ["a"], and mid(1, size - 2) keeps "a" with the quotes
    // and escapes as Qt wrote them.
    return text.mid(1, text.size() - 2);
}

int digitValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

} // namespace

QByteArray objectText(const QList<std::pair<QString, QJsonValue>> &fields)
{
    QByteArray text = "{";
    bool first = true;
    for (const auto &[key, value] : fields) {
        if (!first)
            text += ',';
        first = false;
        text += valueText(key);
        text += ':';
        text += valueText(value);
    }
    text += '}';
    return text;
}

QString compactText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<qint64> tryParseInt(QStringView text)
{
    text = text.trimmed();
    bool negative = false;
    if (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-')) {
        negative = text.front() == u'-';
        text = text.sliced(1);
    }
    int base = 10;
    // size > 2 keeps a bare "0x" in base 10, where it then fails because 'x' is not a digit.
    if (text.size() > 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X')) {
        base = 16;
        text = text.sliced(2);
    }
    if (text.isEmpty())
        return std::nullopt;
    // Accumulate as a negative number so that the lowest 64-bit value still fits.
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    qint64 result = 0;
    for (const QChar c : text) {
        const int digit = digitValue(c);
        // digitValue accepts a to f in any base, so "1a" in base 10 fails by digit >= base.
        if (digit < 0 || digit >= base)
            return std::nullopt;
        // Keeps result * base - digit from going below the lowest value. For
        // "-9223372036854775808" the last step has result -922337203685477580 and bound (lowest +
        // 8) / 10 = -922337203685477580; it passes, and the product is exactly lowest.
        if (result < (lowest + digit) / base)
            return std::nullopt;
        result = result * base - digit;
    }
    if (!negative) {
        // "9223372036854775808" accumulates to lowest, which has no positive counterpart, so it
        // reads as none.
        if (result == lowest)
            return std::nullopt;
        result = -result;
    }
    return result;
}

std::optional<qint64> integerOf(const QJsonValue &value)
{
    // Only a number Qt holds as a 64-bit integer is taken directly; every other value goes through
    // textForm and tryParseInt.
    if (value.isDouble() && value.toVariant().typeId() == QMetaType::LongLong)
        return value.toInteger();
    const std::optional<QString> text = models::json::textForm(value);
    if (!text)
        return std::nullopt;
    return tryParseInt(*text);
}

} // namespace zelto::api::json
