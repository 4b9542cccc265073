#pragma once

#include <QDateTime>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <optional>

// The lenient readers behind the records: every function gives a defined value for any JSON
// input, so a missing key, a null or a value of an unexpected type never fails a read.
namespace zelto::models::json {

// The text a JSON value stands for: none for a missing value or null, a string unchanged,
// "true"/"false", a number in its shortest form ("5", "5.5"), an object or array as compact JSON.
std::optional<QString> textForm(const QJsonValue &value);
// textForm, or the fallback when there is none.
QString textOr(const QJsonValue &value, const QString &fallback);

// An integer from any value: a JSON integer unchanged, a fraction truncated toward zero (beyond
// the 64-bit range it saturates), anything else through its text form and parseIntText.
qint64 toInt(const QJsonValue &value);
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
