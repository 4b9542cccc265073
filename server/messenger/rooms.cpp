/*
 * Handles the caller's rooms on top of the database and the event hub. Each handler checks
 * membership or input, runs its SQL, then calls notifyRoomsChanged for the affected members so
 * their clients fetch the list again. Membership is checked by requireMember, or by callerInRoom,
 * which resolves a bearer token's session and the room in one statement. The async variants run
 * the same SQL on the read pool and share the row-to-result step with their blocking twins; list
 * and listAsync likewise share listSql and listOf, which adds partner presence. Direct-room codes
 * are random, while group codes come from the caller.
 */
#include "messenger/rooms.h"

#include "http/api_error.h"
#include "messenger/event_hub.h"
#include "messenger/message_cache.h"
#include "messenger/records.h"
#include "messenger/validation.h"
#include "store/database.h"

#include <QJsonArray>

#include <sodium.h>

namespace zelto::server::messenger {

using http::ApiError;

namespace {

// Cap on users returned by searchUsers, bound as the query's LIMIT.
constexpr int MaxSearchResults = 20;
// Longest search text accepted, counted in UTF-16 code units after trimming and removing control
// characters.
constexpr int MaxSearchLength = 64;

// 8 random bytes become 16 hex digits after the dm_ prefix, 19 characters in all; openDirect draws
// again until no room has the code.
QString randomDirectCode()
{
    QByteArray raw(8, Qt::Uninitialized);
    randombytes_buf(raw.data(), size_t(raw.size()));
    return QStringLiteral("dm_") + QString::fromLatin1(raw.toHex());
}

// One refusal for every membership failure, so a missing room and a room the caller is not in
// answer alike.
ApiError notMember()
{
    return ApiError::forbidden(QStringLiteral("Вы не состоите в этой комнате"));
}

} // namespace

RoomRef Rooms::requireMember(const QString &code, qint64 userId)
{
    // Codes that are empty or longer than 64 characters are refused before any query, with the
    // same error as a non-member.
    if (code.isEmpty() || code.size() > 64) {
        throw notMember();
    }
    // The join on memberships makes a row exist only when both the room and the caller's
    // membership do.
    const auto row = m_ctx.db.row(
        QStringLiteral("SELECT r.id, r.code, r.type, r.owner_id, r.revision FROM rooms r"
                       " JOIN memberships m ON m.room_id = r.id AND m.user_id = ?"
                       " WHERE r.code = ?"),
        {userId, code});
    if (!row) {
        throw notMember();
    }
    const QVariantList &v = *row;
    // Columns are read in SELECT order: id, code, type, owner_id, revision.
    return RoomRef{v[0].toLongLong(), v[1].toString(), v[2].toString(), v[3].toLongLong(),
                   v[4].toLongLong()};
}

std::optional<Rooms::CallerInRoom> Rooms::callerInRoom(const QByteArray &token,
                                                      const QString &code)
{
    // A malformed token yields nullopt, meaning no session, rather than the membership error; only
    // a well-formed token with a bad code throws.
    if (!SessionStore::isWellFormed(token)) {
        return std::nullopt;
    }
    if (code.isEmpty() || code.size() > 64) {
        throw notMember();
    }
    return callerInRoomOf(m_ctx.db.row(callerInRoomSql(), {code, SessionStore::digest(token)}));
}

QCoro::Task<std::optional<Rooms::CallerInRoom>> Rooms::callerInRoomAsync(QByteArray token,
                                                                         QString code)
{
    if (!SessionStore::isWellFormed(token)) {
        co_return std::nullopt;
    }
    if (code.isEmpty() || code.size() > 64) {
        throw notMember();
    }
    // On the read pool, beside the main connection that writes. Each write here commits
    // before it is answered (a message and the room's revision, a sign-out, leaving a room),
    // and a statement sees what was committed before it started (READ COMMITTED): a poll that
    // comes after a send, a sign-out or a leave on this instance is as exact as on the main
    // connection. A poll whose statement ran while such a change was committing reads the
    // revision before it; the page it then builds on the main connection may be the newer
    // one, kept under the older revision, which a later poll (reading the newer) never takes.
    QCoro::Task<std::optional<QVariantList>> lookup = m_ctx.db.rowAsync(
        callerInRoomSql(), {code, SessionStore::digest(token)});
    const std::optional<QVariantList> row = co_await lookup;
    co_return callerInRoomOf(row);
}

// The LEFT JOIN keeps the session row even when the room is missing or the user is not a member,
// so one row answers both questions: no row means no session, and a row with NULL room columns
// means refusal.
QString Rooms::callerInRoomSql()
{
    return QStringLiteral(
        "SELECT s.id, s.user_id, r.id, r.code, r.type, r.owner_id, r.revision"
        " FROM sessions s"
        " LEFT JOIN rooms r ON r.code = ? AND EXISTS (SELECT 1 FROM memberships m"
        "   WHERE m.room_id = r.id AND m.user_id = s.user_id)"
        " WHERE s.token_hash = ?");
}

std::optional<Rooms::CallerInRoom> Rooms::callerInRoomOf(const std::optional<QVariantList> &row)
{
    if (!row) {
        return std::nullopt;
    }
    const QVariantList &v = *row;
    const Session session{v[0].toLongLong(), v[1].toLongLong()};
    // r.id is NULL exactly when the LEFT JOIN found no room of that code the user belongs to.
    const bool member = !v[2].isNull();
    // Built before the check; for a non-member the NULLs would convert to zeros and empty strings,
    // but the throw below discards it.
    const RoomRef room{v[2].toLongLong(), v[3].toString(), v[4].toString(), v[5].toLongLong(),
                       v[6].toLongLong()};
    if (!member) {
        throw notMember();
    }
    return CallerInRoom{session, room};
}

// Every member id of the room; leave and remove take it before deleting, so the departing user is
// still in the list that gets notified.
QList<qint64> Rooms::members(qint64 roomId)
{
    QList<qint64> ids;
    QSqlQuery &q =
        m_ctx.db.run(QStringLiteral("SELECT user_id FROM memberships WHERE room_id = ?"), {roomId});
    while (q.next()) {
        ids.append(q.value(0).toLongLong());
    }
    // finish releases the query's result set before another statement is run.
    q.finish();
    return ids;
}

QString Rooms::listSql()
{
    // Unread counts messages after the member's last_read_message_id that others wrote and that
    // are not deleted. For a dm the second membership join picks the other member and users
    // supplies their profile; for a group those four columns are NULL. Rooms are ordered by newest
    // activity, with ties broken by the higher id.
    return QStringLiteral("SELECT r.code, r.type, r.name, r.avatar,"
                          " (SELECT COUNT(*) FROM messages x WHERE x.room_id = r.id"
                          "   AND x.id > m.last_read_message_id AND x.user_id <> m.user_id"
                          "   AND x.deleted_at IS NULL),"
                          " p.id, p.login, p.nick, p.avatar"
                          " FROM memberships m JOIN rooms r ON r.id = m.room_id"
                          " LEFT JOIN memberships pm ON r.type = 'dm' AND pm.room_id = r.id"
                          "   AND pm.user_id <> m.user_id"
                          " LEFT JOIN users p ON p.id = pm.user_id"
                          " WHERE m.user_id = ?"
                          " ORDER BY r.last_activity_at DESC, r.id DESC");
}

QJsonObject Rooms::list(const Session &caller)
{
    QSqlQuery &q = m_ctx.db.run(listSql(), {caller.userId});
    QList<QVariantList> rows;
    while (q.next()) {
        QVariantList row;
        // Nine columns, in the order of listSql's SELECT, which listOf reads by position.
        row.reserve(9);
        for (int i = 0; i < 9; ++i) {
            row.append(q.value(i));
        }
        rows.append(std::move(row));
    }
    q.finish();
    return listOf(rows);
}

QCoro::Task<QJsonObject> Rooms::listAsync(Session caller)
{
    // On the read pool: what this instance changed (a join, a leave, a message, a read mark)
    // was committed before it was answered, and a statement sees every commit made before it
    // starts, so the list a client asks for after hearing rooms_changed has the change.
    QCoro::Task<QList<QVariantList>> read = m_ctx.db.rowsAsync(listSql(), {caller.userId});
    const QList<QVariantList> rows = co_await read;
    co_return listOf(rows);
}

QJsonObject Rooms::listOf(const QList<QVariantList> &found)
{
    struct Row
    {
        QString code, type, name, avatar;
        qint64 unread = 0;
        qint64 partnerId = 0;
        QString partnerLogin, partnerNick, partnerAvatar;
        bool isDirect() const { return type == QLatin1String("dm"); }
    };
    QList<Row> rows;
    QList<qint64> partners;
    for (const QVariantList &v : found) {
        Row row{v[0].toString(), v[1].toString(), v[2].toString(), v[3].toString(),
                v[4].toLongLong(), v[5].toLongLong(), v[6].toString(), v[7].toString(),
                v[8].toString()};
        // A dm without another member gets partner id 0 from the NULL, so it is left out of the
        // presence lookup and gets a null participant.
        if (row.isDirect() && row.partnerId > 0) {
            partners.append(row.partnerId);
        }
        rows.append(std::move(row));
    }
    // Every partner's presence at once (one Redis round trip for a shared store).
    const QSet<qint64> online = m_ctx.events.onlineAmong(partners);
    QJsonArray rooms;
    for (const Row &row : std::as_const(rows)) {
        const bool direct = row.isDirect();
        const bool isOnline = direct && row.partnerId > 0 && online.contains(row.partnerId);
        QJsonObject room;
        room.insert(QStringLiteral("code"), row.code);
        room.insert(QStringLiteral("type"), row.type);
        // Direct rooms report a null name; clients name them from the participant object.
        room.insert(QStringLiteral("name"),
                    direct ? QJsonValue(QJsonValue::Null) : nullable(row.name));
        room.insert(QStringLiteral("avatar"), nullable(row.avatar));
        room.insert(QStringLiteral("unread_count"), row.unread);
        room.insert(QStringLiteral("is_online"), isOnline);
        if (direct && row.partnerId > 0) {
            QJsonObject participant;
            participant.insert(QStringLiteral("id"), row.partnerId);
            participant.insert(QStringLiteral("login"), row.partnerLogin);
            participant.insert(QStringLiteral("nick"), row.partnerNick);
            participant.insert(QStringLiteral("avatar"), nullable(row.partnerAvatar));
            participant.insert(QStringLiteral("status"),
                               isOnline ? QStringLiteral("online") : QStringLiteral("offline"));
            room.insert(QStringLiteral("participant"), participant);
        } else {
            room.insert(QStringLiteral("participant"), QJsonValue(QJsonValue::Null));
        }
        rooms.append(room);
    }
    QJsonObject data;
    data.insert(QStringLiteral("rooms"), rooms);
    return data;
}

QJsonObject Rooms::join(const Session &caller, const http::JsonInput &body)
{
    // Only group rooms can be joined by code, so the code of a dm answers not found.
    const QString code = validRoomCode(body.requiredString(QStringLiteral("code")));
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("SELECT id, code FROM rooms WHERE code = ? AND type = 'group'"), {code});
    if (!q.next()) {
        throw ApiError::notFound(QStringLiteral("Комната не найдена"));
    }
    const qint64 roomId = q.value(0).toLongLong();
    // The code as stored is returned, not the submitted string.
    const QString canonical = q.value(1).toString();
    q.finish();
    // A newcomer starts with the history read: unread counts mean "new since I came".
    QSqlQuery &insert = m_ctx.db.run(
        QStringLiteral("INSERT INTO memberships (room_id, user_id, joined_at,"
                       " last_read_message_id) VALUES (?, ?, ?,"
                       " (SELECT COALESCE(MAX(id), 0) FROM messages WHERE room_id = ?))"
                       " ON CONFLICT DO NOTHING"),
        {roomId, caller.userId, m_ctx.now(), roomId});
    // ON CONFLICT DO NOTHING makes a repeated join affect zero rows, so members are notified only
    // when a membership was actually added; the newcomer is among members(roomId) and hears it
    // too.
    if (insert.numRowsAffected() > 0) {
        m_ctx.events.notifyRoomsChanged(members(roomId));
    }
    QJsonObject data;
    data.insert(QStringLiteral("code"), canonical);
    return data;
}

RoomRef Rooms::createGroup(qint64 ownerId, const QString &code)
{
    // An existing code is refused as a conflict before the transaction begins.
    if (m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM rooms WHERE code = ?"), {code}).isValid()) {
        throw ApiError::conflict(QStringLiteral("Комната с таким кодом уже существует"));
    }
    // The room row and the owner's membership are committed together by tx.commit().
    store::Transaction tx(m_ctx.db);
    const qint64 now = m_ctx.now();
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral(
            "INSERT INTO rooms (code, type, name, owner_id, created_at, last_activity_at)"
            " VALUES (?, 'group', ?, ?, ?, ?) RETURNING id"),
        {code, code, ownerId, now, now});
    const qint64 roomId = m_ctx.db.lastInsertId(q);
    m_ctx.db.run(QStringLiteral("INSERT INTO memberships (room_id, user_id, joined_at)"
                                " VALUES (?, ?, ?)"),
                 {roomId, ownerId, now});
    tx.commit();
    return RoomRef{roomId, code, QStringLiteral("group"), ownerId};
}

RoomRef Rooms::openDirect(qint64 userId, qint64 otherId)
{
    // Ordering the two ids makes both directions share one key: users 7 and 3 give "3:7" whoever
    // opens it.
    const QString key =
        QStringLiteral("%1:%2").arg(qMin(userId, otherId)).arg(qMax(userId, otherId));
    QSqlQuery &q =
        m_ctx.db.run(QStringLiteral("SELECT id, code FROM rooms WHERE dm_key = ?"), {key});
    if (q.next()) {
        // An existing dm is returned with ownerId 0, and nobody is notified because nothing
        // changed.
        RoomRef room{q.value(0).toLongLong(), q.value(1).toString(), QStringLiteral("dm"), 0};
        q.finish();
        return room;
    }
    q.finish();
    store::Transaction tx(m_ctx.db);
    const qint64 now = m_ctx.now();
    QString code = randomDirectCode();
    // Draws a new code while any room already has it; with 64 random bits a repeat is rare.
    while (
        m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM rooms WHERE code = ?"), {code}).isValid()) {
        code = randomDirectCode();
    }
    QSqlQuery &insert =
        m_ctx.db.run(QStringLiteral("INSERT INTO rooms (code, type, owner_id, dm_key, created_at,"
                                    " last_activity_at) VALUES (?, 'dm', ?, ?, ?, ?)"
                                    " RETURNING id"),
                     {code, userId, key, now, now});
    const qint64 roomId = m_ctx.db.lastInsertId(insert);
    for (qint64 member : {userId, otherId}) {
        m_ctx.db.run(QStringLiteral("INSERT INTO memberships (room_id, user_id, joined_at)"
                                    " VALUES (?, ?, ?)"),
                     {roomId, member, now});
    }
    tx.commit();
    // Notified only after the commit, so a member who refetches the list sees the new room.
    m_ctx.events.notifyRoomsChanged({userId, otherId});
    // The opener is stored as owner_id, though remove lets any member delete a dm.
    return RoomRef{roomId, code, QStringLiteral("dm"), userId};
}

QJsonObject Rooms::create(const Session &caller, const http::JsonInput &body)
{
    const QString type = body.requiredString(QStringLiteral("type"));
    QJsonObject data;
    if (type == QLatin1String("group")) {
        const QString code = validRoomCode(body.requiredString(QStringLiteral("code")));
        const RoomRef room = createGroup(caller.userId, code);
        // Only the creator is notified, being the group's sole member so far.
        m_ctx.events.notifyRoomsChanged({caller.userId});
        data.insert(QStringLiteral("code"), room.code);
        return data;
    }
    if (type != QLatin1String("dm")) {
        throw ApiError::badRequest(QStringLiteral("Тип комнаты должен быть «group» или «dm»"));
    }
    const qint64 otherId = body.requiredInteger(QStringLiteral("user_id"));
    // The other user must have a positive id, differ from the caller and exist in users before a
    // dm is opened.
    if (otherId <= 0) {
        throw ApiError::badRequest(QStringLiteral("Неверный ID пользователя"));
    }
    if (otherId == caller.userId) {
        throw ApiError::badRequest(QStringLiteral("Нельзя создать личный чат с самим собой"));
    }
    if (!m_ctx.db.scalar(QStringLiteral("SELECT 1 FROM users WHERE id = ?"), {otherId}).isValid()) {
        throw ApiError::notFound(QStringLiteral("Пользователь не найден"));
    }
    data.insert(QStringLiteral("code"), openDirect(caller.userId, otherId).code);
    return data;
}

QJsonObject Rooms::leave(const Session &caller, const http::QueryMap &query)
{
    const RoomRef room =
        requireMember(http::requiredQuery(query, QStringLiteral("code")), caller.userId);
    // A dm has no leave; its members can only delete it through remove.
    if (room.isDirect()) {
        throw ApiError::badRequest(
            QStringLiteral("Личный чат нельзя покинуть — его можно удалить"));
    }
    // Read before the delete so that the leaving user is notified along with those who stay.
    QList<qint64> affected = members(room.id);
    m_ctx.db.run(QStringLiteral("DELETE FROM memberships WHERE room_id = ? AND user_id = ?"),
                 {room.id, caller.userId});
    m_ctx.events.notifyRoomsChanged(affected);
    return {};
}

QJsonObject Rooms::remove(const Session &caller, const http::QueryMap &query)
{
    const RoomRef room =
        requireMember(http::requiredQuery(query, QStringLiteral("code")), caller.userId);
    // Any member may delete a dm, but only its owner may delete a group.
    if (!room.isDirect() && room.ownerId != caller.userId) {
        throw ApiError::forbidden(QStringLiteral("Удалить группу может только её создатель"));
    }
    const QList<qint64> affected = members(room.id);
    // Memberships, messages and reactions go with the room.
    m_ctx.db.run(QStringLiteral("DELETE FROM rooms WHERE id = ?"), {room.id});
    // Messages cached for the room are dropped along with its rows.
    m_ctx.cache.invalidateRoom(room.id);
    m_ctx.events.notifyRoomsChanged(affected);
    return {};
}

QJsonObject Rooms::searchUsers(const Session &caller, const http::QueryMap &query)
{
    // The length check applies to the text after trimming and after control characters are
    // removed.
    QString text = query.value(QStringLiteral("search")).trimmed();
    text.removeIf([](QChar c) { return c.category() == QChar::Other_Control; });
    if (text.size() > MaxSearchLength) {
        throw ApiError::badRequest(QStringLiteral("Слишком длинный поисковый запрос"));
    }
    QJsonArray users;
    // Empty text yields an empty users array without querying.
    if (!text.isEmpty()) {
        // An exact login first, so that looking a user up by login finds them among many
        // partial matches.
        QSqlQuery &q =
            m_ctx.db.run(QStringLiteral("SELECT id, login, nick, avatar, bio, last_seen FROM users"
                                        " WHERE instr(search_text, ?) > 0 AND id <> ?"
                                        " ORDER BY (login = ?) DESC, login LIMIT ?"),
                         {text.toCaseFolded(), caller.userId, text, MaxSearchResults});
        // Matching is a substring test of the case-folded text against search_text, with the
        // caller excluded. The exact-login ordering compares the text as typed, so it lifts only a
        // login typed in its own case.
        QList<UserRecord> found;
        QList<qint64> ids;
        while (q.next()) {
            found.append(UserRecord{q.value(0).toLongLong(), q.value(1).toString(),
                                    q.value(2).toString(), q.value(3).toString(),
                                    q.value(4).toString(), q.value(5).toLongLong()});
            ids.append(found.last().id);
        }
        q.finish();
        // Presence for all found users comes from one call, as in listOf.
        const QSet<qint64> online = m_ctx.events.onlineAmong(ids);
        for (const UserRecord &user : std::as_const(found)) {
            users.append(user.toJson(online.contains(user.id)));
        }
    }
    QJsonObject data;
    data.insert(QStringLiteral("users"), users);
    return data;
}

} // namespace zelto::server::messenger
