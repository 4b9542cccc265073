#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zelto::models {

// The other party of a direct room, as carried inside the room record.
struct Participant
{
    qint64 id = 0;
    QString nick;
    QString login;
    std::optional<QString> avatar;
    QString status = QStringLiteral("offline");

    static Participant fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // Compact JSON text with the keys in protocol order.
    QByteArray toJsonText() const;
    // The form used in log lines.
    QString toString() const;

    friend bool operator==(const Participant &, const Participant &) = default;
};

// A group room (joined by its code) or a direct room with one other user, as listed by the
// server. The code identifies the room.
struct Room
{
    QString code;
    std::optional<QString> name;
    QString type = QStringLiteral("group");
    std::optional<QString> avatar;
    std::optional<Participant> participant;
    bool isOnline = false;
    qint64 unreadCount = 0;

    static Room fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // Compact JSON text with the keys in protocol order.
    QByteArray toJsonText() const;
    // The form used in log lines.
    QString toString() const;

    bool isDm() const;
    // The participant's name for a direct room, else the room's trimmed name, else its code.
    QString displayName() const;
    // The participant's avatar for a direct room, else the room's own.
    std::optional<QString> displayAvatar() const;

    friend bool operator==(const Room &, const Room &) = default;
};

} // namespace zelto::models
