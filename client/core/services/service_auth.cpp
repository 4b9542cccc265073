/*
 * Turns a service's link request JSON into ServiceAuthData, fills the answer address template and
 * checks that addresses are web addresses. textForm gives each field's text form.
 * fillAnswerTemplate percent-encodes the user's login, password and token through
 * encodeUriComponent before inserting them.
 */
#include "core/services/service_auth.h"

#include <QJsonValue>

#include <cstring>

namespace zelto::services {

namespace {

QString textForm(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // A whole number prints without decimals: 42.0 gives "42". Others use 17 significant
        // digits: 0.1 gives "0.10000000000000001".
        const auto whole = static_cast<qint64>(number);
        return static_cast<double>(whole) == number ? QString::number(whole)
                                                    : QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Null, arrays, objects and a missing key (undefined) all give "".
    default:
        return QString();
    }
}

} // namespace

ServiceAuthData ServiceAuthData::fromJson(const QJsonObject &object)
{
    return {textForm(object.value(QLatin1String("serviceName"))),
            textForm(object.value(QLatin1String("serviceLogo"))),
            textForm(object.value(QLatin1String("token"))),
            textForm(object.value(QLatin1String("urlAnswer")))};
}

QString encodeUriComponent(const QString &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QString out;
    const QByteArray bytes = text.toUtf8();
    // At least one output character per byte; escaped bytes take three.
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        const bool kept = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') ||
                          (b >= '0' && b <= '9') || std::strchr("-_.!~*'()", b) != nullptr;
        // strchr also matches the string's terminator for a zero byte, so NUL is excluded here and
        // gets escaped as %00.
        if (kept && b != 0) {
            out.append(QLatin1Char(c));
        } else {
            out.append(QLatin1Char('%'));
            // High nibble, then low nibble: a space (0x20) becomes "%20", and "é" (UTF-8 C3 A9)
            // becomes "%C3%A9".
            out.append(QLatin1Char(hex[b >> 4]));
            out.append(QLatin1Char(hex[b & 0xF]));
        }
    }
    return out;
}

QString fillAnswerTemplate(const QString &urlAnswer, const QString &login, qint64 userId,
                           const QString &password, const QString &token)
{
    QString url = urlAnswer;
    // The login's braces are encoded to %7B and %7D, so placeholder text inside a value is not
    // replaced by a later step.
    url.replace(QLatin1String("{zelto_username}"), encodeUriComponent(login));
    // Inserted as a plain decimal number, not encoded.
    url.replace(QLatin1String("{zelto_user_id}"), QString::number(userId));
    url.replace(QLatin1String("{zelto_password}"), encodeUriComponent(password));
    url.replace(QLatin1String("{token_from_service}"), encodeUriComponent(token));
    return url;
}

bool isWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace zelto::services
