/*
 * A scripted TLS client over a non-blocking loopback socket, plus WebSocket framing helpers and a
 * memory probe. The constructor binds the chosen local address, starts a connect and drives the
 * OpenSSL handshake. write(), readAvailable() and readUntil() then call OpenSSL directly, and
 * every retry goes through breathe(), which runs Qt events before a short poll so a server living
 * in this process makes progress. Received bytes pile up in m_received until cleared, and m_closed
 * is set once OpenSSL reports anything other than a retry.
 */
#include "support/raw_tls_client.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QList>
#include <QPair>
#include <QThread>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace zelto::test {

namespace {

// Gives the event loop (a server in this process) a turn, then waits briefly on the socket.
void breathe(int fd, short events)
{
    // Events run for at most 5 ms and the poll waits at most 1 ms; its result is ignored because
    // each caller simply retries the OpenSSL call.
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    pollfd p{fd, events, 0};
    ::poll(&p, 1, 1);
}

} // namespace

RawTlsClient::RawTlsClient(quint16 port, const QHostAddress &from, int timeoutMs)
{
    // Writing to a connection the server has dropped is part of the tests, not a crash.
    std::signal(SIGPIPE, SIG_IGN);
    m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    // Binding before connect pins the source address to from; the zero port lets the kernel pick
    // one.
    local.sin_addr.s_addr = htonl(from.toIPv4Address());
    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    remote.sin_port = htons(port);
    remote.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0) {
        m_closed = true;
        return;
    }
    ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    // The socket is non-blocking, so connect normally returns EINPROGRESS; the handshake loop
    // below waits for it to finish.
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&remote), sizeof remote) != 0 &&
        errno != EINPROGRESS) {
        m_closed = true;
        return;
    }
    m_ctx = SSL_CTX_new(TLS_client_method());
    m_ssl = SSL_new(m_ctx);
    SSL_set_fd(m_ssl, m_fd);
    SSL_set_connect_state(m_ssl);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        // OpenSSL's per-thread error queue must be empty for SSL_get_error to describe this call
        // alone.
        ERR_clear_error();
        const int r = SSL_do_handshake(m_ssl);
        if (r == 1) {
            m_connected = true;
            return;
        }
        const int error = SSL_get_error(m_ssl, r);
        // Want-read and want-write only mean the socket is not ready yet; any other result ends
        // the handshake.
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            break;
        }
        breathe(m_fd, error == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT);
    }
    // Reached on failure or timeout: the client counts as closed and never connected.
    m_closed = true;
}

RawTlsClient::~RawTlsClient()
{
    close();
}

void RawTlsClient::close()
{
    // The SSL object is freed before its context and the socket last; each handle is nulled, so a
    // second call, as from the destructor, does nothing.
    if (m_ssl) {
        SSL_free(m_ssl);
        m_ssl = nullptr;
    }
    if (m_ctx) {
        SSL_CTX_free(m_ctx);
        m_ctx = nullptr;
    }
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

qint64 RawTlsClient::write(const QByteArray &data, int timeoutMs)
{
    if (!m_connected || m_closed) {
        return 0;
    }
    qint64 done = 0;
    QElapsedTimer clock;
    clock.start();
    while (done < data.size() && clock.elapsed() < timeoutMs) {
        ERR_clear_error();
        // At most 16 KiB per call, so 40000 bytes go as 16384, 16384 and 7232; on timeout the
        // count written so far is returned.
        const int chunk = int(qMin<qint64>(data.size() - done, 16 * 1024));
        const int n = SSL_write(m_ssl, data.constData() + done, chunk);
        if (n > 0) {
            done += n;
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            m_closed = true;
            break;
        }
        breathe(m_fd, POLLOUT);
    }
    return done;
}

void RawTlsClient::readAvailable()
{
    if (!m_ssl || m_closed) {
        return;
    }
    char buffer[16 * 1024];
    while (true) {
        ERR_clear_error();
        // Drains everything OpenSSL can give now; the loop ends on want-read or want-write
        // (nothing more yet) or on an end or error, which marks the connection closed.
        const int n = SSL_read(m_ssl, buffer, sizeof buffer);
        if (n > 0) {
            m_received.append(buffer, n);
            continue;
        }
        const int error = SSL_get_error(m_ssl, n);
        if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE) {
            m_closed = true;
        }
        return;
    }
}

bool RawTlsClient::readUntil(const std::function<bool(const QByteArray &)> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (true) {
        readAvailable();
        // The predicate is checked after each read, so bytes that arrive together with the close
        // still count.
        if (done(m_received)) {
            return true;
        }
        if (m_closed || clock.elapsed() >= timeoutMs) {
            return false;
        }
        breathe(m_fd, POLLIN);
    }
}

bool RawTlsClient::waitClosed(int timeoutMs)
{
    // A predicate that never holds keeps reading until the close or the timeout.
    readUntil([](const QByteArray &) { return false; }, timeoutMs);
    return m_closed;
}

QByteArray RawTlsClient::wsFrame(quint8 finAndOpcode, const QByteArray &payload)
{
    QByteArray out;
    out.append(char(finAndOpcode));
    const qsizetype n = payload.size();
    if (n < 126) {
        // Client frames always set the mask bit 0x80. Up to 125 bytes the length fits this byte;
        // longer payloads use 126 and two big-endian bytes, so 300 bytes give 0xFE, 0x01, 0x2C.
        out.append(char(0x80 | n));
    } else {
        out.append(char(0x80 | 126));
        out.append(char(n >> 8)).append(char(n & 0xFF));
    }
    const char mask[4] = {0x11, 0x22, 0x33, 0x44};
    out.append(mask, 4);
    // Each payload byte is XORed with the mask key byte at index i mod 4.
    for (qsizetype i = 0; i < n; ++i) {
        out.append(char(payload[i] ^ mask[i % 4]));
    }
    return out;
}

QList<QPair<int, QByteArray>> RawTlsClient::wsFrames(const QByteArray &bytes)
{
    QList<QPair<int, QByteArray>> frames;
    qsizetype pos = 0;
    while (bytes.size() - pos >= 2) {
        const auto *b = reinterpret_cast<const uchar *>(bytes.constData() + pos);
        // Server frames carry no mask, so the payload follows the length bytes directly; the
        // opcode is the low four bits of the first byte, so 81 05 followed by hello yields (1,
        // hello).
        qsizetype length = b[1] & 0x7F;
        qsizetype header = 2;
        if (length == 126) {
            if (bytes.size() - pos < 4) {
                break;
            }
            length = (b[2] << 8) | b[3];
            header = 4;
        } else if (length == 127) {
            break; // the server never sends anything that large to a test
        }
        if (bytes.size() - pos < header + length) {
            break;
        }
        frames.append({b[0] & 0x0F, bytes.mid(pos + header, length)});
        pos += header + length;
    }
    return frames;
}

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            // A line such as VmRSS:   2048 kB yields 2048; without such a line the result is 0.
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return 0;
}

} // namespace zelto::test
