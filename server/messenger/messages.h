#pragma once

#include "http/http_message.h"
#include "http/json_input.h"
#include "messenger/context.h"
#include "messenger/rooms.h"
#include "messenger/session_store.h"

#include <QJsonObject>

namespace zelto::server::messenger {

// One message as the access checks see it.
struct MessageRef
{
    qint64 id = 0;
    qint64 roomId = 0;
    qint64 userId = 0;
    QString type;
    bool deleted = false;
};

// Messages of a room: the newest page (answered from MessageCache while the room is
// unchanged), sending, editing, deleting, clearing a direct room, read marks; and reactions.
class Messages
{
public:
    Messages(Context &ctx, Rooms &rooms) : m_ctx(ctx), m_rooms(rooms) {}

    // The whole answer, so that a cached page goes out without being built again.
    http::HttpResponse list(const Session &caller, const http::HttpRequest &request);
    // The same for a room whose membership the caller already passed.
    http::HttpResponse list(const RoomRef &room, const http::HttpRequest &request);
    QJsonObject send(const Session &caller, const http::JsonInput &body);
    QJsonObject edit(const Session &caller, const http::JsonInput &body);
    QJsonObject remove(const Session &caller, const http::QueryMap &query);
    QJsonObject markRead(const Session &caller, const http::QueryMap &query);
    QJsonObject addReaction(const Session &caller, const http::JsonInput &body);
    QJsonObject removeReaction(const Session &caller, const http::QueryMap &query);

    // Inserts a message (also used by the demo seed); returns its id.
    qint64 insert(const RoomRef &room, qint64 userId, const QString &type, const QString &content,
                  const QJsonObject &file = {}, qint64 repliedTo = 0);
    void react(qint64 messageId, qint64 userId, const QString &reaction);

    static const QStringList &reactionPalette();

private:
    QByteArray buildPage(qint64 roomId, qint64 limit, qint64 offset);
    MessageRef requireVisible(qint64 messageId, qint64 userId);
    QJsonObject clear(const Session &caller, const QString &code);
    void changed(qint64 roomId, bool notifyMembers);

    Context &m_ctx;
    Rooms &m_rooms;
};

} // namespace zelto::server::messenger
