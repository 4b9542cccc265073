#pragma once

#include "http/json_input.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>

namespace zelto::server::http {

using HeaderList = QList<QPair<QByteArray, QByteArray>>;

// One parsed HTTP/1.1 request. Header names are lower case. A large body (an upload) is not
// held in memory: it has been streamed to `bodyFile` instead.
struct HttpRequest
{
    QByteArray method;
    QByteArray target;
    QString path;
    QueryMap query;
    HeaderList headers;
    QByteArray body;
    QString bodyFile;
    qint64 bodySize = 0;
    // The TCP peer, and the client as far as we can tell: the peer itself, or, when the peer is
    // a trusted proxy, the address it says it forwards for.
    QHostAddress peer;
    QHostAddress client;

    QByteArray header(QByteArrayView name) const;
    bool acceptsGzip() const;
    // The token of an "Authorization: Bearer <token>" header, or empty.
    QByteArray bearerToken() const;
    QString action() const { return query.value(QStringLiteral("action")); }
};

// One answer. Either `body` holds the bytes, or `filePath` names a file streamed from disk.
struct HttpResponse
{
    int status = 200;
    QByteArray contentType;
    HeaderList headers;
    QByteArray body;
    QString filePath;
    qint64 fileSize = 0;
    bool gzipped = false; // body is already gzip-encoded
    bool compressible = false;
    bool closeConnection = false;

    // The messenger's envelope: {"success": true, "data": {...}}.
    static HttpResponse ok(const QJsonObject &data);
    // {"success": false, "error": {"message": ...}}; no error code, since the client appends
    // a code to the text it shows.
    static HttpResponse error(int status, const QString &message);
    static HttpResponse json(int status, QByteArray body);
    static HttpResponse html(int status, QByteArray body);
};

QByteArray reasonPhrase(int status);
// Splits a raw query string, decoding form encoding ("+" is a blank, %XX from UTF-8 bytes).
// The first occurrence of a key wins.
QueryMap parseQuery(QByteArrayView raw);
QByteArray envelopeBytes(const QJsonObject &data);

} // namespace zelto::server::http
