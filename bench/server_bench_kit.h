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

#include <unistd.h>

#include <functional>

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

} // namespace zelto::bench
