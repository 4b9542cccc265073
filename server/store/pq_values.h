#pragma once

// What the database layer's two libpq paths share (the blocking one on the main connection and
// the pooled asynchronous one): the statement text with numbered placeholders, the values as
// libpq's parameter arrays, one row read back, and a failure as a DbError.

#include "store/database.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>
#include <vector>

#include <libpq-fe.h>

namespace zelto::server::store::pq {

// "? ... ?" as PostgreSQL's "$1 ... $n"; a question mark inside a quoted literal stays.
inline QByteArray numberedPlaceholders(const QString &sql)
{
    QString out;
    out.reserve(sql.size() + 8);
    bool quoted = false;
    int next = 1;
    for (const QChar c : sql) {
        if (c == QLatin1Char('\'')) {
            quoted = !quoted;
        }
        if (c == QLatin1Char('?') && !quoted) {
            out += QLatin1Char('$') + QString::number(next++);
        } else {
            out += c;
        }
    }
    return out.toUtf8();
}

// NULL as Qt's drivers read it: no value, or a null string or byte array.
inline bool boundAsNull(const QVariant &value)
{
    if (value.isNull()) {
        return true;
    }
    switch (value.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(value.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(value.constData())->isNull();
    default:
        return false;
    }
}

// The values of one execution as libpq takes them: byte arrays in binary, flags as 0 and 1,
// the rest as text. The pointers point into `texts`, alive as long as this is.
struct Params
{
    std::vector<QByteArray> texts;
    std::vector<const char *> pointers;
    std::vector<int> lengths;
    std::vector<int> formats;

    Params(const QVariant *values, qsizetype count)
    {
        texts.reserve(size_t(count));
        for (qsizetype i = 0; i < count; ++i) {
            const QVariant &value = values[i];
            if (boundAsNull(value)) {
                texts.emplace_back();
                pointers.push_back(nullptr);
                lengths.push_back(0);
                formats.push_back(0);
                continue;
            }
            const bool binary = value.typeId() == QMetaType::QByteArray;
            texts.push_back(binary ? value.toByteArray()
                            : value.typeId() == QMetaType::Bool
                                ? QByteArray(value.toBool() ? "1" : "0")
                                : value.toString().toUtf8());
            pointers.push_back(texts.back().constData());
            lengths.push_back(int(texts.back().size()));
            formats.push_back(binary ? 1 : 0);
        }
    }
    int count() const { return int(pointers.size()); }
};

// The first row of a result, its values as text (NULL as an invalid QVariant); nullopt when
// there is none.
inline std::optional<QVariantList> firstRow(const PGresult *result)
{
    if (PQntuples(result) == 0) {
        return std::nullopt;
    }
    QVariantList row;
    const int columns = PQnfields(result);
    row.reserve(columns);
    for (int i = 0; i < columns; ++i) {
        row.append(PQgetisnull(result, 0, i)
                       ? QVariant()
                       : QVariant(QString::fromUtf8(PQgetvalue(result, 0, i),
                                                    PQgetlength(result, 0, i))));
    }
    return row;
}

// Every row of a result, as firstRow() reads one.
inline QList<QVariantList> allRows(const PGresult *result)
{
    QList<QVariantList> rows;
    const int count = PQntuples(result);
    const int columns = PQnfields(result);
    rows.reserve(count);
    for (int r = 0; r < count; ++r) {
        QVariantList row;
        row.reserve(columns);
        for (int i = 0; i < columns; ++i) {
            row.append(PQgetisnull(result, r, i)
                           ? QVariant()
                           : QVariant(QString::fromUtf8(PQgetvalue(result, r, i),
                                                        PQgetlength(result, r, i))));
        }
        rows.append(std::move(row));
    }
    return rows;
}

inline DbError failure(const PGresult *result, const PGconn *connection)
{
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    const QString text = QString::fromUtf8(result ? PQresultErrorMessage(result)
                                                  : PQerrorMessage(connection))
                             .trimmed();
    return DbError(text.isEmpty() ? QStringLiteral("unknown database error") : text,
                   state && qstrcmp(state, "23505") == 0);
}

struct ResultGuard
{
    PGresult *result;
    ~ResultGuard() { PQclear(result); }
};

} // namespace zelto::server::store::pq
