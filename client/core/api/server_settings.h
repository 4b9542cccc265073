#pragma once

#include <QList>
#include <QSslConfiguration>
#include <QString>
#include <QUrl>

#include <utility>

namespace zelto::api {

// Where the service lives and how its certificate is trusted. Built once from AppConfig and
// handed to every client of the service (API, WebSocket, probe, update check).
struct ServerSettings
{
    QString host;          // host[:port], no scheme
    QSslConfiguration ssl; // the default configuration plus any extra trusted CA; peer verification on

    using Query = QList<std::pair<QString, QString>>;

    // https://<host><path>?<query>, each key and value written with encodeQueryComponent,
    // in the order given.
    QUrl httpsUrl(const QString &path, const Query &query = {}) const;
    // wss://<host><path>
    QUrl wssUrl(const QString &path) const;
};

// Form encoding of one query component: unreserved characters stay, a space becomes "+",
// every other character is percent-encoded from its UTF-8 bytes.
QString encodeQueryComponent(const QString &value);

} // namespace zelto::api
