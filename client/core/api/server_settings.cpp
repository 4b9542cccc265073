/*
 * Builds the https and wss addresses of the service from its host, and encodes query parameters by
 * hand in form style.
 */
#include "core/api/server_settings.h"

namespace zelto::api {

namespace {

bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~';
}

QUrl baseUrl(const QString &scheme, const QString &host, const QString &path)
{
    QUrl url;
    url.setScheme(scheme);
    // setAuthority takes the host together with its port, so "host:8443" needs no separate port
    // call.
    url.setAuthority(host);
    url.setPath(path);
    return url;
}

} // namespace

QString encodeQueryComponent(const QString &value)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const QByteArray utf8 = value.toUtf8();
    QString out;
    // Each UTF-8 byte becomes at most three characters, which is the largest size the result can
    // reach.
    out.reserve(utf8.size() * 3);
    for (const char c : utf8) {
        if (isUnreserved(c)) {
            out.append(QLatin1Char(c));
        } else if (c == ' ') {
            out.append(QLatin1Char('+'));
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.append(QLatin1Char('%'));
            out.append(QLatin1Char(hex[byte >> 4]));
            out.append(QLatin1Char(hex[byte & 0x0F]));
        }
    }
    return out;
}

QUrl ServerSettings::httpsUrl(const QString &path, const Query &query) const
{
    QUrl url = baseUrl(QStringLiteral("https"), host, path);
    // An empty query sets none, so the address has no "?" at all.
    if (!query.isEmpty()) {
        QStringList pairs;
        pairs.reserve(query.size());
        for (const auto &[key, value] : query)
            pairs.append(encodeQueryComponent(key) + QLatin1Char('=') +
                         encodeQueryComponent(value));
        // The text is already fully encoded: strict mode keeps every "+" and "%XX" as written
        // instead of letting QUrl normalise it.
        url.setQuery(pairs.join(QLatin1Char('&')), QUrl::StrictMode);
    }
    return url;
}

QUrl ServerSettings::wssUrl(const QString &path) const
{
    return baseUrl(QStringLiteral("wss"), host, path);
}

} // namespace zelto::api
