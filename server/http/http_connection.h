#pragma once

#include "http/http_message.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QPointer>

#include <memory>
#include <optional>

namespace zelto::server::http {

class HttpServer;
class TlsSocket;

// One client connection: reads request heads and bodies (streaming large ones to a file),
// runs the handler for one request at a time, writes the answer (a file in chunks as the
// socket drains), keeps the connection alive between requests, and turns into a WebSocket
// when a request to the WebSocket path asks for the upgrade.
class HttpConnection : public QObject
{
    Q_OBJECT
public:
    HttpConnection(TlsSocket *socket, HttpServer *server);
    ~HttpConnection() override;

    // Drops the connection when it has been quiet for too long in its current state.
    void checkTimeouts();
    void abort();
    // Between requests of a keep-alive connection, nothing of the next one received yet.
    bool isIdle() const;
    qint64 lastActivity() const { return m_lastActivity; }
    // The TCP peer (a trusted proxy's own address for connections through it).
    QHostAddress peer() const { return m_request.peer; }
    TlsSocket *socket() const { return m_socket; }

    // How readily this connection gives way to a newcomer when the server is full: the
    // smaller goes first. None while a request is being handled.
    struct Standing
    {
        int rank = 0;     // 0: still receiving a request, 1: idle keep-alive, 2: not reading
        qint64 rate = 0;  // rank 0: bytes of the request per 1000 s so far
        qint64 since = 0; // when the request began, or the last activity
        auto operator<=>(const Standing &) const = default;
    };
    std::optional<Standing> standing() const;

private:
    // Blocked: answers are queued for a peer that does not read them; nothing more is read
    // until it has.
    enum class State { Head, Body, Handling, Draining, Sending, Blocked, Closed };

    void process();
    bool readHead();
    void startBody();
    void readBody();
    void readDrain();
    void dispatch();
    QCoro::Task<> runHandler(HttpRequest request);
    void send(HttpResponse response);
    void pumpFile();
    void finishResponse();
    // Answers at once, before (the rest of) the body is read, and closes afterwards.
    void refuse(HttpResponse response);
    void closeGracefully();
    void onDisconnected();
    void pullSocket();
    void upgrade();
    void setReadingFor(State state);
    void onBytesWritten();
    QHostAddress forwardedClient() const;
    // Milliseconds on a clock shared by all connections, so that their activity compares.
    static qint64 now();

    HttpServer *m_server;
    TlsSocket *m_socket;
    QByteArray m_buffer;
    State m_state = State::Head;
    HttpRequest m_request;
    qint64 m_bodyRemaining = 0;
    std::unique_ptr<QFile> m_bodyFile;
    std::unique_ptr<QFile> m_sendFile;
    qint64 m_sendRemaining = 0;
    QElapsedTimer m_requestTimer;
    int m_status = 0;
    bool m_keepAlive = true;
    bool m_closeAfterResponse = false;
    bool m_processing = false;
    bool m_headOnly = false;
    qint64 m_lastActivity = 0;
    qint64 m_headStarted = -1;
    qint64 m_bodyStarted = 0;
    qint64 m_bodyReceived = 0;
};

} // namespace zelto::server::http
