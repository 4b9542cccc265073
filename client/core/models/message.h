#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include "core/models/json_read.h"

#include <array>
#include <optional>
#include <string_view>

namespace zelto::models {

struct MessageReaction;

// The values of a reaction's keys as one JSON object gives them, before the reading rules.
// Whatever parser read the object fills it; MessageReaction::fromFields applies the rules.
struct ReactionFields
{
    enum Key { Reaction, UserId, Nick, KeyCount };
    // The protocol's key of each field, in the order of Key.
    static constexpr std::array<std::string_view, KeyCount> Keys = {"reaction", "user_id", "nick"};
    std::array<json::Value, KeyCount> values;
};

// The same for a message: the scalar keys, and the reactions already read (an empty list when
// the key is missing or not a list; elements that are not objects are left out).
struct MessageFields
{
    enum Key {
        Id,
        UserId,
        Nick,
        Avatar,
        Type,
        Content,
        FileUrl,
        FileName,
        FileSize,
        RepliedTo,
        EditedAt,
        CreatedAt,
        KeyCount
    };
    static constexpr std::array<std::string_view, KeyCount> Keys = {
        "id",       "user_id",   "nick",      "avatar",     "type",      "content",
        "file_url", "file_name", "file_size", "replied_to", "edited_at", "created_at"};
    static constexpr std::string_view ReactionsKey = "reactions";
    std::array<json::Value, KeyCount> values;
    QList<MessageReaction> reactions;
};

// One user's emoji reaction on a message.
struct MessageReaction
{
    QString reaction;
    qint64 userId = 0;
    QString nick = QStringLiteral("Unknown");

    static MessageReaction fromJson(const QJsonObject &json);
    static MessageReaction fromFields(const ReactionFields &fields);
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
    static Message fromFields(const MessageFields &fields);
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
