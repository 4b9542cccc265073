// The state holders driven against the real messenger server (run in-process on a free port
// and a temporary folder): registration and session restore, rooms, a conversation between two
// accounts seen through polling, reactions, edits, deletion, clearing, and the WebSocket
// telling an account that its rooms changed.

#include "client/holder_test_kit.h"
#include "core/providers/provider_scope.h"
#include "core/services/websocket_service.h"
#include "zelto_server.h"

#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using namespace std::chrono_literals;

namespace {

// One person at the keyboard: their own secure store and provider scope.
struct Account
{
    // Declared before scope on purpose: members are built in declaration order and destroyed in
    // reverse, so the store exists before the scope that is handed its address and outlives it.
    FakeSecureStore store;
    std::unique_ptr<providers::ProviderScope> scope;

    // Only chatPollPeriod is given, so every other ProviderTiming field keeps its default; tests
    // that watch another account's changes pass a short period, the rest an hour, so polling never
    // interferes.
    Account(const api::ServerSettings &settings, std::chrono::milliseconds poll)
        : scope(std::make_unique<providers::ProviderScope>(
              settings, &store, providers::ProviderTiming{.chatPollPeriod = poll}))
    {}
    providers::AuthNotifier &auth() { return *scope->auth(); }
    rooms::RoomsNotifier &rooms() { return *scope->rooms(); }
    chat::ChatNotifier &chat(const QString &code) { return *scope->chat(code); }
    // Assumes a signed-in account: user() is dereferenced without a check.
    qint64 id() { return auth().state().user()->id; }
};

// Waits, through spinUntil, until the chat holder has finished its first load and holds a room,
// and passes on what spinUntil reports so callers can QVERIFY it.
bool loaded(chat::ChatNotifier &chat)
{
    return spinUntil([&] { return !chat.state().isLoading() && chat.state().room(); });
}

// Message contents in the order the state holds them, so a whole conversation can be compared
// against one QStringList literal.
QStringList texts(const chat::ChatState &state)
{
    QStringList result;
    for (const models::Message &m : state.messages())
        result.append(m.content);
    return result;
}

} // namespace

// Each test slot gets its own in-process server and data folder from init(), and cleanup() removes
// both, so accounts and rooms never carry over between slots.
class TestStateFlows : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void signInFlow();
    void roomsFlow();
    void conversationFlow();
    void directRoomFlowWithEvents();

private:
    // Registers and signs in a new account.
    std::unique_ptr<Account> newAccount(const QString &login, std::chrono::milliseconds poll = 1h);

    // Holds the server's data folder; it must outlive m_server, which cleanup() ensures by
    // resetting the server first.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<server::ZeltoServer> m_server;
    // Host and TLS setup shared by every Account built in the slot; filled in by init() once the
    // server's port is known.
    api::ServerSettings m_settings;
};

void TestStateFlows::init()
{
    // A new temporary folder per slot, so the server starts with empty data each time.
    m_dir = std::make_unique<QTemporaryDir>();
    server::ServerOptions options;
    // Port 0 lets the system pick a free port; the actual one is read back from port() after
    // start().
    options.port = 0;
    options.dataDir = m_dir->path();
    options.durableCommits = false;
    options.passwordOpsLimit = 1;
    options.passwordMemLimit = 8 * 1024;
    options.logRequests = false;
    m_server = std::make_unique<server::ZeltoServer>(options);
    QString error;
    // A failed start aborts the slot here, before any settings are built from a port that does not
    // exist.
    QVERIFY2(m_server->start(&error), qPrintable(error));
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.setCaCertificates(ssl.caCertificates() + QSslCertificate::fromPath(m_server->caFile()));
    m_settings = {QStringLiteral("127.0.0.1:%1").arg(m_server->port()), ssl};
}

void TestStateFlows::cleanup()
{
    // The server is stopped before its data folder is deleted underneath it.
    m_server.reset();
    m_dir.reset();
}

std::unique_ptr<Account> TestStateFlows::newAccount(const QString &login,
                                                    std::chrono::milliseconds poll)
{
    auto account = std::make_unique<Account>(m_settings, poll);
    // The scope first tries to restore a session from the empty store; registering before that
    // settles could race with it.
    spinUntil([&] { return !account->auth().state().isLoading(); });
    // The nick is the login in upper case and every account shares one password; an absent value
    // counts as failure through value_or(false).
    const auto outcome = run(account->auth().registerAccount(login, login.toUpper(), "secret-pw"));
    // Failure is only logged, not fatal: the account is still returned and each test checks its
    // state itself.
    if (!outcome.value.value_or(false))
        qWarning() << "registration failed:" << account->auth().state().errorOrEmpty();
    return account;
}

void TestStateFlows::signInFlow()
{
    auto ann = newAccount("ann");
    QVERIFY(ann->auth().state().user());
    // Registration signs in and leaves the session token in this account's own store.
    const std::optional<QString> token =
        ann->store.value(QString::fromLatin1(api::ApiClient::TokenKey));
    QVERIFY(token && !token->isEmpty());

    // A new start with the stored token restores the session.
    FakeSecureStore restartedStore;
    // A second store holding just that token stands in for the same device starting again.
    restartedStore.setValue(QString::fromLatin1(api::ApiClient::TokenKey), *token);
    providers::ProviderScope restarted(m_settings, &restartedStore);
    QVERIFY(spinUntil([&] { return !restarted.auth()->state().isLoading(); }));
    QCOMPARE(restarted.auth()->state().user()->login, QStringLiteral("ann"));

    // Only the nick is changed; the first, empty argument leaves the other field untouched.
    QCOMPARE(run(ann->auth().updateProfile(std::nullopt, "Анна")).value, std::optional<bool>(true));
    QCOMPARE(ann->auth().state().user()->nick, QStringLiteral("Анна"));
    // A wrong current password makes the change fail, and the error shown must be a readable
    // message, not one carrying the raw "Exception: " prefix.
    QCOMPARE(run(ann->auth().updateProfile(std::nullopt, std::nullopt, "new-pw", "wrong")).value,
             std::optional<bool>(false));
    QVERIFY(ann->auth().state().error());
    QVERIFY(!ann->auth().state().error()->startsWith("Exception: "));

    QVERIFY(run(ann->auth().logout()).done);
    QVERIFY(!ann->auth().state().user());
    // Logout clears the token from the store as well as the user from the state.
    QVERIFY(!ann->store.value(QString::fromLatin1(api::ApiClient::TokenKey)));
    QCOMPARE(run(ann->auth().login("ann", "bad password")).value, std::optional<bool>(false));
    QVERIFY(ann->auth().state().error());
    QCOMPARE(run(ann->auth().login("ann", "secret-pw")).value, std::optional<bool>(true));

    // The restored session of the other start was signed out with the logout.
    providers::ProviderScope stale(m_settings, &restartedStore);
    QVERIFY(spinUntil([&] { return !stale.auth()->state().isLoading(); }));
    QVERIFY(!stale.auth()->state().user());
    QVERIFY(!restartedStore.value(QString::fromLatin1(api::ApiClient::TokenKey)));
}

void TestStateFlows::roomsFlow()
{
    auto ann = newAccount("ann");
    auto bob = newAccount("bob");
    QVERIFY(run(ann->rooms().createRoom("chess")).done);
    QVERIFY2(!ann->rooms().state().error(), qPrintable(ann->rooms().state().errorOrEmpty()));
    QCOMPARE(ann->rooms().state().count(), 1);

    QVERIFY(run(bob->rooms().joinRoom("chess")).done);
    QCOMPARE(bob->rooms().state().count(), 1);
    // a refused join comes back to the caller; the list stays without an error
    const auto refused = run(bob->rooms().joinRoom("no-such-room"));
    QVERIFY(refused.done);
    // The result value wraps an optional message; both layers must be present, and the message
    // keeps its "Exception: " prefix.
    QVERIFY(refused.value && *refused.value && (*refused.value)->startsWith("Exception: "));
    QVERIFY(!bob->rooms().state().error());
    QCOMPARE(bob->rooms().state().count(), 1);

    // The outer optional is the call's outcome and the inner one is whether a user was found; the
    // lookup is given "ANN", not "ann".
    const std::optional<qint64> annId = *run(bob->rooms().getUserIdByLogin("ANN")).value;
    QCOMPARE(annId, std::optional<qint64>(ann->id()));
    // The returned string is the new direct room's code, used below to identify it.
    const std::optional<QString> dm = *run(bob->rooms().createDMRoom(*annId)).value;
    QVERIFY(dm && !dm->isEmpty());
    QCOMPARE(bob->rooms().state().count(), 2);

    QVERIFY(run(bob->rooms().leaveRoom("chess")).done);
    QCOMPARE(bob->rooms().state().count(), 1);
    QVERIFY(run(bob->rooms().loadRooms()).done);
    // After a reload from the server, the direct room is the only room bob still has.
    QCOMPARE(bob->rooms().state().rooms().first().code, *dm); // the server agrees
}

void TestStateFlows::conversationFlow()
{
    // A 20 ms chat poll lets each side see the other's changes within a few spins.
    auto ann = newAccount("ann", 20ms);
    auto bob = newAccount("bob", 20ms);
    QVERIFY(run(ann->rooms().createRoom("club")).done);
    QVERIFY(run(bob->rooms().joinRoom("club")).done);

    chat::ChatNotifier &annChat = ann->chat("club");
    chat::ChatNotifier &bobChat = bob->chat("club");
    QVERIFY(loaded(annChat));
    QVERIFY(loaded(bobChat));
    QCOMPARE(annChat.state().room()->code, QStringLiteral("club"));

    QCOMPARE(run(bobChat.sendMessage("  Привет, Аня!  ")).value, std::optional<bool>(true));
    // Surrounding spaces are stripped before the message is stored.
    QCOMPARE(texts(bobChat.state()), QStringList{"Привет, Аня!"});
    // Ann's poll brings it.
    QVERIFY(spinUntil([&] { return texts(annChat.state()) == QStringList{"Привет, Аня!"}; }));
    const qint64 messageId = annChat.state().messages().first().id;

    // Toggling the same emoji twice adds the reaction and then removes it; the first change
    // reaches bob through his poll.
    QCOMPARE(run(annChat.toggleReaction(messageId, "👍", ann->id())).value,
             std::optional<bool>(true));
    QCOMPARE(annChat.state().messages().first().reactions.size(), 1);
    QVERIFY(spinUntil([&] { return bobChat.state().messages().first().reactions.size() == 1; }));
    QCOMPARE(run(annChat.toggleReaction(messageId, "👍", ann->id())).value,
             std::optional<bool>(true));
    QVERIFY(annChat.state().messages().first().reactions.isEmpty());

    QCOMPARE(run(bobChat.editMessage(messageId, "Привет всем!")).value, std::optional<bool>(true));
    QVERIFY(bobChat.state().messages().first().isEdited());
    QVERIFY(spinUntil([&] { return texts(annChat.state()) == QStringList{"Привет всем!"}; }));
    // Only the author edits.
    QCOMPARE(run(annChat.editMessage(messageId, "чужое")).value, std::optional<bool>(false));
    QVERIFY(annChat.state().error());

    QCOMPARE(run(bobChat.deleteMessage(messageId)).value, std::optional<bool>(true));
    // At once the deleted mark, in place and without "изменено"; the server's own view, as
    // the other member's poll brings it, is the same, so the author's next poll changes nothing
    // (it used to vanish here and come back as an edited deleted message).
    QCOMPARE(bobChat.state().messageCount(), 1);
    QVERIFY(bobChat.state().messages().first().isDeleted());
    QVERIFY(!bobChat.state().messages().first().isEdited());
    QVERIFY(spinUntil([&] {
        return annChat.state().messageCount() == 1 &&
               annChat.state().messages().first().isDeleted();
    }));
    QVERIFY(!annChat.state().messages().first().isEdited());
    {
        // A copy of the state right after deletion; if the next polls publish nothing new, the
        // same object is still current.
        const chat::ChatState marked = bobChat.state();
        spin(80); // a few polls
        QVERIFY(bobChat.state().isSameObject(marked));
    }

    // Group rooms cannot be cleared: the failure is raised and polling goes on.
    const auto clear = run(annChat.clearMessages());
    QVERIFY(clear.done && clear.error);
    QVERIFY(annChat.state().error());
    // Bob's new message still reaches ann afterwards, so the failed clear did not stop her
    // polling.
    QCOMPARE(run(bobChat.sendMessage("ещё одно")).value, std::optional<bool>(true));
    QVERIFY(spinUntil([&] { return texts(annChat.state()).contains("ещё одно"); }));
}

void TestStateFlows::directRoomFlowWithEvents()
{
    auto ann = newAccount("ann", 20ms);
    auto bob = newAccount("bob", 20ms);

    services::ReconnectPolicy policy;
    // secondLength is shortened to 1 ms, so any reconnect waits in this test stay tiny.
    policy.secondLength = 1ms;
    services::WebSocketService socket(m_settings, &ann->store, policy);
    QList<QJsonObject> events;
    int lost = 0;
    // The first callback counts connection losses, the third collects every event received; the
    // socket is opened for ann's id.
    socket.connect([&] { ++lost; }, [] {}, [&](const QJsonObject &e) { events.append(e); },
                   ann->id());
    QVERIFY(spinUntil([&] { return socket.isConnected(); }));

    // Bob starts a direct room with Ann: Ann hears that her rooms changed and reloads quietly.
    const std::optional<QString> dm = *run(bob->rooms().createDMRoom(ann->id())).value;
    QVERIFY(dm);
    // Bob creating the room is announced to ann as a rooms_changed event on her socket.
    QVERIFY(spinUntil([&] {
        return std::any_of(events.cbegin(), events.cend(), [](const QJsonObject &e) {
            return e.value("type").toString() == QLatin1String("rooms_changed");
        });
    }));
    QVERIFY(run(ann->rooms().loadRooms(false)).done);
    QCOMPARE(ann->rooms().state().rooms().first().code, *dm);
    // The room found at the head of ann's list is the direct room bob created, and it is marked as
    // direct.
    QVERIFY(ann->rooms().state().rooms().first().isDm());

    chat::ChatNotifier &bobChat = bob->chat(*dm);
    QVERIFY(loaded(bobChat));
    QTemporaryDir dir;
    // A file with a non-Latin name checks that the name survives the upload unchanged.
    QFile file(dir.filePath("заметка.txt"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("текст");
    file.close();
    QCOMPARE(run(bobChat.sendFile(file.fileName())).value, std::optional<bool>(true));
    QCOMPARE(bobChat.state().messages().first().fileName, std::optional<QString>("заметка.txt"));
    QCOMPARE(run(bobChat.sendGif("https://media.giphy.com/media/x/giphy.gif")).value,
             std::optional<bool>(true));
    // The file and the GIF are two separate messages.
    QCOMPARE(bobChat.state().messages().size(), 2);

    chat::ChatNotifier &annChat = ann->chat(*dm);
    QVERIFY(loaded(annChat));
    QCOMPARE(annChat.state().messages().size(), 2);
    // Unlike the group room above, a direct room can be cleared, and the emptied room reaches bob
    // through his poll.
    QVERIFY(run(annChat.clearMessages()).done);
    QVERIFY(annChat.state().messages().isEmpty());
    QVERIFY(spinUntil([&] { return bobChat.state().messages().isEmpty(); }));

    // The socket never dropped during the whole flow.
    QCOMPARE(lost, 0);
    socket.dispose();
}

// Generates main() with a QCoreApplication, so the tests run without a GUI.
QTEST_GUILESS_MAIN(TestStateFlows)
#include "tst_state_flows.moc"
