// Uploads: multipart streamed to disk under a random name, the size limit refused early and
// in words, and files served back with a type checked against their bytes, `nosniff`, and
// as a download unless they really are pictures.

#include "server_test_kit.h"

#include <QDir>
#include <QHttpMultiPart>
#include <QtTest>

using namespace zelto::server::testkit;

namespace {

const QByteArray Png = QByteArray::fromBase64("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlE"
                                              "QVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

Reply upload(Peer &peer, const QByteArray &token, const QString &fileName, const QByteArray &bytes,
             const QByteArray &field = "file")
{
    auto *multipart = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    // The field defaults to "file". The refusals test passes another name to reach the
    // missing-field error.
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"%1\"; filename=\"%2\"")
                       .arg(QString::fromLatin1(field), fileName));
    // Every part is declared as application/octet-stream, so an image/png in the served reply must
    // come from the server's own look at the bytes, not from what the client claimed.
    part.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("application/octet-stream"));
    part.setBody(bytes);
    multipart->append(part);
    QNetworkRequest request(peer.url(QStringLiteral("/zelto/api/v2.php?action=upload")));
    request.setSslConfiguration(peer.ssl());
    request.setRawHeader("Accept", "application/json");
    // An empty token sends no Authorization header at all, which is how the unauthenticated
    // refusal is produced.
    if (!token.isEmpty()) {
        request.setRawHeader("Authorization", "Bearer " + token);
    }
    QNetworkReply *reply = peer.http().post(request, multipart);
    multipart->setParent(reply);
    return peer.wait(reply);
}

// Counts only regular files directly inside dir, since QDir::Files leaves out subdirectories and
// nothing is recursive. A directory that does not exist counts as 0.
int filesIn(const QString &dir)
{
    return int(QDir(dir).entryList(QDir::Files).size());
}

} // namespace

class TestUploads : public QObject
{
    Q_OBJECT

private slots:
    // The name is Cyrillic with an upper-case extension, so the test covers both the lower-cased
    // extension in the stored URL and the untouched original name in the reply.
    void pictureIsStoredAndShownInline()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Reply reply = upload(*f.peer, alice.token, QStringLiteral("кот.PNG"), Png);
        QVERIFY2(reply.success(), reply.body.constData());
        const QJsonObject data = reply.data();
        const QString url = data.value(QStringLiteral("url")).toString();
        // Requires 32 lower-case hex characters and a lower-case ".png", although the uploaded
        // name ends in ".PNG".
        QVERIFY2(QRegularExpression(QStringLiteral("^/uploads/[0-9a-f]{32}\\.png$"))
                     .match(url)
                     .hasMatch(),
                 qPrintable(url));
        QCOMPARE(data.value(QStringLiteral("name")).toString(), QStringLiteral("кот.PNG"));
        // The reported size must equal the bytes sent, compared as integers from the JSON.
        QCOMPARE(data.value(QStringLiteral("size")).toInteger(), Png.size());

        // Served to anyone who has the (unguessable) address, as the client's image loader sends no
        // token.
        const Reply served = f.peer->send("GET", url);
        QCOMPARE(served.status, 200);
        QCOMPARE(served.body, Png);
        QCOMPARE(served.header("Content-Type"), QByteArray("image/png"));
        QCOMPARE(served.header("X-Content-Type-Options"), QByteArray("nosniff"));
        // The disposition is inline only here, where the bytes really are a picture; every row of
        // otherFilesAreDownloads expects attachment instead.
        QVERIFY(served.header("Content-Disposition").startsWith("inline"));
        // The name travels as UTF-8 percent-encoding: each of the three Cyrillic letters is two
        // bytes, giving six %XX groups, while the ASCII ".PNG" stays literal.
        QVERIFY(served.header("Content-Disposition")
                    .contains("filename*=UTF-8''%D0%BA%D0%BE%D1%82.PNG"));
        // Even a picture is served with a policy that allows nothing and sandboxes the response.
        QCOMPARE(served.header("Content-Security-Policy"),
                 QByteArray("default-src 'none'; sandbox"));
        // After a successful upload the temporary directory is empty, so the streamed temporary
        // file was moved away or removed.
        QCOMPARE(filesIn(f.dataDir() + QStringLiteral("/tmp")), 0);
    }

    // Each row is a name and body that must come back as an attachment of type
    // application/octet-stream. The rows cover markup, SVG, markup under a .png name, a name
    // without an extension and a name made of backslash-separated parent steps.
    void otherFilesAreDownloads_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("html") << QStringLiteral("page.html")
                              << QByteArray("<script>alert(1)</script>");
        QTest::newRow("svg") << QStringLiteral("logo.svg")
                             << QByteArray("<svg onload=\"alert(1)\"/>");
        // A .png name over non-picture bytes shows that the served type follows the content, not
        // the extension.
        QTest::newRow("fake png") << QStringLiteral("photo.png")
                                  << QByteArray("<html>not a picture</html>");
        QTest::newRow("no extension") << QStringLiteral("README") << QByteArray("plain words");
        QTest::newRow("path in name") << QStringLiteral("..\\..\\evil.exe") << QByteArray("MZ");
    }

    void otherFilesAreDownloads()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, bytes);
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        const Reply reply = upload(*f.peer, alice.token, name, bytes);
        QVERIFY2(reply.success(), reply.body.constData());
        // The stored name must not keep backslashes. The test does not fix what replaces them.
        QVERIFY(!reply.data().value(QStringLiteral("name")).toString().contains(QLatin1Char('\\')));
        const Reply served =
            f.peer->send("GET", reply.data().value(QStringLiteral("url")).toString());
        QCOMPARE(served.body, bytes);
        // The generic type is expected whatever the name or extension was.
        QCOMPARE(served.header("Content-Type"), QByteArray("application/octet-stream"));
        QVERIFY(served.header("Content-Disposition").startsWith("attachment"));
        QCOMPARE(served.header("X-Content-Type-Options"), QByteArray("nosniff"));
    }

    // A name is stored as it reads: direction marks that would show "\u202Egnp.exe" as
    // "exe.png" are dropped, whatever the letters around them.
    void directionMarksAreDroppedFromNames_data()
    {
        // Rows pair an uploaded name with the name expected in storage.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("stored");
        QTest::newRow("right-to-left override")
            << QStringLiteral("\u202Egnp.exe") << QStringLiteral("gnp.exe");
        // Left-to-right isolate, pop directional isolate, right-to-left mark and Arabic letter
        // mark are each removed, and the letters between them are joined: "abc.txt".
        QTest::newRow("isolates and marks")
            << QStringLiteral("a\u2066b\u2069c\u200F\u061C.txt") << QStringLiteral("abc.txt");
        // Right-to-left letters themselves are kept; only the invisible direction controls are
        // dropped.
        QTest::newRow("hebrew kept") << QStringLiteral("שלום.txt") << QStringLiteral("שלום.txt");
    }

    void directionMarksAreDroppedFromNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, stored);
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        // The body is irrelevant here; only the stored and served name is checked.
        const Reply reply = upload(*f.peer, alice.token, name, QByteArray("MZ"));
        QVERIFY2(reply.success(), reply.body.constData());
        QCOMPARE(reply.data().value(QStringLiteral("name")).toString(), stored);
        const Reply served =
            f.peer->send("GET", reply.data().value(QStringLiteral("url")).toString());
        // The served header must end with the percent-encoded UTF-8 of the cleaned name, so the
        // marks are gone from the download name too. toPercentEncoding leaves letters, digits and
        // ".-_~" as they are, so "gnp.exe" appears literally.
        QVERIFY(served.header("Content-Disposition")
                    .endsWith("UTF-8''" + stored.toUtf8().toPercentEncoding()));
    }

    void tooLargeIsRefusedInWords()
    {
        // The limit is lowered to 1 MiB so that a 3 MiB upload exceeds it.
        ServerFixture f([](zelto::server::ServerOptions &o) { o.uploadLimitBytes = 1024 * 1024; });
        const Account alice = f.account(QStringLiteral("alice"));
        const Reply reply = upload(*f.peer, alice.token, QStringLiteral("big.bin"),
                                   QByteArray(3 * 1024 * 1024, 'x'));
        // 413 comes with a Russian message that states the limit in megabytes: 1024 * 1024 bytes
        // is shown as "1 МБ".
        QCOMPARE(reply.status, 413);
        QCOMPARE(reply.message(), QStringLiteral("Файл слишком большой: максимум 1 МБ"));
        // After the refusal neither uploads nor tmp holds a file, so the partly streamed body was
        // discarded. The later upload of 1024*1024-10 bytes succeeds although multipart framing
        // adds far more than ten bytes, so the limit is measured on the file's bytes, not on the
        // whole request.
        QCOMPARE(filesIn(f.dataDir() + QStringLiteral("/uploads")), 0);
        QCOMPARE(filesIn(f.dataDir() + QStringLiteral("/tmp")), 0);
        // Just under the limit passes.
        QVERIFY(upload(*f.peer, alice.token, QStringLiteral("ok.bin"),
                       QByteArray(1024 * 1024 - 10, 'x'))
                    .success());
    }

    // Without a token the answer is 401. With a token but a field other than "file" the answer is
    // 400, and the message names the expected field.
    void refusals_data()
    {
        QTest::addColumn<bool>("withToken");
        QTest::addColumn<QByteArray>("field");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("no token") << false << QByteArray("file") << 401 << "Требуется авторизация";
        QTest::newRow("wrong field")
            << true << QByteArray("picture") << 400 << "В запросе нет файла в поле «file»";
    }

    void refusals()
    {
        QFETCH(bool, withToken);
        QFETCH(QByteArray, field);
        QFETCH(int, status);
        QFETCH(QString, message);
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        // An empty QByteArray makes upload omit the Authorization header.
        const Reply reply = upload(*f.peer, withToken ? alice.token : QByteArray(),
                                   QStringLiteral("a.txt"), QByteArray(200 * 1024, 'a'), field);
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.message(), message);
        // Neither refusal leaves a stored file behind.
        QCOMPARE(filesIn(f.dataDir() + QStringLiteral("/uploads")), 0);
    }

    void bodyThatIsNotMultipart()
    {
        ServerFixture f;
        const Account alice = f.account(QStringLiteral("alice"));
        // A JSON body with no multipart Content-Type is refused before any parsing.
        const Reply reply = f.peer->send("POST", QStringLiteral("/zelto/api/v2.php?action=upload"),
                                         "{}", alice.token);
        QCOMPARE(reply.status, 400);
        QCOMPARE(reply.message(), QStringLiteral("Ожидается multipart/form-data"));
        // The boundary line "--x" is followed by text that never ends its headers or reaches a
        // closing delimiter, so the multipart parse itself fails.
        const Reply broken =
            f.peer->send("POST", QStringLiteral("/zelto/api/v2.php?action=upload"), "--x\r\nbroken",
                         alice.token, {{"Content-Type", "multipart/form-data; boundary=x"}});
        QCOMPARE(broken.status, 400);
        QCOMPARE(broken.message(), QStringLiteral("Некорректный multipart-запрос"));
    }

    // Rows: a well-formed but unknown name, a percent-encoded "..", a literal "..", and an encoded
    // slash aimed at the TLS key. Each must give 404.
    void unknownOrCraftedPathsAreNotFound_data()
    {
        QTest::addColumn<QString>("path");
        QTest::newRow("unknown") << QStringLiteral("/uploads/0123456789abcdef0123456789abcdef.png");
        QTest::newRow("traversal") << QStringLiteral("/uploads/%2E%2E/zelto.sqlite");
        QTest::newRow("database") << QStringLiteral("/uploads/../zelto.sqlite");
        QTest::newRow("certificate key") << QStringLiteral("/uploads/..%2Ftls%2Fserver.key");
    }

    void unknownOrCraftedPathsAreNotFound()
    {
        QFETCH(QString, path);
        ServerFixture f;
        const Reply reply = f.peer->send("GET", path);
        QCOMPARE(reply.status, 404);
        QVERIFY(!reply.success());
        // "BEGIN" opens PEM key and certificate text, so its absence shows that no key file
        // content leaked into the 404 body.
        QVERIFY(!reply.body.contains("BEGIN"));
    }
};

// Runs the slots under a QCoreApplication; no GUI is needed.
QTEST_GUILESS_MAIN(TestUploads)
#include "tst_uploads.moc"
