#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

// The lenient readers behind the records: every function gives a defined value for any JSON
// input, so a missing key, a null or a value of an unexpected type never fails a read.
namespace zelto::models::json {

// One JSON value as the record readers take it, whichever parser read the answer: a string as
// its text, anything else (missing, null, boolean, number, array, object) as a QJsonValue. The
// rules below give the same result for a value and for its QJsonValue.
class Value
{
public:
    // A missing value.
    Value() = default;
    explicit Value(const QJsonValue &value);
    static Value text(QString text);

    bool isString() const { return m_isText; }
    // The text of a string, "" for any other value.
    const QString &string() const { return m_text; }
    // Undefined for a missing value; not meaningful for a string.
    const QJsonValue &json() const { return m_json; }
    bool isNullOrMissing() const { return !m_isText && (m_json.isNull() || m_json.isUndefined()); }

private:
    QJsonValue m_json = QJsonValue(QJsonValue::Undefined);
    QString m_text;
    bool m_isText = false;
};

// The text a JSON value stands for: none for a missing value or null, a string unchanged,
// "true"/"false", a number in its shortest form ("5", "5.5"), an object or array as compact JSON.
std::optional<QString> textForm(const QJsonValue &value);
// textForm, or the fallback when there is none.
QString textOr(const QJsonValue &value, const QString &fallback);
std::optional<QString> textForm(const Value &value);
QString textOr(const Value &value, const QString &fallback);

// An integer from any value: a JSON integer unchanged, a fraction truncated toward zero (beyond
// the 64-bit range it saturates), anything else through its text form and parseIntText.
qint64 toInt(const QJsonValue &value);
qint64 toInt(const Value &value);
// The same reader under the name the account and room records use.
inline qint64 parseInt(const QJsonValue &value)
{
    return toInt(value);
}
// Optional white space, optional sign, then decimal digits or "0x" and hexadecimal digits,
// optional white space. Anything else, a value beyond the 64-bit range and "" give 0.
qint64 parseIntText(QStringView text);

// None for a missing value or null; otherwise the trimmed text form, none when that is empty.
std::optional<QString> parseNullableString(const QJsonValue &value);

// The moment a value's text names (ISO 8601 subset), or the epoch in local time.
QDateTime toDateTime(const QJsonValue &value);
QDateTime toDateTime(const Value &value);
// A text without zone is local time, one with "Z" or an offset becomes UTC; out-of-range parts
// roll over. An empty or non-matching text gives the epoch in local time.
QDateTime parseDateTime(QStringView text);
// Milliseconds 0 in local time. Computed once: every local-time conversion costs a look at the
// system's zone data.
QDateTime localEpoch();
// ISO 8601 with milliseconds; "Z" for UTC, no suffix for local time.
QString isoText(const QDateTime &dateTime);

// The address or file name ends in a picture extension, ignoring case, query and fragment.
bool isImageExtension(const QString &text);

} // namespace zelto::models::json
