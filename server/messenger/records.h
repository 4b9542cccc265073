#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace zelto::server::store {
class Database;
}

namespace zelto::server::messenger {

// One account as the protocol shows it. Never carries the password hash.
struct UserRecord
{
    qint64 id = 0;
    QString login;
    QString nick;
    QString avatar;
    QString bio;
    qint64 lastSeenMs = 0;

    QJsonObject toJson(bool online) const;
};

std::optional<UserRecord> loadUser(store::Database &db, qint64 id);
// The other members of the user's direct rooms.
QList<qint64> directPartners(store::Database &db, qint64 userId);

// ISO 8601 in UTC with a trailing Z, e.g. 2024-05-01T12:34:56Z.
QString isoUtc(qint64 msSinceEpoch);
QJsonValue nullable(const QString &text);

} // namespace zelto::server::messenger
