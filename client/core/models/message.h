#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace zelto::models {

// One user's emoji reaction on a message.
struct MessageReaction
{
    QString reaction;
    qint64 userId = 0;
    QString nick = QStringLiteral("Unknown");

    static MessageReaction fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // Compact JSON text with the keys in protocol order.
    QByteArray toJsonText() const;

    friend bool operator==(const MessageReaction &, const MessageReaction &) = default;
};

// A message of a room: text, GIF, picture, file or the mark of a deleted message, with its
// reactions. The getters tell the views which kind of bubble to draw.
struct Message
{
    qint64 id = 0;
    qint64 userId = 0;
    QString nick = QStringLiteral("Unknown");
    std::optional<QString> avatar;
    // Always lower case once read.
    QString type = QStringLiteral("text");
    // The text, or the address of the GIF or file.
    QString content;
    std::optional<QString> fileUrl;
    std::optional<QString> fileName;
    std::optional<qint64> fileSize;
    std::optional<qint64> repliedTo;
    std::optional<QString> editedAt;
    QDateTime createdAt = defaultCreatedAt();
    QList<MessageReaction> reactions;

    static Message fromJson(const QJsonObject &json);
    // The epoch in local time, what a message without a readable creation time carries.
    static QDateTime defaultCreatedAt();
    QJsonObject toJson() const;
    // Compact JSON text with the keys in protocol order.
    QByteArray toJsonText() const;

    bool isText() const;
    bool isDeleted() const;
    bool isFile() const;
    bool isImage() const;
    bool isGif() const;
    bool isAudio() const;
    bool isVideo() const;
    bool isEdited() const;
    // The file name, file address or content names a picture by its extension.
    bool isImageFile() const;
    bool isAnyImage() const;
    // The trimmed author avatar, or "" when there is none.
    QString displayAvatar() const;

    // Every field; the creation time must match in its instant and in being local or UTC.
    friend bool operator==(const Message &a, const Message &b);
};

} // namespace zelto::models
