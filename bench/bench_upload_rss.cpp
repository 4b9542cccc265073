// Measures how much the client's memory grows while ApiClient uploads a large file: the file
// must stream from disk, so the peak resident set should grow by far less than the file size.
//
// The tool runs the scripted HTTPS server in a child process of its own (the same binary
// started with --serve), so the figures below are the client's alone. The server discards the
// file bytes after hashing them and reports what it received, so the run also proves that the
// whole file arrived intact.
//
//   bench_upload_rss [--size-mb N] [--dir PATH]   client and server child (default 200 MB,
//                                                  files in a temporary folder)
//   bench_upload_rss --serve                       the server alone: prints "READY host ca-file"
//                                                  and a STATS line after each upload; ends
//                                                  when its input closes
//   bench_upload_rss --connect HOST CAFILE [...]   the client alone, against a --serve process
//
// The split modes exist for `/usr/bin/time -v`, whose maximum resident set covers the waited-
// for children too: run the server apart and time only the client.
//
// Output: VmHWM/VmRSS (from /proc/self/status) before and after the upload, the growth of the
// peak, the process's own maximum RSS (getrusage), the server's received size and checksum,
// and the transfer time.
#include "core/api/api_client.h"
#include "core/app_error.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSocketNotifier>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTextStream>

#include <sys/resource.h>

#include <cstdio>
#include <exception>
#include <optional>

using namespace zelto;

namespace {

// A field of /proc/self/status in kB ("VmHWM", "VmRSS"), or -1.
qint64 statusKb(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(field + ':'))
            return line.mid(field.size() + 1).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Lets the kernel start the peak (VmHWM) afresh from the current resident set.
bool resetPeak()
{
    QFile clearRefs(QStringLiteral("/proc/self/clear_refs"));
    return clearRefs.open(QIODevice::WriteOnly) && clearRefs.write("5") == 1;
}

void print(const QString &line)
{
    std::fprintf(stdout, "%s\n", qPrintable(line));
    std::fflush(stdout);
}

// --- server side (child process) ---

int serve()
{
    test::TestServer server;
    server.setDiscardUploadBytes(true);
    server.always(test::Match::action("POST", "upload"),
                  test::Answer::data({{"url", "https://files.example/big.bin"}}));
    QObject::connect(&server, &test::TestServer::answered, [&server](int index) {
        const test::MultipartPart *part = server.request(index).part("file");
        if (!part)
            return;
        print(QStringLiteral("STATS %1 %2 %3 %4")
                  .arg(part->size)
                  .arg(QString::fromLatin1(part->sha256.toHex()))
                  .arg(server.peakBufferedBytes())
                  .arg(statusKb("VmHWM")));
    });
    print(QStringLiteral("READY %1 %2").arg(server.host(), server.caFile()));

    QSocketNotifier input(fileno(stdin), QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char line[64] = {};
        if (!std::fgets(line, sizeof line, stdin)) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    return QCoreApplication::exec();
}

// --- client side ---

struct Generated
{
    QString path;
    QByteArray sha256;
};

// Writes real (not sparse) pseudo-random bytes, 1 MB at a time.
std::optional<Generated> generate(const QString &path, qint64 megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return std::nullopt;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray chunk(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator random(20240101);
    for (qint64 i = 0; i < megabytes; ++i) {
        random.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        hash.addData(chunk);
        if (file.write(chunk) != chunk.size())
            return std::nullopt;
    }
    return Generated{path, hash.result().toHex()};
}

struct Figures
{
    qint64 rssBefore = -1; // kB, right before the big upload
    qint64 elapsedMs = 0;
    std::exception_ptr failure;
};

QCoro::Task<> uploadTwice(api::ApiClient &client, QString smallPath, QString bigPath,
                          Figures *figures)
{
    try {
        // A small upload first, so connection and TLS set-up are not counted as growth.
        co_await client.uploadFile(smallPath);
        print(QStringLiteral("before upload: VmHWM %1 kB, VmRSS %2 kB")
                  .arg(statusKb("VmHWM"))
                  .arg(statusKb("VmRSS")));
        if (!resetPeak())
            print(QStringLiteral("warning: could not reset VmHWM; the peak includes set-up"));
        figures->rssBefore = statusKb("VmRSS");
        print(QStringLiteral("peak reset:    VmHWM %1 kB").arg(statusKb("VmHWM")));
        QElapsedTimer timer;
        timer.start();
        co_await client.uploadFile(bigPath);
        figures->elapsedMs = timer.elapsed();
    } catch (...) {
        figures->failure = std::current_exception();
    }
    QCoreApplication::quit();
}

// Where the client uploads to: a host and the CA file that vouches for its certificate.
struct Target
{
    QString host;
    QString caFile;
};

// Reads the next line of the server child that starts with `tag`, split at blanks.
QList<QByteArray> readTagged(QProcess &server, const QByteArray &tag)
{
    while (server.canReadLine() || server.waitForReadyRead(60000)) {
        if (!server.canReadLine())
            continue;
        const QList<QByteArray> fields = server.readLine().trimmed().split(' ');
        if (fields.value(0) == tag)
            return fields;
    }
    return {};
}

int measure(qint64 megabytes, const QString &folder, std::optional<Target> target)
{
    QTemporaryDir temporary;
    const QString dir = folder.isEmpty() ? temporary.path() : folder;
    const std::optional<Generated> big = generate(dir + QStringLiteral("/big.bin"), megabytes);
    const std::optional<Generated> small = generate(dir + QStringLiteral("/small.bin"), 1);
    if (!big || !small) {
        print(QStringLiteral("cannot write the test files in %1").arg(dir));
        return 2;
    }
    print(QStringLiteral("file: %1 MB, sha256 %2")
              .arg(megabytes)
              .arg(QString::fromLatin1(big->sha256)));

    QProcess server;
    if (!target) {
        server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        server.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--serve")});
        const QList<QByteArray> ready = readTagged(server, "READY");
        if (ready.size() != 3) {
            print(QStringLiteral("the server process did not start"));
            return 2;
        }
        target = Target{QString::fromLatin1(ready[1]), QString::fromLocal8Bit(ready[2])};
    }
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(QSslCertificate::fromPath(target->caFile));

    test::FakeSecureStore store;
    store.setValue(QString::fromLatin1(api::ApiClient::TokenKey), QStringLiteral("bench-token"));
    api::ApiClient client(api::ServerSettings{target->host, ssl}, &store);

    Figures figures;
    uploadTwice(client, small->path, big->path, &figures);
    QCoreApplication::exec();

    const qint64 hwmAfter = statusKb("VmHWM");
    const qint64 rssAfter = statusKb("VmRSS");
    if (figures.failure) {
        try {
            std::rethrow_exception(figures.failure);
        } catch (const AppError &e) {
            print(QStringLiteral("upload failed: %1").arg(e.message()));
        }
        return 1;
    }
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    print(QStringLiteral("after upload:  VmHWM %1 kB, VmRSS %2 kB").arg(hwmAfter).arg(rssAfter));
    print(QStringLiteral("peak growth during the upload: %1 kB").arg(hwmAfter - figures.rssBefore));
    print(QStringLiteral("client's own maximum RSS over the whole run (getrusage): %1 kB")
              .arg(self.ru_maxrss));
    print(
        QStringLiteral("upload of %1 MB took %2 ms (%3 MB/s)")
            .arg(megabytes)
            .arg(figures.elapsedMs)
            .arg(figures.elapsedMs > 0 ? megabytes * 1000.0 / figures.elapsedMs : 0.0, 0, 'f', 1));
    if (server.state() == QProcess::NotRunning)
        return 0;

    // The server child reports every upload: skip the small one's report.
    const qint64 bigSize = megabytes * 1024 * 1024;
    QList<QByteArray> stats;
    do {
        stats = readTagged(server, "STATS");
    } while (stats.size() == 5 && stats[1].toLongLong() != bigSize);
    server.closeWriteChannel();
    server.waitForFinished();
    if (stats.size() != 5) {
        print(QStringLiteral("the server process gave no figures"));
        return 2;
    }
    const bool intact = stats[1].toLongLong() == bigSize && stats[2] == big->sha256;
    print(QStringLiteral("server received %1 bytes, sha256 %2 (%3); server buffered at most %4 "
                         "bytes; server VmHWM %5 kB")
              .arg(QString::fromLatin1(stats[1]), QString::fromLatin1(stats[2]),
                   intact ? QStringLiteral("intact") : QStringLiteral("MISMATCH"),
                   QString::fromLatin1(stats[3]), QString::fromLatin1(stats[4])));
    return intact ? 0 : 1;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.contains(QStringLiteral("--serve")))
        return serve();
    qint64 megabytes = 200;
    QString folder;
    std::optional<Target> target;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == QStringLiteral("--size-mb") && hasValue)
            megabytes = args[++i].toLongLong();
        else if (args[i] == QStringLiteral("--dir") && hasValue)
            folder = args[++i];
        else if (args[i] == QStringLiteral("--connect") && i + 2 < args.size()) {
            target = Target{args[i + 1], args[i + 2]};
            i += 2;
        }
    }
    return measure(megabytes, folder, target);
}
