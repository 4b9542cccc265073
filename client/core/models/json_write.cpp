/*
 * Builds JSON text by hand so that keys come out in the order they are added. OrderedJsonWriter
 * starts from "{", and each add or addRaw writes a comma when needed, the quoted key, a colon and
 * the value's text, and finish closes the brace. jsonText gives one QJsonValue's compact text,
 * escaping strings itself and handing arrays and objects to QJsonDocument.
 */
#include "core/models/json_write.h"

#include "core/models/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cmath>

namespace zelto::models::json {

namespace {

void appendString(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    out += '"';
    const QByteArray utf8 = text.toUtf8();
    for (const char c : utf8) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                out += "\\u00";
                out += hex[(c >> 4) & 0xf];
                out += hex[c & 0xf];
            } else {
                out += c;
            }
        }
    }
    out += '"';
}

} // namespace

OrderedJsonWriter &OrderedJsonWriter::add(QLatin1StringView key, const QJsonValue &value)
{
    startKey(key);
    m_text += jsonText(value);
    return *this;
}

OrderedJsonWriter &OrderedJsonWriter::addRaw(QLatin1StringView key, const QByteArray &json)
{
    startKey(key);
    m_text += json;
    return *this;
}

QByteArray OrderedJsonWriter::finish()
{
    m_text += '}';
    return m_text;
}

// A comma goes before every key but the first, so add("a",1), add("b",2) and finish give
// {"a":1,"b":2}.
void OrderedJsonWriter::startKey(QLatin1StringView key)
{
    if (!m_first)
        m_text += ',';
    m_first = false;
    appendString(m_text, key.toString());
    m_text += ':';
}

QByteArray jsonText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return QByteArrayLiteral("null");
    case QJsonValue::Bool:
        return value.toBool() ? QByteArrayLiteral("true") : QByteArrayLiteral("false");
    case QJsonValue::Double:
        // JSON has no text for NaN or infinity.
        if (!std::isfinite(value.toDouble()))
            return QByteArrayLiteral("null");
        return textForm(value)->toUtf8();
    case QJsonValue::String: {
        QByteArray out;
        appendString(out, value.toString());
        return out;
    }
    case QJsonValue::Array:
        // QJsonDocument sorts object keys, so the key order is kept only for nested text given to
        // addRaw.
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    case QJsonValue::Object:
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    return QByteArrayLiteral("null");
}

QJsonValue nullable(const std::optional<QString> &text)
{
    return text ? QJsonValue(*text) : QJsonValue(QJsonValue::Null);
}

QJsonValue nullable(const std::optional<qint64> &number)
{
    return number ? QJsonValue(*number) : QJsonValue(QJsonValue::Null);
}

QString orNull(const std::optional<QString> &text)
{
    return text.value_or(QStringLiteral("null"));
}

} // namespace zelto::models::json
