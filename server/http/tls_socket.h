#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <memory>

struct bio_st;
struct bio_method_st;
struct ssl_ctx_st;
struct ssl_st;

namespace zelto::server::http {

class SocketPoller;

// One server-side TLS connection on a non-blocking socket. OpenSSL encrypts into and decrypts
// from our own buffers (a BIO of ours), and we move the bytes with one read() or write() per
// turn: an answer of several records leaves in one write, and a request arrives in one read.
// Readiness comes from one epoll set shared by all sockets of the thread, so a turn of the
// event loop costs what is ready, not what is open. No Qt ring buffers sit in between, and a
// quiet connection gives OpenSSL's record buffers and ours back between messages, so an idle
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
    // Encrypts at once (queues until the handshake is done) and sends what the kernel takes.
    void write(const QByteArray &data);
    // Two pieces as one send: an answer's head and its body, without joining them first.
    void write(const QByteArray &first, const QByteArray &second);
    // Bytes not yet handed to the kernel (records once encrypted, plaintext before).
    qint64 bytesToWrite() const { return m_outBytes + (m_wire.size() - m_wireOffset); }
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
    friend class SocketPoller;
    enum class State { Handshake, Open, Closing, Closed };

    void drive();
    // The epoll set reported the socket ready.
    void polled();
    bool handshake();
    void readSome();
    // Encrypts what waited for the handshake, then hands records to the kernel.
    void flush(bool notify);
    bool encrypt(const char *data, qsizetype size);
    // Hands encrypted records to the kernel: true when some were taken.
    bool sendWire();
    void shutdownNow();
    void finish();
    void updateInterest();
    bool queuedNothing() const { return m_out.isEmpty() && m_wireOffset == m_wire.size(); }

    static bio_method_st *bioMethod();
    static int bioWrite(bio_st *bio, const char *data, int size);
    static int bioRead(bio_st *bio, char *data, int size);
    static long bioControl(bio_st *bio, int command, long number, void *pointer);

    int m_fd;
    ssl_st *m_ssl = nullptr;
    QHostAddress m_peer;
    SocketPoller *m_poller = nullptr;
    // What the socket waits for, and what the epoll set holds for it. A socket that stops
    // reading while its request is handled stays in the set until an event for it shows up
    // (most never do: the client waits for its answer), which spares two epoll_ctl calls per
    // request that waits for something.
    quint32 m_interest = 0;
    quint32 m_registered = 0;
    State m_state = State::Handshake;
    QByteArray m_in;
    // Plaintext written before the handshake was done.
    QList<QByteArray> m_out;
    qint64 m_outBytes = 0;
    // Records encrypted and not yet taken by the kernel.
    QByteArray m_wire;
    qsizetype m_wireOffset = 0;
    bool m_reading = true;
    bool m_needWritable = false;
    // The kernel had nothing more the last time it was read in this turn.
    bool m_drained = false;
    bool m_readFailed = false;
    bool m_closeWhenFlushed = false;
    bool m_shutdownWhenFlushed = false;
    bool m_driving = false;
    qint64 m_lastWriteProgress = 0;
};

} // namespace zelto::server::http
