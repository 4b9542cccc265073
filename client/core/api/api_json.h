#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringView>

#include <optional>
#include <utility>

// Small JSON helpers of the protocol client: request bodies with ordered keys and the integer
// readings of answer values.
namespace zelto::api::json {

// Compact JSON text of an object whose keys keep the order given.
QByteArray objectText(const QList<std::pair<QString, QJsonValue>> &fields);

// Compact JSON text of any object (for log lines).
QString compactText(const QJsonObject &object);

// Optional white space, optional sign, then decimal digits or "0x" and hexadecimal digits,
// optional white space; none for anything else and for values beyond 64 bits.
std::optional<qint64> tryParseInt(QStringView text);

// A JSON integer as is; any other value through its text form and tryParseInt; none when
// the value is missing, null or does not read as an integer.
std::optional<qint64> integerOf(const QJsonValue &value);

} // namespace zelto::api::json
