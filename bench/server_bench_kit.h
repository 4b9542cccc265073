// Pieces the server benches share: a process's memory and CPU time from /proc, and a small
// client of the messenger's JSON API that sends without waiting.
#pragma once

#include "support/wait_until.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QWebSocket>

#include <unistd.h>

#include <functional>
#include <QElapsedTimer>

namespace zelto::bench {

struct Rss
{
    qint64 rssKb = 0;
    qint64 peakKb = 0;
};

inline Rss rssOf(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    Rss rss;
    if (!status.open(QIODevice::ReadOnly)) {
        return rss;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            rss.rssKb = line.mid(6).trimmed().split(' ').first().toLongLong();
        } else if (line.startsWith("VmHWM:")) {
            rss.peakKb = line.mid(6).trimmed().split(' ').first().toLongLong();
        }
    }
    return rss;
}

// user+system CPU seconds of a process so far
inline double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // utime and stime are fields 14 and 15 of the whole line: 11 and 12 after the name.
    return double(fields.value(11).toLongLong() + fields.value(12).toLongLong()) /
           double(sysconf(_SC_CLK_TCK));
}

class Api
{
public:
    Api(QString host, QSslConfiguration ssl) : m_host(std::move(host)), m_ssl(std::move(ssl)) {}

    // Sends without waiting; the callback gets the decoded `data` (empty on failure).
    void send(const QByteArray &method, const QString &query, const QJsonObject &body,
              const QByteArray &token, std::function<void(const QJsonObject &)> done)
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("https://%1/zelto/api/v2.php?%2").arg(m_host, query)));
        request.setSslConfiguration(m_ssl);
        request.setRawHeader("Content-Type", "application/json");
        if (!token.isEmpty()) {
            request.setRawHeader("Authorization", "Bearer " + token);
        }
        QNetworkReply *reply = m_http.sendCustomRequest(
            request, method,
            body.isEmpty() ? QByteArray() : QJsonDocument(body).toJson(QJsonDocument::Compact));
        ++m_pending;
        QObject::connect(reply, &QNetworkReply::finished, reply, [this, reply, done] {
            --m_pending;
            done(QJsonDocument::fromJson(reply->readAll())[QStringLiteral("data")].toObject());
            reply->deleteLater();
        });
    }
    bool drain(int timeoutMs)
    {
        return zelto::test::waitUntil([this] { return m_pending == 0; }, timeoutMs);
    }

private:
    QString m_host;
    QSslConfiguration m_ssl;
    QNetworkAccessManager m_http;
    int m_pending = 0;
};

// One authenticated WebSocket per account, each counting the rooms_changed it has received.
// The sockets open a hundred at a time; `urlFor(i)` and `sslFor(i)` name the instance of the
// i-th. Returns false when not all of them authenticated within two minutes.
struct SocketCrowd
{
    QList<QWebSocket *> sockets;
    QList<int> received;
    // Called with the socket's index on each rooms_changed it receives, once set.
    std::function<void(int)> onRoomsChanged;
    int authenticated = 0;
    qint64 openMs = 0;

    ~SocketCrowd() { qDeleteAll(sockets); }

    bool open(const QList<QByteArray> &tokens, const QList<qint64> &ids,
              const std::function<QUrl(int)> &urlFor,
              const std::function<QSslConfiguration(int)> &sslFor)
    {
        const int count = int(tokens.size());
        received = QList<int>(count, 0);
        QElapsedTimer opening;
        opening.start();
        for (int i = 0; i < count; ++i) {
            auto *socket = new QWebSocket;
            socket->setSslConfiguration(sslFor(i));
            QNetworkRequest request(urlFor(i));
            request.setRawHeader("Authorization", "Bearer " + tokens[i]);
            QObject::connect(socket, &QWebSocket::connected, socket, [socket, id = ids[i]] {
                socket->sendTextMessage(
                    QStringLiteral(R"({"type":"auth","user_id":%1})").arg(id));
            });
            QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                             [this, i](const QString &text) {
                                 if (text.contains(QLatin1String("\"auth_ok\""))) {
                                     ++authenticated;
                                 } else if (text.contains(QLatin1String("rooms_changed"))) {
                                     ++received[i];
                                     if (onRoomsChanged) {
                                         onRoomsChanged(i);
                                     }
                                 }
                             });
            socket->open(request);
            sockets.append(socket);
            if (i % 100 == 99) {
                zelto::test::waitUntil([&] { return authenticated > i - 50; }, 30'000);
            }
        }
        const bool all =
            zelto::test::waitUntil([&] { return authenticated == count; }, 120'000);
        openMs = opening.elapsed();
        return all;
    }
};

} // namespace zelto::bench
