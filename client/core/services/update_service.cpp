/*
 * Asks the server which version is current and, when it is newer than the installed one, awaits
 * the caller's dialog with an offer. checkForUpdate sends one GET under a time limit and turns
 * transport and format failures into CheckFailed, which is logged once. It ends silently on a
 * non-200 status, a success that is not true, missing data or version, or a version that is not
 * newer. The dialog runs only if the screen still exists. compareVersions orders dotted version
 * strings part by part.
 */
#include "core/services/update_service.h"

#include "core/app_version.h"
#include "core/log.h"
#include "core/models/json_read.h"

#include <QCoro/QCoroNetworkReply>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <stdexcept>

namespace zelto::services {

namespace {

// Why a check ended without an offer. Only failures are written to the console; an answer
// that simply offers nothing ends the check without a trace.
struct CheckFailed
{
    // The text logged after "Update check failed: ".
    QString reason;
};

int partValue(const QString &part)
{
    bool ok = false;
    const int value = part.toInt(&ok);
    // A part that does not parse counts as 0: "2a" and "" both give 0.
    return ok ? value : 0;
}

} // namespace

QString UpdateOffer::dialogText() const
{
    return QStringLiteral("Вышла новая версия Zelto.\n\nТекущая версия: ") + installedVersion +
           QStringLiteral("\nНовая версия: ") + serverVersion +
           QStringLiteral("\n\nРекомендуем обновить приложение для получения новых функций и "
                          "исправлений.");
}

QString UpdateService::currentVersion()
{
    return appVersion();
}

QString UpdateService::fallbackDownloadUrl(const api::ServerSettings &settings)
{
    // Uses the host only; no port is added.
    return QStringLiteral("https://") + settings.host + QString::fromLatin1(DownloadPath);
}

int UpdateService::compareVersions(const QString &a, const QString &b)
{
    const QStringList left = a.split(QLatin1Char('.'));
    const QStringList right = b.split(QLatin1Char('.'));
    // Example: "1.10" against "1.9" gives 10 > 9, so 1. "1.0" against "1" pads the missing part
    // with 0, so 0.
    const qsizetype length = std::max(left.size(), right.size());
    for (qsizetype i = 0; i < length; ++i) {
        const int x = i < left.size() ? partValue(left.at(i)) : 0;
        const int y = i < right.size() ? partValue(right.at(i)) : 0;
        if (x > y)
            return 1;
        if (x < y)
            return -1;
    }
    return 0;
}

QCoro::Task<> UpdateService::checkForUpdate(api::ServerSettings settings, QPointer<QObject> screen,
                                            ShowDialog showDialog, QString installedVersion,
                                            std::chrono::milliseconds timeout)
{
    std::optional<UpdateOffer> offer;
    try {
        // A fresh client each time: one that failed a TLS handshake keeps failing there.
        QNetworkAccessManager network;
        QNetworkRequest request(
            settings.httpsUrl(QStringLiteral("/zelto/api/v2.php"),
                              {{QStringLiteral("action"), QStringLiteral("version")}}));
        request.setSslConfiguration(settings.ssl);
        QNetworkReply *reply = network.get(request); // owned by `network`
        bool timedOut = false;
        QTimer limit;
        limit.setSingleShot(true);
        // The timer aborts the reply, which finishes it, so the await below returns. The captured
        // locals live in the coroutine frame.
        QObject::connect(&limit, &QTimer::timeout, reply, [&timedOut, reply] {
            timedOut = true;
            reply->abort();
        });
        limit.start(timeout);
        co_await qCoro(reply).waitForFinished();
        // Stopped so it cannot abort a reply that already finished.
        limit.stop();

        // Checked first, so an aborted reply is reported as a time-out rather than as a missing
        // status.
        if (timedOut)
            throw CheckFailed{QStringLiteral("no answer within %1 ms").arg(timeout.count())};
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No HTTP status means no HTTP answer, such as a connection or TLS failure.
        if (!status.isValid())
            throw CheckFailed{reply->errorString()};
        // Any other status ends the check without a log line.
        if (status.toInt() != 200)
            co_return;

        QJsonParseError parseError;
        const QJsonDocument document = QJsonDocument::fromJson(reply->readAll(), &parseError);
        if (parseError.error != QJsonParseError::NoError)
            throw CheckFailed{QStringLiteral("the answer is not JSON: ") +
                              parseError.errorString()};
        if (!document.isObject())
            throw CheckFailed{QStringLiteral("the answer is not a JSON object")};
        const QJsonObject body = document.object();
        // Only the JSON boolean true counts; "true" or 1 ends the check silently.
        if (body.value(QStringLiteral("success")) != QJsonValue(true))
            co_return;
        const QJsonValue data = body.value(QStringLiteral("data"));
        if (data.isUndefined() || data.isNull())
            co_return;
        if (!data.isObject())
            throw CheckFailed{QStringLiteral("data is not a JSON object")};

        const QJsonObject fields = data.toObject();
        const QString serverVersion =
            models::json::textOr(fields.value(QStringLiteral("version")), QString());
        // A missing or empty version offers nothing.
        if (serverVersion.isEmpty())
            co_return;
        const QString downloadUrl = models::json::textOr(
            fields.value(QStringLiteral("download_url")), fallbackDownloadUrl(settings));
        // Equal or older versions offer nothing.
        if (compareVersions(serverVersion, installedVersion) <= 0)
            co_return;
        offer = UpdateOffer{installedVersion, serverVersion, downloadUrl};
    } catch (const CheckFailed &failure) {
        zlog(QStringLiteral("Update check failed: ") + failure.reason);
        co_return;
    } catch (const std::exception &error) {
        zlog(QStringLiteral("Update check failed: ") + QString::fromUtf8(error.what()));
        co_return;
    }

    // Reaching here means an offer was set. A screen deleted during the request, or no callback,
    // shows nothing.
    if (!screen || !showDialog)
        co_return;
    // Awaited, so the check's task ends only when the dialog closes.
    co_await showDialog(*offer);
}

} // namespace zelto::services
