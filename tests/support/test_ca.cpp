#include "support/test_ca.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <memory>

namespace zelto::test {

namespace {

// Runs openssl in `dir`; aborts with its output when it fails.
void openssl(const QString &dir, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    // Merging standard error into standard output lets the fatal message below show openssl's
    // complaints with one readAll().
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), arguments);
    // waitForFinished also returns false when openssl cannot be started at all or runs past 30
    // seconds, so a missing binary lands here too.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qFatal("TestCa: openssl %s failed: %s %s", qPrintable(arguments.join(u' ')),
               qPrintable(process.errorString()), process.readAll().constData());
    }
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("TestCa: cannot read %s", qPrintable(path));
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // A short write counts as a failure just like a failed open.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("TestCa: cannot write %s", qPrintable(path));
}

} // namespace

const TestCa &TestCa::instance()
{
    // The folder lives until the process ends and is removed with it.
    static std::unique_ptr<QTemporaryDir> dir;
    // The lambda runs once, on the first call; C++ makes this initialisation thread-safe.
    static const TestCa ca = [] {
        dir = std::make_unique<QTemporaryDir>();
        if (!dir->isValid())
            qFatal("TestCa: no temporary folder: %s", qPrintable(dir->errorString()));
        const QString d = dir->path();
        // Key options shared by both req calls: a fresh P-256 EC key each time.
        const QStringList ecKey = {QStringLiteral("-newkey"), QStringLiteral("ec"),
                                   QStringLiteral("-pkeyopt"),
                                   QStringLiteral("ec_paramgen_curve:prime256v1")};

        // Self-signed CA certificate, marked CA:TRUE and allowed to sign certificates; -nodes
        // leaves the key unencrypted so the signing step needs no passphrase.
        openssl(d,
                QStringList{QStringLiteral("req"), QStringLiteral("-x509")}
                    << ecKey
                    << QStringList{QStringLiteral("-nodes"), QStringLiteral("-days"),
                                   QStringLiteral("3650"), QStringLiteral("-subj"),
                                   QStringLiteral("/CN=Zelto Test CA"), QStringLiteral("-addext"),
                                   QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                   QStringLiteral("-addext"),
                                   QStringLiteral("keyUsage=critical,keyCertSign,cRLSign"),
                                   QStringLiteral("-keyout"), QStringLiteral("ca.key"),
                                   QStringLiteral("-out"), QStringLiteral("ca.pem")});
        openssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-new")}
                       << ecKey
                       << QStringList{QStringLiteral("-nodes"), QStringLiteral("-subj"),
                                      QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-keyout"),
                                      QStringLiteral("server.key"), QStringLiteral("-out"),
                                      QStringLiteral("server.csr")});
        // Extensions applied at signing time: the subjectAltName lets hostname checks pass for
        // both the IP and localhost.
        writeFile(d + QStringLiteral("/server.ext"), "subjectAltName=IP:127.0.0.1,DNS:localhost\n"
                                                     "basicConstraints=critical,CA:FALSE\n"
                                                     "keyUsage=critical,digitalSignature\n"
                                                     "extendedKeyUsage=serverAuth\n");
        // The CA signs the request; relative file names resolve because openssl runs with `d` as
        // its working directory, where -CAcreateserial also writes its serial file.
        openssl(d, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"),
                    QStringLiteral("server.csr"), QStringLiteral("-CA"), QStringLiteral("ca.pem"),
                    QStringLiteral("-CAkey"), QStringLiteral("ca.key"),
                    QStringLiteral("-CAcreateserial"), QStringLiteral("-days"),
                    QStringLiteral("3650"), QStringLiteral("-sha256"), QStringLiteral("-extfile"),
                    QStringLiteral("server.ext"), QStringLiteral("-out"),
                    QStringLiteral("server.pem")});

        TestCa result;
        result.m_caFile = d + QStringLiteral("/ca.pem");
        result.m_caCertificate = QSslCertificate(readFile(result.m_caFile), QSsl::Pem);
        result.m_serverCertificate =
            QSslCertificate(readFile(d + QStringLiteral("/server.pem")), QSsl::Pem);
        result.m_serverKey =
            QSslKey(readFile(d + QStringLiteral("/server.key")), QSsl::Ec, QSsl::Pem);
        // A certificate or key Qt cannot parse comes out null, which is caught here.
        if (result.m_caCertificate.isNull() || result.m_serverCertificate.isNull() ||
            result.m_serverKey.isNull())
            qFatal("TestCa: openssl wrote material Qt cannot read");
        return result;
    }();
    return ca;
}

} // namespace zelto::test
