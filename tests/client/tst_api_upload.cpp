// The multipart upload of ApiClient and the file message built on it, against a scripted
// HTTPS peer: the one file part as received, headers, file names from Windows-style paths,
// type detection, and the name and size fallbacks of sendFile.
#include "client/api_test_kit.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QTest>

using namespace zelto;
using namespace zelto::api;
using namespace zelto::test;

namespace {

// Key under which the client keeps its bearer token. Tests that store a value under it expect
// "Bearer <value>" in the Authorization header, as uploadSendsOneFilePart checks with "tok-1".
const QString TokenKey = QString::fromLatin1(ApiClient::TokenKey);
// Default body for every file the fixture writes. Its 11 bytes are also the file_size that
// sendFile falls back to when the upload answer gives no usable size.
const QByteArray Content = "hello world"; // 11 bytes

// One self-contained setup per test: a scripted HTTPS peer, an in-memory secure store, a client
// built from the peer's host and client SSL settings, and a temporary folder for the files to
// upload. Members are built in declaration order, so server and store already exist when api reads
// from them.
struct Fixture
{
    TestServer server;
    FakeSecureStore store;
    // This member must stay declared after server and store. If it moved above them, the client
    // would be built from members that are not yet constructed.
    ApiClient api{ServerSettings{server.host(), server.clientSsl()}, &store};
    // The folder and every file written into it are removed when the fixture goes out of scope at
    // the end of the test.
    QTemporaryDir dir;

    // Writes bytes under name inside the temporary folder and returns the full path. If the file
    // cannot be opened, or fewer bytes are written than asked, qFatal aborts the run. Without
    // that, the later size and hash comparisons would be checking a broken file.
    QString file(const QString &name, const QByteArray &bytes = Content) const
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    // The full URL the client is expected to log on its "📤 URL:" line. The path and query are
    // fixed here, so any change in the upload endpoint shows up as a log mismatch.
    QString uploadUrl() const
    {
        return "https://" + server.host() + "/zelto/api/v2.php?action=upload";
    }
};

// Matches only POST requests with the upload action. An answer queued under it is spent on the
// upload step, so the message request that sendFile makes afterwards needs its own match.
Match uploadMatch()
{
    return Match::action("POST", "upload");
}
Match messageMatch()
{
    return Match::action("POST", "messages");
}

// Serialises an object to compact JSON, the form the log lines carry. Expected "UPLOAD DATA" lines
// are therefore built from the same object the server answered with.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Makes a directory current while it lives, so that a relative path names a file in it.
class CurrentDir
{
public:
    // Remembers the current directory before switching. The destructor restores it, so a test that
    // fails midway still leaves the process in its old directory for the following tests.
    explicit CurrentDir(const QString &path) : m_previous(QDir::currentPath())
    {
        QDir::setCurrent(path);
    }
    ~CurrentDir() { QDir::setCurrent(m_previous); }

private:
    QString m_previous;
};

} // namespace

// QTest runs each private slot as one test case. A slot ending in _data supplies the rows for the
// slot of the same name without the suffix.
class TestApiUpload : public QObject
{
    Q_OBJECT

private slots:
    void fileNameOf_data();
    void fileNameOf();
    void detectFileType_data();
    void detectFileType();

    void uploadSendsOneFilePart();
    void uploadWithoutToken_data();
    void uploadWithoutToken();
    void uploadOfWindowsStylePath();
    void uploadEscapesQuotesInFileName();
    void uploadOfMissingFile_data();
    void uploadOfMissingFile();
    void uploadRaisesServerErrors();
    void uploadOfFileGoneBeforeReading();
    void cancelledUploadSaysSo();

    void sendFileFallbacks_data();
    void sendFileFallbacks();
    void sendFileNeedsUrl_data();
    void sendFileNeedsUrl();
    void sendFileLogs();
};

// In the mixed rows, whichever separator comes last wins: "a/b\c.txt" and "a\b/c.txt" both give
// "c.txt". So the expected name is whatever follows the last slash or backslash. A UNC share
// splits the same way, and a trailing separator leaves an empty name.
void TestApiUpload::fileNameOf_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("name");

    QTest::newRow("windows path") << R"(C:\Users\anna\Документы\отчёт.pdf)"
                                  << "отчёт.pdf";
    QTest::newRow("unix path") << "/home/anna/a.png"
                               << "a.png";
    QTest::newRow("no separator") << "plain.txt"
                                  << "plain.txt";
    QTest::newRow("mixed, backslash last") << R"(a/b\c.txt)"
                                           << "c.txt";
    QTest::newRow("mixed, slash last") << R"(a\b/c.txt)"
                                       << "c.txt";
    QTest::newRow("network share") << R"(\\server\share\f.doc)"
                                   << "f.doc";
    QTest::newRow("trailing separator") << "dir/"
                                        << "";
}

void TestApiUpload::fileNameOf()
{
    QFETCH(QString, path);
    QFETCH(QString, name);
    // fileNameOf is called statically, with no client, server or file on disk.
    QCOMPARE(ApiClient::fileNameOf(path), name);
}

// Extensions match without regard to case ("PHOTO.JPG", "CLIP.MP4"), and gif is a type of its own
// rather than image. Anything else falls to "file": an extension missing from the lists such as
// avif, no extension, a dot only in a folder name, or a listed extension that is not the last one,
// as in "a.png.zip".
void TestApiUpload::detectFileType_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("type");

    // addRow puts the extension into the row name, so a failure reports for example "image .webp".
    for (const char *ext : {".jpg", ".jpeg", ".png", ".webp", ".bmp", ".heic", ".heif"})
        QTest::addRow("image %s", ext) << QStringLiteral("/p/photo") + ext << "image";
    QTest::newRow("image in capitals") << R"(C:\Pics\PHOTO.JPG)"
                                       << "image";
    QTest::newRow("gif") << "/p/fun.gif"
                         << "gif";
    for (const char *ext : {".mp4", ".webm", ".mov", ".m4v"})
        QTest::addRow("video %s", ext) << QStringLiteral("/p/clip") + ext << "video";
    QTest::newRow("video in capitals") << "/p/CLIP.MP4"
                                       << "video";
    for (const char *ext : {".mp3", ".wav", ".ogg", ".m4a", ".aac"})
        QTest::addRow("audio %s", ext) << QStringLiteral("/p/song") + ext << "audio";
    QTest::newRow("avif is not in the table") << "/p/photo.avif"
                                              << "file";
    QTest::newRow("pdf") << "/p/doc.pdf"
                         << "file";
    QTest::newRow("no extension") << "/p/README"
                                  << "file";
    QTest::newRow("extension only on the folder") << "/p/pics.png/notes"
                                                  << "file";
    QTest::newRow("double extension") << "/p/a.png.zip"
                                      << "file";
}

void TestApiUpload::detectFileType()
{
    QFETCH(QString, path);
    QFETCH(QString, type);
    QCOMPARE(ApiClient::detectFileType(path), type);
}

// Checks the whole upload as the peer receives it: method, query, headers, and exactly one
// multipart part named "file" with the bare file name and octet-stream type. The body is checked
// byte for byte through size and SHA-256. The full sequence of log lines is checked too, and none
// of them may contain the token.
void TestApiUpload::uploadSendsOneFilePart()
{
    Fixture f;
    f.store.setValue(TokenKey, "tok-1");
    // 300 × 1024 gives 307200 bytes, the figure that both the server's "size" and the "📤 SIZE" log
    // line carry.
    QByteArray bytes(300 * 1024, '\0');
    // Each byte is i·7 mod 251; for example, byte 40 is 280 − 251 = 29. The pattern repeats every
    // 251 bytes, which matches no power-of-two chunk size, so a chunk that is dropped or moved
    // changes the hash.
    for (qsizetype i = 0; i < bytes.size(); ++i)
        bytes[i] = char(i * 7 % 251);
    const QString path = f.file("report.bin", bytes);
    const QJsonObject data{{"url", "https://f/1.bin"}, {"name", "report.bin"}, {"size", 307200}};
    // The answer is served once, to the first request that matches the upload action.
    f.server.enqueue(uploadMatch(), Answer::data(data));

    LogCapture log;
    const auto outcome = run(f.api.uploadFile(path));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    // The upload's result is the server's data object itself, compared whole.
    QCOMPARE(*outcome.value, data);

    const RecordedRequest seen = f.server.lastRequest();
    QCOMPARE(seen.method, QByteArray("POST"));
    QCOMPARE(seen.rawQuery, QByteArray("action=upload"));
    QCOMPARE(seen.header("Accept"), QByteArray("application/json"));
    QCOMPARE(seen.header("Authorization"), QByteArray("Bearer tok-1"));
    // The boundary varies from request to request, so only the prefix up to "boundary=" is fixed.
    QVERIFY(seen.header("Content-Type")->startsWith("multipart/form-data; boundary="));
    QCOMPARE(seen.parts.size(), 1);
    const MultipartPart &part = seen.parts.first();
    QCOMPARE(part.name, QByteArray("file"));
    QCOMPARE(part.filename, QByteArray("report.bin"));
    QCOMPARE(part.contentType, QByteArray("application/octet-stream"));
    QCOMPARE(part.size, bytes.size());
    // Comparing the hash proves the part body holds exactly the file's bytes, not just the same
    // number of them.
    QCOMPARE(part.sha256, QCryptographicHash::hash(bytes, QCryptographicHash::Sha256));

    // The raw response line shows the whole envelope {"success":true,"data":…} as compact JSON.
    // The later UPLOAD DATA line shows only the data member.
    const QString answer =
        QString::fromUtf8(QJsonDocument(QJsonObject{{"success", true}, {"data", data}})
                              .toJson(QJsonDocument::Compact));
    // The list is compared whole, so any log line that is added, dropped or reordered in the
    // upload path fails here.
    QCOMPARE(log.lines(), (QStringList{
                              "📤 UPLOAD START",
                              "📤 URL: " + f.uploadUrl(),
                              "📤 FILE: report.bin",
                              "📤 PATH: " + path,
                              "📤 SIZE: 307200 bytes",
                              "📤 MULTIPART FILE ADDED",
                              "📤 FIELD NAME: file",
                              "📤 FILENAME: report.bin",
                              "📤 CONTENT TYPE: application/octet-stream",
                              "📤 REQUEST FILES: 1",
                              "📥 UPLOAD STATUS: 200",
                              "📥 UPLOAD RESPONSE: " + answer,
                              "✅ UPLOAD SUCCESS",
                              "📦 UPLOAD DATA: " + compact(data),
                          }));
    // The token must appear in no log line at all, not even as part of a logged header.
    QVERIFY(!log.anyContains("tok-1"));
}

// Two ways of having no token: the key absent from the store, and the key present with an empty
// value. In both, the request must go out without an Authorization header.
void TestApiUpload::uploadWithoutToken_data()
{
    QTest::addColumn<bool>("stored");
    QTest::newRow("no token") << false;
    QTest::newRow("empty token") << true;
}

void TestApiUpload::uploadWithoutToken()
{
    QFETCH(bool, stored);
    Fixture f;
    if (stored)
        f.store.setValue(TokenKey, "");
    // The answer's data holds only a url, which is enough for uploadFile to succeed.
    f.server.replyData({{"url", "u"}});
    QVERIFY(run(f.api.uploadFile(f.file("a.txt"))).ok());
    QVERIFY(!f.server.lastRequest().hasHeader("Authorization"));
    QCOMPARE(f.server.lastRequest().parts.size(), 1);
}

void TestApiUpload::uploadOfWindowsStylePath()
{
    // A file whose own name is a whole Windows path: on this system the backslashes are part
    // of the name, so the relative path "C:\dir\name.txt" exists exactly as given, and only
    // the client's splitting can turn it into "name.txt".
    Fixture f;
    // A raw string, so each backslash stays a literal character of the file name.
    const QString windowsPath = R"(C:\dir\name.txt)";
    f.file(windowsPath);
    // Makes the temporary folder current, so the relative path handed to sendFile resolves to the
    // file just written. The previous directory comes back when current goes out of scope at the
    // end of the test.
    const CurrentDir current(f.dir.path());
    // The two answers are used in request order: the first for the upload, the second for the
    // message that sendFile creates from the returned url.
    f.server.replyData({{"url", "https://f/n.txt"}});
    f.server.replyData({{"message_id", 5}});

    LogCapture log;
    const auto outcome = run(f.api.sendFile("r", windowsPath));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    // request(0) is the upload and request(1) is the file message.
    const RecordedRequest upload = f.server.request(0);
    QCOMPARE(upload.parts.size(), 1);
    QCOMPARE(upload.parts.first().filename, QByteArray("name.txt"));
    QCOMPARE(upload.parts.first().size, Content.size());
    QVERIFY(log.lines().contains("📤 FILE: name.txt"));
    // The PATH line keeps the path exactly as given, while the FILE line shows only the split
    // name.
    QVERIFY(log.lines().contains("📤 PATH: " + windowsPath));
    // With no name in the answer, the message is named after the last component too.
    const QByteArray body =
        R"({"code":"r","type":"file","content":"https://f/n.txt",)"
        R"("file_url":"https://f/n.txt","file_name":"name.txt","file_size":11})";
    // file_size is 11, the length of Content, because the upload answer carried no size.
    QCOMPARE(f.server.request(1).body, body);
}

// An unescaped double quote would end the quoted filename parameter of the part's
// Content-Disposition early. The test expects each quote sent as %22, while the letter ё goes
// through unchanged as its UTF-8 bytes.
void TestApiUpload::uploadEscapesQuotesInFileName()
{
    Fixture f;
    f.server.replyData({{"url", "u"}});
    QVERIFY(run(f.api.uploadFile(f.file("say \"hi\" ё.txt"))).ok());
    QCOMPARE(f.server.lastRequest().parts.first().filename,
             QStringLiteral("say %22hi%22 ё.txt").toUtf8());
}

void TestApiUpload::uploadOfMissingFile_data()
{
    QTest::addColumn<QString>("name"); // inside the fixture's folder; "" is the folder itself
    QTest::newRow("missing file") << "nope.txt";
    QTest::newRow("a folder") << "";
}

// A missing path and a folder are both refused before any request is made, by uploadFile and by
// sendFile alike, with the same message naming the path.
void TestApiUpload::uploadOfMissingFile()
{
    QFETCH(QString, name);
    Fixture f;
    // An empty name in the row stands for the temporary folder itself.
    const QString path = name.isEmpty() ? f.dir.path() : f.dir.filePath(name);
    QCOMPARE(run(f.api.uploadFile(path)).errorText(), "Файл не найден: " + path);
    QCOMPARE(run(f.api.sendFile("r", path)).errorText(), "Файл не найден: " + path);
    QCOMPARE(f.server.requestCount(), 0);
}

// Three failures in turn. First, a JSON error whose code is appended in brackets as "[413]".
// Second, an HTML page with status 500, reported as invalid JSON together with its status. Third,
// a dropped connection, classed as a network error rather than a server error.
void TestApiUpload::uploadRaisesServerErrors()
{
    Fixture f;
    const QString path = f.file("a.txt");
    f.server.enqueue(uploadMatch(), Answer::error("Файл слишком большой", 413));
    f.server.enqueue(uploadMatch(),
                     Answer::raw(500, "<h1>down</h1>", {{"Content-Type", "text/html"}}));
    // Queued answers go first; once they are used up every upload meets a dropped connection.
    f.server.always(uploadMatch(), Answer::dropped());

    LogCapture log;
    QCOMPARE(run(f.api.uploadFile(path)).errorText(), "Файл слишком большой [413]");
    QCOMPARE(run(f.api.uploadFile(path)).errorText(), "Сервер вернул некорректный JSON (500)");
    // A body that is not JSON is still logged verbatim next to its status, and no success line
    // follows.
    QVERIFY(log.lines().contains("📥 UPLOAD STATUS: 500"));
    QVERIFY(log.lines().contains("📥 UPLOAD RESPONSE: <h1>down</h1>"));
    QVERIFY(!log.lines().contains("✅ UPLOAD SUCCESS"));
    QVERIFY(run(f.api.uploadFile(path)).isNetworkError());
}

// A file that goes away while the upload waits for the stored token: the reason reaches the
// user in Russian (the pending send shows it), Qt's English text only the log.
void TestApiUpload::uploadOfFileGoneBeforeReading()
{
    // Deletes the file during the token read. The file therefore still exists at the start of
    // uploadFile but is gone by the time it is read, so the test expects the "cannot open" message
    // rather than "not found".
    class StoreThatRemoves : public FakeSecureStore
    {
    public:
        QString doomed;
        // Removes the file first, then delegates, so the token read itself behaves exactly like
        // the plain fake store.
        QCoro::Task<std::optional<QString>> read(QString key) override
        {
            QFile::remove(doomed);
            return FakeSecureStore::read(std::move(key));
        }
    };
    TestServer server;
    StoreThatRemoves store;
    ApiClient api{ServerSettings{server.host(), server.clientSsl()}, &store};
    QTemporaryDir dir;
    store.doomed = dir.filePath("gone.txt");
    {
        QFile f(store.doomed);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(Content);
    }
    LogCapture log;
    const auto outcome = run(api.uploadFile(store.doomed));
    QCOMPARE(outcome.errorText(), "Не удалось открыть файл: " + store.doomed);
    const QStringList lines = log.lines();
    // The exact reason text is not fixed, so only its prefix and presence are checked. The prefix
    // "❌ UPLOAD FILE NOT READABLE: " is 28 UTF-16 units long, so a length over 30 demands at least
    // three characters of reason after it.
    QVERIFY(std::any_of(lines.cbegin(), lines.cend(), [](const QString &line) {
        return line.startsWith(QStringLiteral("❌ UPLOAD FILE NOT READABLE: ")) && line.size() > 30;
    }));
    // Because the file could not be read, nothing at all reaches the server.
    QCOMPARE(server.requestCount(), 0);
}

// The control is cancelled before sendFile starts, even though the peer would accept every upload.
// The test expects a network-class error with the cancel text, and no message request.
void TestApiUpload::cancelledUploadSaysSo()
{
    Fixture f;
    const QString path = f.file("a.txt");
    f.server.always(uploadMatch(), Answer::data({{"url", "https://f/x"}}));
    auto control = std::make_shared<UploadControl>();
    control->cancel();
    const auto outcome = run(f.api.sendFile("r", path, control));
    QVERIFY(outcome.isNetworkError());
    QCOMPARE(outcome.errorText(), QStringLiteral("Запрос отменён"));
    QCOMPARE(f.server.requestsMatching(messageMatch()).size(), 0);
}

// Where each field comes from. The name is taken from "name" whenever it is present and not null,
// even if it is empty or a number (7 gives "7"); otherwise from "file_name"; otherwise from the
// local file name. The size is used when it is a whole number or digit text, zero included; text
// that is not a number, a fraction, null or an absent size falls back to the local 11 bytes. The
// type follows the local file's extension.
void TestApiUpload::sendFileFallbacks_data()
{
    QTest::addColumn<QString>("localName");
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");

    const QString url = "https://f/x";
    // Adds the url every row needs; without one, sendFile stops after the upload, as
    // sendFileNeedsUrl shows.
    const auto with = [&](QJsonObject o) {
        o.insert("url", url);
        return o;
    };
    QTest::newRow("name and size given")
        << "notes.pdf" << with({{"name", "server.pdf"}, {"file_name", "other.pdf"}, {"size", 5}})
        << "file"
        << "server.pdf" << qint64(5);
    QTest::newRow("file_name without name")
        << "notes.pdf" << with({{"file_name", "fn.pdf"}}) << "file"
        << "fn.pdf" << qint64(11);
    QTest::newRow("null name, file_name")
        << "notes.pdf" << with({{"name", QJsonValue()}, {"file_name", "fn.pdf"}}) << "file"
        << "fn.pdf" << qint64(11);
    QTest::newRow("neither name") << "notes.pdf" << with({}) << "file"
                                  << "notes.pdf" << qint64(11);
    QTest::newRow("empty name is kept")
        << "notes.pdf" << with({{"name", ""}, {"file_name", "fn.pdf"}}) << "file"
        << "" << qint64(11);
    QTest::newRow("numeric name") << "notes.pdf" << with({{"name", 7}}) << "file"
                                  << "7" << qint64(11);
    QTest::newRow("size as text") << "clip.MP4" << with({{"size", "2048"}}) << "video"
                                  << "clip.MP4" << qint64(2048);
    QTest::newRow("size not a number") << "fun.gif" << with({{"size", "big"}}) << "gif"
                                       << "fun.gif" << qint64(11);
    QTest::newRow("size with a fraction") << "a.png" << with({{"size", 2.5}}) << "image"
                                          << "a.png" << qint64(11);
    QTest::newRow("size zero") << "a.ogg" << with({{"size", 0}}) << "audio"
                               << "a.ogg" << qint64(0);
    QTest::newRow("size null") << "README" << with({{"size", QJsonValue()}}) << "file"
                               << "README" << qint64(11);
}

void TestApiUpload::sendFileFallbacks()
{
    QFETCH(QString, localName);
    QFETCH(QJsonObject, answer);
    QFETCH(QString, type);
    QFETCH(QString, name);
    QFETCH(qint64, size);

    Fixture f;
    f.server.enqueue(uploadMatch(), Answer::data(answer));
    // message_id arrives as the text "41" and must still come back as the number 41.
    f.server.enqueue(messageMatch(), Answer::data({{"message_id", "41"}}));
    const auto outcome = run(f.api.sendFile("room 1", f.file(localName)));
    QVERIFY2(outcome.ok(), qPrintable(outcome.errorText()));
    QCOMPARE(*outcome.value, qint64(41));

    QCOMPARE(f.server.requestCount(), 2);
    const RecordedRequest message = f.server.request(1);
    QCOMPARE(message.rawQuery, QByteArray("action=messages"));
    // Key order is fixed, so the message body is compared as exact text, with the size as an
    // unquoted number. For the "size as text" row the body has "type":"video",
    // "file_name":"clip.MP4" and "file_size":2048.
    const QString pattern = R"({"code":"room 1","type":"%1","content":"https://f/x",)"
                            R"("file_url":"https://f/x","file_name":"%2","file_size":%3})";
    // arg(type, name) fills %1 and %2 in one pass, and the following arg(size) fills %3, the
    // lowest marker left.
    const QString expected = pattern.arg(type, name).arg(size);
    QCOMPARE(QString::fromUtf8(message.body), expected);
}

// A missing url, a null url and an empty url are all treated the same.
void TestApiUpload::sendFileNeedsUrl_data()
{
    QTest::addColumn<QJsonObject>("answer");
    QTest::newRow("no url") << QJsonObject{{"name", "a.txt"}};
    QTest::newRow("null url") << QJsonObject{{"url", QJsonValue()}};
    QTest::newRow("empty url") << QJsonObject{{"url", ""}};
}

void TestApiUpload::sendFileNeedsUrl()
{
    QFETCH(QJsonObject, answer);
    Fixture f;
    f.server.enqueue(uploadMatch(), Answer::data(answer));
    LogCapture log;
    QCOMPARE(run(f.api.sendFile("r", f.file("a.txt"))).errorText(),
             QStringLiteral("Сервер не вернул URL загруженного файла"));
    QVERIFY(log.lines().contains("❌ UPLOAD DID NOT RETURN FILE URL"));
    // Only the upload request was sent; no message request follows.
    QCOMPARE(f.server.requestCount(), 1);
}

// Cuts the upload's own log block out, using its first and last lines as bounds, so what remains
// are sendFile's lines. The figure 11 comes from the text "11" in the answer, and the type image
// from the extension .JPEG.
void TestApiUpload::sendFileLogs()
{
    Fixture f;
    const QString path = f.file("Photo.JPEG");
    const QJsonObject data{{"url", "https://f/p.jpeg"}, {"size", "11"}};
    f.server.enqueue(uploadMatch(), Answer::data(data));
    f.server.enqueue(messageMatch(), Answer::data({{"message_id", 12}}));
    LogCapture log;
    QCOMPARE(*run(f.api.sendFile("r", path)).value, qint64(12));

    QStringList lines = log.lines();
    const qsizetype uploadStart = lines.indexOf("📤 UPLOAD START");
    const qsizetype uploadEnd = lines.indexOf("📦 UPLOAD DATA: " + compact(data));
    // uploadStart == 3 puts the upload block right after the three SEND FILE lines.
    QVERIFY(uploadStart == 3 && uploadEnd > uploadStart);
    // remove(pos, count) with count = end − start + 1 also drops both boundary lines.
    lines.remove(uploadStart, uploadEnd - uploadStart + 1);
    QCOMPARE(lines, (QStringList{
                        "📎 SEND FILE START",
                        "📎 ROOM: r",
                        "📎 PATH: " + path,
                        "📦 UPLOAD DATA RECEIVED: " + compact(data),
                        "🔗 FILE URL: https://f/p.jpeg",
                        "📄 FILE NAME: Photo.JPEG",
                        "📦 FILE SIZE: 11",
                        "🏷️ MESSAGE TYPE: image",
                        "✅ FILE MESSAGE CREATED: 12",
                    }));
}

// Builds a QCoreApplication without a GUI, which the event-driven network code needs in order to
// run.
QTEST_GUILESS_MAIN(TestApiUpload)
#include "tst_api_upload.moc"
