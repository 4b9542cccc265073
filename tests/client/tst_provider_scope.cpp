// ProviderScope: one shared holder per provider, one chat holder per room code kept until the
// scope ends, and the same reachable through the meta-object as the views use it.

#include "chat_test_kit.h"
#include "core/providers/provider_scope.h"

#include <QTest>

using namespace zelto;
using namespace zelto::test;
using providers::ProviderScope;

class TestProviderScope : public QObject
{
    Q_OBJECT

private slots:
    void sharedHolders();
    void chatHoldersPollUntilScopeEnds();
};

void TestProviderScope::sharedHolders()
{
    HolderFixture f;
    ProviderScope scope(f.settings(), &f.store, {.chatPollPeriod = NoPolling});
    QVERIFY(scope.auth() == scope.auth());
    QVERIFY(scope.rooms() == scope.rooms());
    QVERIFY(scope.chat("") == scope.chat(""));
    QVERIFY(scope.chat("") != scope.chat("other"));
    QCOMPARE(scope.chat("other")->roomCode(), QStringLiteral("other"));
    QStringList codes = scope.chatCodes();
    codes.sort();
    QCOMPARE(codes, (QStringList{"", "other"}));

    // As the views reach it.
    QCOMPARE(scope.property("auth").value<providers::AuthNotifier *>(), scope.auth());
    QCOMPARE(scope.property("rooms").value<rooms::RoomsNotifier *>(), scope.rooms());
    chat::ChatNotifier *viaMeta = nullptr;
    QVERIFY(QMetaObject::invokeMethod(&scope, "chat",
                                      Q_RETURN_ARG(zelto::chat::ChatNotifier *, viaMeta),
                                      Q_ARG(QString, QStringLiteral("other"))));
    QCOMPARE(viaMeta, scope.chat("other"));
    QCOMPARE(viaMeta->parent(), &scope); // owned by the scope, never by the script engine
}

void TestProviderScope::chatHoldersPollUntilScopeEnds()
{
    HolderFixture f;
    f.server.always(Match::action("GET", "rooms"), Answer::data(roomsData({roomJson("r")})));
    f.server.always(getMessages(), Answer::data(messagesData({messageJson(1, "a")})));
    f.server.always(markRead(), Answer::data());
    QPointer<chat::ChatNotifier> chat;
    {
        ProviderScope scope(f.settings(), &f.store, {.chatPollPeriod = 5ms});
        chat = scope.chat("r");
        QVERIFY(spinUntil([&] { return f.server.requestsMatching(getMessages()).size() >= 3; }));
        QVERIFY(chat->isPolling());
    }
    QVERIFY(!chat); // disposed and deleted with the scope
    spin(10);
    const int requests = f.server.requestCount();
    spin(30);
    QCOMPARE(f.server.requestCount(), requests);
}

QTEST_GUILESS_MAIN(TestProviderScope)
#include "tst_provider_scope.moc"
