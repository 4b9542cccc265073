// The multipart upload of ApiClient and the file message built on it. The file goes to the
// server straight from disk, so its size does not matter to the client's memory.
#include "core/api/api_client.h"

#include "core/api/api_json.h"
#include "core/api/charset.h"
#include "core/app_error.h"
#include "core/log.h"
#include "core/models/json_read.h"

#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkReply>
#include <QPointer>

namespace zelto::api {

namespace {

// A file name inside a quoted header parameter: quotes and line breaks would end the
// parameter or the header, so they are percent-encoded as browsers do.
QByteArray quotedFileName(const QString &name)
{
    QByteArray bytes = name.toUtf8();
    bytes.replace('"', "%22");
    bytes.replace('\r', "%0D");
    bytes.replace('\n', "%0A");
    return '"' + bytes + '"';
}

} // namespace

void UploadControl::cancel()
{
    m_cancelled = true;
    if (m_reply)
        m_reply->abort();
}

void UploadControl::attach(QNetworkReply *reply)
{
    m_reply = reply;
    if (progress) {
        QObject::connect(reply, &QNetworkReply::uploadProgress, reply,
                         [this](qint64 sent, qint64 total) {
                             if (progress && total > 0)
                                 progress(sent, total);
                         });
    }
    if (m_cancelled)
        reply->abort();
}

QCoro::Task<QJsonObject> ApiClient::uploadFile(QString path, std::shared_ptr<UploadControl> control)
{
    if (!QFileInfo(path).isFile())
        throw AppError(QStringLiteral("Файл не найден: ") + path);

    QPointer<ApiClient> self(this);
    const std::optional<QString> token = co_await getToken();
    if (!self)
        throw NetworkError(closedText());

    const QString fileName = fileNameOf(path);
    const qint64 length = QFileInfo(path).size();
    const QUrl url = apiUrl({{"action", "upload"}});

    zlog(QStringLiteral("📤 UPLOAD START"));
    zlog(QStringLiteral("📤 URL: ") + url.toString(QUrl::FullyEncoded));
    zlog(QStringLiteral("📤 FILE: ") + fileName);
    zlog(QStringLiteral("📤 PATH: ") + path);
    zlog(QStringLiteral("📤 SIZE: ") + QString::number(length) + QStringLiteral(" bytes"));

    const QByteArray fieldName = "file";
    const QByteArray contentType = "application/octet-stream";
    auto multiPart = std::make_unique<QHttpMultiPart>(QHttpMultiPart::FormDataType);
    auto *file = new QFile(path, multiPart.get());
    if (!file->open(QIODevice::ReadOnly)) {
        // Qt's own text is English: it goes to the log, the user reads ours.
        zlog(QStringLiteral("❌ UPLOAD FILE NOT READABLE: ") + file->errorString());
        throw AppError(QStringLiteral("Не удалось открыть файл: ") + path);
    }
    QHttpPart part;
    part.setRawHeader("Content-Disposition", "form-data; name=\"" + fieldName +
                                                 "\"; filename=" + quotedFileName(fileName));
    part.setRawHeader("Content-Type", contentType);
    part.setBodyDevice(file);
    multiPart->append(part);

    zlog(QStringLiteral("📤 MULTIPART FILE ADDED"));
    zlog(QStringLiteral("📤 FIELD NAME: ") + QString::fromLatin1(fieldName));
    zlog(QStringLiteral("📤 FILENAME: ") + fileName);
    zlog(QStringLiteral("📤 CONTENT TYPE: ") + QString::fromLatin1(contentType));
    zlog(QStringLiteral("📤 REQUEST FILES: 1"));

    ensureOpen();
    // No Content-Type of our own: the multipart layer sets it together with its boundary.
    QHash<QString, QString> uploadHeaders{
        {QStringLiteral("Accept"), QStringLiteral("application/json")}};
    if (token && !token->isEmpty())
        uploadHeaders.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + *token);
    QNetworkReply *reply = m_http->post(newRequest(url, uploadHeaders), multiPart.get());
    reply->setParent(this);
    // The reply reads the parts while it sends; they go away together with it.
    multiPart.release()->setParent(reply);
    // The reply (and with it the progress connection) ends before the control can.
    std::shared_ptr<UploadControl> keep = control;
    if (control)
        control->attach(reply);

    const Response response = co_await receive(reply);
    zlog(QStringLiteral("📥 UPLOAD STATUS: ") + QString::number(response.status));
    zlog(QStringLiteral("📥 UPLOAD RESPONSE: ") +
         decodeLossy(response.body, charsetOf(response.contentType)));
    const QJsonObject data = parseResponse(response.status, response.contentType, response.body);
    zlog(QStringLiteral("✅ UPLOAD SUCCESS"));
    zlog(QStringLiteral("📦 UPLOAD DATA: ") + json::compactText(data));
    co_return data;
}

QCoro::Task<qint64> ApiClient::sendFile(QString code, QString path,
                                        std::shared_ptr<UploadControl> control)
{
    zlog(QStringLiteral("📎 SEND FILE START"));
    zlog(QStringLiteral("📎 ROOM: ") + code);
    zlog(QStringLiteral("📎 PATH: ") + path);

    auto upload = uploadFile(path, control);
    const QJsonObject data = co_await std::move(upload);
    if (control && control->isCancelled())
        throw NetworkError(networkErrorText(QNetworkReply::OperationCanceledError));
    zlog(QStringLiteral("📦 UPLOAD DATA RECEIVED: ") + json::compactText(data));

    using models::json::textForm;
    const std::optional<QString> url = textForm(data.value(QLatin1String("url")));
    std::optional<QString> name = textForm(data.value(QLatin1String("name")));
    if (!name)
        name = textForm(data.value(QLatin1String("file_name")));
    const QString fileName = name.value_or(fileNameOf(path));
    const qint64 size =
        json::integerOf(data.value(QLatin1String("size"))).value_or(QFileInfo(path).size());

    if (!url || url->isEmpty()) {
        zlog(QStringLiteral("❌ UPLOAD DID NOT RETURN FILE URL"));
        throw AppError(QStringLiteral("Сервер не вернул URL загруженного файла"));
    }
    zlog(QStringLiteral("🔗 FILE URL: ") + *url);
    zlog(QStringLiteral("📄 FILE NAME: ") + fileName);
    zlog(QStringLiteral("📦 FILE SIZE: ") + QString::number(size));

    const QString type = detectFileType(path);
    zlog(QStringLiteral("🏷️ MESSAGE TYPE: ") + type);

    const qint64 id = co_await sendMessage(code, *url, type, *url, fileName, size);
    zlog(QStringLiteral("✅ FILE MESSAGE CREATED: ") + QString::number(id));
    co_return id;
}

} // namespace zelto::api
