// UpdateService: the version comparison, and which answers of the server lead to the update
// dialog (with which download address), which end silently and which leave a debug line.

#include "core/services/update_service.h"
#include "holder_test_kit.h"

#include <QElapsedTimer>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using services::UpdateOffer;
using services::UpdateService;

namespace {

// Every case in this file answers this one request pattern; dialogDecision checks that it goes out
// as a GET on /zelto/api/v2.php with the query action=version and nothing else.
Match versionRequest()
{
    return Match::action("GET", "version");
}

// Runs one check against the fixture's server and reports the offers shown.
struct CheckRun
{
    // Offers handed to the show callback, in the order they came; an empty list means no dialog
    // was asked for.
    QList<UpdateOffer> shown;
    // Set only once checkForUpdate's task has completed, so a false value after runCheck means the
    // check did not end within the 8000 ms spin.
    bool finished = false;
};

// Starts a coroutine that awaits checkForUpdate and then marks the run finished, spins the event
// loop for up to 8000 ms and returns a copy of the record. Without a screen of its own, the check
// gets a local QObject that lives until runCheck returns, so its QPointer stays set for the whole
// check.
CheckRun runCheck(HolderFixture &f, const QString &installed,
                  std::chrono::milliseconds timeout = std::chrono::milliseconds(3000),
                  QObject *screen = nullptr)
{
    QObject defaultScreen;
    // Shared between the show callback and the coroutine, so the record stays alive as long as
    // either of them holds it.
    auto run = std::make_shared<CheckRun>();
    auto show = [run](UpdateOffer offer) -> QCoro::Task<> {
        run->shown.append(offer);
        co_return;
    };
    // A lambda without captures that takes everything as parameters: parameters are copied into
    // the coroutine frame, while captures would belong to the lambda object, which is gone once
    // this statement ends. The fixture alone is a reference, which is fine because it outlives
    // runCheck.
    auto whole = [](HolderFixture &fx, QPointer<QObject> s, UpdateService::ShowDialog dialog,
                    QString version, std::chrono::milliseconds limit,
                    std::shared_ptr<CheckRun> out) -> QCoro::Task<> {
        co_await UpdateService::checkForUpdate(fx.settings(), s, dialog, version, limit);
        out->finished = true;
    };
    // The task is started and not awaited here; the spin on the next line drives it to its end.
    whole(f, QPointer<QObject>(screen ? screen : &defaultScreen), show, installed, timeout, run);
    spinUntil([&] { return run->finished; }, 8000);
    return *run;
}

} // namespace

class TestUpdateService : public QObject
{
    Q_OBJECT

private slots:
    void compareVersions_data();
    void compareVersions();
    void dialogDecision_data();
    void dialogDecision();
    void downloadAddress_data();
    void downloadAddress();
    void silentEnds_data();
    void silentEnds();
    void failuresLogged_data();
    void failuresLogged();
    void timeOut();
    void noDialogForClosedScreen();
    void dialogText();
};

// expected is the sign of the comparison: 1 when a is newer, -1 when a is older and 0 when both
// name the same version.
void TestUpdateService::compareVersions_data()
{
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");
    QTest::newRow("equal") << "1.2.3"
                           << "1.2.3" << 0;
    // Parts compare as numbers, not as text: 10 against 9 gives 1, where a text comparison would
    // rank "1.10" below "1.9".
    QTest::newRow("1.10 newer than 1.9") << "1.10"
                                         << "1.9" << 1;
    QTest::newRow("1.9 older than 1.10") << "1.9"
                                         << "1.10" << -1;
    // A part that is missing counts as 0, so 1.2 is read as 1.2.0.
    QTest::newRow("missing part is 0") << "1.2"
                                       << "1.2.0" << 0;
    QTest::newRow("2 newer than 1.9.9") << "2"
                                        << "1.9.9" << 1;
    // A part with a suffix counts as 0 as a whole, not as its leading digit: "3-beta" reads 0, so
    // this is 1.2.0 against 1.2.0.
    QTest::newRow("beta part is 0") << "1.2.3-beta"
                                    << "1.2.0" << 0;
    QTest::newRow("rc against zeros") << "2.0-rc"
                                      << "2.0.0" << 0;
    // The empty part between the two dots reads 0, giving 1.0.2 against 1.0.2.
    QTest::newRow("empty part is 0") << "1..2"
                                     << "1.0.2" << 0;
    QTest::newRow("longer and newer") << "1.2.0.1"
                                      << "1.2" << 1;
    QTest::newRow("longer and older") << "1.2"
                                      << "1.2.0.1" << -1;
    // Empty text compares like a lone 0.
    QTest::newRow("empty text") << ""
                                << "0" << 0;
    // The first differing part decides: 3 over 2 in the second place wins, however large the third
    // part is.
    QTest::newRow("first difference decides") << "1.3.0"
                                              << "1.2.99" << 1;
}

void TestUpdateService::compareVersions()
{
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(UpdateService::compareVersions(a, b), expected);
}

// The dialog appears only when the server's version is strictly newer than the installed one by
// compareVersions; an equal version, as in the first row, shows nothing.
void TestUpdateService::dialogDecision_data()
{
    QTest::addColumn<QJsonValue>("serverVersion");
    QTest::addColumn<QString>("installed");
    QTest::addColumn<bool>("dialog");
    QTest::newRow("1.2.0 vs 1.2") << QJsonValue("1.2.0") << "1.2" << false;
    QTest::newRow("1.2.1 vs 1.2") << QJsonValue("1.2.1") << "1.2" << true;
    QTest::newRow("1.10.0 vs 1.9.5") << QJsonValue("1.10.0") << "1.9.5" << true;
    QTest::newRow("1.9.5 vs 1.10.0") << QJsonValue("1.9.5") << "1.10.0" << false;
    // "2.0-rc" reads as 2.0.0, so it is not newer than the installed 2.0.0.
    QTest::newRow("2.0-rc vs 2.0.0") << QJsonValue("2.0-rc") << "2.0.0" << false;
    // A JSON number is accepted as the version and turned into text: 2 becomes "2", which is newer
    // than 1.9.9.
    QTest::newRow("number read as text") << QJsonValue(2) << "1.9.9" << true;
    QTest::newRow("older") << QJsonValue("0.9") << "1.0.0" << false;
}

void TestUpdateService::dialogDecision()
{
    QFETCH(QJsonValue, serverVersion);
    QFETCH(QString, installed);
    QFETCH(bool, dialog);
    HolderFixture f;
    f.signIn(); // the check must not send the account's token
    f.server.enqueue(versionRequest(), Answer::data({{"version", serverVersion}}));
    // Capturing starts before the check, so any line the check writes is caught; none of these
    // rows may leave one.
    LogCapture logs;
    const CheckRun run = runCheck(f, installed);
    QVERIFY(run.finished);
    QCOMPARE(run.shown.size(), dialog ? 1 : 0);
    if (dialog) {
        QCOMPARE(run.shown.first().installedVersion, installed);
        // The offer carries the server's version as text: a string passes through unchanged, and
        // the number 2 is expected as QString::number(2), that is "2".
        QCOMPARE(run.shown.first().serverVersion, serverVersion.isString()
                                                      ? serverVersion.toString()
                                                      : QString::number(serverVersion.toInt()));
    }
    // Checked for every row, whether or not a dialog was shown.
    const RecordedRequest request = f.server.lastRequest();
    QCOMPARE(request.method, QByteArray("GET"));
    QCOMPARE(request.path, QStringLiteral("/zelto/api/v2.php"));
    QCOMPARE(request.rawQuery, QByteArray("action=version"));
    QVERIFY(!request.hasHeader("Authorization"));
    QVERIFY(request.body.isEmpty());
    // Neither a shown dialog nor a quiet "nothing newer" writes a log line.
    QVERIFY(logs.lines().isEmpty());
}

void TestUpdateService::downloadAddress_data()
{
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QString>("expected"); // "fallback": the server's download page
    QTest::newRow("given") << QJsonObject{{"version", "9"}, {"download_url", "https://d.example/z"}}
                           << "https://d.example/z";
    QTest::newRow("absent") << QJsonObject{{"version", "9"}} << "fallback";
    QTest::newRow("null") << QJsonObject{{"version", "9"}, {"download_url", QJsonValue::Null}}
                          << "fallback";
    // An empty string is a value that is present, so it is passed on as it is instead of being
    // replaced by the fallback.
    QTest::newRow("empty used as is") << QJsonObject{{"version", "9"}, {"download_url", ""}} << "";
}

void TestUpdateService::downloadAddress()
{
    QFETCH(QJsonObject, data);
    QFETCH(QString, expected);
    HolderFixture f;
    f.server.enqueue(versionRequest(), Answer::data(data));
    // The installed 1.0.0 is older than "9", so every row shows exactly one offer.
    const CheckRun run = runCheck(f, QStringLiteral("1.0.0"));
    QCOMPARE(run.shown.size(), 1);
    // The fallback is built here because the server's host is known only once the fixture exists.
    if (expected == QLatin1String("fallback"))
        expected =
            QStringLiteral("https://") + f.server.host() + QStringLiteral("/zelto/get-zelto.php");
    QCOMPARE(run.shown.first().downloadUrl, expected);
}

// Each row must end with no dialog and without any log line.
void TestUpdateService::silentEnds_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // A status other than success ends quietly even though the body offers version 9.
    QTest::newRow("status 500") << 500 << QByteArray(R"({"success":true,"data":{"version":"9"}})");
    QTest::newRow("status 404") << 404 << QByteArray("not here");
    QTest::newRow("success false")
        << 200 << QByteArray(R"({"success":false,"data":{"version":"9"}})");
    // success must be the JSON boolean true; the string "true" counts as not successful.
    QTest::newRow("success as text")
        << 200 << QByteArray(R"({"success":"true","data":{"version":"9"}})");
    QTest::newRow("no data") << 200 << QByteArray(R"({"success":true})");
    QTest::newRow("data null") << 200 << QByteArray(R"({"success":true,"data":null})");
    QTest::newRow("no version") << 200 << QByteArray(R"({"success":true,"data":{}})");
    // An empty version string ends quietly, like a missing one.
    QTest::newRow("empty version")
        << 200 << QByteArray(R"({"success":true,"data":{"version":""}})");
}

void TestUpdateService::silentEnds()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    HolderFixture f;
    // The answer carries exactly this status and these bytes, with a JSON content type.
    f.server.enqueue(versionRequest(),
                     Answer::raw(status, body, {{"Content-Type", "application/json"}}));
    LogCapture logs;
    const CheckRun run = runCheck(f, QStringLiteral("1.0.0"));
    QVERIFY(run.finished);
    QVERIFY(run.shown.isEmpty());
    QCOMPARE(logs.lines(), QStringList());
}

// Unlike silentEnds, these bodies do not have the expected shape at all, and each must leave
// exactly one line starting "Update check failed: ".
void TestUpdateService::failuresLogged_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::newRow("not JSON") << QByteArray("<html>oops</html>");
    QTest::newRow("top level a list") << QByteArray(R"([1,2])");
    // data present but a string is a logged failure, whereas a null data in silentEnds ends
    // quietly.
    QTest::newRow("data not an object") << QByteArray(R"({"success":true,"data":"9.9"})");
}

void TestUpdateService::failuresLogged()
{
    QFETCH(QByteArray, body);
    HolderFixture f;
    f.server.enqueue(versionRequest(), Answer::raw(200, body));
    LogCapture logs;
    const CheckRun run = runCheck(f, QStringLiteral("1.0.0"));
    QVERIFY(run.finished);
    QVERIFY(run.shown.isEmpty());
    QCOMPARE(logs.lines().size(), 1);
    // On failure the message shows the line that was actually logged.
    QVERIFY2(logs.lines().first().startsWith(QStringLiteral("Update check failed: ")),
             qPrintable(logs.lines().first()));
}

void TestUpdateService::timeOut()
{
    HolderFixture f;
    Hold hold;
    // The answer is held back until the hold is released, so nothing arrives within the 150 ms
    // limit.
    f.server.enqueue(versionRequest(), Answer::data({{"version", "9"}}).heldBy(hold));
    LogCapture logs;
    QElapsedTimer clock;
    clock.start();
    const CheckRun run = runCheck(f, QStringLiteral("1.0.0"), std::chrono::milliseconds(150));
    QVERIFY(run.finished);
    // Well under runCheck's 8000 ms spin, which shows that the check ended on its own limit.
    QVERIFY(clock.elapsed() < 2000);
    QVERIFY(run.shown.isEmpty());
    // The log line names the limit in milliseconds.
    QCOMPARE(logs.lines(), QStringList{"Update check failed: no answer within 150 ms"});
    // Released only after the assertions, so the answer cannot reach the check in time.
    hold.release();

    // a dropped connection: the client's own error text
    HolderFixture none;
    // Queued ClientSendAttempts times, so every attempt the client makes is dropped and the check
    // ends on a network error.
    none.server.enqueue(versionRequest(), Answer::dropped(), TestServer::ClientSendAttempts);
    logs.clear();
    QVERIFY(runCheck(none, QStringLiteral("1.0.0")).shown.isEmpty());
    QCOMPARE(logs.lines().size(), 1);
    // The error text comes from the client, so only the prefix is checked.
    QVERIFY(logs.lines().first().startsWith(QStringLiteral("Update check failed: ")));
}

void TestUpdateService::noDialogForClosedScreen()
{
    HolderFixture f;
    Hold hold;
    f.server.enqueue(versionRequest(), Answer::data({{"version", "9"}}).heldBy(hold));
    // Owned here so that it can be destroyed while the check is still waiting for its answer.
    auto screen = std::make_unique<QObject>();
    auto run = std::make_shared<CheckRun>();
    auto show = [run](UpdateOffer offer) -> QCoro::Task<> {
        run->shown.append(offer);
        co_return;
    };
    // The check's task is passed in as a parameter, so it lives in this coroutine's frame while
    // being awaited.
    auto whole = [](QCoro::Task<> check, std::shared_ptr<CheckRun> out) -> QCoro::Task<> {
        co_await std::move(check);
        out->finished = true;
    };
    whole(UpdateService::checkForUpdate(f.settings(), QPointer<QObject>(screen.get()), show,
                                        QStringLiteral("1.0"), std::chrono::milliseconds(3000)),
          run);
    // One held request means the check is in flight and waiting at the server.
    QVERIFY(spinUntil([&] { return hold.waiting() == 1; }));
    // Destroying the screen clears the QPointer the check holds, so even though version 9 is newer
    // than 1.0, the show callback must not run once the answer comes.
    screen.reset();
    hold.release();
    QVERIFY(spinUntil([&] { return run->finished; }));
    QVERIFY(run->shown.isEmpty());
}

void TestUpdateService::dialogText()
{
    // Fields in order: installed version, server version, download address; the text uses only the
    // two versions, so the address is left empty.
    const UpdateOffer offer{QStringLiteral("1.2"), QStringLiteral("1.3.0"), QString()};
    QCOMPARE(offer.dialogText(),
             QStringLiteral("Вышла новая версия Zelto.\n\nТекущая версия: 1.2\nНовая версия: 1.3.0"
                            "\n\nРекомендуем обновить приложение для получения новых функций и "
                            "исправлений."));
}

QTEST_GUILESS_MAIN(TestUpdateService)
#include "tst_update_service.moc"
