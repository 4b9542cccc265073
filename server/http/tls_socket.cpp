#include "http/tls_socket.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <QVarLengthArray>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelto::server::http {

namespace {

constexpr int ReadChunk = 16 * 1024;
// Records are encrypted into one buffer shared by the thread's sockets, which the kernel
// usually takes whole at once: a connection holds a buffer of its own only while the kernel
// has not taken everything, and the shared one stays warm in the cache. Kept up to this size.
constexpr qsizetype SpareKeep = 1024 * 1024;

QByteArray &spareWire()
{
    thread_local QByteArray spare;
    return spare;
}
// How long a closing connection keeps reading (and dropping) what the peer still sends.
constexpr int LingerMs = 2000;
constexpr int PollBatch = 128;

QHostAddress peerOf(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        return {};
    }
    return QHostAddress(reinterpret_cast<const sockaddr *>(&address));
}

} // namespace

// The sockets of one thread in one epoll set, itself watched by one QSocketNotifier: a turn of
// Qt's loop polls a handful of descriptors however many connections are open, and only the
// sockets that are ready are looked at. Level-triggered, like the notifiers it replaces; a
// socket that wants nothing is taken out of the set, so that a hang-up it does not read yet
// does not keep waking the loop.
class SocketPoller : public QObject
{
public:
    static SocketPoller *acquire()
    {
        if (!s_current) {
            s_current = new SocketPoller;
        }
        ++s_current->m_users;
        return s_current;
    }

    void release(TlsSocket *socket)
    {
        forget(socket);
        if (--m_users == 0) {
            if (s_current == this) {
                s_current = nullptr;
            }
            m_notifier->setEnabled(false);
            deleteLater();
        }
    }

    void watch(int fd, TlsSocket *socket, quint32 events, quint32 before)
    {
        epoll_event event{};
        event.events = events;
        event.data.ptr = socket;
        if (events == 0) {
            ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, &event);
            forget(socket);
        } else {
            ::epoll_ctl(m_epoll, before == 0 ? EPOLL_CTL_ADD : EPOLL_CTL_MOD, fd, &event);
        }
    }

    // The socket leaves the set: events already taken for it in this turn are dropped.
    void forget(TlsSocket *socket)
    {
        for (Batch *batch : std::as_const(m_batches)) {
            for (int i = batch->next; i < batch->ready; ++i) {
                if (batch->events[i].data.ptr == socket) {
                    batch->events[i].data.ptr = nullptr;
                }
            }
        }
    }

private:
    // Events taken from the set and not yet handed out; a handler that runs a nested event
    // loop gets a batch of its own.
    struct Batch
    {
        epoll_event *events;
        int next;
        int ready;
    };

    SocketPoller()
    {
        m_epoll = ::epoll_create1(EPOLL_CLOEXEC);
        m_notifier = std::make_unique<QSocketNotifier>(m_epoll, QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &SocketPoller::dispatch);
    }

    ~SocketPoller() override
    {
        m_notifier.reset();
        ::close(m_epoll);
    }

    void dispatch()
    {
        epoll_event events[PollBatch];
        Batch batch{events, 0, ::epoll_wait(m_epoll, events, PollBatch, 0)};
        if (batch.ready <= 0) {
            return;
        }
        const QPointer<SocketPoller> self(this);
        m_batches.append(&batch);
        while (batch.next < batch.ready) {
            auto *socket = static_cast<TlsSocket *>(events[batch.next++].data.ptr);
            if (socket) {
                socket->polled();
            }
            if (!self) {
                return;
            }
        }
        m_batches.removeLast();
    }

    static inline thread_local SocketPoller *s_current = nullptr;
    int m_epoll = -1;
    int m_users = 0;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QVarLengthArray<Batch *, 4> m_batches;
};

bio_method_st *TlsSocket::bioMethod()
{
    static BIO_METHOD *method = [] {
        BIO_METHOD *m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zelto socket");
        BIO_meth_set_write(m, &TlsSocket::bioWrite);
        BIO_meth_set_read(m, &TlsSocket::bioRead);
        BIO_meth_set_ctrl(m, &TlsSocket::bioControl);
        BIO_meth_set_create(m, [](BIO *bio) {
            BIO_set_init(bio, 1);
            return 1;
        });
        return m;
    }();
    return method;
}

int TlsSocket::bioWrite(bio_st *bio, const char *data, int size)
{
    // Records are collected and sent together after the SSL call: always taken whole.
    auto *self = static_cast<TlsSocket *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (self->m_wireOffset > 0 && self->m_wireOffset == self->m_wire.size()) {
        self->m_wire.resize(0);
        self->m_wireOffset = 0;
    }
    self->m_wire.append(data, size);
    return size;
}

int TlsSocket::bioRead(bio_st *bio, char *data, int size)
{
    auto *self = static_cast<TlsSocket *>(BIO_get_data(bio));
    BIO_clear_retry_flags(bio);
    if (self->m_drained || self->m_fd < 0) {
        BIO_set_retry_read(bio);
        return -1;
    }
    const ssize_t n = ::recv(self->m_fd, data, size_t(size), 0);
    if (n > 0) {
        // A short read emptied the socket: asking again in this turn would only say so.
        self->m_drained = n < size;
        return int(n);
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
        self->m_drained = errno != EINTR;
        BIO_set_retry_read(bio);
        return -1;
    }
    // The end of the stream, or a reset.
    self->m_readFailed = true;
    return n == 0 ? 0 : -1;
}

long TlsSocket::bioControl(bio_st *, int command, long, void *)
{
    switch (command) {
    case BIO_CTRL_FLUSH:
        return 1;
    default:
        return 0;
    }
}

TlsSocket::TlsSocket(qintptr descriptor, ssl_ctx_st *context, QObject *parent)
    : QObject(parent), m_fd(int(descriptor))
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_peer = peerOf(m_fd);
    m_ssl = SSL_new(context);
    BIO *bio = BIO_new(bioMethod());
    BIO_set_data(bio, this);
    SSL_set_bio(m_ssl, bio, bio);
    // A whole request (or several) comes off the socket in one read instead of a record
    // header and then its body.
    SSL_set_read_ahead(m_ssl, 1);
    SSL_set_accept_state(m_ssl);
    m_poller = SocketPoller::acquire();
    updateInterest();
}

TlsSocket::~TlsSocket()
{
    if (m_poller) {
        if (m_registered != 0) {
            m_poller->watch(m_fd, this, 0, m_registered);
        }
        m_poller->release(this);
    }
    if (m_ssl) {
        SSL_free(m_ssl);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

void TlsSocket::drive()
{
    if (m_driving || m_state == State::Closed) {
        return;
    }
    m_driving = true;
    m_needWritable = false;
    m_drained = false;
    // SSL_get_error reads the thread's error queue: it starts empty, and every failure below
    // empties it again, so the calls in between need not each clear it (it is not cheap).
    ERR_clear_error();
    const QPointer<TlsSocket> self(this);
    if (m_state == State::Handshake && !handshake()) {
        if (self) {
            m_driving = false;
            updateInterest();
        }
        return;
    }
    if (self && (m_state == State::Open || m_state == State::Closing)) {
        flush(true);
    }
    if (self && m_state != State::Closed && (m_reading || m_state == State::Closing)) {
        readSome();
    }
    if (self) {
        m_driving = false;
        updateInterest();
    }
}

bool TlsSocket::handshake()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    const bool sent = sendWire();
    Q_UNUSED(sent);
    if (m_state == State::Closed) {
        return false;
    }
    if (result == 1) {
        m_state = State::Open;
        const QPointer<TlsSocket> self(this);
        emit encrypted();
        return self && m_state == State::Open;
    }
    if (SSL_get_error(m_ssl, result) != SSL_ERROR_WANT_READ) {
        ERR_clear_error();
        finish();
    }
    return false;
}

void TlsSocket::readSome()
{
    char buffer[ReadChunk];
    bool got = false;
    bool ended = false;
    while (true) {
        if (m_state == State::Open && m_in.size() >= InputLimit) {
            // Enough waits already: the rest stays in the kernel until this has been taken.
            break;
        }
        const int n = SSL_read(m_ssl, buffer, ReadChunk);
        if (n > 0) {
            if (m_state == State::Open) {
                m_in.append(buffer, n);
                got = true;
            }
            continue;
        }
        // Anything else than "try again later" means the peer is gone: its TLS close, an end
        // of the stream, a reset or a protocol error.
        ended = m_readFailed || SSL_get_error(m_ssl, n) != SSL_ERROR_WANT_READ;
        if (ended) {
            ERR_clear_error();
        }
        break;
    }
    // Alerts, session tickets and key updates the read produced.
    sendWire();
    const QPointer<TlsSocket> self(this);
    if (got && m_state != State::Closed) {
        emit readyRead();
    }
    if (self && ended) {
        finish();
    }
}

QByteArray TlsSocket::takeReceived()
{
    const bool wasFull = m_in.size() >= InputLimit;
    QByteArray taken = std::exchange(m_in, QByteArray());
    if (wasFull && m_state == State::Open && m_reading) {
        // Reading paused while the buffer was full; OpenSSL may also hold a record already.
        QMetaObject::invokeMethod(this, &TlsSocket::drive, Qt::QueuedConnection);
    }
    return taken;
}

qint64 TlsSocket::writeStalledMs() const
{
    if (bytesToWrite() == 0) {
        return 0;
    }
    return QDeadlineTimer::current().deadline() - m_lastWriteProgress;
}

void TlsSocket::write(const QByteArray &data)
{
    write(data, QByteArray());
}

void TlsSocket::write(const QByteArray &first, const QByteArray &second)
{
    if ((first.isEmpty() && second.isEmpty()) || m_state == State::Closing ||
        m_state == State::Closed) {
        return;
    }
    if (bytesToWrite() == 0) {
        m_lastWriteProgress = QDeadlineTimer::current().deadline();
    }
    if (m_state != State::Open) {
        for (const QByteArray *piece : {&first, &second}) {
            if (!piece->isEmpty()) {
                m_out.append(*piece);
                m_outBytes += piece->size();
            }
        }
        return;
    }
    if (!m_out.isEmpty()) {
        flush(false); // what waited for the handshake goes first
        if (m_state != State::Open) {
            return;
        }
    }
    constexpr qsizetype Record = 16 * 1024;
    if (m_wireOffset == m_wire.size()) {
        // Nothing waits: encrypt into the shared buffer, big enough for all the records.
        QByteArray &spare = spareWire();
        if (m_wire.capacity() < spare.capacity()) {
            std::swap(m_wire, spare);
        }
        m_wire.resize(0);
        m_wireOffset = 0;
        const qsizetype plain = first.size() + second.size();
        m_wire.reserve(plain + (plain / Record + 2) * 64);
    }
    // A short head goes into the body's first record rather than a record of its own.
    bool ok = true;
    if (!second.isEmpty() && first.size() < Record / 4) {
        char joined[Record];
        const qsizetype fromSecond = qMin(second.size(), Record - first.size());
        memcpy(joined, first.constData(), size_t(first.size()));
        memcpy(joined + first.size(), second.constData(), size_t(fromSecond));
        ok = encrypt(joined, first.size() + fromSecond) &&
             encrypt(second.constData() + fromSecond, second.size() - fromSecond);
    } else {
        ok = encrypt(first.constData(), first.size()) &&
             encrypt(second.constData(), second.size());
    }
    if (!ok) {
        finish();
        return;
    }
    // No bytesWritten from here: the writer is still in its own call and must not be called
    // back into it.
    sendWire();
    if (m_state == State::Open && m_closeWhenFlushed && queuedNothing()) {
        shutdownNow();
    }
    if (m_state != State::Closed && !m_driving) {
        updateInterest();
    }
}

bool TlsSocket::encrypt(const char *data, qsizetype size)
{
    while (size > 0) {
        // The BIO takes every record at once, so a write only stops at the end of a record.
        const int n = SSL_write(m_ssl, data, int(qMin<qsizetype>(size, 1 << 30)));
        if (n <= 0) {
            ERR_clear_error();
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool TlsSocket::sendWire()
{
    bool wrote = false;
    while (m_wireOffset < m_wire.size() && m_fd >= 0) {
        const ssize_t n = ::send(m_fd, m_wire.constData() + m_wireOffset,
                                 size_t(m_wire.size() - m_wireOffset), MSG_NOSIGNAL);
        if (n > 0) {
            wrote = true;
            m_wireOffset += n;
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            m_needWritable = true;
            break;
        }
        finish();
        return wrote;
    }
    if (m_wireOffset > 0 && m_wireOffset == m_wire.size()) {
        // All taken: the buffer goes back to be shared, or away.
        m_wireOffset = 0;
        m_wire.resize(0);
        QByteArray &spare = spareWire();
        if (spare.capacity() < m_wire.capacity() && m_wire.capacity() <= SpareKeep) {
            std::swap(spare, m_wire);
        }
        m_wire = QByteArray();
    }
    if (wrote) {
        m_lastWriteProgress = QDeadlineTimer::current().deadline();
    }
    if (m_shutdownWhenFlushed && m_wireOffset == m_wire.size() && m_fd >= 0) {
        m_shutdownWhenFlushed = false;
        ::shutdown(m_fd, SHUT_WR);
    }
    return wrote;
}

void TlsSocket::flush(bool notify)
{
    if (m_state == State::Open && !m_out.isEmpty()) {
        const QList<QByteArray> waiting = std::exchange(m_out, {});
        m_outBytes = 0;
        for (const QByteArray &piece : waiting) {
            if (!encrypt(piece.constData(), piece.size())) {
                finish();
                return;
            }
        }
    }
    const bool wrote = sendWire();
    if (m_state == State::Closed) {
        return;
    }
    const QPointer<TlsSocket> self(this);
    if (wrote && notify) {
        emit bytesWritten();
    }
    if (self && queuedNothing() && m_closeWhenFlushed && m_state == State::Open) {
        shutdownNow();
    }
}

void TlsSocket::setReading(bool on)
{
    if (m_reading == on) {
        return;
    }
    m_reading = on;
    if (on && m_ssl && SSL_has_pending(m_ssl)) {
        // OpenSSL holds bytes already taken off the socket: the socket will not turn
        // readable for them, so look at once.
        QMetaObject::invokeMethod(this, &TlsSocket::drive, Qt::QueuedConnection);
    }
    if (!m_driving) {
        updateInterest();
    }
}

void TlsSocket::setQuiet(bool on)
{
    if (m_ssl) {
        if (on) {
            SSL_set_mode(m_ssl, SSL_MODE_RELEASE_BUFFERS);
        } else {
            SSL_clear_mode(m_ssl, SSL_MODE_RELEASE_BUFFERS);
        }
    }
}

void TlsSocket::closeAfterWriting()
{
    if (m_state == State::Closing || m_state == State::Closed) {
        return;
    }
    if (m_state == State::Handshake) {
        finish();
        return;
    }
    m_closeWhenFlushed = true;
    if (queuedNothing()) {
        shutdownNow();
    }
}

void TlsSocket::shutdownNow()
{
    m_state = State::Closing;
    ERR_clear_error();
    SSL_shutdown(m_ssl);
    ERR_clear_error();
    // The TCP end follows the TLS close, once the kernel has taken it.
    m_shutdownWhenFlushed = true;
    sendWire();
    if (m_state == State::Closed) {
        return;
    }
    m_in.clear();
    QTimer::singleShot(LingerMs, this, &TlsSocket::finish);
    if (!m_driving) {
        updateInterest();
    }
}

void TlsSocket::abort()
{
    finish();
}

void TlsSocket::finish()
{
    if (m_state == State::Closed) {
        return;
    }
    m_state = State::Closed;
    if (m_registered != 0) {
        m_poller->watch(m_fd, this, 0, m_registered);
    }
    m_interest = m_registered = 0;
    m_poller->release(this);
    m_poller = nullptr;
    SSL_free(m_ssl);
    m_ssl = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_outBytes = 0;
    m_wire = QByteArray();
    m_wireOffset = 0;
    emit disconnected();
}

void TlsSocket::updateInterest()
{
    if (m_state == State::Closed) {
        return;
    }
    quint32 wanted = 0;
    if (m_state != State::Open || (m_reading && m_in.size() < InputLimit)) {
        wanted |= EPOLLIN;
    }
    if (m_needWritable && m_wireOffset < m_wire.size()) {
        wanted |= EPOLLOUT;
    }
    m_interest = wanted;
    // Waiting for nothing, a socket that was waiting only to read stays in the set for now
    // (see polled()); one that was waiting to write is taken out at once, since it would be
    // reported writable again and again.
    if (wanted == 0 && m_registered == EPOLLIN) {
        return;
    }
    if (wanted != m_registered) {
        m_poller->watch(m_fd, this, wanted, m_registered);
        m_registered = wanted;
    }
}

void TlsSocket::polled()
{
    if (m_interest == 0 && m_registered != 0 && m_state != State::Closed) {
        // Left in the set while it wanted nothing, and something came (the next request, a
        // hang-up): out it goes now, and in again when it reads once more.
        m_poller->watch(m_fd, this, 0, m_registered);
        m_registered = 0;
        return;
    }
    drive();
}

} // namespace zelto::server::http
