#pragma once

#include "support/test_server.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QSslSocket;

namespace zelto::test {

class MultipartReader;
struct UploadHandling;

// The server side of one HTTP/1.1 connection of the TestServer: reads request heads and
// bodies (Content-Length or chunked) as they stream in, hands each complete request to the
// server, writes the scripted answer, and keeps the connection for the next request. A
// WebSocket upgrade is reported before its bytes are consumed, so the socket can be passed on.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(QSslSocket *socket, const UploadHandling &uploads, QString webSocketPath);
    ~HttpConnection() override;

    void writeAnswer(const Answer &answer);
    void abort();
    // Stops reading and lets go of the socket, whose unread bytes stay buffered in it. The
    // connection object is deleted afterwards.
    QSslSocket *detach();

signals:
    void requestComplete(zelto::test::RecordedRequest request);
    void upgradeRequested(zelto::test::RecordedRequest handshake);
    void bufferedBytes(qint64 bytes);

private:
    enum class State { Head, Body, Waiting, Closed };
    enum class ChunkState { Size, Data, DataEnd, Trailer };

    void readAvailable();
    bool readHead();
    bool readBody();
    bool readChunked();
    void consume(const QByteArray &bytes);
    void fail(int status);

    QPointer<QSslSocket> m_socket;
    bool m_keepFileBytes;
    bool m_hashBytes;
    QString m_webSocketPath;
    State m_state = State::Head;
    RecordedRequest m_current;
    bool m_chunked = false;
    ChunkState m_chunkState = ChunkState::Size;
    qint64 m_remaining = 0;
    bool m_keepBody = true;
    bool m_closeAfterAnswer = false;
    std::unique_ptr<MultipartReader> m_multipart;
};

} // namespace zelto::test
