// The server's stand-in GIF search: the key check, the answer shape the client reads, and the
// sample GIFs it points at.

#include "server_test_kit.h"

#include <QJsonArray>
#include <QTest>

using namespace zelto::server;
using namespace zelto::server::testkit;

namespace {
// Sent as the api_key query parameter in every search below; the refusal rows configure either
// this value or an empty key.
const QString Key = QStringLiteral("abcdefghij0123456789ABCDEFGHIJkl");
}

class TestGifStandIn : public QObject
{
    Q_OBJECT
private slots:
    void refusesWithoutTheKey_data();
    void refusesWithoutTheKey();
    void answersInTheServiceShape();
    void servesTheSamples();
};

// Three ways to lack the key: a mismatched key, an empty key against a configured one, and nothing
// configured with nothing sent. The last row checks that an empty key equal to an empty
// configuration is still refused.
void TestGifStandIn::refusesWithoutTheKey_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("sent");
    QTest::newRow("wrong key") << Key << "nope";
    QTest::newRow("no key sent") << Key << "";
    QTest::newRow("none configured") << ""
                                     << "";
}

void TestGifStandIn::refusesWithoutTheKey()
{
    QFETCH(QString, configured);
    QFETCH(QString, sent);
    // The lambda edits the options before the server starts, so each row gets its own server
    // holding that row's key.
    ServerFixture f([&](ServerOptions &o) { o.gifsApiKey = configured; });
    QVERIFY2(f.started, qPrintable(f.startError));
    const Reply reply = f.peer->send("GET", "/v1/gifs/search?api_key=" + sent +
                                                "&q=ball&limit=30&rating=g&lang=ru");
    QCOMPARE(reply.status, 403);
    // The refusal is checked by status and also by the absence of a data array, so a 403 that
    // still carried results would fail.
    QVERIFY(!reply.json().contains("data"));
}

void TestGifStandIn::answersInTheServiceShape()
{
    ServerFixture f([&](ServerOptions &o) { o.gifsApiKey = Key; });
    QVERIFY2(f.started, qPrintable(f.startError));
    // The q value is two words joined by '+', the first of them percent-encoded UTF-8; limit,
    // rating and lang are sent as the client sends them.
    const Reply reply = f.peer->send("GET", "/v1/gifs/search?api_key=" + Key +
                                                "&q=%D0%BF%D1%80%D0%B8%D0%B2%D0%B5%D1%82+heart"
                                                "&limit=30&rating=g&lang=ru");
    QCOMPARE(reply.status, 200);
    const QJsonArray data = reply.json().value("data").toArray();
    QCOMPARE(data.size(), 2); // "привет" and "heart"
    for (const QJsonValue &item : data) {
        const QJsonObject images = item.toObject().value("images").toObject();
        const QString preview =
            images.value("fixed_width_small").toObject().value("url").toString();
        const QString original = images.value("original").toObject().value("url").toString();
        // Each original URL must point back at the peer's own host under /gifs/samples/, the same
        // path that servesTheSamples fetches directly.
        QVERIFY(original.startsWith("https://" + f.peer->host() + "/gifs/samples/"));
        QVERIFY(!preview.isEmpty());
        QVERIFY(!item.toObject().value("title").toString().isEmpty());
    }
    // A word that matches no sample still answers 200, with an empty data array rather than an
    // error, even with limit, rating and lang left out.
    const Reply none = f.peer->send("GET", "/v1/gifs/search?api_key=" + Key + "&q=zzzz");
    QCOMPARE(none.status, 200);
    QCOMPARE(none.json().value("data").toArray().size(), 0);
    // Three words with limit=2: the answer must be capped at two items, whatever the words could
    // match.
    const Reply limited =
        f.peer->send("GET", "/v1/gifs/search?api_key=" + Key + "&q=ball+heart+star&limit=2");
    QCOMPARE(limited.json().value("data").toArray().size(), 2);
}

void TestGifStandIn::servesTheSamples()
{
    ServerFixture f([&](ServerOptions &o) { o.gifsApiKey = Key; });
    QVERIFY2(f.started, qPrintable(f.startError));
    const Reply gif = f.peer->send("GET", "/gifs/samples/ball.gif");
    QCOMPARE(gif.status, 200);
    // The body is checked by its GIF header and the content type, not byte for byte.
    QVERIFY(gif.body.startsWith("GIF89a"));
    QCOMPARE(gif.header("Content-Type"), QByteArray("image/gif"));
    QCOMPARE(f.peer->send("GET", "/gifs/samples/missing.gif").status, 404);
    // A name holding a percent-encoded slash after ".." must answer 404, just as an unknown sample
    // name does.
    QCOMPARE(f.peer->send("GET", "/gifs/samples/..%2Fzelto.sqlite").status, 404);
}

QTEST_GUILESS_MAIN(TestGifStandIn)
#include "tst_gif_stand_in.moc"
