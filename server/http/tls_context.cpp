/*
 * Builds the server's one TLS configuration from a PEM certificate chain and private key. fromPem
 * first checks that both files can be opened, then creates the OpenSSL context and wraps it in a
 * TlsContext straight away, so each later early return frees it through the destructor. It sets
 * the protocol floor, options and write modes before loading the chain and key, and checks that
 * the key matches the certificate. Each failure returns null and writes a readable reason into
 * *error, which must therefore not be null.
 */
#include "http/tls_context.h"

#include <QFile>

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace zelto::server::http {

namespace {

// Takes the oldest error in the thread's OpenSSL queue as text and empties the rest of the queue,
// so that later SSL_get_error calls on this thread start from a clean queue.
QString lastOpenSslError()
{
    char text[256];
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    ERR_clear_error();
    return QString::fromLatin1(text);
}

} // namespace

std::unique_ptr<TlsContext> TlsContext::fromPem(const QString &certFile, const QString &keyFile,
                                                QString *error)
{
    // Opening is only a readability check: the temporary QFile closes again at once, and OpenSSL
    // reads the files itself below.
    for (const QString &file : {certFile, keyFile}) {
        if (!QFile(file).open(QIODevice::ReadOnly)) {
            *error = QStringLiteral("cannot read %1").arg(file);
            return nullptr;
        }
    }
    SSL_CTX *ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        *error = lastOpenSslError();
        return nullptr;
    }
    std::unique_ptr<TlsContext> context(new TlsContext(ctx));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_CIPHER_SERVER_PREFERENCE |
                                 SSL_OP_NO_RENEGOTIATION);
    // A write may be taken in parts and retried from a buffer that has moved. Record
    // buffers are kept while a connection is busy; TlsSocket::setQuiet() gives them back for
    // connections that mostly wait.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    const QByteArray cert = QFile::encodeName(certFile);
    const QByteArray key = QFile::encodeName(keyFile);
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.constData()) != 1) {
        *error =
            QStringLiteral("no usable PEM certificate in %1: %2").arg(certFile, lastOpenSslError());
        return nullptr;
    }
    if (SSL_CTX_use_PrivateKey_file(ctx, key.constData(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        *error = QStringLiteral("no private key for the certificate in %1: %2")
                     .arg(keyFile, lastOpenSslError());
        return nullptr;
    }
    return context;
}

TlsContext::~TlsContext()
{
    SSL_CTX_free(m_ctx);
}

} // namespace zelto::server::http
