#pragma once

#include <QString>

#include <memory>

struct ssl_ctx_st;

namespace zelto::server::http {

// The server's one TLS configuration (an OpenSSL SSL_CTX): the certificate chain and key,
// TLS 1.2 and newer.
class TlsContext
{
public:
    // Loads a PEM certificate chain and its private key (EC or RSA); null with a readable
    // reason on failure.
    static std::unique_ptr<TlsContext> fromPem(const QString &certFile, const QString &keyFile,
                                               QString *error);
    ~TlsContext();
    TlsContext(const TlsContext &) = delete;
    TlsContext &operator=(const TlsContext &) = delete;

    ssl_ctx_st *get() const { return m_ctx; }

private:
    explicit TlsContext(ssl_ctx_st *ctx) : m_ctx(ctx) {}
    ssl_ctx_st *m_ctx;
};

} // namespace zelto::server::http
