#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QLatin1StringView>
#include <QString>

#include <optional>

namespace zelto::models::json {

// Writes one compact JSON object with its keys in the order they are added. QJsonObject keeps
// its keys sorted, while the protocol's text output lists them in a fixed order.
class OrderedJsonWriter
{
public:
    OrderedJsonWriter &add(QLatin1StringView key, const QJsonValue &value);
    // `json` is already valid JSON text (a nested ordered object or list).
    OrderedJsonWriter &addRaw(QLatin1StringView key, const QByteArray &json);
    QByteArray finish();

private:
    void startKey(QLatin1StringView key);

    QByteArray m_text = QByteArrayLiteral("{");
    bool m_first = true;
};

// The compact JSON text of any value; strings escaped, non-ASCII written as UTF-8.
QByteArray jsonText(const QJsonValue &value);

// A value that is none is written as JSON null.
QJsonValue nullable(const std::optional<QString> &text);
QJsonValue nullable(const std::optional<qint64> &number);
// The text, or "null" for none, as log lines show it.
QString orNull(const std::optional<QString> &text);

} // namespace zelto::models::json
