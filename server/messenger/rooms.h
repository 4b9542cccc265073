#pragma once

#include "http/json_input.h"
#include "messenger/context.h"
#include "messenger/session_store.h"

#include <QJsonObject>

namespace zelto::server::messenger {

// A room as the access checks see it.
struct RoomRef
{
    qint64 id = 0;
    QString code;
    QString type;
    qint64 ownerId = 0;
    // Raised by every change of the room's messages, on whichever instance made it.
    qint64 revision = 0;

    bool isDirect() const { return type == QLatin1String("dm"); }
};

// The caller's rooms: listing with unread counts and presence, joining by code, creating group
// and direct rooms, leaving, deleting; and the user search that starts a direct room.
class Rooms
{
public:
    explicit Rooms(Context &ctx) : m_ctx(ctx) {}

    QJsonObject list(const Session &caller);
    // The same, its statement on the database's read pool (a shared store) without blocking.
    QCoro::Task<QJsonObject> listAsync(Session caller);
    QJsonObject join(const Session &caller, const http::JsonInput &body);
    QJsonObject create(const Session &caller, const http::JsonInput &body);
    QJsonObject leave(const Session &caller, const http::QueryMap &query);
    QJsonObject remove(const Session &caller, const http::QueryMap &query);
    QJsonObject searchUsers(const Session &caller, const http::QueryMap &query);

    // The room with this code when the caller is a member; otherwise the same refusal whether
    // the room exists or not, so that codes of other people's rooms do not leak.
    RoomRef requireMember(const QString &code, qint64 userId);
    // The session of a bearer token and, in the same statement, the room with this code when
    // that session's user is a member (a poll on a shared store, where sessions are not kept
    // in memory, asks the store once instead of twice). nullopt when the token names no
    // session; a found session without a room gets the same refusal as requireMember.
    struct CallerInRoom
    {
        Session session;
        RoomRef room;
    };
    std::optional<CallerInRoom> callerInRoom(const QByteArray &token, const QString &code);
    // The same on the database's read pool, without blocking the event loop.
    QCoro::Task<std::optional<CallerInRoom>> callerInRoomAsync(QByteArray token, QString code);
    QList<qint64> members(qint64 roomId);

    // Creates a group room owned by the user (the demo seed uses it directly).
    RoomRef createGroup(qint64 ownerId, const QString &code);
    RoomRef openDirect(qint64 userId, qint64 otherId);

private:
    static QString listSql();
    QJsonObject listOf(const QList<QVariantList> &rows);
    static QString callerInRoomSql();
    static std::optional<CallerInRoom> callerInRoomOf(const std::optional<QVariantList> &row);

    Context &m_ctx;
};

} // namespace zelto::server::messenger
