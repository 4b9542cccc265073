// The deep-link service: which links open the diary or an authorization request, what is
// logged for the rest, the one-diary-at-a-time rule, and starting and stopping the listener.
#include "client/holder_test_kit.h"
#include "core/providers/auth_notifier.h"
#include "core/providers/provider_scope.h"
#include "core/services/deep_link_service.h"
#include "support/log_capture.h"

#include <QCoro/QCoroSignal>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using namespace zelto::services;
using namespace std::chrono_literals;

namespace {

// Runs the task to its end with run() and reports true only when the outcome says it is done and
// carries no error; a task still suspended, such as one waiting on a shown page, gives false.
bool completes(QCoro::Task<> &&task)
{
    const auto outcome = run(std::move(task));
    return outcome.done && !outcome.error;
}

// Records the pages pushed; each stays "shown" until close() is called.
class FakeNavigator : public QObject, public DeepLinkNavigator
{
    Q_OBJECT
public:
    // When set to false, isReady() reports that no page can be shown; navigatorNotReady uses this
    // to check that the service drops both diary and auth links.
    bool ready = true;
    // Each call to pushAndWait adds one entry here: the route and its arguments, in call order.
    QList<std::pair<QString, QVariantMap>> pushed;
    // Each call to the fire-and-forget push() adds one entry here;
    // serviceAuthWithoutUserShowsSignIn reads it to find the sign-in page.
    QList<std::pair<QString, QVariantMap>> pushedWithoutWait;

    bool isReady() const override { return ready; }
    void push(QString route, QVariantMap arguments) override
    {
        pushedWithoutWait.append({route, arguments});
    }
    // Records the page first and then suspends until closed() is emitted, so the caller's task
    // stays unfinished while the page counts as shown; the tests depend on this to keep the
    // service in its opening-diary state.
    QCoro::Task<> pushAndWait(QString route, QVariantMap arguments) override
    {
        pushed.append({route, arguments});
        co_await qCoro(this, &FakeNavigator::closed);
    }
    // Emits closed(), which resumes the pending pushAndWait; with nothing waiting it has no
    // effect.
    void close() { emit closed(); }
signals:
    void closed();
};

// A listener driven by the test: initial and failure decide what the start link query returns, and
// deliver() sends a link as if the platform reported it while the program runs.
class FakeListener : public platform::LinkListener
{
public:
    std::optional<QString> initial;
    std::optional<QString> failure;
    // A set failure takes precedence over initial and is thrown as an AppError; otherwise initial
    // is returned, where nullopt means there is no start link.
    QCoro::Task<std::optional<QString>> initialLink() override
    {
        if (failure)
            throw AppError(*failure);
        co_return initial;
    }
    void deliver(const QString &link) { emit linkReceived(link); }
};

// A signed-in messenger user (id 5) unless told otherwise, the fakes, and the service with
// delays of a millisecond.
struct Fixture
{
    HolderFixture holder;
    std::unique_ptr<providers::ProviderScope> scope;
    FakeNavigator navigator;
    FakeListener listener;
    FakeSecureStore serviceStore;
    StorageService storage{&serviceStore};
    std::unique_ptr<DeepLinkService> service;
    QStringList authRequests;

    // When signedIn is true, the holder is signed in and the server answers every "me" request
    // with user 5 named anna and every "rooms" request with an empty list, so the auth state the
    // service reads is stable.
    explicit Fixture(bool signedIn = true)
    {
        if (signedIn) {
            holder.signIn();
            holder.server.always(Match::action("GET", "me"),
                                 Answer::data({{"user", userJson(5, "anna")}}));
            // a stored session has its rooms fetched alongside its check
            holder.server.always(Match::action("GET", "rooms"), Answer::data(roomsData({})));
        }
        // The scope is built only after the server is scripted, so its first session check meets
        // the scripted answers.
        scope = std::make_unique<providers::ProviderScope>(holder.settings(), &holder.store);
        // Waits until auth has stopped loading and, for a signed-in user, the rooms have an
        // answer, so each test starts from a settled state. Q_ASSERT is compiled out in release
        // builds, where a timeout here would go unnoticed.
        const bool settled = spinUntil([&] {
            return !scope->auth()->state().isLoading() &&
                   (!signedIn || scope->rooms()->state().hasAnswer());
        });
        Q_ASSERT(settled);
        // The 1 ms delays keep the tests fast. The storage wraps serviceStore, where a test can
        // place the diary service token before opening a link.
        service = std::make_unique<DeepLinkService>(scope.get(), &navigator, &listener, &storage,
                                                    DeepLinkDelays{1ms, 1ms});
        // Replaces the auth handler with a recorder, so auth links are counted without any
        // navigation; the recorder finishes at once.
        service->onAuthRequest = [this](QString data) -> QCoro::Task<> {
            authRequests.append(data);
            co_return;
        };
    }
};

} // namespace

class TestDeepLinkService : public QObject
{
    Q_OBJECT

private slots:
    void links_data();
    void links();
    void diaryWithoutSignedInUser();
    void secondDiaryLinkIgnoredWhileOpen();
    void diaryGetsStoredServiceToken();
    void navigatorNotReady();
    void initAndDispose();
    void initialLinkFailureDoesNotStopStart();
    void serviceAuthOpensTheScreenForTheUser();
    void serviceAuthWithoutUserShowsSignIn();
    void handedOverArguments_data();
    void handedOverArguments();
    void linksBeforeTheServiceStartsWaitForIt();
};

void TestDeepLinkService::links_data()
{
    // Each row gives the link, the log line it should produce, whether the diary page is pushed,
    // and the auth_data values handed to onAuthRequest.
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("logLine"); // after "Zelto deep link received: …"; "" for none
    QTest::addColumn<bool>("diary");
    QTest::addColumn<QStringList>("auth");

    QTest::newRow("diary") << "zelto://ombrel" << "Ombrel deep link: userId=5, authenticated=true"
                           << true << QStringList();
    QTest::newRow("diary with slash") << "zelto://ombrel/"
                                      << "Ombrel deep link: userId=5, authenticated=true" << true
                                      << QStringList();
    // Only the bare host or a single trailing slash opens the diary; any other path is logged as
    // an unknown action named after the host.
    QTest::newRow("diary with another path")
        << "zelto://ombrel/x" << "Unknown Zelto deep-link action: ombrel" << false << QStringList();
    QTest::newRow("auth without auth_data")
        << "zelto://auth" << "Auth deep link is missing auth_data" << false << QStringList();
    // "+%20" decodes to two blanks, and a value that is only blank counts as missing.
    QTest::newRow("auth with blank auth_data")
        << "zelto://auth?auth_data=+%20" << "Auth deep link is missing auth_data" << false
        << QStringList();
    QTest::newRow("auth decoded, untrimmed")
        << "zelto://auth?x=1&auth_data=https%3A%2F%2Fsvc.example%2Freq%3Fa%3D1+ " << "" << false
        << QStringList{"https://svc.example/req?a=1  "};
    QTest::newRow("unknown host") << "zelto://chat" << "Unknown Zelto deep-link action: chat"
                                  << false << QStringList();
    // The scheme is checked before the host, so an https link is refused even though its path
    // names the diary.
    QTest::newRow("unknown scheme") << "https://example.org/ombrel"
                                    << "Unknown deep-link scheme: https" << false << QStringList();
}

void TestDeepLinkService::links()
{
    QFETCH(QString, link);
    QFETCH(QString, logLine);
    QFETCH(bool, diary);
    QFETCH(QStringList, auth);

    // init() must complete first so that the listener's links reach the service.
    Fixture f;
    LogCapture logs;
    QVERIFY(completes(f.service->init()));
    f.listener.deliver(link);
    // For rows that push no diary page, the first condition is true at once; each other condition
    // is skipped when its column is empty.
    QVERIFY(spinUntil([&] {
        return (diary ? !f.navigator.pushed.isEmpty() : true) &&
               (auth.isEmpty() || f.authRequests == auth) &&
               (logLine.isEmpty() || logs.has(logLine));
    }));
    // 20 ms is far longer than the 1 ms delays, so a late push or a second auth request would show
    // up in the checks below.
    QTest::qWait(20); // nothing more arrives after the delays
    QVERIFY(logs.has("Zelto deep link received: " + link));
    QCOMPARE(f.navigator.pushed.size(), diary ? 1 : 0);
    QCOMPARE(f.authRequests, auth);
    if (diary) {
        QCOMPARE(f.navigator.pushed.first().first, QStringLiteral("/ombrel"));
        QCOMPARE(f.navigator.pushed.first().second.value("userId").toLongLong(), 5);
        // Closing the page lets the pending pushAndWait finish, so the service leaves its opening
        // state before the fixture is destroyed.
        f.navigator.close();
        QVERIFY(spinUntil([&] { return !f.service->isOpeningDiary(); }));
    }
}

// Without a user the service still logs the link details, with userId 0, before it refuses; it
// pushes nothing and does not enter the opening state.
void TestDeepLinkService::diaryWithoutSignedInUser()
{
    Fixture f(false);
    LogCapture logs;
    f.service->openLink("zelto://ombrel");
    QVERIFY(spinUntil([&] { return logs.has("Ombrel deep link ignored: user is not authenticated"); }));
    QVERIFY(logs.has("Ombrel deep link: userId=0, authenticated=false"));
    QVERIFY(f.navigator.pushed.isEmpty());
    QVERIFY(!f.service->isOpeningDiary());
}

void TestDeepLinkService::secondDiaryLinkIgnoredWhileOpen()
{
    Fixture f;
    LogCapture logs;
    f.service->openLink("zelto://ombrel");
    QVERIFY(spinUntil([&] { return f.navigator.pushed.size() == 1; }));
    // The count taken here limits the comparison below to lines produced by the second link.
    const int linesBefore = logs.lines().size();
    f.service->openLink("zelto://ombrel/");
    QTest::qWait(20);
    QCOMPARE(f.navigator.pushed.size(), 1);
    // only the line that a link arrived
    QCOMPARE(logs.lines().mid(linesBefore), QStringList{"Zelto deep link received: zelto://ombrel/"});

    // Once the page is closed, the next link opens the diary again.
    f.navigator.close();
    QVERIFY(spinUntil([&] { return !f.service->isOpeningDiary(); }));
    f.service->openLink("zelto://ombrel");
    QVERIFY(spinUntil([&] { return f.navigator.pushed.size() == 2; }));
    f.navigator.close();
}

// The value stored under ombrel_service_token is passed to the page as serviceToken. The log only
// says whether it is empty, and the loop checks that the value itself appears in no log line.
void TestDeepLinkService::diaryGetsStoredServiceToken()
{
    Fixture f;
    f.serviceStore.setValue("ombrel_service_token", "svc-secret");
    LogCapture logs;
    f.service->openLink("zelto://ombrel");
    QVERIFY(spinUntil([&] { return f.navigator.pushed.size() == 1; }));
    QCOMPARE(f.navigator.pushed.first().second.value("serviceToken").toString(),
             QStringLiteral("svc-secret"));
    QVERIFY(logs.has("Ombrel deep link: serviceToken empty=false"));
    for (const QString &line : logs.lines())
        QVERIFY2(!line.contains("svc-secret"), qPrintable(line));
    f.navigator.close();
}

// With the navigator not ready, a diary link is logged and the service leaves its opening state;
// an auth link is logged and never reaches onAuthRequest.
void TestDeepLinkService::navigatorNotReady()
{
    Fixture f;
    f.navigator.ready = false;
    LogCapture logs;
    f.service->openLink("zelto://ombrel");
    QVERIFY(spinUntil([&] { return logs.has("Navigator is not ready for Ombrel"); }));
    QVERIFY(spinUntil([&] { return !f.service->isOpeningDiary(); }));
    f.service->openLink("zelto://auth?auth_data=https%3A%2F%2Fs.example%2Fr");
    QVERIFY(spinUntil([&] { return logs.has("Navigator is not ready for auth deep link"); }));
    QVERIFY(f.authRequests.isEmpty());
    QVERIFY(f.navigator.pushed.isEmpty());
}

void TestDeepLinkService::initAndDispose()
{
    Fixture f;
    f.listener.initial = QStringLiteral("zelto://ombrel");
    LogCapture logs;
    // The start link is awaited by init: the page is open when init has pushed it.
    f.service->init();
    QVERIFY(spinUntil([&] { return f.navigator.pushed.size() == 1; }));
    f.navigator.close();
    QVERIFY(spinUntil([&] { return logs.has("Zelto DeepLinkService started"); }));
    QVERIFY(f.service->isStarted());
    // A second init changes nothing.
    QVERIFY(completes(f.service->init()));
    QCOMPARE(logs.lines().count("Zelto DeepLinkService started"), 1);
    QCOMPARE(f.navigator.pushed.size(), 1);

    // After dispose(), links from the listener are no longer handled: not even the "received" line
    // is logged.
    QVERIFY(completes(f.service->dispose()));
    QVERIFY(logs.has("Zelto DeepLinkService stopped"));
    f.listener.deliver("zelto://chat");
    QTest::qWait(10);
    QVERIFY(!logs.has("Zelto deep link received: zelto://chat"));
}

// An exception from the start link query is logged with an "Exception: " prefix, startup goes on,
// and links delivered later are still handled.
void TestDeepLinkService::initialLinkFailureDoesNotStopStart()
{
    Fixture f;
    f.listener.failure = QStringLiteral("no link");
    LogCapture logs;
    QVERIFY(completes(f.service->init()));
    QVERIFY(logs.has("Zelto initial deep-link error: Exception: no link"));
    QVERIFY(logs.has("Zelto DeepLinkService started"));
    f.listener.deliver("zelto://x");
    QVERIFY(spinUntil([&] { return logs.has("Unknown Zelto deep-link action: x"); }));
}

// The signed-in user's id and login go to /service-auth along with the auth data. The task stays
// pending until the page is closed, so it is completed only after close().
void TestDeepLinkService::serviceAuthOpensTheScreenForTheUser()
{
    Fixture f;
    LogCapture logs;
    const QString data = QStringLiteral("https://s.example/r?x=1");
    QCoro::Task<> request = handleServiceAuth(f.scope.get(), &f.navigator, data);
    QVERIFY(spinUntil([&] { return f.navigator.pushed.size() == 1; }));
    QCOMPARE(f.navigator.pushed.first().first, QStringLiteral("/service-auth"));
    const QVariantMap arguments = f.navigator.pushed.first().second;
    QCOMPARE(arguments.value("authDataUrl").toString(), data);
    QCOMPARE(arguments.value("userId").toLongLong(), 5);
    QCOMPARE(arguments.value("login").toString(), QStringLiteral("anna"));
    QVERIFY(logs.has("🐻 Zelto Auth: запрос авторизации сервиса"));
    QVERIFY(logs.has("👤 User ID: 5"));
    QVERIFY(logs.has("🔗 Auth data: " + data));
    f.navigator.close();
    QVERIFY(completes(std::move(request)));
}

// Without a user, the sign-in page is shown with push() and not awaited, so the task finishes at
// once and pushed stays empty.
void TestDeepLinkService::serviceAuthWithoutUserShowsSignIn()
{
    Fixture f(false);
    LogCapture logs;
    QVERIFY(completes(handleServiceAuth(f.scope.get(), &f.navigator, "https://s.example/r")));
    QVERIFY(logs.has("❌ Zelto Auth: пользователь не авторизован"));
    QVERIFY(f.navigator.pushed.isEmpty());
    QCOMPARE(f.navigator.pushedWithoutWait.size(), 1);
    QCOMPARE(f.navigator.pushedWithoutWait.first().first, QStringLiteral("/login"));
}

void TestDeepLinkService::handedOverArguments_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("delivered");
    QTest::newRow("link alone") << QStringList{"zelto://ombrel"} << QStringList{"zelto://ombrel"};
    // Options and their values, in the separate or the "=" form, are skipped, and the first
    // positional argument is delivered.
    QTest::newRow("after options")
        << QStringList{"--profile", "work", "--server-host=h.example", "zelto://auth?auth_data=x"}
        << QStringList{"zelto://auth?auth_data=x"};
    QTest::newRow("first positional only")
        << QStringList{"zelto://ombrel", "zelto://x"} << QStringList{"zelto://ombrel"};
    QTest::newRow("no link") << QStringList{"--profile", "work"} << QStringList{};
    // An option the listener does not know stops delivery altogether, even when a link follows it.
    QTest::newRow("unknown option") << QStringList{"--nonsense", "zelto://ombrel"} << QStringList{};
}

void TestDeepLinkService::handedOverArguments()
{
    // A second start hands its command line to the running one: its link reaches the service
    // like any link that arrives while the program runs.
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, delivered);
    // Built with an empty argument list, so the listener starts with no link of its own.
    platform::CommandLineLinkListener listener({});
    QStringList received;
    QObject::connect(&listener, &platform::LinkListener::linkReceived,
                     [&](const QString &link) { received.append(link); });
    listener.deliverArguments(arguments);
    QCOMPARE(received, delivered);
}

void TestDeepLinkService::linksBeforeTheServiceStartsWaitForIt()
{
    // A second start can hand its link over before the first frame, when the service starts.
    Fixture f;
    // The link is handed over before any service exists, yet init() below is expected to open it.
    platform::CommandLineLinkListener listener({});
    listener.deliverArguments({"zelto://ombrel"});
    DeepLinkService service(f.scope.get(), &f.navigator, &listener, &f.storage,
                            DeepLinkDelays{1ms, 1ms});
    QVERIFY(completes(service.init()));
    QVERIFY(spinUntil([&] { return f.navigator.pushed.size() == 1; }));
    QCOMPARE(f.navigator.pushed.first().first, QStringLiteral("/ombrel"));
    f.navigator.close();
    // Waits for the service to leave its opening state, because this local service is destroyed
    // before the fixture.
    QVERIFY(spinUntil([&] { return !service.isOpeningDiary(); }));
}

// Uses a QCoreApplication with no GUI, which is enough because the navigator is a fake.
QTEST_GUILESS_MAIN(TestDeepLinkService)
#include "tst_deep_link_service.moc"
