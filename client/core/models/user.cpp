/*
 * Reads an account from server JSON, writes it back as a QJsonObject or as compact text in
 * protocol order, and renders it for log lines. The display helpers pick what a view shows when
 * the nickname or avatar is blank.
 */
#include "core/models/user.h"

#include "core/models/json_read.h"
#include "core/models/json_write.h"

namespace zelto::models {

using json::nullable;
using json::orNull;

User User::fromJson(const QJsonObject &json)
{
    User user;
    user.id = json::parseInt(json.value(QLatin1StringView("id")));
    user.login = json::textOr(json.value(QLatin1StringView("login")), QString());
    user.nick = json::textOr(json.value(QLatin1StringView("nick")), QString());
    user.avatar = json::parseNullableString(json.value(QLatin1StringView("avatar")));
    user.bio = json::parseNullableString(json.value(QLatin1StringView("bio")));
    // The fallback is the default "offline".
    user.status = json::textOr(json.value(QLatin1StringView("status")), user.status);
    user.lastSeen = json::parseNullableString(json.value(QLatin1StringView("last_seen")));
    return user;
}

QJsonObject User::toJson() const
{
    return QJsonObject{
        {QStringLiteral("id"), id},
        {QStringLiteral("login"), login},
        {QStringLiteral("nick"), nick},
        {QStringLiteral("avatar"), nullable(avatar)},
        {QStringLiteral("bio"), nullable(bio)},
        {QStringLiteral("status"), status},
        {QStringLiteral("last_seen"), nullable(lastSeen)},
    };
}

QByteArray User::toJsonText() const
{
    return json::OrderedJsonWriter()
        .add(QLatin1StringView("id"), id)
        .add(QLatin1StringView("login"), login)
        .add(QLatin1StringView("nick"), nick)
        .add(QLatin1StringView("avatar"), nullable(avatar))
        .add(QLatin1StringView("bio"), nullable(bio))
        .add(QLatin1StringView("status"), status)
        .add(QLatin1StringView("last_seen"), nullable(lastSeen))
        .finish();
}

QString User::toString() const
{
    // The avatar and last-seen time are left out, and a missing bio shows as null.
    return QStringLiteral("User(id: ") + QString::number(id) + QStringLiteral(", login: ") + login +
           QStringLiteral(", nick: ") + nick + QStringLiteral(", bio: ") + orNull(bio) +
           QStringLiteral(", status: ") + status + QStringLiteral(")");
}

QString User::displayName() const
{
    const QString trimmed = nick.trimmed();
    // A nick of only spaces trims to empty, so the login is shown instead.
    return trimmed.isEmpty() ? login : trimmed;
}

QString User::displayAvatar() const
{
    // Blankness is tested on the trimmed text, but a present avatar is returned untrimmed; one
    // made only of spaces gives an empty string.
    if (avatar && !avatar->trimmed().isEmpty())
        return *avatar;
    return QString();
}

} // namespace zelto::models
