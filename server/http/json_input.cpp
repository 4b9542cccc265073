/*
 * Turns a request's JSON body and its query parameters into typed values, and answers input of the
 * wrong shape with ApiError::badRequest whose message names the field or parameter. JsonInput
 * wraps one parsed object, and its getters read keys on demand. QueryMap keeps its pairs in
 * insertion order and adds a hash index once it holds IndexFrom pairs; the free functions read
 * required or optional parameters out of it.
 */
#include "http/json_input.h"

#include "http/api_error.h"

#include <QJsonDocument>
#include <QJsonParseError>

#include <cmath>

namespace zelto::server::http {

namespace {

QString missing(const QString &key)
{
    return QStringLiteral("Не указано поле «%1»").arg(key);
}

// JSON numbers arrive as doubles; an id is accepted only when it is a whole number that a
// double holds exactly.
std::optional<qint64> wholeNumber(double value)
{
    // Beyond 2^53 not every integer is representable, so a larger value may already have been
    // rounded; for example 3.0 gives 3, while 3.5, NaN, infinity and 1e20 give nothing.
    constexpr double limit = 9007199254740992.0; // 2^53
    if (!std::isfinite(value) || std::trunc(value) != value || std::fabs(value) > limit) {
        return std::nullopt;
    }
    return qint64(value);
}

} // namespace

JsonInput JsonInput::parse(const QByteArray &body)
{
    // A body of only whitespace also counts as empty, so a request without a body reads every key
    // as absent.
    if (body.trimmed().isEmpty()) {
        return JsonInput(QJsonObject());
    }
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        throw ApiError::badRequest(QStringLiteral("Тело запроса должно быть JSON-объектом"));
    }
    return JsonInput(doc.object());
}

bool JsonInput::has(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    // An explicit null counts as absent, so the required getters report it as missing and the
    // optional ones return nullopt.
    return !value.isUndefined() && !value.isNull();
}

QString JsonInput::requiredString(const QString &key) const
{
    if (!has(key)) {
        throw ApiError::badRequest(missing(key));
    }
    // has() has ruled out absence, so optionalString either returns a value or throws for a
    // non-string.
    return *optionalString(key);
}

std::optional<QString> JsonInput::optionalString(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    if (!value.isString()) {
        throw ApiError::badRequest(QStringLiteral("Поле «%1» должно быть строкой").arg(key));
    }
    return value.toString();
}

qint64 JsonInput::requiredInteger(const QString &key) const
{
    if (!has(key)) {
        throw ApiError::badRequest(missing(key));
    }
    return *optionalInteger(key);
}

std::optional<qint64> JsonInput::optionalInteger(const QString &key) const
{
    const QJsonValue value = m_object.value(key);
    if (value.isUndefined() || value.isNull()) {
        return std::nullopt;
    }
    // Only JSON numbers are accepted: a string such as "5" is refused with the same message as
    // 2.5.
    const auto number = value.isDouble() ? wholeNumber(value.toDouble()) : std::nullopt;
    if (!number) {
        throw ApiError::badRequest(QStringLiteral("Поле «%1» должно быть целым числом").arg(key));
    }
    return number;
}

QueryMap::QueryMap(std::initializer_list<std::pair<QString, QString>> pairs)
{
    // A key given twice keeps its first position and takes the later value, since insert
    // overwrites.
    for (const auto &[key, value] : pairs) {
        insert(key, value);
    }
}

qsizetype QueryMap::find(QStringView key) const
{
    // The index is non-empty exactly when the map holds IndexFrom pairs or more; below that, a
    // linear scan compares the few keys directly.
    if (!m_index.isEmpty()) {
        return m_index.value(key.toString(), -1);
    }
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        if (m_items[i].first == key) {
            return i;
        }
    }
    return -1;
}

QString QueryMap::value(QStringView key, const QString &fallback) const
{
    const qsizetype i = find(key);
    return i < 0 ? fallback : m_items[i].second;
}

void QueryMap::insert(const QString &key, const QString &value)
{
    const qsizetype i = find(key);
    if (i >= 0) {
        m_items[i].second = value;
        return;
    }
    m_items.append({key, value});
    // When the IndexFrom-th pair is appended, the index is built from all pairs at once, and each
    // later new key is added on its own. An overwritten key keeps its position, so its index entry
    // stays correct.
    if (m_items.size() == IndexFrom) {
        for (qsizetype j = 0; j < m_items.size(); ++j) {
            m_index.insert(m_items[j].first, j);
        }
    } else if (m_items.size() > IndexFrom) {
        m_index.insert(key, m_items.size() - 1);
    }
}

QList<QString> QueryMap::keys() const
{
    QList<QString> keys;
    keys.reserve(m_items.size());
    for (const auto &item : m_items) {
        keys.append(item.first);
    }
    return keys;
}

QString requiredQuery(const QueryMap &query, const QString &key)
{
    const QString value = query.value(key);
    // An empty value is refused like an absent one, so "?id=" counts as missing.
    if (value.isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Не указан параметр «%1»").arg(key));
    }
    return value;
}

qint64 requiredQueryInteger(const QueryMap &query, const QString &key)
{
    bool ok = false;
    // Negative numbers pass here, unlike in optionalQueryInteger; for example "-3" gives -3.
    const qint64 value = requiredQuery(query, key).toLongLong(&ok);
    if (!ok) {
        throw ApiError::badRequest(
            QStringLiteral("Параметр «%1» должен быть целым числом").arg(key));
    }
    return value;
}

qint64 optionalQueryInteger(const QueryMap &query, const QString &key, qint64 fallback)
{
    // Absent and empty both give the fallback; "abc" and "-1" are refused.
    if (!query.contains(key) || query.value(key).isEmpty()) {
        return fallback;
    }
    bool ok = false;
    const qint64 value = query.value(key).toLongLong(&ok);
    if (!ok || value < 0) {
        throw ApiError::badRequest(
            QStringLiteral("Параметр «%1» должен быть неотрицательным целым числом").arg(key));
    }
    return value;
}

} // namespace zelto::server::http
