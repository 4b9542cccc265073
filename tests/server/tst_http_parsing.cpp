// The server's small parsers on their own: query strings, multipart bodies, typed JSON input,
// picture sniffing, gzip, and the answer cache's bookkeeping.

#include "http/api_error.h"
#include "http/gzip.h"
#include "http/http_message.h"
#include "http/json_input.h"
#include "http/multipart.h"
#include "messenger/message_cache.h"
#include "messenger/uploads.h"

#include <QtTest>

using namespace zelto::server::http;
using zelto::server::messenger::MessageCache;

class TestHttpParsing : public QObject
{
    Q_OBJECT

private slots:
    // Each row gives a raw query, a key that must be present and its decoded value; query() also
    // checks a derived key that must be absent.
    void query_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        // '+' decodes to a blank, while an encoded %2B stays a literal plus, as in form encoding.
        QTest::newRow("plus is a blank") << QByteArray("search=ivan+petrov") << "search"
                                         << "ivan petrov";
        QTest::newRow("encoded plus") << QByteArray("q=a%2Bb") << "q"
                                      << "a+b";
        QTest::newRow("emoji from UTF-8") << QByteArray("reaction=%E2%9D%A4%EF%B8%8F") << "reaction"
                                          << "❤️";
        QTest::newRow("cyrillic") << QByteArray("code=%D0%BA%D0%BE%D0%B4") << "code"
                                  << "код";
        // With a repeated key the first value is kept, so "action" reads "me" and not "rooms".
        QTest::newRow("first wins") << QByteArray("action=me&action=rooms") << "action"
                                    << "me";
        // A key with no '=' is present with an empty value, and empty pairs between '&' separators
        // are skipped.
        QTest::newRow("no value") << QByteArray("flag&x=1") << "flag"
                                  << "";
        QTest::newRow("empty pairs") << QByteArray("&&x=1&") << "x"
                                     << "1";
        // Past a handful of keys the map indexes them: lookups and "first wins" still hold.
        QByteArray many;
        // Builds k0=0& through k39=39&, then repeats k3 and k30 with "again". The rows expect "3"
        // and "30", so the indexed lookup must keep first occurrences too.
        for (int i = 0; i < 40; ++i) {
            many += "k" + QByteArray::number(i) + "=" + QByteArray::number(i) + "&";
        }
        many += "k3=again&k30=again&last=%D0%BA";
        QTest::newRow("many keys, an early one") << many << "k3"
                                                 << "3";
        QTest::newRow("many keys, a late one repeated") << many << "k30"
                                                        << "30";
        // "last" is the final pair, with no trailing '&', and its value is percent-encoded UTF-8.
        QTest::newRow("many keys, the last") << many << "last"
                                             << "к";
    }

    void query()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QueryMap map = parseQuery(raw);
        QVERIFY(map.contains(key));
        QCOMPARE(map.value(key), value);
        // A missing key must read as absent, and value() must then return the caller's default.
        QVERIFY(!map.contains(key + QStringLiteral("-absent")));
        QCOMPARE(map.value(key + QStringLiteral("-absent"), QStringLiteral("fallback")),
                 QStringLiteral("fallback"));
    }

    void multipart_data()
    {
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        // The boundary is unquoted here; the second row quotes it, so both forms are covered.
        const QByteArray ct = "multipart/form-data; boundary=XyZ";
        QTest::newRow("one file")
            << ct
            << QByteArray(
                   "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; filename=\"a.txt\"\r\n"
                   "Content-Type: application/octet-stream\r\n\r\nhello\r\n--XyZ--\r\n")
            << true << "a.txt" << QByteArray("hello");
        // Text before the first delimiter is ignored, and a plain field comes before the file. The
        // file content starts with CRLF and holds "--Xy" without the full boundary, so only a
        // complete delimiter may end the part.
        QTest::newRow("preamble, field first")
            << QByteArray("multipart/form-data; boundary=\"XyZ\"")
            << QByteArray(
                   "ignored\r\n--XyZ\r\nContent-Disposition: form-data; name=\"x\"\r\n\r\n1\r\n"
                   "--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
                   "filename=\"b.bin\"\r\n\r\n"
                   "\r\n--Xy not the end\r\n--XyZ--")
            << true << "b.bin" << QByteArray("\r\n--Xy not the end");
        // filename* with UTF-8'' and percent-encoding must decode to a Unicode name.
        QTest::newRow("utf-8 name")
            << ct
            << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
                          "filename*=UTF-8''%D0%BE%D1%82%D1%87%D1%91%D1%82.pdf\r\n\r\n"
                          "pdf\r\n--XyZ--")
            << true << "отчёт.pdf" << QByteArray("pdf");
        // A backslash-escaped quote inside filename is unescaped to a plain quote.
        QTest::newRow("escaped quote")
            << ct
            << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
                          "filename=\"a\\\"b.txt\"\r\n\r\n"
                          "x\r\n--XyZ--")
            << true << "a\"b.txt" << QByteArray("x");
        // Without a closing delimiter, parseMultipart returns no value at all, not the parts read
        // so far.
        QTest::newRow("no closing delimiter")
            << ct
            << QByteArray("--XyZ\r\nContent-Disposition: form-data; name=\"file\"; "
                          "filename=\"a\"\r\n\r\nhello")
            << false << QString() << QByteArray();
        QTest::newRow("no delimiter at all")
            << ct << QByteArray("hello") << false << QString() << QByteArray();
    }

    void multipart()
    {
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(bool, valid);
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        // Every row carries a valid boundary; the rows differ only in the body.
        const auto boundary = multipartBoundary(contentType);
        QVERIFY(boundary.has_value());
        const auto parts = parseMultipart(body, *boundary);
        QCOMPARE(parts.has_value(), valid);
        if (!valid) {
            return;
        }
        // The file part is expected to be the last one. Parts give an offset and size into body,
        // so the content is compared through body.mid.
        const MultipartPart &file = parts->last();
        QCOMPARE(file.name, QByteArray("file"));
        QVERIFY(file.hasFileName);
        QCOMPARE(file.fileName, fileName);
        QCOMPARE(body.mid(file.offset, file.size), content);
    }

    void multipartBoundaryOnlyForFormData()
    {
        QVERIFY(!multipartBoundary("application/json").has_value());
        // A form-data type with no boundary parameter yields nothing. The type is matched
        // regardless of case, and other parameters before boundary are skipped.
        QVERIFY(!multipartBoundary("multipart/form-data").has_value());
        QCOMPARE(*multipartBoundary("Multipart/Form-Data; charset=x; boundary=abc"),
                 QByteArray("abc"));
    }

    void jsonInput_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("error"); // empty: reads as 42
        // Both 42 and 42.0 read as 42, because JSON numbers are doubles and an integral one is
        // accepted.
        QTest::newRow("integer") << QByteArray(R"({"id":42})") << QString();
        QTest::newRow("integer as double") << QByteArray(R"({"id":42.0})") << QString();
        QTest::newRow("fraction") << QByteArray(R"({"id":42.5})")
                                  << "Поле «id» должно быть целым числом";
        QTest::newRow("text") << QByteArray(R"({"id":"42"})")
                              << "Поле «id» должно быть целым числом";
        // 1e300 is integral as a double but lies past 2^53, so it cannot be held exactly and is
        // refused as not an integer.
        QTest::newRow("beyond 2^53")
            << QByteArray(R"({"id":1e300})") << "Поле «id» должно быть целым числом";
        // A null value counts as missing and gets the same message as an absent key, not the
        // wrong-type message.
        QTest::newRow("null") << QByteArray(R"({"id":null})") << "Не указано поле «id»";
        QTest::newRow("missing") << QByteArray(R"({})") << "Не указано поле «id»";
        // A body that is not an object and a body that does not parse share one message.
        QTest::newRow("not an object")
            << QByteArray(R"("id")") << "Тело запроса должно быть JSON-объектом";
        QTest::newRow("broken") << QByteArray(R"({"id":)")
                                << "Тело запроса должно быть JSON-объектом";
    }

    void jsonInput()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, error);
        try {
            // Either requiredInteger returns, and then the row must expect no error, or it throws
            // ApiError, whose message and 400 status the row checks.
            const qint64 id = JsonInput::parse(json).requiredInteger(QStringLiteral("id"));
            QVERIFY2(error.isEmpty(), "expected a refusal");
            QCOMPARE(id, 42);
        } catch (const ApiError &e) {
            QCOMPARE(e.message(), error);
            QCOMPARE(e.status(), 400);
        }
    }

    void pictureSniffing_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("type");
        // Only the leading signature decides the type; an empty expected type means the head is
        // not accepted as a picture.
        QTest::newRow("jpeg") << QByteArray("\xFF\xD8\xFF\xE0....") << QByteArray("image/jpeg");
        QTest::newRow("png") << QByteArray("\x89PNG\r\n\x1A\n....") << QByteArray("image/png");
        QTest::newRow("gif") << QByteArray("GIF89a....") << QByteArray("image/gif");
        // The explicit length of 16 keeps the embedded zero bytes, which a C-string constructor
        // would cut at the first zero.
        QTest::newRow("webp") << QByteArray("RIFF\x10\0\0\0WEBPVP8 ", 16)
                              << QByteArray("image/webp");
        // RIFF alone is not enough: the bytes after the size must also match, so this container is
        // refused.
        QTest::newRow("riff but wave") << QByteArray("RIFF\x10\0\0\0WAVEfmt ", 16) << QByteArray();
        // SVG and HTML are text, and neither gets a picture type.
        QTest::newRow("svg") << QByteArray("<svg xmlns=") << QByteArray();
        QTest::newRow("html") << QByteArray("<html>") << QByteArray();
    }

    void pictureSniffing()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, type);
        QCOMPARE(zelto::server::messenger::sniffImageType(head), type);
    }

    void gzipRoundTrip()
    {
        // 500 repeats of one phrase compress well, so the packed form must be under a tenth of the
        // input, start with the gzip header bytes and round-trip exactly.
        const QByteArray text = QByteArray("Привет, мир! ").repeated(500);
        const QByteArray packed = gzipCompress(text);
        QVERIFY(packed.startsWith("\x1F\x8B"));
        QVERIFY(packed.size() < text.size() / 10);
        QCOMPARE(gzipDecompress(packed), text);
        // Input that is not gzip decompresses to an empty array.
        QVERIFY(gzipDecompress("not gzip").isEmpty());
    }

    void cacheKeepsItsByteCount()
    {
        // The bound is 1000 bytes. bytes() counts the plain bodies plus any gzip copy added: 300 +
        // 300 + 100 = 700.
        MessageCache cache(1000);
        cache.store(1, 50, 0, 0, QByteArray(300, 'a'));
        MessageCache::Answer &answer = cache.store(2, 50, 0, 0, QByteArray(300, 'b'));
        cache.addGzip(answer, QByteArray(100, 'g'));
        QCOMPARE(cache.bytes(), 700);
        // Lookup keys on all four arguments, so the same room with a different second argument
        // misses.
        QVERIFY(cache.find(1, 50, 0, 0));
        QVERIFY(!cache.find(1, 10, 0, 0));
        // Replacing an entry does not count it twice.
        cache.store(1, 50, 0, 0, QByteArray(200, 'c'));
        // Room 1's 300 bytes are replaced by 200, giving 200 + 300 + 100 = 600.
        QCOMPARE(cache.bytes(), 600);
        // Dropping room 2 removes both its plain and its gzip bytes: 600 - 400 = 200.
        cache.invalidateRoom(2);
        QCOMPARE(cache.bytes(), 200);
        QVERIFY(!cache.find(2, 50, 0, 0));
        // Past the bound it starts over rather than grow.
        cache.store(3, 50, 0, 0, QByteArray(900, 'd'));
        // 200 + 900 would pass the 1000 bound, so the cache is emptied and holds only the new 900
        // bytes.
        QCOMPARE(cache.bytes(), 900);
        QVERIFY(!cache.find(1, 50, 0, 0));
        QCOMPARE(cache.find(3, 50, 0, 0)->plain.size(), 900);
        // A page kept at an older revision of its room is not served: another instance
        // changed the room since.
        QVERIFY(!cache.find(3, 50, 0, 1));
        // Storing at revision 1 replaces the revision-0 page, so a lookup at revision 0 then
        // misses.
        cache.store(3, 50, 0, 1, QByteArray(100, 'e'));
        QCOMPARE(cache.find(3, 50, 0, 1)->plain.size(), 100);
        QVERIFY(!cache.find(3, 50, 0, 0));
    }
};

QTEST_GUILESS_MAIN(TestHttpParsing)
#include "tst_http_parsing.moc"
