#pragma once

#include <QJsonObject>
#include <QString>
#include <QUrl>

namespace zelto::services {

// A service's request to link the signed-in account to it, as its description names it. Every
// field is the value's text form; a missing key or null gives "".
struct ServiceAuthData
{
    QString serviceName;
    QString serviceLogo;
    QString token;
    QString urlAnswer; // the answer address with placeholders

    static ServiceAuthData fromJson(const QJsonObject &object);
};

// encodeURIComponent: every character but ASCII letters, digits and - _ . ! ~ * ' ( ) is
// percent-encoded from its UTF-8 bytes.
QString encodeUriComponent(const QString &text);

// The answer template with {zelto_username}, {zelto_user_id}, {zelto_password} and
// {token_from_service} replaced, in that order and every occurrence; the rest is left as it is.
QString fillAnswerTemplate(const QString &urlAnswer, const QString &login, qint64 userId,
                           const QString &password, const QString &token);

// The description's address and the filled answer address may only be web addresses: an
// http or https URL with a host. A service must not make the program open a file, a program
// or another scheme's handler.
bool isWebAddress(const QUrl &url);

} // namespace zelto::services
