/*
 * Reads a room and its direct-room participant from server JSON, filling a default for each field
 * that is missing or of the wrong kind. It writes them back as a QJsonObject, as ordered compact
 * text or as a log line. For a direct room with a participant, the display name and avatar come
 * from that participant rather than from the room.
 */
#include "core/models/room.h"

#include "core/models/json_read.h"
#include "core/models/json_write.h"

namespace zelto::models {

using json::nullable;
using json::orNull;

Participant Participant::fromJson(const QJsonObject &json)
{
    Participant participant;
    participant.id = json::parseInt(json.value(QLatin1StringView("id")));
    participant.nick = json::textOr(json.value(QLatin1StringView("nick")), QString());
    participant.login = json::textOr(json.value(QLatin1StringView("login")), QString());
    participant.avatar = json::textForm(json.value(QLatin1StringView("avatar")));
    // The fallback is the default "offline".
    participant.status = json::textOr(json.value(QLatin1StringView("status")), participant.status);
    return participant;
}

QJsonObject Participant::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},         {QStringLiteral("nick"), nick},
        {QStringLiteral("login"), login},   {QStringLiteral("avatar"), nullable(avatar)},
        {QStringLiteral("status"), status},
    };
}

QByteArray Participant::toJsonText() const
{
    return json::OrderedJsonWriter()
        .add(QLatin1StringView("id"), id)
        .add(QLatin1StringView("nick"), nick)
        .add(QLatin1StringView("login"), login)
        .add(QLatin1StringView("avatar"), nullable(avatar))
        .add(QLatin1StringView("status"), status)
        .finish();
}

// The participant's avatar is left out of the log form.
QString Participant::toString() const
{
    return QStringLiteral("Participant(id: ") + QString::number(id) + QStringLiteral(", nick: ") +
           nick + QStringLiteral(", login: ") + login + QStringLiteral(", status: ") + status +
           QStringLiteral(")");
}

Room Room::fromJson(const QJsonObject &json)
{
    Room room;
    room.code = json::textOr(json.value(QLatin1StringView("code")), QString());
    room.name = json::textForm(json.value(QLatin1StringView("name")));
    room.type = json::textOr(json.value(QLatin1StringView("type")), room.type);
    room.avatar = json::textForm(json.value(QLatin1StringView("avatar")));
    // A participant that is missing, null or not an object leaves the room without one.
    const QJsonValue participant = json.value(QLatin1StringView("participant"));
    if (participant.isObject())
        room.participant = Participant::fromJson(participant.toObject());
    // Only the JSON true counts: 1 or "true" from a sloppy server do not.
    const QJsonValue online = json.value(QLatin1StringView("is_online"));
    room.isOnline = online.isBool() && online.toBool();
    room.unreadCount = json::parseInt(json.value(QLatin1StringView("unread_count")));
    return room;
}

QJsonObject Room::toJson() const
{
    return QJsonObject{
        {QStringLiteral("code"), code},
        {QStringLiteral("name"), nullable(name)},
        {QStringLiteral("type"), type},
        {QStringLiteral("avatar"), nullable(avatar)},
        {QStringLiteral("participant"),
         participant ? QJsonValue(participant->toJson()) : QJsonValue(QJsonValue::Null)},
        {QStringLiteral("is_online"), isOnline},
        {QStringLiteral("unread_count"), unreadCount},
    };
}

QByteArray Room::toJsonText() const
{
    return json::OrderedJsonWriter()
        .add(QLatin1StringView("code"), code)
        .add(QLatin1StringView("name"), nullable(name))
        .add(QLatin1StringView("type"), type)
        .add(QLatin1StringView("avatar"), nullable(avatar))
        .addRaw(QLatin1StringView("participant"),
                participant ? participant->toJsonText() : QByteArrayLiteral("null"))
        .add(QLatin1StringView("is_online"), isOnline)
        .add(QLatin1StringView("unread_count"), unreadCount)
        .finish();
}

QString Room::toString() const
{
    // A missing name shows as null, and the avatar is not part of the log form.
    return QStringLiteral("Room(code: ") + code + QStringLiteral(", name: ") + orNull(name) +
           QStringLiteral(", type: ") + type + QStringLiteral(", participant: ") +
           (participant ? participant->toString() : QStringLiteral("null")) +
           QStringLiteral(", isOnline: ") +
           (isOnline ? QStringLiteral("true") : QStringLiteral("false")) +
           QStringLiteral(", unreadCount: ") + QString::number(unreadCount) + QStringLiteral(")");
}

bool Room::isDm() const
{
    // Exact match. Unlike a message's type, the room type is not lowered when read, so "DM" is not
    // a direct room.
    return type == QLatin1StringView("dm");
}

QString Room::displayName() const
{
    // The nick is not trimmed here, and only an empty nick falls back to the login: a participant
    // with nick "" and login "u1" shows as "u1".
    if (isDm() && participant)
        return participant->nick.isEmpty() ? participant->login : participant->nick;
    if (name) {
        // A name of only spaces trims to empty and falls through to the code.
        QString trimmed = name->trimmed();
        if (!trimmed.isEmpty())
            return trimmed;
    }
    return code;
}

std::optional<QString> Room::displayAvatar() const
{
    // A direct room with a participant returns the participant's avatar even when that is none;
    // the room's own avatar is not used as a fallback.
    if (isDm() && participant)
        return participant->avatar;
    return avatar;
}

} // namespace zelto::models
