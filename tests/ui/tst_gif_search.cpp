// The GIF search sheet's controller against a scripted GIF host.

#include "client/holder_test_kit.h"
#include "features/chat/widgets/gif_search_controller.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using chat::GifResult;
using chat::GifSearchController;

Q_DECLARE_METATYPE(zelto::test::Answer)

namespace {

// The key given to every Sheet's controller; debounceSendsOneRequestForTheLastText checks that it
// reaches the server unchanged as the api_key query parameter.
const QString Key = QStringLiteral("K3yK3yK3yK3yK3yK3yK3yK3yK3yK3y12");
constexpr int Debounce = 120; // stands in for the 500 ms of the running program

// Matches every GET to the search path whatever its query, so one rule answers a search for any
// text; tests pair it with always for every request or with enqueue for a queued answer.
Match search()
{
    return Match::at("GET", QStringLiteral("/v1/gifs/search"));
}

// Builds one result item holding the preview under fixed_width_small and the full size under
// original, each as an object with a url. The title is inserted only when one is passed, so the
// Undefined default leaves the key out, while an explicit QJsonValue::Null inserts a JSON null;
// resultsKeepOnlyCompleteItems shows such a null title coming out as "GIF".
QJsonObject gif(const QString &name, const QJsonValue &title = QJsonValue::Undefined)
{
    QJsonObject item{
        {"images",
         QJsonObject{{"fixed_width_small", QJsonObject{{"url", "https://p/" + name + ".gif"}}},
                     {"original", QJsonObject{{"url", "https://o/" + name + ".gif"}}}}}};
    if (!title.isUndefined())
        item.insert("title", title);
    return item;
}

Answer results(const QJsonArray &data)
{
    // A successful answer wraps the items in a data array next to a meta object, with HTTP status
    // 200.
    return Answer::json(200, {{"data", data}, {"meta", QJsonObject{{"status", 200}}}});
}

// One controller wired to its own scripted server. The server is declared first, so it is built
// before the constructor reads its host and client SSL setup, and it is destroyed only after the
// controller.
struct Sheet
{
    TestServer server;
    GifSearchController gifs;
    Sheet()
    {
        gifs.setEndpoint(server.host(), Key, server.clientSsl());
        gifs.setDebounceMs(Debounce);
    }
    // Spins the event loop until the controller stops loading; the result is what spinUntil
    // reports, so a timeout fails the QVERIFY around it.
    bool settled()
    {
        return spinUntil([&] { return !gifs.isLoading(); });
    }
};

} // namespace

class TestGifSearch : public QObject
{
    Q_OBJECT
private slots:
    void debounceSendsOneRequestForTheLastText();
    void blankOrClearedFieldGoesIdleWithoutRequest();
    void resultsKeepOnlyCompleteItems();
    void emptyDataShowsIdle();
    void failures_data();
    void failures();
    void errorKeepsOldResultsAndRetryUsesCurrentText();
    void submitSearchesAtOnce();
};

void TestGifSearch::debounceSendsOneRequestForTheLastText()
{
    Sheet s;
    s.server.always(search(), results({gif("a")}));
    QSignalSpy focus(&s.gifs, &GifSearchController::releaseFocus);
    QElapsedTimer sinceLastKey;
    s.gifs.searchChanged(QStringLiteral("cat"));
    // A third of the debounce (40 ms at 120) keeps the first timer pending, so the next text
    // arrives before "cat" is ever sent.
    spin(Debounce / 3);
    s.gifs.searchChanged(QStringLiteral("cats"));
    sinceLastKey.start();
    // Right after the last key nothing has gone out yet: the debounce restarted on "cats".
    QCOMPARE(s.server.requestCount(), 0);
    QVERIFY(s.server.waitForRequests(1));
    // The single request came no sooner than one debounce after the last key, with 5 ms of slack
    // for timer coarseness.
    QVERIFY(sinceLastKey.elapsed() >= Debounce - 5);
    // releaseFocus fires once, together with the debounced search.
    QCOMPARE(focus.size(), 1);
    QVERIFY(s.settled());
    // Two more debounce periods pass to show that no second request, for "cat", follows.
    spin(Debounce * 2);
    QCOMPARE(s.server.requestCount(), 1);
    const RecordedRequest request = s.server.lastRequest();
    // The exact query: key, trimmed text, limit 30, rating g and lang ru, in that order.
    QCOMPARE(request.rawQuery,
             QByteArray("api_key=" + Key.toLatin1() + "&q=cats&limit=30&rating=g&lang=ru"));
    QCOMPARE(s.gifs.view(), GifSearchController::View::Results);
}

void TestGifSearch::blankOrClearedFieldGoesIdleWithoutRequest()
{
    Sheet s;
    s.server.always(search(), results({gif("a")}));
    // search() sends at once without the debounce, giving one request and one result to start
    // from.
    s.gifs.search(QStringLiteral("dog"));
    QVERIFY(s.settled());
    QCOMPARE(s.gifs.gifs().size(), 1);

    s.gifs.searchChanged(QStringLiteral("dogs"));
    // Blank text switches to Idle in the same call and cancels the pending "dogs" search.
    s.gifs.searchChanged(QStringLiteral("  "));
    QCOMPARE(s.gifs.view(), GifSearchController::View::Idle); // at once
    QVERIFY(!s.gifs.debouncePending());

    s.gifs.searchChanged(QStringLiteral("x"));
    // clear() cancels the pending "x" search the same way.
    s.gifs.clear();
    QVERIFY(!s.gifs.debouncePending());
    spin(Debounce * 2);
    // Only the first "dog" request ever reached the server.
    QCOMPARE(s.server.requestCount(), 1);
    QCOMPARE(s.gifs.view(), GifSearchController::View::Idle);
}

void TestGifSearch::resultsKeepOnlyCompleteItems()
{
    Sheet s;
    QJsonObject noOriginal = gif("b");
    noOriginal["images"] = QJsonObject{{"fixed_width_small", QJsonObject{{"url", "https://p/b"}}}};
    QJsonObject previewNotObject = gif("c");
    previewNotObject["images"] = QJsonObject{{"fixed_width_small", "https://p/c"},
                                             {"original", QJsonObject{{"url", "https://o/c"}}}};
    // Six items: a complete one with a title, a bare number, one without the original rendition,
    // one whose images is a number, one whose preview is a string rather than an object, and a
    // complete one with a null title.
    s.server.enqueue(search(), results({gif("a", "Кот"), 5, noOriginal, QJsonObject{{"images", 1}},
                                        previewNotObject, gif("d", QJsonValue::Null)}));
    s.gifs.search(QStringLiteral("cat"));
    QVERIFY(s.settled());
    // Only the two complete items survive, in their order; the null title becomes "GIF".
    const QList<GifResult> expected = {{"https://p/a.gif", "https://o/a.gif", "Кот"},
                                       {"https://p/d.gif", "https://o/d.gif", "GIF"}};
    QCOMPARE(s.gifs.gifs(), expected);
    // the view sends `url`, the full-size rendition, and shows `preview`
    QCOMPARE(s.gifs.gifMaps().first().toMap().value("url").toString(),
             QStringLiteral("https://o/a.gif"));
}

void TestGifSearch::emptyDataShowsIdle()
{
    Sheet s;
    s.server.enqueue(search(), results({}));
    s.gifs.search(QStringLiteral("zzzz"));
    QVERIFY(s.settled());
    // An empty list shows Idle, not an error view.
    QCOMPARE(s.gifs.view(), GifSearchController::View::Idle);
    QVERIFY(!s.gifs.hasError());
}

void TestGifSearch::failures_data()
{
    // Each row pairs a scripted answer with the error text shown: any non-2xx status names its
    // code whatever the body; a 200 whose data is not an array gives the bad-answer text; a body
    // that is not JSON, a top-level JSON array, and a dropped connection all give the connection
    // text.
    QTest::addColumn<Answer>("answer");
    QTest::addColumn<QString>("error");
    QTest::newRow("403") << Answer::json(403, {{"message", "Invalid authentication credentials"}})
                         << "GIPHY вернул ошибку 403";
    QTest::newRow("500") << Answer::raw(500, "oops") << "GIPHY вернул ошибку 500";
    QTest::newRow("data not a list")
        << Answer::json(200, {{"data", QJsonObject()}}) << "Некорректный ответ сервера";
    QTest::newRow("not JSON") << Answer::raw(200, "<html>") << "Не удалось подключиться к GIPHY";
    QTest::newRow("JSON list") << Answer::raw(200, "[1]") << "Не удалось подключиться к GIPHY";
    QTest::newRow("dropped") << Answer::dropped() << "Не удалось подключиться к GIPHY";
}

void TestGifSearch::failures()
{
    QFETCH(Answer, answer);
    QFETCH(QString, error);
    Sheet s;
    // always, so any repeated request gets the same failing answer.
    s.server.always(search(), answer);
    s.gifs.search(QStringLiteral("cat"));
    QVERIFY(s.settled());
    QCOMPARE(s.gifs.view(), GifSearchController::View::Error);
    QCOMPARE(s.gifs.error(), error);
}

void TestGifSearch::errorKeepsOldResultsAndRetryUsesCurrentText()
{
    Sheet s;
    s.server.enqueue(search(), results({gif("a"), gif("b")}));
    s.gifs.search(QStringLiteral("cat"));
    QVERIFY(s.settled());
    // The second search fails with 403 and an empty JSON object as body.
    s.server.enqueue(search(), Answer::json(403, {}));
    s.gifs.search(QStringLiteral("cats"));
    QVERIFY(s.settled());
    QCOMPARE(s.gifs.error(), QStringLiteral("GIPHY вернул ошибку 403"));
    QCOMPARE(s.gifs.gifs().size(), 2); // hidden behind the error view

    // "Повторить" searches with the text now in the field
    s.server.enqueue(search(), results({gif("c")}));
    // The text is trimmed before it is sent: the request carries "кошки" without the spaces around
    // it.
    s.gifs.search(QStringLiteral("  кошки "));
    QVERIFY(s.settled());
    QCOMPARE(s.server.lastRequest().queryValue("q"), std::optional<QString>("кошки"));
    QCOMPARE(s.gifs.view(), GifSearchController::View::Results);
    QCOMPARE(s.gifs.gifs().size(), 1);
}

void TestGifSearch::submitSearchesAtOnce()
{
    Sheet s;
    s.server.always(search(), results({gif("a")}));
    s.gifs.search(QStringLiteral("dog"));
    // With Debounce at 120 this allows 260 ms for the one request.
    QVERIFY(s.server.waitForRequests(1, Debounce / 2 + 200));
    QCOMPARE(s.server.lastRequest().queryValue("q"), std::optional<QString>("dog"));
    s.gifs.search(QStringLiteral("   ")); // blank: nothing at all
    QVERIFY(s.settled());
    // A blank submit leaves the earlier results in view, unlike blank typing, which goes Idle at
    // once.
    QCOMPARE(s.gifs.view(), GifSearchController::View::Results);
}

QTEST_MAIN(TestGifSearch)
#include "tst_gif_search.moc"
