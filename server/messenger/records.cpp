/*
 * Turns account rows into the protocol's JSON and runs the two user queries that the messenger
 * code shares.
 */
#include "messenger/records.h"

#include "store/database.h"

#include <QDateTime>

namespace zelto::server::messenger {

QString isoUtc(qint64 msSinceEpoch)
{
    // Qt::ISODate drops the milliseconds, and a UTC date gets the trailing Z.
    return QDateTime::fromMSecsSinceEpoch(msSinceEpoch, Qt::UTC).toString(Qt::ISODate);
}

QJsonValue nullable(const QString &text)
{
    // An empty avatar or bio goes out as JSON null rather than "".
    return text.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(text);
}

QJsonObject UserRecord::toJson(bool online) const
{
    QJsonObject o;
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("login"), login);
    o.insert(QStringLiteral("nick"), nick);
    o.insert(QStringLiteral("avatar"), nullable(avatar));
    o.insert(QStringLiteral("bio"), nullable(bio));
    o.insert(QStringLiteral("status"),
             online ? QStringLiteral("online") : QStringLiteral("offline"));
    // A lastSeenMs of zero or less means the account was never seen, which is sent as null.
    o.insert(QStringLiteral("last_seen"),
             lastSeenMs > 0 ? QJsonValue(isoUtc(lastSeenMs)) : QJsonValue(QJsonValue::Null));
    return o;
}

std::optional<UserRecord> loadUser(store::Database &db, qint64 id)
{
    QSqlQuery &q = db.run(QStringLiteral("SELECT id, login, nick, avatar, bio, last_seen"
                                         " FROM users WHERE id = ?"),
                          {id});
    if (!q.next()) {
        return std::nullopt;
    }
    UserRecord user{q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(),   q.value(4).toString(), q.value(5).toLongLong()};
    // finish releases the result set of the query object that db.run hands back, before the next
    // statement reuses it.
    q.finish();
    return user;
}

QList<qint64> directPartners(store::Database &db, qint64 userId)
{
    QList<qint64> ids;
    // A self-join on memberships: mine picks the user's rows in rooms of type 'dm', and other
    // picks every other member of those rooms. The first ? excludes the user and the second
    // selects them.
    QSqlQuery &q = db.run(
        QStringLiteral("SELECT other.user_id FROM memberships mine"
                       " JOIN rooms r ON r.id = mine.room_id AND r.type = 'dm'"
                       " JOIN memberships other ON other.room_id = r.id AND other.user_id <> ?"
                       " WHERE mine.user_id = ?"),
        {userId, userId});
    while (q.next()) {
        ids.append(q.value(0).toLongLong());
    }
    q.finish();
    return ids;
}

} // namespace zelto::server::messenger
