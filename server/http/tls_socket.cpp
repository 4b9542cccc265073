#include "http/tls_socket.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelto::server::http {

namespace {

constexpr int ReadChunk = 16 * 1024;
constexpr int MaxWriteCall = 1 << 20;
// How long a closing connection keeps reading (and dropping) what the peer still sends.
constexpr int LingerMs = 2000;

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

TlsSocket::TlsSocket(qintptr descriptor, ssl_ctx_st *context, QObject *parent)
    : QObject(parent), m_fd(int(descriptor))
{
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    m_peer = peerOf(m_fd);
    m_ssl = SSL_new(context);
    SSL_set_fd(m_ssl, m_fd);
    SSL_set_accept_state(m_ssl);
    m_readNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    m_writeNotifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Write);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier.get(), &QSocketNotifier::activated, this, &TlsSocket::drive);
    connect(m_writeNotifier.get(), &QSocketNotifier::activated, this, &TlsSocket::drive);
}

TlsSocket::~TlsSocket()
{
    m_readNotifier.reset();
    m_writeNotifier.reset();
    if (m_ssl) {
        SSL_free(m_ssl);
    }
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

bool TlsSocket::retryable(int result, bool reading)
{
    switch (SSL_get_error(m_ssl, result)) {
    case SSL_ERROR_WANT_READ:
        return true;
    case SSL_ERROR_WANT_WRITE:
        m_needWritable = true;
        return true;
    default:
        Q_UNUSED(reading);
        ERR_clear_error();
        return false;
    }
}

void TlsSocket::drive()
{
    if (m_driving || m_state == State::Closed) {
        return;
    }
    m_driving = true;
    m_needWritable = false;
    const QPointer<TlsSocket> self(this);
    if (m_state == State::Handshake && !handshake()) {
        if (self) {
            m_driving = false;
            updateNotifiers();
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
        updateNotifiers();
    }
}

bool TlsSocket::handshake()
{
    ERR_clear_error();
    const int result = SSL_do_handshake(m_ssl);
    if (result == 1) {
        m_state = State::Open;
        const QPointer<TlsSocket> self(this);
        emit encrypted();
        return self && m_state == State::Open;
    }
    if (!retryable(result, false)) {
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
        ERR_clear_error();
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
        ended = !retryable(n, true);
        break;
    }
    const QPointer<TlsSocket> self(this);
    if (got) {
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
    if (m_outBytes == 0) {
        return 0;
    }
    return QDeadlineTimer::current().deadline() - m_lastWriteProgress;
}

void TlsSocket::write(const QByteArray &data)
{
    if (data.isEmpty() || m_state == State::Closing || m_state == State::Closed) {
        return;
    }
    if (m_outBytes == 0) {
        m_lastWriteProgress = QDeadlineTimer::current().deadline();
    }
    m_out.append(data);
    m_outBytes += data.size();
    if (m_state == State::Open) {
        // No bytesWritten from here: the writer is still in its own call and must not be
        // called back into it.
        const QPointer<TlsSocket> self(this);
        flush(false);
        if (self && !m_driving) {
            updateNotifiers();
        }
    }
}

void TlsSocket::flush(bool notify)
{
    bool wrote = false;
    while (!m_out.isEmpty()) {
        const QByteArray &chunk = m_out.first();
        const int length = int(qMin<qsizetype>(chunk.size() - m_outOffset, MaxWriteCall));
        ERR_clear_error();
        const int n = SSL_write(m_ssl, chunk.constData() + m_outOffset, length);
        if (n > 0) {
            wrote = true;
            m_outOffset += n;
            m_outBytes -= n;
            if (m_outOffset == chunk.size()) {
                m_out.removeFirst();
                m_outOffset = 0;
            }
            continue;
        }
        if (!retryable(n, false)) {
            finish();
            return;
        }
        break;
    }
    if (wrote) {
        m_lastWriteProgress = QDeadlineTimer::current().deadline();
    }
    const QPointer<TlsSocket> self(this);
    if (wrote && notify) {
        emit bytesWritten();
    }
    if (self && m_out.isEmpty() && m_closeWhenFlushed && m_state == State::Open) {
        shutdownNow();
    }
}

void TlsSocket::setReading(bool on)
{
    if (m_reading == on) {
        return;
    }
    m_reading = on;
    if (on) {
        // OpenSSL may hold records already taken off the socket: the socket will not turn
        // readable for them, so look at once.
        QMetaObject::invokeMethod(this, &TlsSocket::drive, Qt::QueuedConnection);
    } else if (!m_driving) {
        updateNotifiers();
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
    if (m_out.isEmpty()) {
        shutdownNow();
    }
}

void TlsSocket::shutdownNow()
{
    m_state = State::Closing;
    ERR_clear_error();
    SSL_shutdown(m_ssl);
    ERR_clear_error();
    ::shutdown(m_fd, SHUT_WR);
    m_in.clear();
    QTimer::singleShot(LingerMs, this, &TlsSocket::finish);
    if (!m_driving) {
        updateNotifiers();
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
    // The notifiers may be the ones whose signal is running: let them go later.
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    m_readNotifier.release()->deleteLater();
    m_writeNotifier.release()->deleteLater();
    SSL_free(m_ssl);
    m_ssl = nullptr;
    ::close(m_fd);
    m_fd = -1;
    m_out.clear();
    m_outBytes = 0;
    emit disconnected();
}

void TlsSocket::updateNotifiers()
{
    if (m_state == State::Closed) {
        return;
    }
    m_readNotifier->setEnabled(m_state != State::Open || (m_reading && m_in.size() < InputLimit));
    m_writeNotifier->setEnabled(m_needWritable);
}

} // namespace zelto::server::http
