#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <initializer_list>
#include <optional>
#include <utility>

namespace zelto::server::http {

// Typed, strict reading of a request's JSON body: a missing key, a value of the wrong JSON
// type or a body that is not a JSON object becomes an ApiError with a message that names the
// field, so a bad request is always answered in words and never with a crash.
class JsonInput
{
public:
    // An empty body reads as an empty object; anything else must be a JSON object.
    static JsonInput parse(const QByteArray &body);
    explicit JsonInput(QJsonObject object) : m_object(std::move(object)) {}

    bool has(const QString &key) const;
    QString requiredString(const QString &key) const;
    std::optional<QString> optionalString(const QString &key) const;
    qint64 requiredInteger(const QString &key) const;
    std::optional<qint64> optionalInteger(const QString &key) const;

    const QJsonObject &object() const { return m_object; }

private:
    QJsonObject m_object;
};

// Query parameters, already decoded from form encoding. A query has a handful of them, and
// comparing a few short keys costs less than hashing them (a request looks several up); a
// long one (a form, or a query stuffed with keys) is indexed so that lookups stay cheap.
class QueryMap
{
public:
    QueryMap() = default;
    QueryMap(std::initializer_list<std::pair<QString, QString>> pairs);

    QString value(QStringView key, const QString &fallback = QString()) const;
    bool contains(QStringView key) const { return find(key) >= 0; }
    // Sets the key's value, adding the key when it is new.
    void insert(const QString &key, const QString &value);
    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    QList<QString> keys() const;

private:
    static constexpr qsizetype IndexFrom = 16;
    qsizetype find(QStringView key) const;

    QList<std::pair<QString, QString>> m_items;
    QHash<QString, qsizetype> m_index; // from IndexFrom pairs on
};

QString requiredQuery(const QueryMap &query, const QString &key);
qint64 requiredQueryInteger(const QueryMap &query, const QString &key);
// Reads an optional non-negative integer parameter, refusing text that is not a number.
qint64 optionalQueryInteger(const QueryMap &query, const QString &key, qint64 fallback);

} // namespace zelto::server::http
