/*
 * Serves the message endpoints of a room: listing pages, sending, editing, marking deleted,
 * clearing direct chats, marking read, and adding or removing reactions. Each change to messages
 * or reactions ends in changed, which raises the room's revision in the store, drops this
 * instance's cached pages and, for changes that alter room lists, notifies the members through the
 * event hub. list answers from MessageCache when a kept page matches the revision read with the
 * membership, and otherwise builds one from two queries. The compressed form is added lazily, only
 * for bodies above a size threshold. The public handlers resolve the room or message for the
 * caller before reading or writing.
 */
#include "messenger/messages.h"

#include "http/api_error.h"
#include "http/gzip.h"
#include "messenger/event_hub.h"
#include "messenger/message_cache.h"
#include "messenger/records.h"
#include "messenger/validation.h"
#include "store/database.h"

#include <QJsonArray>

namespace zelto::server::messenger {

using http::ApiError;
using http::HttpResponse;

namespace {

// Page size used when the query gives no limit; list accepts limits from 1 to MaxLimit.
constexpr qint64 DefaultLimit = 50;
constexpr qint64 MaxLimit = 100;
constexpr qint64 MaxOffset = 1'000'000;
// Plain bodies smaller than this many bytes are sent uncompressed even to clients that accept
// gzip: a 900-byte page goes plain, a 1024-byte one is compressed.
constexpr qsizetype GzipThreshold = 1024;

// Non-text types that send accepts besides gif; each of them stores a validated link as its
// content.
const QStringList FileTypes = {QStringLiteral("image"), QStringLiteral("video"),
                               QStringLiteral("audio"), QStringLiteral("file")};

// Rejects content that is empty or only whitespace, and content longer than MaxMessageLength
// UTF-16 units. Otherwise it returns the content untrimmed, so leading and trailing spaces are
// stored as sent.
QString validText(const QString &content)
{
    if (content.trimmed().isEmpty()) {
        throw ApiError::badRequest(QStringLiteral("Сообщение не может быть пустым"));
    }
    if (content.size() > MaxMessageLength) {
        throw ApiError::badRequest(
            QStringLiteral("Сообщение не должно быть длиннее %1 символов").arg(MaxMessageLength));
    }
    return content;
}

// Maps an empty string to a null QVariant, so an absent file field is stored as SQL NULL rather
// than as an empty string. A missing JSON key also reaches this as an empty string through
// toString.
QVariant orNull(const QString &text)
{
    return text.isEmpty() ? QVariant() : QVariant(text);
}

} // namespace

// The fixed set of reactions that addReaction and removeReaction accept. A reaction must equal one
// entry exactly after trimming.
const QStringList &Messages::reactionPalette()
{
    static const QStringList palette = {
        QStringLiteral("👍"), QStringLiteral("❤️"), QStringLiteral("😂"), QStringLiteral("😮"),
        QStringLiteral("😢"), QStringLiteral("😡"),      QStringLiteral("🔥"), QStringLiteral("💀"),
    };
    return palette;
}

// Looks up the room named by the required code parameter for the caller, then serves it through
// the overload below, which needs the room's id and revision.
HttpResponse Messages::list(const Session &caller, const http::HttpRequest &request)
{
    return list(m_rooms.requireMember(http::requiredQuery(request.query, QStringLiteral("code")),
                                      caller.userId),
                request);
}

HttpResponse Messages::list(const RoomRef &room, const http::HttpRequest &request)
{
    // limit defaults to DefaultLimit and offset to 0 when absent. For example, limit=0 or
    // limit=101 is refused, while limit=100 with offset=1000000 passes.
    const qint64 limit =
        http::optionalQueryInteger(request.query, QStringLiteral("limit"), DefaultLimit);
    const qint64 offset = http::optionalQueryInteger(request.query, QStringLiteral("offset"), 0);
    if (limit < 1 || limit > MaxLimit) {
        throw ApiError::badRequest(
            QStringLiteral("Параметр «limit» должен быть от 1 до %1").arg(MaxLimit));
    }
    if (offset > MaxOffset) {
        throw ApiError::badRequest(QStringLiteral("Слишком большой параметр «offset»"));
    }
    // The revision was read with the membership, before the page: a change committed
    // meanwhile raises it again, so a page kept under this revision is never newer than it.
    MessageCache::Answer *answer = m_ctx.cache.find(room.id, limit, offset, room.revision);
    // On a miss, the fresh page is stored under the same revision, replacing an older page for
    // this limit and offset. The pointer leads into the cache, so nothing before the response is
    // built may store into the cache or invalidate it.
    if (!answer) {
        answer = &m_ctx.cache.store(room.id, limit, offset, room.revision,
                                    buildPage(room.id, limit, offset));
    }
    HttpResponse response = HttpResponse::json(200, answer->plain);
    // The compressed form is made once per kept page and reused by later gzip-accepting polls.
    // addGzip counts its bytes toward the cache limit.
    if (answer->plain.size() >= GzipThreshold && request.acceptsGzip()) {
        if (answer->gzip.isEmpty()) {
            m_ctx.cache.addGzip(*answer, http::gzipCompress(answer->plain));
        }
        // The plain body that json set is swapped for the gzip bytes, and the flag tells the
        // sender that the body is compressed.
        response.body = answer->gzip;
        response.gzipped = true;
    }
    return response;
}

// Builds one page in two queries: the messages newest first under LIMIT and OFFSET, then their
// reactions through the same subquery, grouped by message id. The page is emitted oldest first, so
// offset 0 with limit 50 gives the latest 50 messages in chronological order.
QByteArray Messages::buildPage(qint64 roomId, qint64 limit, qint64 offset)
{
    QList<QJsonObject> newestFirst;
    QHash<qint64, qsizetype> index;
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("SELECT m.id, m.user_id, u.nick, u.avatar, m.type, m.content, m.file_url,"
                       " m.file_name, m.file_size, m.replied_to, m.created_at, m.edited_at,"
                       " m.deleted_at FROM messages m JOIN users u ON u.id = m.user_id"
                       " WHERE m.room_id = ? ORDER BY m.id DESC LIMIT ? OFFSET ?"),
        {roomId, limit, offset});
    while (q.next()) {
        // A set deleted_at turns the row into a marker: its type is reported as deleted and its
        // content as empty, whatever the row still holds.
        const bool deleted = !q.value(12).isNull();
        QJsonObject m;
        m.insert(QStringLiteral("id"), q.value(0).toLongLong());
        m.insert(QStringLiteral("user_id"), q.value(1).toLongLong());
        m.insert(QStringLiteral("nick"), q.value(2).toString());
        m.insert(QStringLiteral("avatar"), nullable(q.value(3).toString()));
        m.insert(QStringLiteral("type"),
                 deleted ? QStringLiteral("deleted") : q.value(4).toString());
        m.insert(QStringLiteral("content"), deleted ? QString() : q.value(5).toString());
        m.insert(QStringLiteral("file_url"), nullable(q.value(6).toString()));
        m.insert(QStringLiteral("file_name"), nullable(q.value(7).toString()));
        m.insert(QStringLiteral("file_size"), q.value(8).isNull()
                                                  ? QJsonValue(QJsonValue::Null)
                                                  : QJsonValue(q.value(8).toLongLong()));
        m.insert(QStringLiteral("replied_to"), q.value(9).isNull()
                                                   ? QJsonValue(QJsonValue::Null)
                                                   : QJsonValue(q.value(9).toLongLong()));
        // Times are read as integers and sent through isoUtc; a null edited_at stays JSON null.
        m.insert(QStringLiteral("created_at"), isoUtc(q.value(10).toLongLong()));
        m.insert(QStringLiteral("edited_at"), q.value(11).isNull()
                                                  ? QJsonValue(QJsonValue::Null)
                                                  : QJsonValue(isoUtc(q.value(11).toLongLong())));
        index.insert(q.value(0).toLongLong(), newestFirst.size());
        newestFirst.append(m);
    }
    q.finish();

    QHash<qint64, QJsonArray> reactions;
    // Selects reactions through the same subquery as the page, ordered by message and then by
    // time. Each message's array therefore lists reactions in the order they were given, with ties
    // broken by user and reaction.
    QSqlQuery &r = m_ctx.db.run(
        QStringLiteral(
            "SELECT r.message_id, r.reaction, r.user_id, u.nick FROM reactions r"
            " JOIN users u ON u.id = r.user_id WHERE r.message_id IN"
            " (SELECT id FROM messages WHERE room_id = ? ORDER BY id DESC LIMIT ? OFFSET ?)"
            " ORDER BY r.message_id, r.created_at, r.user_id, r.reaction"),
        {roomId, limit, offset});
    while (r.next()) {
        QJsonObject reaction;
        reaction.insert(QStringLiteral("reaction"), r.value(1).toString());
        reaction.insert(QStringLiteral("user_id"), r.value(2).toLongLong());
        reaction.insert(QStringLiteral("nick"), r.value(3).toString());
        reactions[r.value(0).toLongLong()].append(reaction);
    }
    r.finish();

    QJsonArray messages;
    // Walks the newest-first list backwards to emit oldest first. A message with no reactions gets
    // the empty array that QHash::value returns by default.
    for (auto it = newestFirst.crbegin(); it != newestFirst.crend(); ++it) {
        QJsonObject m = *it;
        m.insert(QStringLiteral("reactions"),
                 reactions.value(m.value(QStringLiteral("id")).toInteger()));
        messages.append(m);
    }
    QJsonObject data;
    data.insert(QStringLiteral("messages"), messages);
    return http::envelopeBytes(data);
}

// Inserts the row and moves the room's last_activity_at in one transaction, then calls changed
// after the commit, so the revision rises only for a committed message. A repliedTo of 0 or less
// is stored as NULL.
qint64 Messages::insert(const RoomRef &room, qint64 userId, const QString &type,
                        const QString &content, const QJsonObject &file, qint64 repliedTo)
{
    const qint64 now = m_ctx.now();
    // file_size is present only when send accepted it. QJsonValue reports every number as a
    // double, so isDouble is the test for presence.
    const QJsonValue size = file.value(QStringLiteral("file_size"));
    store::Transaction tx(m_ctx.db);
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("INSERT INTO messages (room_id, user_id, type, content, file_url, file_name,"
                       " file_size, replied_to, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"
                       " RETURNING id"),
        {room.id, userId, type, content, orNull(file.value(QStringLiteral("file_url")).toString()),
         orNull(file.value(QStringLiteral("file_name")).toString()),
         size.isDouble() ? QVariant(size.toInteger()) : QVariant(),
         repliedTo > 0 ? QVariant(repliedTo) : QVariant(), now});
    const qint64 id = m_ctx.db.lastInsertId(q);
    m_ctx.db.run(QStringLiteral("UPDATE rooms SET last_activity_at = ? WHERE id = ?"),
                 {now, room.id});
    tx.commit();
    changed(room.id, true);
    return id;
}

// Normalises type to trimmed lower case and resolves the room for the caller before validating the
// payload. Text content goes through validText. gif and the file types take a link as content,
// plus an optional file_url, file_name and non-negative file_size.
QJsonObject Messages::send(const Session &caller, const http::JsonInput &body)
{
    const QString code = body.requiredString(QStringLiteral("code"));
    const QString type = body.requiredString(QStringLiteral("type")).trimmed().toLower();
    const QString content = body.requiredString(QStringLiteral("content"));
    const RoomRef room = m_rooms.requireMember(code, caller.userId);

    QJsonObject file;
    QString stored;
    if (type == QLatin1String("text")) {
        stored = validText(content);
    } else if (type == QLatin1String("gif") || FileTypes.contains(type)) {
        stored = validLink(content, QStringLiteral("content"));
        if (const auto url = body.optionalString(QStringLiteral("file_url"))) {
            file.insert(QStringLiteral("file_url"), validLink(*url, QStringLiteral("file_url")));
        }
        if (const auto name = body.optionalString(QStringLiteral("file_name"))) {
            if (name->size() > MaxFileNameLength) {
                throw ApiError::badRequest(QStringLiteral("Слишком длинное имя файла"));
            }
            file.insert(QStringLiteral("file_name"), *name);
        }
        if (const auto size = body.optionalInteger(QStringLiteral("file_size"))) {
            if (*size < 0) {
                throw ApiError::badRequest(QStringLiteral("Некорректный размер файла"));
            }
            file.insert(QStringLiteral("file_size"), *size);
        }
    } else {
        // The echoed type is cut to 32 characters to keep the error message short.
        throw ApiError::badRequest(
            QStringLiteral("Неизвестный тип сообщения: %1").arg(type.left(32)));
    }
    qint64 repliedTo = 0;
    // A reply must name an existing message in the same room. A message marked deleted still has
    // its row, so it can still be replied to.
    if (const auto reply = body.optionalInteger(QStringLiteral("replied_to"))) {
        const QVariant roomOfReply =
            m_ctx.db.scalar(QStringLiteral("SELECT room_id FROM messages WHERE id = ?"), {*reply});
        if (!roomOfReply.isValid() || roomOfReply.toLongLong() != room.id) {
            throw ApiError::badRequest(QStringLiteral("Сообщение для ответа не найдено"));
        }
        repliedTo = *reply;
    }
    QJsonObject data;
    data.insert(QStringLiteral("message_id"),
                insert(room, caller.userId, type, stored, file, repliedTo));
    return data;
}

// Joins memberships on the message's room, so a message in a room the user does not belong to
// gives the same not-found error as a missing one. The last column tells whether the message is
// marked deleted.
MessageRef Messages::requireVisible(qint64 messageId, qint64 userId)
{
    QSqlQuery &q = m_ctx.db.run(
        QStringLiteral("SELECT m.id, m.room_id, m.user_id, m.type, m.deleted_at IS NOT NULL"
                       " FROM messages m JOIN memberships s ON s.room_id = m.room_id"
                       " AND s.user_id = ? WHERE m.id = ?"),
        {userId, messageId});
    if (!q.next()) {
        throw ApiError::notFound(QStringLiteral("Сообщение не найдено"));
    }
    MessageRef ref{q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong(),
                   q.value(3).toString(), q.value(4).toBool()};
    q.finish();
    return ref;
}

// Only the author may edit, and only a live text message; the new content passes validText.
// changed runs with notifyMembers false, so clients see the edit only through the raised revision
// on their next poll.
QJsonObject Messages::edit(const Session &caller, const http::JsonInput &body)
{
    const qint64 id = body.requiredInteger(QStringLiteral("message_id"));
    const QString content = body.requiredString(QStringLiteral("content"));
    const MessageRef message = requireVisible(id, caller.userId);
    if (message.userId != caller.userId) {
        throw ApiError::forbidden(QStringLiteral("Можно редактировать только свои сообщения"));
    }
    if (message.deleted) {
        throw ApiError::badRequest(QStringLiteral("Сообщение удалено"));
    }
    if (message.type != QLatin1String("text")) {
        throw ApiError::badRequest(
            QStringLiteral("Можно редактировать только текстовые сообщения"));
    }
    m_ctx.db.run(QStringLiteral("UPDATE messages SET content = ?, edited_at = ? WHERE id = ?"),
                 {validText(content), m_ctx.now(), id});
    changed(message.roomId, false);
    return {};
}

// Dispatches on which query parameter is non-empty: message_id takes precedence over code, and
// giving neither is an error.
QJsonObject Messages::remove(const Session &caller, const http::QueryMap &query)
{
    if (!query.value(QStringLiteral("message_id")).isEmpty()) {
        const qint64 id = http::requiredQueryInteger(query, QStringLiteral("message_id"));
        const MessageRef message = requireVisible(id, caller.userId);
        if (message.userId != caller.userId) {
            throw ApiError::forbidden(QStringLiteral("Можно удалять только свои сообщения"));
        }
        // Deleting a message already marked deleted succeeds without touching anything, so
        // repeating the request changes nothing.
        if (!message.deleted) {
            // The row stays as a "deleted" marker; what was said does not, nor when it was
            // last edited (a deleted message is not an edited one).
            store::Transaction tx(m_ctx.db);
            m_ctx.db.run(QStringLiteral("UPDATE messages SET deleted_at = ?, content = '',"
                                        " file_url = NULL, file_name = NULL, file_size = NULL,"
                                        " edited_at = NULL WHERE id = ?"),
                         {m_ctx.now(), id});
            // Reactions are removed in the same transaction as the content, so both disappear
            // together.
            m_ctx.db.run(QStringLiteral("DELETE FROM reactions WHERE message_id = ?"), {id});
            tx.commit();
            changed(message.roomId, true);
        }
        return {};
    }
    if (!query.value(QStringLiteral("code")).isEmpty()) {
        return clear(caller, query.value(QStringLiteral("code")));
    }
    throw ApiError::badRequest(QStringLiteral("Не указан параметр «message_id» или «code»"));
}

// Only direct rooms may be cleared. The rows are deleted outright for every member of the room,
// unlike the markers that remove leaves.
QJsonObject Messages::clear(const Session &caller, const QString &code)
{
    const RoomRef room = m_rooms.requireMember(code, caller.userId);
    if (!room.isDirect()) {
        throw ApiError::badRequest(QStringLiteral("Очистить можно только личный чат"));
    }
    m_ctx.db.run(QStringLiteral("DELETE FROM messages WHERE room_id = ?"), {room.id});
    changed(room.id, true);
    return {};
}

// Counts the caller's unread messages before moving last_read_message_id to the room's highest id,
// or to 0 for an empty room. The caller alone is notified, and only when something was unread. The
// caller's own messages and deleted ones are not counted.
QJsonObject Messages::markRead(const Session &caller, const http::QueryMap &query)
{
    const RoomRef room =
        m_rooms.requireMember(http::requiredQuery(query, QStringLiteral("code")), caller.userId);
    const qint64 unread =
        m_ctx.db
            .scalar(QStringLiteral("SELECT COUNT(*) FROM messages x JOIN memberships m"
                                   " ON m.room_id = x.room_id AND m.user_id = ?"
                                   " WHERE x.room_id = ? AND x.id > m.last_read_message_id"
                                   " AND x.user_id <> ? AND x.deleted_at IS NULL"),
                    {caller.userId, room.id, caller.userId})
            .toLongLong();
    // changed is not called here: message pages do not depend on read marks, so the room's
    // revision and its kept pages stay as they are.
    m_ctx.db.run(QStringLiteral("UPDATE memberships SET last_read_message_id ="
                                " (SELECT COALESCE(MAX(id), 0) FROM messages WHERE room_id = ?)"
                                " WHERE room_id = ? AND user_id = ?"),
                 {room.id, room.id, caller.userId});
    if (unread > 0) {
        m_ctx.events.notifyRoomsChanged({caller.userId});
    }
    return {};
}

// ON CONFLICT DO NOTHING turns an insert that hits a uniqueness constraint of the table into a
// no-op instead of an error.
void Messages::react(qint64 messageId, qint64 userId, const QString &reaction)
{
    m_ctx.db.run(QStringLiteral("INSERT INTO reactions (message_id, user_id, reaction,"
                                " created_at) VALUES (?, ?, ?, ?) ON CONFLICT DO NOTHING"),
                 {messageId, userId, reaction, m_ctx.now()});
}

QJsonObject Messages::addReaction(const Session &caller, const http::JsonInput &body)
{
    const qint64 id = body.requiredInteger(QStringLiteral("message_id"));
    const QString reaction = body.requiredString(QStringLiteral("reaction")).trimmed();
    // Checked after trimming, so a reaction sent with surrounding spaces is accepted and stored
    // trimmed.
    if (!reactionPalette().contains(reaction)) {
        throw ApiError::badRequest(QStringLiteral("Недопустимая реакция"));
    }
    const MessageRef message = requireVisible(id, caller.userId);
    if (message.deleted) {
        throw ApiError::badRequest(QStringLiteral("Сообщение удалено"));
    }
    react(id, caller.userId, reaction);
    changed(message.roomId, false);
    return {};
}

QJsonObject Messages::removeReaction(const Session &caller, const http::QueryMap &query)
{
    const qint64 id = http::requiredQueryInteger(query, QStringLiteral("message_id"));
    const QString reaction = http::requiredQuery(query, QStringLiteral("reaction")).trimmed();
    if (!reactionPalette().contains(reaction)) {
        throw ApiError::badRequest(QStringLiteral("Недопустимая реакция"));
    }
    // A reaction that was never given deletes nothing, yet the revision is still raised.
    const MessageRef message = requireVisible(id, caller.userId);
    m_ctx.db.run(QStringLiteral("DELETE FROM reactions WHERE message_id = ? AND user_id = ?"
                                " AND reaction = ?"),
                 {id, caller.userId, reaction});
    changed(message.roomId, false);
    return {};
}

// Raises the room's revision in the store, which stales pages kept by every instance because find
// compares revisions. It then drops this instance's pages at once to free their bytes. With
// notifyMembers set, every member of the room gets rooms_changed.
void Messages::changed(qint64 roomId, bool notifyMembers)
{
    // After the change is committed: every instance's kept pages of the room are stale now.
    m_ctx.db.run(QStringLiteral("UPDATE rooms SET revision = revision + 1 WHERE id = ?"), {roomId});
    m_ctx.cache.invalidateRoom(roomId);
    if (notifyMembers) {
        m_ctx.events.notifyRoomsChanged(m_rooms.members(roomId));
    }
}

} // namespace zelto::server::messenger
