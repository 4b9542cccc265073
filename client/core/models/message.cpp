/*
 * Reads messages and their reactions from server JSON in two steps. fromJson looks up each
 * protocol key into a MessageFields or ReactionFields array indexed by its Key enum, and
 * fromFields applies the reading rules, filling defaults and lowering the type. Writing has two
 * forms: toJson gives a QJsonObject, whose keys Qt sorts, and toJsonText gives compact text in
 * protocol order through OrderedJsonWriter. The is... getters classify a message by its type
 * string, and also by file extension for pictures.
 */
#include "core/models/message.h"

#include "core/models/json_read.h"
#include "core/models/json_write.h"

#include <QJsonArray>

namespace zelto::models {

using json::nullable;

namespace {

// Anything other than an array gives an empty list, and array elements that are not objects are
// skipped rather than read as empty reactions.
QList<MessageReaction> parseReactions(const QJsonValue &value)
{
    QList<MessageReaction> reactions;
    if (!value.isArray())
        return reactions;
    const QJsonArray list = value.toArray();
    reactions.reserve(list.size());
    for (const auto &element : list) {
        if (element.isObject())
            reactions.append(MessageReaction::fromJson(element.toObject()));
    }
    return reactions;
}

// A present, non-null key is read as an integer; a missing key or null stays none.
std::optional<qint64> optionalInt(const json::Value &value)
{
    if (value.isNullOrMissing())
        return std::nullopt;
    return json::toInt(value);
}

// Views the key's bytes without copying them; the keys are string literals, so the bytes stay
// valid.
QLatin1StringView latin1(std::string_view key)
{
    return QLatin1StringView(key.data(), qsizetype(key.size()));
}

// Exact, case-sensitive match; fromFields lowers the type, so lowercase names suffice for messages
// that were read from JSON.
bool isOneOf(const QString &type, std::initializer_list<QLatin1StringView> names)
{
    for (const auto name : names) {
        if (type == name)
            return true;
    }
    return false;
}

} // namespace

MessageReaction MessageReaction::fromJson(const QJsonObject &json)
{
    ReactionFields fields;
    // QJsonObject::value gives Undefined for a missing key, so every slot is filled and fromFields
    // also sees the missing ones.
    for (int key = 0; key < ReactionFields::KeyCount; ++key)
        fields.values[key] = json::Value(json.value(latin1(ReactionFields::Keys[key])));
    return fromFields(fields);
}

MessageReaction MessageReaction::fromFields(const ReactionFields &fields)
{
    using K = ReactionFields::Key;
    MessageReaction reaction;
    // The fallback for reaction is the empty string; for nick it is the default "Unknown".
    reaction.reaction = json::textOr(fields.values[K::Reaction], QString());
    reaction.userId = json::toInt(fields.values[K::UserId]);
    reaction.nick = json::textOr(fields.values[K::Nick], reaction.nick);
    return reaction;
}

QJsonObject MessageReaction::toJson() const
{
    return QJsonObject{
        {QStringLiteral("reaction"), reaction},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("nick"), nick},
    };
}

QByteArray MessageReaction::toJsonText() const
{
    return json::OrderedJsonWriter()
        .add(QLatin1StringView("reaction"), reaction)
        .add(QLatin1StringView("user_id"), userId)
        .add(QLatin1StringView("nick"), nick)
        .finish();
}

Message Message::fromJson(const QJsonObject &json)
{
    MessageFields fields;
    for (int key = 0; key < MessageFields::KeyCount; ++key)
        fields.values[key] = json::Value(json.value(latin1(MessageFields::Keys[key])));
    // Reactions are a list rather than a scalar, so they are read here, apart from the keyed
    // values.
    fields.reactions = parseReactions(json.value(latin1(MessageFields::ReactionsKey)));
    return fromFields(fields);
}

Message Message::fromFields(const MessageFields &fields)
{
    using K = MessageFields::Key;
    const auto &v = fields.values;
    Message message;
    message.id = json::toInt(v[K::Id]);
    message.userId = json::toInt(v[K::UserId]);
    message.nick = json::textOr(v[K::Nick], message.nick);
    message.avatar = json::textForm(v[K::Avatar]);
    // Lowered so that a type "IMAGE", for example, becomes "image" and isImage matches it; the
    // fallback is the default "text".
    message.type = json::textOr(v[K::Type], message.type).toLower();
    message.content = json::textOr(v[K::Content], QString());
    message.fileUrl = json::textForm(v[K::FileUrl]);
    message.fileName = json::textForm(v[K::FileName]);
    // A missing or null size or reply target stays none instead of becoming 0.
    message.fileSize = optionalInt(v[K::FileSize]);
    message.repliedTo = optionalInt(v[K::RepliedTo]);
    message.editedAt = json::textForm(v[K::EditedAt]);
    message.createdAt = json::toDateTime(v[K::CreatedAt]);
    message.reactions = fields.reactions;
    return message;
}

QDateTime Message::defaultCreatedAt()
{
    return json::localEpoch();
}

QJsonObject Message::toJson() const
{
    // Each reaction goes in as its own QJsonObject, so its keys are sorted inside the array too.
    QJsonArray reactionList;
    for (const MessageReaction &reaction : reactions)
        reactionList.append(reaction.toJson());
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("user_id"), userId},
        {QStringLiteral("nick"), nick},
        {QStringLiteral("avatar"), nullable(avatar)},
        {QStringLiteral("type"), type},
        {QStringLiteral("content"), content},
        {QStringLiteral("file_url"), nullable(fileUrl)},
        {QStringLiteral("file_name"), nullable(fileName)},
        {QStringLiteral("file_size"), nullable(fileSize)},
        {QStringLiteral("replied_to"), nullable(repliedTo)},
        {QStringLiteral("edited_at"), nullable(editedAt)},
        {QStringLiteral("created_at"), json::isoText(createdAt)},
        {QStringLiteral("reactions"), reactionList},
    };
}

QByteArray Message::toJsonText() const
{
    // The reactions are joined as text and passed through addRaw, because add would send them
    // through QJsonDocument and lose the protocol key order. No reactions give "[]", and two give
    // "[{...},{...}]".
    QByteArray reactionList = QByteArrayLiteral("[");
    for (qsizetype i = 0; i < reactions.size(); ++i) {
        if (i > 0)
            reactionList += ',';
        reactionList += reactions[i].toJsonText();
    }
    reactionList += ']';
    return json::OrderedJsonWriter()
        .add(QLatin1StringView("id"), id)
        .add(QLatin1StringView("user_id"), userId)
        .add(QLatin1StringView("nick"), nick)
        .add(QLatin1StringView("avatar"), nullable(avatar))
        .add(QLatin1StringView("type"), type)
        .add(QLatin1StringView("content"), content)
        .add(QLatin1StringView("file_url"), nullable(fileUrl))
        .add(QLatin1StringView("file_name"), nullable(fileName))
        .add(QLatin1StringView("file_size"), nullable(fileSize))
        .add(QLatin1StringView("replied_to"), nullable(repliedTo))
        .add(QLatin1StringView("edited_at"), nullable(editedAt))
        .add(QLatin1StringView("created_at"), json::isoText(createdAt))
        .addRaw(QLatin1StringView("reactions"), reactionList)
        .finish();
}

bool Message::isText() const
{
    return type == QLatin1StringView("text");
}

bool Message::isDeleted() const
{
    return type == QLatin1StringView("deleted");
}

bool Message::isFile() const
{
    return type == QLatin1StringView("file");
}

bool Message::isImage() const
{
    return type == QLatin1StringView("image");
}

bool Message::isGif() const
{
    return type == QLatin1StringView("gif");
}

bool Message::isAudio() const
{
    // A message typed by its format, such as "mp3", counts as audio just like one typed "audio".
    return isOneOf(type, {QLatin1StringView("audio"), QLatin1StringView("mp3"),
                          QLatin1StringView("wav"), QLatin1StringView("ogg")});
}

bool Message::isVideo() const
{
    return isOneOf(
        type, {QLatin1StringView("video"), QLatin1StringView("mp4"), QLatin1StringView("mov")});
}

bool Message::isEdited() const
{
    // A present but empty edit time counts as not edited.
    return editedAt && !editedAt->isEmpty();
}

bool Message::isImageFile() const
{
    // A missing file name or address is checked as an empty string, and any one of the three
    // naming a picture is enough.
    return json::isImageExtension(fileName.value_or(QString()).trimmed()) ||
           json::isImageExtension(fileUrl.value_or(QString()).trimmed()) ||
           json::isImageExtension(content.trimmed());
}

bool Message::isAnyImage() const
{
    return isImage() || isImageFile();
}

QString Message::displayAvatar() const
{
    // A missing avatar gives an empty string; a present one is trimmed, so a blank one also gives
    // an empty string.
    if (!avatar)
        return QString();
    return avatar->trimmed();
}

bool operator==(const Message &a, const Message &b)
{
    // QDateTime's own == holds for the same instant in local time and in UTC, hence the separate
    // timeSpec test.
    return a.id == b.id && a.userId == b.userId && a.nick == b.nick && a.avatar == b.avatar &&
           a.type == b.type && a.content == b.content && a.fileUrl == b.fileUrl &&
           a.fileName == b.fileName && a.fileSize == b.fileSize && a.repliedTo == b.repliedTo &&
           a.editedAt == b.editedAt && a.createdAt == b.createdAt &&
           a.createdAt.timeSpec() == b.createdAt.timeSpec() && a.reactions == b.reactions;
}

} // namespace zelto::models
