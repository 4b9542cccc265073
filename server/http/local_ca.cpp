/*
 * Creates, on first start, a local P-256 certificate authority and a localhost server certificate
 * signed by it, stores keys and certificates as PEM files in one directory, and reuses them while
 * they stay valid. ensureLocalCertificates first reads or makes the authority and then reads or
 * makes the leaf. It uses makeCertificate to build and sign each one, and writePem and readPem to
 * move them to and from disk. A new authority always forces a new leaf, because the old leaf was
 * signed by the old key.
 */
#include "http/local_ca.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QSslCertificate>

#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace zelto::server::http {

namespace {

// Validity periods in days for the authority and the leaf, and the margin before expiry at which
// stillValid stops accepting a certificate so that it is remade.
constexpr int CaDays = 3650;
constexpr int LeafDays = 825;
constexpr int RenewBeforeDays = 30;

// One deleter with an overload per OpenSSL type, so each unique_ptr alias below frees its object
// with the matching OpenSSL function.
struct Free
{
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
    void operator()(X509 *p) const { X509_free(p); }
    void operator()(BIO *p) const { BIO_free(p); }
    void operator()(BIGNUM *p) const { BN_free(p); }
};
using Key = std::unique_ptr<EVP_PKEY, Free>;
using Cert = std::unique_ptr<X509, Free>;
using Bio = std::unique_ptr<BIO, Free>;

Key newKey()
{
    // Returns null when key generation fails; every caller checks for that before use.
    return Key(EVP_EC_gen("P-256"));
}

bool addExtension(X509 *cert, X509 *issuer, int nid, const char *value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // The issuer and subject are given so that "hash" can be computed from the subject's public
    // key and "keyid" can be copied from the issuer's subject key identifier.
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION *ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (!ext) {
        return false;
    }
    const bool ok = X509_add_ext(cert, ext, -1) == 1;
    X509_EXTENSION_free(ext);
    return ok;
}

// A certificate for `key` named `commonName`, signed by the issuer (itself when none).
Cert makeCertificate(EVP_PKEY *key, const char *commonName, X509 *issuer, EVP_PKEY *issuerKey,
                     bool authority, int days)
{
    Cert cert(X509_new());
    X509 *x = cert.get();
    // The version is zero-based: 2 means an X.509 v3 certificate, which the extensions added below
    // require.
    X509_set_version(x, 2);
    unsigned char serial[16];
    RAND_bytes(serial, sizeof serial);
    // Clearing the top bit keeps the 128-bit serial a positive ASN.1 integer.
    serial[0] &= 0x7f;
    std::unique_ptr<BIGNUM, Free> bn(BN_bin2bn(serial, sizeof serial, nullptr));
    BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x));
    // Valid from one hour before now, so a client whose clock runs slightly behind still accepts
    // it; expiry is days times 86400 seconds after now.
    X509_gmtime_adj(X509_getm_notBefore(x), -3600);
    X509_gmtime_adj(X509_getm_notAfter(x), long(days) * 86400L);
    // The public key must be set before the subject key identifier extension, which hashes it.
    X509_set_pubkey(x, key);
    X509_NAME *name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>("Zelto local server"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char *>(commonName), -1, -1, 0);
    // Self-signed when no issuer is given: the issuer name is the certificate's own subject, and
    // it is signed with its own key.
    X509 *signer = issuer ? issuer : x;
    X509_set_issuer_name(x, X509_get_subject_name(signer));
    bool ok = addExtension(x, signer, NID_subject_key_identifier, "hash");
    if (authority) {
        // pathlen:0 lets the authority sign only end certificates, not further authorities.
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:TRUE,pathlen:0") &&
             addExtension(x, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        // The leaf's authority key identifier is copied from the issuer's subject key identifier,
        // which the authority has because that extension is added first to every certificate.
        ok = ok && addExtension(x, signer, NID_basic_constraints, "critical,CA:FALSE") &&
             addExtension(x, signer, NID_key_usage, "critical,digitalSignature") &&
             addExtension(x, signer, NID_ext_key_usage, "serverAuth") &&
             addExtension(x, signer, NID_subject_alt_name,
                          "DNS:localhost,IP:127.0.0.1,IP:0:0:0:0:0:0:0:1") &&
             addExtension(x, signer, NID_authority_key_identifier, "keyid");
    }
    if (!ok || X509_sign(x, issuerKey ? issuerKey : key, EVP_sha256()) <= 0) {
        return nullptr;
    }
    return cert;
}

bool writePem(const QString &path, X509 *cert, EVP_PKEY *key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    // Writes the certificate when one is given, otherwise the private key without encryption.
    const bool ok =
        cert ? PEM_write_bio_X509(bio.get(), cert) == 1
             : PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
    if (!ok) {
        return false;
    }
    char *data = nullptr;
    const long size = BIO_get_mem_data(bio.get(), &data);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return false;
    }
    // Keys are readable by the server's own user only.
    if (key) {
        // Permissions are narrowed before any key bytes are written.
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    return file.write(data, size) == size;
}

template <typename T, typename F> T readPem(const QString &path, F read)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return T(nullptr);
    }
    const QByteArray bytes = file.readAll();
    Bio bio(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
    // F is a PEM_read_bio_* function, and T wraps its result, which is null when the file is
    // missing or does not parse; bytes stays alive while the memory BIO reads it.
    return T(read(bio.get(), nullptr, nullptr, nullptr));
}

bool stillValid(const QString &certFile)
{
    const auto certs = QSslCertificate::fromPath(certFile);
    // The first certificate in the file must expire later than RenewBeforeDays from now; a missing
    // or unreadable file counts as expired.
    return !certs.isEmpty() &&
           certs.first().expiryDate() > QDateTime::currentDateTimeUtc().addDays(RenewBeforeDays);
}

} // namespace

bool ensureLocalCertificates(const QString &dir, LocalCertificates *out, QString *error)
{
    if (!QDir().mkpath(dir)) {
        *error = QStringLiteral("cannot create %1").arg(dir);
        return false;
    }
    out->caFile = dir + QStringLiteral("/ca.pem");
    out->certFile = dir + QStringLiteral("/server.pem");
    out->keyFile = dir + QStringLiteral("/server.key");
    const QString caKeyFile = dir + QStringLiteral("/ca.key");

    Key caKey;
    Cert ca;
    // The authority is reused only when both of its files exist and its certificate is not within
    // RenewBeforeDays of expiry; otherwise, or when either file fails to read, it is remade.
    if (QFile::exists(out->caFile) && QFile::exists(caKeyFile) && stillValid(out->caFile)) {
        ca = readPem<Cert>(out->caFile, PEM_read_bio_X509);
        caKey = readPem<Key>(caKeyFile, PEM_read_bio_PrivateKey);
    }
    const bool newAuthority = !ca || !caKey;
    if (newAuthority) {
        caKey = newKey();
        ca = caKey ? makeCertificate(caKey.get(), "Zelto local CA", nullptr, nullptr, true, CaDays)
                   : nullptr;
        if (!ca || !writePem(caKeyFile, nullptr, caKey.get()) ||
            !writePem(out->caFile, ca.get(), nullptr)) {
            *error = QStringLiteral("cannot create the local certificate authority in %1").arg(dir);
            return false;
        }
    }
    // The leaf is kept only when the authority was not remade, its key file exists and its
    // certificate is still valid; in any other case a new one is issued.
    if (!newAuthority && QFile::exists(out->keyFile) && stillValid(out->certFile)) {
        return true;
    }
    Key key = newKey();
    Cert leaf =
        key ? makeCertificate(key.get(), "localhost", ca.get(), caKey.get(), false, LeafDays)
            : nullptr;
    // The key is written before the certificate; a failure at any step sets error and returns
    // false.
    if (!leaf || !writePem(out->keyFile, nullptr, key.get()) ||
        !writePem(out->certFile, leaf.get(), nullptr)) {
        *error = QStringLiteral("cannot create the localhost certificate in %1").arg(dir);
        return false;
    }
    return true;
}

} // namespace zelto::server::http
