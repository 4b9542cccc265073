#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>

class QSocketNotifier;
struct ssl_ctx_st;
struct ssl_st;

namespace zelto::server::http {

// One server-side TLS connection: OpenSSL works on the non-blocking socket directly and Qt
// only tells us when the socket is readable or writable. No Qt ring buffers sit in between,
// and a quiet connection can give OpenSSL's record buffers back between messages, so an idle
// WebSocket costs a few kilobytes instead of about a hundred (as a QSslSocket does).
class TlsSocket : public QObject
{
    Q_OBJECT
public:
    TlsSocket(qintptr descriptor, ssl_ctx_st *context, QObject *parent = nullptr);
    ~TlsSocket() override;

    bool isEncrypted() const { return m_state == State::Open; }
    bool isClosed() const { return m_state == State::Closed; }
    QHostAddress peerAddress() const { return m_peer; }

    // The decrypted bytes received so far; taking them empties the buffer. At most about
    // InputLimit bytes are held: past that the socket is not read until they are taken, so a
    // peer that sends faster than it is served waits in TCP instead of in our memory.
    QByteArray takeReceived();
    static constexpr qsizetype InputLimit = 64 * 1024;
    qint64 bytesReceived() const { return m_in.size(); }
    // Queues plaintext and sends at once what the kernel takes.
    void write(const QByteArray &data);
    // Plaintext not yet handed to the kernel.
    qint64 bytesToWrite() const { return m_outBytes; }
    // Off: the socket is not read, so the peer is held back by TCP (a request being handled,
    // a file being sent).
    void setReading(bool on);
    // On: OpenSSL frees its two record buffers (about 34 KB) whenever nothing is in flight.
    // Worth it for connections that mostly wait (WebSockets); a busy HTTP connection keeps
    // them rather than allocate them again for every request.
    void setQuiet(bool on);
    // Sends what is queued, then the TLS close and closes; bytes still arriving are read and
    // dropped for a short while, so that the peer is not reset before it has read the answer.
    void closeAfterWriting();
    void abort();
    // How long (ms, monotonic) the queued output has been waiting without the peer taking any
    // of it; 0 while nothing is queued or the peer keeps reading.
    qint64 writeStalledMs() const;

signals:
    void encrypted();
    void readyRead();
    void bytesWritten();
    // Emitted once, however the connection ended.
    void disconnected();

private:
    enum class State { Handshake, Open, Closing, Closed };

    void drive();
    bool handshake();
    void readSome();
    void flush(bool notify);
    void shutdownNow();
    void finish();
    void updateNotifiers();
    // Classifies the result of an SSL call: true when the call can simply be retried later.
    bool retryable(int result, bool reading);

    int m_fd;
    ssl_st *m_ssl = nullptr;
    QHostAddress m_peer;
    std::unique_ptr<QSocketNotifier> m_readNotifier;
    std::unique_ptr<QSocketNotifier> m_writeNotifier;
    State m_state = State::Handshake;
    QByteArray m_in;
    QList<QByteArray> m_out;
    qsizetype m_outOffset = 0;
    qint64 m_outBytes = 0;
    bool m_reading = true;
    bool m_needWritable = false;
    bool m_closeWhenFlushed = false;
    bool m_driving = false;
    qint64 m_lastWriteProgress = 0;
};

} // namespace zelto::server::http
