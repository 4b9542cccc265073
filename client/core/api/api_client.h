#pragma once

#include "core/api/server_settings.h"
#include "core/models/message.h"
#include "core/models/room.h"
#include "core/models/user.h"
#include "core/platform/secure_store.h"

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include <QNetworkReply>

namespace zelto::api {

// Follows one upload while it runs: `progress` hears the bytes sent so far and the total,
// and cancel() aborts it (the upload then fails with a NetworkError).
class UploadControl
{
public:
    std::function<void(qint64 sent, qint64 total)> progress;

    void cancel();
    bool isCancelled() const { return m_cancelled; }
    // Called by the client when the request goes out.
    void attach(QNetworkReply *reply);

private:
    QPointer<QNetworkReply> m_reply;
    bool m_cancelled = false;
};

// The one client of the messenger's JSON protocol on /zelto/api/v2.php: transport (headers,
// envelope, errors), the stored bearer token, and every account, room and message operation.
// Each state holder owns one. Every operation raises zelto::AppError (or NetworkError for a
// failure of the HTTP client itself) and never changes state of its own beyond the token.
class ApiClient : public QObject
{
    Q_OBJECT
public:
    static constexpr auto TokenKey = "zelto_token";
    static constexpr auto ApiPath = "/zelto/api/v2.php";

    ApiClient(ServerSettings settings, platform::SecureStore *store, QObject *parent = nullptr);
    ~ApiClient() override;

    const ServerSettings &settings() const { return m_settings; }

    // stored credentials
    QCoro::Task<std::optional<QString>> getToken();
    QCoro::Task<> saveToken(QString token);
    QCoro::Task<> deleteToken();

    // accounts
    QCoro::Task<QJsonObject> login(QString login, QString password);
    QCoro::Task<> registerAccount(QString login, QString nick, QString password);
    QCoro::Task<> logout();
    QCoro::Task<QJsonObject> getMe();
    QCoro::Task<models::User> updateProfile(std::optional<QString> avatar,
                                            std::optional<QString> login,
                                            std::optional<QString> nick,
                                            std::optional<QString> password,
                                            std::optional<QString> currentPassword);

    // rooms and users
    QCoro::Task<QList<models::Room>> getRooms();
    QCoro::Task<> joinRoom(QString code);
    QCoro::Task<> createGroupRoom(QString code);
    QCoro::Task<QString> createDMRoom(qint64 userId);
    QCoro::Task<> leaveRoom(QString code);
    QCoro::Task<> deleteRoom(QString code);
    QCoro::Task<QList<models::User>> searchUsers(QString query);
    QCoro::Task<std::optional<qint64>> getUserIdByLogin(QString login);

    // A completed HTTP exchange: the status line, the content type (empty when absent) and the
    // whole body.
    struct Response
    {
        int status = 0;
        QByteArray contentType;
        QByteArray body;

        // Reads exactly as `other` does: the same bytes under the same content type (the
        // status only names the failure of an error answer, which is never kept).
        bool sameBytes(const Response &other) const
        {
            return body == other.body && contentType == other.contentType;
        }
    };

    // messages
    // One page of the room's messages, oldest first: the newest `PageSize` at offset 0, the
    // page before those at offset PageSize, and so on.
    static constexpr int PageSize = 50;
    QCoro::Task<QList<models::Message>> getMessages(QString code, qint64 offset = 0);
    // The newest page as a poll fetches it: the answer unread, so that a poll whose bytes did
    // not change costs no decoding. Raises only the failures of the HTTP client itself.
    QCoro::Task<Response> fetchMessagesAnswer(QString code);
    // Reads a messages answer (the envelope, raising its error, then the records).
    static QList<models::Message> readMessages(const Response &answer);
    // `repliedTo`, when given, names the message this one answers.
    QCoro::Task<qint64> sendMessage(QString code, QString content, QString type,
                                    std::optional<QString> fileUrl = std::nullopt,
                                    std::optional<QString> fileName = std::nullopt,
                                    std::optional<qint64> fileSize = std::nullopt,
                                    std::optional<qint64> repliedTo = std::nullopt);
    QCoro::Task<qint64> sendTextMessage(QString code, QString text,
                                        std::optional<qint64> repliedTo = std::nullopt);
    QCoro::Task<qint64> sendGifMessage(QString code, QString gifUrl);
    QCoro::Task<QJsonObject> uploadFile(QString path,
                                        std::shared_ptr<UploadControl> control = nullptr);
    QCoro::Task<qint64> sendFile(QString code, QString path,
                                 std::shared_ptr<UploadControl> control = nullptr);
    QCoro::Task<> addReaction(qint64 messageId, QString reaction);
    QCoro::Task<> removeReaction(qint64 messageId, QString reaction);
    QCoro::Task<> editMessage(qint64 messageId, QString content);
    QCoro::Task<> deleteMessage(qint64 messageId);
    QCoro::Task<> clearMessages(QString code);
    QCoro::Task<> markMessagesRead(QString code);

    // Message type for a local file, chosen by its extension ("image", "gif", "video", "audio"
    // or "file").
    static QString detectFileType(const QString &path);
    // The last component of a path, "/" and "\" both counting as separators.
    static QString fileNameOf(const QString &path);

    // The Russian text a user sees for a failure of the HTTP client itself (Qt's own strings are
    // English and technical).
    static QString networkErrorText(QNetworkReply::NetworkError error);

    // Closes the HTTP client: later requests fail, requests already under way still finish.
    void dispose();

private:
    friend struct ApiClientTestAccess;

    // A JSON object body whose keys go out in the order given (QJsonObject would sort them,
    // and the server sees the text).
    using JsonFields = QList<std::pair<QString, QJsonValue>>;

    QCoro::Task<QHash<QString, QString>> headers();
    QCoro::Task<QJsonObject> request(QString method, QUrl url,
                                     std::optional<JsonFields> body = std::nullopt);
    // The same exchange with its answer unread.
    QCoro::Task<Response> exchange(QString method, QUrl url,
                                   std::optional<JsonFields> body = std::nullopt);
    // Decodes a completed response (status, content-type header, body bytes) into `data`.
    static QJsonObject parseResponse(int status, const QByteArray &contentType,
                                     const QByteArray &body);
    // readMessages through a Qt document, for every answer: what the fast page reader must
    // agree with.
    static QList<models::Message> readMessagesFromDocument(const Response &answer);
    QUrl apiUrl(const ServerSettings::Query &query) const;
    QNetworkRequest newRequest(const QUrl &url, const QHash<QString, QString> &headers) const;
    // Fails with NetworkError when the client was disposed.
    void ensureOpen() const;
    // The text of the NetworkError raised for requests on a disposed or destroyed client.
    static QString closedText();
    // Waits for the reply and takes it over; a failure without an HTTP answer (refused, TLS,
    // dropped) is raised as NetworkError with the client's own text.
    static QCoro::Task<Response> receive(QNetworkReply *reply);

    ServerSettings m_settings;
    platform::SecureStore *m_store;
    QNetworkAccessManager *m_http; // shared by the clients of this thread, not owned
    bool m_disposed = false;
};

} // namespace zelto::api
