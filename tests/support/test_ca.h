#pragma once

#include <QSslCertificate>
#include <QSslKey>
#include <QString>

namespace zelto::test {

// The throwaway certificate authority of a test process and the server certificate it signed
// for 127.0.0.1 and localhost. Made once per process with the openssl command line (EC keys,
// so it takes milliseconds) in a temporary folder that is removed at exit.
class TestCa
{
public:
    // The process's instance; made on first use. Aborts the test run when openssl fails,
    // since no TLS test could run meaningfully without it.
    static const TestCa &instance();

    QString caFile() const { return m_caFile; }
    QSslCertificate caCertificate() const { return m_caCertificate; }
    QSslCertificate serverCertificate() const { return m_serverCertificate; }
    QSslKey serverKey() const { return m_serverKey; }

private:
    TestCa() = default;

    QString m_caFile;
    QSslCertificate m_caCertificate;
    QSslCertificate m_serverCertificate;
    QSslKey m_serverKey;
};

} // namespace zelto::test
