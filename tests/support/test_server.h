#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QWebSocketProtocol>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QSslServer;
class QSslSocket;
class QWebSocket;
class QWebSocketServer;

namespace zelto::test {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;
using QueryList = QList<std::pair<QString, QString>>;

// One part of a multipart/form-data request body as the server received it.
struct MultipartPart
{
    QByteArray name;        // the name parameter of Content-Disposition
    QByteArray filename;    // the filename parameter; empty for plain fields
    QByteArray contentType; // the part's Content-Type header, empty when absent
    HeaderList headers;     // all headers of the part, as sent
    QByteArray data;        // the bytes; empty for file parts when upload bytes are discarded
    qint64 size = 0;        // number of bytes, also when they were not kept
    QByteArray sha256;      // SHA-256 of the bytes (raw digest), computed while streaming;
                            // empty when hashing is off (setHashUploadBytes)

    bool isFile() const { return !filename.isEmpty(); }
};

// Everything the server saw of one HTTP request (or WebSocket handshake).
struct RecordedRequest
{
    QByteArray method;          // as sent, e.g. "GET"
    QString path;               // decoded path without the query, e.g. "/zelto/api/v2.php"
    QByteArray rawQuery;        // the query exactly as sent (no "?"), to check "+" and %-escapes
    QueryList query;            // decoded in order: "+" read as a space, %XX as UTF-8 bytes
    HeaderList headers;         // in order, names as sent
    QByteArray body;            // raw body; empty when upload bytes were discarded (see bodySize)
    qint64 bodySize = 0;        // number of body bytes received (after de-chunking)
    QList<MultipartPart> parts; // filled for multipart/form-data bodies

    // First value of a query key, or none.
    std::optional<QString> queryValue(const QString &key) const;
    // Case-insensitive header lookup; first value, or none.
    std::optional<QByteArray> header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const { return header(name).has_value(); }
    // The body parsed as a JSON object; empty when it is not one.
    QJsonObject json() const;
    // The part with that form name, or nullptr.
    const MultipartPart *part(QByteArrayView name) const;
};

// A handle a test keeps to let a held answer go. Copies share one state; an answer held by
// it stays parked (the request recorded, nothing written) until release() is called. After
// release, answers that reach the hold later go out at once.
class Hold
{
public:
    Hold();

    void release() const;
    bool isReleased() const;
    // Number of requests currently parked on this hold.
    int waiting() const;

private:
    friend class TestServer;
    struct State;
    std::shared_ptr<State> m_state;
};

// One scripted answer: status, headers, body bytes; or a dropped connection. Modifiers
// return a changed copy so answers read as one expression:
//   server.enqueue(Answer::data({{"token", "t"}}).after(50ms));
struct Answer
{
    int status = 200;
    HeaderList headers; // Content-Length is added by the server
    QByteArray body;
    bool drop = false;                  // close the connection without writing a byte
    bool closeAfter = false;            // answer with "Connection: close" and close after writing
    std::chrono::milliseconds delay{0}; // wait this long (after any hold) before answering
    std::optional<Hold> hold;           // park until the hold is released

    // status + headers + raw bytes, nothing added besides Content-Length.
    static Answer raw(int status, QByteArray body, HeaderList headers = {});
    // A JSON object body with "Content-Type: application/json".
    static Answer json(int status, const QJsonObject &body);
    // The success envelope {"success":true,"data":data} with status 200.
    static Answer data(const QJsonObject &data = {});
    // The failure envelope {"success":false,"error":{"message":…,"code":…}}; code is left
    // out when undefined.
    static Answer error(const QString &message, const QJsonValue &code = QJsonValue::Undefined,
                        int status = 200);
    // Closes the connection without answering. QNetworkAccessManager sends a request whose
    // connection closed before any byte of an answer again, up to
    // TestServer::ClientSendAttempts times in all; a single drop followed by another answer
    // therefore reaches the caller as that other answer. replyDropped() scripts all attempts.
    static Answer dropped();

    Answer after(std::chrono::milliseconds wait) const;
    Answer heldBy(const Hold &h) const;
    Answer withHeader(QByteArray name, QByteArray value) const;
    Answer closingConnection() const;
};

// Which requests a scripted answer applies to. Empty fields match anything.
struct Match
{
    QByteArray method; // exact, e.g. "POST"
    QString path;      // exact decoded path
    QueryList query;   // each pair must be present in the request's query
    std::function<bool(const RecordedRequest &)> predicate; // extra condition

    // method + the messenger endpoint's action (and sub when given).
    static Match action(QByteArray method, QString action, QString sub = {});
    // method + path.
    static Match at(QByteArray method, QString path);

    bool matches(const RecordedRequest &request) const;
};

// A scripted HTTPS + WSS peer on 127.0.0.1 with a port chosen by the OS. TLS uses a test CA
// made once per process; clients trust it through clientSsl(), never by turning verification
// off. It answers every request from its script and records what it received.
//
// Choosing the answer for a request, first hit wins:
//  1. the earliest queued answer of a rule (enqueue(match, …)) whose match fits;
//  2. the latest standing rule (always(match, …)) whose match fits;
//  3. the general queue (enqueue(answer), replyData, …), oldest first;
//  4. the fallback: by default status 500 with {"success":false,"error":{"message":
//     "TestServer: no answer scripted"}}; requests answered this way are counted in
//     unscriptedCount().
// A request for the WebSocket path with "Upgrade: websocket" goes to the WebSocket side.
class TestServer : public QObject
{
    Q_OBJECT
public:
    static constexpr auto DefaultWebSocketPath = "/zelto/ws";
    // How often QNetworkAccessManager sends one request when each connection is dropped.
    static constexpr int ClientSendAttempts = 4;

    enum class WebSocketRefusal {
        None,      // accept upgrades
        Drop,      // close the connection without answering
        HttpError, // answer with an HTTP error status (see refuseWebSockets)
    };
    Q_ENUM(WebSocketRefusal)

    explicit TestServer(QObject *parent = nullptr);
    ~TestServer() override;

    // --- address and trust ---
    quint16 port() const;
    QString host() const; // "127.0.0.1:<port>"
    QUrl httpsUrl(const QString &path) const;
    QUrl wssUrl(const QString &path = QString::fromLatin1(DefaultWebSocketPath)) const;
    // The default configuration with the test CA added; verification stays on.
    QSslConfiguration clientSsl() const;
    QString caFile() const; // PEM of the test CA
    static QSslCertificate caCertificate();

    // --- script ---
    void enqueue(Answer answer);
    void enqueue(Match match, Answer answer, int times = 1);
    void always(Match match, Answer answer);
    void setFallback(Answer answer);
    // Forget all queued answers and standing rules (the fallback stays).
    void clearScript();
    // Queued answers not used yet (general queue plus rule queues).
    int pendingAnswers() const;

    // Conveniences for the general queue.
    void replyRaw(int status, QByteArray body, HeaderList headers = {});
    void replyJson(int status, const QJsonObject &body);
    void replyData(const QJsonObject &data = {});
    void replyError(const QString &message, const QJsonValue &code = QJsonValue::Undefined);
    // Drops as many times as the client sends one request, so it sees the failure.
    void replyDropped();

    // --- recording ---
    QList<RecordedRequest> requests() const;
    int requestCount() const;
    RecordedRequest request(int index) const; // negative counts from the end: -1 is the last
    RecordedRequest lastRequest() const { return request(-1); }
    // Requests that matched a given rule, in arrival order.
    QList<RecordedRequest> requestsMatching(const Match &match) const;
    int unscriptedCount() const;
    void clearRequests();
    // Runs the event loop until at least `count` requests were recorded in total.
    bool waitForRequests(int count, int timeoutMs = 5000);

    // Upload handling: when on, file parts of multipart bodies are only counted and hashed
    // (MultipartPart::size, sha256) and raw multipart bodies are not kept, so bodies of
    // hundreds of MB pass without being held in memory. Off by default.
    void setDiscardUploadBytes(bool discard);
    // Hashing costs about 10 ms per MB here; a test that sends hundreds of MB and does not
    // check the bytes can turn it off. On by default.
    void setHashUploadBytes(bool hash);
    // Largest number of request bytes buffered at once so far (to check streaming).
    qint64 peakBufferedBytes() const;

    // --- WebSocket side ---
    void setWebSocketPath(const QString &path);
    // Persistent refusal mode for later upgrade requests; `status` for HttpError.
    void refuseWebSockets(WebSocketRefusal mode, int status = 403);
    // Connections accepted so far, numbered 0, 1, …
    int webSocketCount() const;
    int openWebSocketCount() const;
    bool isWebSocketOpen(int connection) const;
    // The handshake request of a connection (headers such as Authorization).
    RecordedRequest webSocketHandshake(int connection) const;
    // Upgrade requests seen, including refused ones.
    int webSocketAttempts() const;
    // Text frames received on one connection, or on all of them in order when -1.
    QStringList webSocketMessages(int connection = -1) const;
    // Send a text frame on a connection; -1: the newest open one. False when not open.
    bool sendText(const QString &text, int connection = -1);
    bool sendJson(const QJsonObject &object, int connection = -1);
    // Close with a close frame; -1: every open one.
    void closeWebSocket(int connection = -1,
                        QWebSocketProtocol::CloseCode code = QWebSocketProtocol::CloseCodeNormal);
    // Drop the TCP connection under a WebSocket without a close frame; -1: every open one.
    void abortWebSocket(int connection = -1);
    bool waitForWebSockets(int count, int timeoutMs = 5000);
    bool waitForWebSocketMessages(int count, int timeoutMs = 5000); // total over all

    // Close every HTTP and WebSocket connection at once (the listener stays).
    void dropAllConnections();

signals:
    // Recorded, answer not chosen yet: a slot may still script the answer for this request.
    void requestReceived(int index);
    void answered(int index); // answer written (or connection dropped)
    void webSocketConnected(int connection);
    void webSocketTextReceived(int connection, const QString &text);
    void webSocketDisconnected(int connection);
    void webSocketRefused(int attempt);

private:
    struct Private;
    std::unique_ptr<Private> d;
    friend struct Private;
};

} // namespace zelto::test
