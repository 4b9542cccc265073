#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace zelto::models {

// An account as the server describes it (the signed-in user, search results). Read leniently:
// every field has a value for any JSON input.
struct User
{
    qint64 id = 0;
    QString login;
    QString nick;
    std::optional<QString> avatar;
    std::optional<QString> bio;
    QString status = QStringLiteral("offline");
    std::optional<QString> lastSeen;

    static User fromJson(const QJsonObject &json);
    QJsonObject toJson() const;
    // Compact JSON text with the keys in protocol order (QJsonObject sorts its keys).
    QByteArray toJsonText() const;
    // The form used in log lines.
    QString toString() const;

    // The trimmed nickname, or the login when the nickname is blank.
    QString displayName() const;
    // The avatar address, or "" when there is none.
    QString displayAvatar() const;

    friend bool operator==(const User &, const User &) = default;
};

} // namespace zelto::models
