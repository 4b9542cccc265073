#pragma once

#include <QString>

namespace zelto::server::http {

// Certificates for a server without a certificate of its own: a local certificate authority
// and a `localhost` certificate (DNS localhost, IP 127.0.0.1 and ::1) signed by it, made on
// first start under <dir> and reused afterwards. The client trusts the CA file
// (server/ca_file); verification stays on. TlsContext loads the certificate and key.
struct LocalCertificates
{
    QString caFile;
    QString certFile;
    QString keyFile;
};

bool ensureLocalCertificates(const QString &dir, LocalCertificates *out, QString *error);

} // namespace zelto::server::http
