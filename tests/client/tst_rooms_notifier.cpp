// RoomsNotifier against a scripted server: folding of overlapping loads, the operations that
// change the list, and RoomsState's copyWith, which never carries an old error over.

#include "features/rooms/providers/rooms_notifier.h"
#include "holder_test_kit.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using rooms::RoomsNotifier;
using rooms::RoomsState;

namespace {

using RoomsLog = StateLog<RoomsNotifier, RoomsState>;

// Flattens a state's rooms into their codes, in list order, so tests can compare whole lists with
// one QStringList; a state with no rooms gives an empty list.
QStringList codes(const RoomsState &state)
{
    QStringList result;
    for (const models::Room &room : state.rooms())
        result.append(room.code);
    return result;
}

// Match for the list request (GET on rooms), used both to script answers and to count how many
// list requests reached the scripted server.
Match getRooms()
{
    return Match::action("GET", "rooms");
}

} // namespace

// Each test builds its own HolderFixture, so scripted answers and recorded requests never carry
// over between tests; each _data slot feeds rows to the slot of the same name through QFETCH.
class TestRoomsNotifier : public QObject
{
    Q_OBJECT

private slots:
    void copyWithDropsError();
    void loadPublishesRooms();
    void overlappingLoadsFoldIntoOneRepeat_data();
    void overlappingLoadsFoldIntoOneRepeat();
    void loadFailureKeepsRoomsThenSuccessClearsError();
    void disposeDuringPassPublishesNothing();
    void firstAnswerIsTold();
    void prefetchServesTheScreensFirstLoad_data();
    void prefetchServesTheScreensFirstLoad();
    void resetDropsTheEndedSessionsList();
    void joinAndCreate_data();
    void joinAndCreate();
    void refusedJoinOrCreateKeepsList_data();
    void refusedJoinOrCreateKeepsList();
    void createDMRoom();
    void createDMRoomRefusesBadId_data();
    void createDMRoomRefusesBadId();
    void createDMRoomFailure();
    void leaveAndDeleteRemoveLocally_data();
    void leaveAndDeleteRemoveLocally();
    void refusedRemovalKeepsList_data();
    void refusedRemovalKeepsList();
    void getUserIdByLogin();
};

void TestRoomsNotifier::copyWithDropsError()
{
    // An error set with loading false is kept here; the lines below show that any later copyWith
    // without one drops it, whether it starts loading or carries rooms.
    const RoomsState failed =
        RoomsState().copyWith(false, {.error = QStringLiteral("Exception: x")});
    QCOMPARE(failed.error(), std::optional<QString>("Exception: x"));
    QVERIFY(!failed.copyWith(true).error());
    QVERIFY(failed.copyWith(true).isLoading());
    const QList<models::Room> list{models::Room{.code = QStringLiteral("a")}};
    const RoomsState withRooms = failed.copyWith(false, {.rooms = list});
    QCOMPARE(codes(withRooms), QStringList{"a"});
    // Rooms, unlike the error, survive a copyWith that passes none.
    QCOMPARE(codes(withRooms.copyWith(false)), QStringList{"a"});
    // clearError wins over an error passed in the same call, so the result has no error.
    QVERIFY(!withRooms.copyWith(false, {.error = QStringLiteral("e"), .clearError = true}).error());
    // roomMaps exposes each room as a variant map keyed by field name, so the first map's code
    // field reads back as the room's code.
    QCOMPARE(withRooms.roomMaps().first().toMap().value("code").toString(), QStringLiteral("a"));
}

void TestRoomsNotifier::loadPublishesRooms()
{
    HolderFixture f;
    f.signIn();
    // Building the notifier on a signed-in fixture must not by itself send any request.
    RoomsNotifier rooms(f.settings(), &f.store);
    QCOMPARE(f.server.requestCount(), 0); // creating the holder loads nothing
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("a"), roomJson("b")})));
    // The log is attached before the load, so it records both the loading state and the result.
    RoomsLog log(&rooms);
    LogCapture logs;
    QVERIFY(run(rooms.loadRooms()).done);
    // Two states: loadRooms() with no argument publishes a loading state first, then the result.
    QCOMPARE(log.size(), 2);
    QVERIFY(log.states().at(0).isLoading());
    QCOMPARE(codes(rooms.state()), (QStringList{"a", "b"}));
    QVERIFY(!rooms.state().isLoading());
    // The success log line carries the count of rooms loaded, here 2.
    QVERIFY(logs.has(QStringLiteral("✅ loadRooms: загружено 2 комнат")));

    // Without the loading indication only the result is published.
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("c")})));
    log.clear();
    // With false the pass skips the loading state, so one state is published.
    QVERIFY(run(rooms.loadRooms(false)).done);
    QCOMPARE(log.size(), 1);
    QCOMPARE(codes(rooms.state()), QStringList{"c"});
}

void TestRoomsNotifier::overlappingLoadsFoldIntoOneRepeat_data()
{
    // Each row gives the loading flags of three calls made while the first pass is held; the
    // repeat shows loading if any of them asked for it, so a single true is enough.
    QTest::addColumn<QList<bool>>("laterShowLoading");
    QTest::addColumn<bool>("repeatShowsLoading");
    QTest::newRow("none asks for loading") << QList<bool>{false, false, false} << false;
    QTest::newRow("one asks for loading") << QList<bool>{false, true, false} << true;
    QTest::newRow("all ask for loading") << QList<bool>{true, true, true} << true;
}

void TestRoomsNotifier::overlappingLoadsFoldIntoOneRepeat()
{
    QFETCH(QList<bool>, laterShowLoading);
    QFETCH(bool, repeatShowsLoading);
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    Hold hold;
    // The first answer is held so the later calls overlap it; the second answer serves the one
    // repeat pass they fold into.
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("first")})).heldBy(hold));
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("second")})));
    RoomsLog log(&rooms);
    LogCapture logs;

    // The first pass runs without the loading indication, so the log's first state is its result
    // rather than a loading state.
    Started<void> first(rooms.loadRooms(false));
    QVERIFY(f.server.waitForRequests(1));
    for (bool show : laterShowLoading) {
        // Each later call returns at once, before anything more is loaded.
        Started<void> later(rooms.loadRooms(show));
        QVERIFY(later.done());
    }
    QCOMPARE(
        logs.linesStartingWith("🔄 loadRooms: запрос уже идёт, запланировано обновление").size(), 3);
    // Nothing is published while the first request is held.
    QVERIFY(log.states().isEmpty());
    hold.release();
    // The first call completes only after the repeat it triggered, since the checks below already
    // see the second answer.
    QVERIFY(first.wait());

    QCOMPARE(f.server.requestsMatching(getRooms()).size(), 2);
    QCOMPARE(codes(rooms.state()), QStringList{"second"});
    // first result, [loading of the repeat], second result
    QCOMPARE(log.size(), repeatShowsLoading ? 3 : 2);
    QCOMPARE(codes(log.states().at(0)), QStringList{"first"});
    QCOMPARE(log.states().at(1).isLoading(), repeatShowsLoading);
    QVERIFY(!rooms.state().isLoading());

    // The flags were cleared: a new load makes exactly one pass.
    f.server.enqueue(getRooms(), Answer::data(roomsData({})));
    QVERIFY(run(rooms.loadRooms()).done);
    // Three is the two passes of the folded round plus this one; a repeat flag left set would add
    // a fourth.
    QCOMPARE(f.server.requestsMatching(getRooms()).size(), 3);
}

void TestRoomsNotifier::loadFailureKeepsRoomsThenSuccessClearsError()
{
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("a")})));
    QVERIFY(run(rooms.loadRooms()).done);

    // A 403 refusal of the second load, made after a successful one.
    f.server.enqueue(getRooms(), Answer::error("Нет доступа", 403));
    LogCapture logs;
    QVERIFY(run(rooms.loadRooms()).done);
    // A failed load keeps the rooms of the last success instead of emptying the list.
    QCOMPARE(codes(rooms.state()), QStringList{"a"});
    // The error text is built as the prefix Exception:, the server message, then the status in
    // brackets, as in the 403 case here.
    QCOMPARE(rooms.state().error(), std::optional<QString>("Exception: Нет доступа [403]"));
    QVERIFY(!rooms.state().isLoading());
    QVERIFY(logs.has(QStringLiteral("❌ loadRooms: Exception: Нет доступа [403]")));

    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("b")})));
    // A quiet load that succeeds clears the error even though no loading state is published in
    // between.
    QVERIFY(run(rooms.loadRooms(false)).done);
    QVERIFY(!rooms.state().error());
    QCOMPARE(codes(rooms.state()), QStringList{"b"});
}

void TestRoomsNotifier::firstAnswerIsTold()
{
    // An empty list before any answer means "not known yet", after one "no rooms".
    QVERIFY(!RoomsState().hasAnswer());
    // Starting to load alone does not count as an answer.
    QVERIFY(!RoomsState().copyWith(true).hasAnswer());
    QVERIFY(RoomsState().copyWith(false, {.rooms = QList<models::Room>{}}).hasAnswer());
    // An error counts as an answer just as a list does.
    QVERIFY(RoomsState().copyWith(false, {.error = QStringLiteral("e")}).hasAnswer());
    // Once an answer exists, a later loading copy keeps hasAnswer, even though copyWith drops the
    // error.
    QVERIFY(RoomsState().copyWith(false, {.error = QStringLiteral("e")}).copyWith(true).hasAnswer());

    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    f.server.enqueue(getRooms(), Answer::data(roomsData({})));
    RoomsLog log(&rooms);
    QVERIFY(run(rooms.loadRooms()).done);
    QCOMPARE(log.size(), 2);
    QVERIFY(!log.states().at(0).hasAnswer()); // loading
    QVERIFY(rooms.state().hasAnswer() && rooms.state().rooms().isEmpty());
}

void TestRoomsNotifier::prefetchServesTheScreensFirstLoad_data()
{
    QTest::addColumn<bool>("prefetch");
    QTest::addColumn<bool>("answerFirst"); // the prefetch has answered when the screen asks
    QTest::addColumn<bool>("prefetchFails");
    QTest::addColumn<int>("requests");
    // requests is the number of list requests expected once loadForScreen settles: the screen
    // reuses a prefetch that is under way or answered, and only a failed prefetch makes it ask
    // again, giving 2.
    QTest::newRow("no prefetch") << false << false << false << 1;
    QTest::newRow("prefetch under way") << true << false << false << 1;
    QTest::newRow("prefetch answered") << true << true << false << 1;
    QTest::newRow("prefetch failed") << true << true << true << 2;
}

void TestRoomsNotifier::prefetchServesTheScreensFirstLoad()
{
    QFETCH(bool, prefetch);
    QFETCH(bool, answerFirst);
    QFETCH(bool, prefetchFails);
    QFETCH(int, requests);
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    Hold hold;
    const Answer list = Answer::data(roomsData({roomJson("a")}));
    // The first list request gets a held answer, the list or a 500 error per row; every later
    // request gets the list at once.
    f.server.enqueue(getRooms(), (prefetchFails ? Answer::error("Сбой", 500) : list).heldBy(hold));
    f.server.always(getRooms(), list);
    if (prefetch) {
        rooms.prefetch();
        QVERIFY(f.server.waitForRequests(1));
        // A prefetch publishes a loading state as soon as its request is sent.
        QVERIFY(rooms.state().isLoading());
        if (answerFirst) {
            hold.release();
            // Waits until the prefetch's answer has reached the state before the screen asks.
            QVERIFY(spinUntil([&] { return rooms.state().hasAnswer(); }));
        }
    } else {
        // Without a prefetch the held answer serves the screen's own load, so it is released
        // before that load starts.
        hold.release();
    }
    rooms.loadForScreen();
    // In the under-way row this release lets the prefetch answer, and the screen's load, which
    // joined it rather than sending its own request, finishes with it.
    hold.release();
    QVERIFY(spinUntil([&] {
        return f.server.requestsMatching(getRooms()).size() == requests &&
               rooms.state().hasAnswer() && !rooms.state().isLoading() &&
               !rooms.state().hasError();
    }));
    // Spins a little longer so that a late extra request would still show up in the count.
    spin(20);
    QCOMPARE(f.server.requestsMatching(getRooms()).size(), requests);
    QCOMPARE(codes(rooms.state()), QStringList{"a"});

    // Only the first screen is served: a later one loads again.
    rooms.loadForScreen();
    QVERIFY(spinUntil([&] { return f.server.requestsMatching(getRooms()).size() == requests + 1; }));
}

void TestRoomsNotifier::resetDropsTheEndedSessionsList()
{
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("a")})));
    QVERIFY(run(rooms.loadRooms()).done);
    QVERIFY(rooms.state().hasAnswer());

    // a load of the ended session is under way when it ends: its answer is not shown
    Hold hold;
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("old")})).heldBy(hold));
    Started<void> pass(rooms.loadRooms(false));
    QVERIFY(f.server.waitForRequests(2));
    // Reset while the held request is in flight returns the state to a default RoomsState, so
    // hasAnswer is false again.
    rooms.reset();
    QCOMPARE(rooms.state(), RoomsState());
    QVERIFY(!rooms.state().hasAnswer());
    // The log starts after the reset, so it records only what the ended session's pass publishes
    // afterwards.
    RoomsLog log(&rooms);
    hold.release();
    QVERIFY(pass.wait());
    // The ended session's answer is dropped, not published over the reset state.
    QVERIFY(log.states().isEmpty());

    // a reset of a new holder's state publishes nothing
    rooms.reset();
    QVERIFY(log.states().isEmpty());
    // and the next session loads as usual
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("b")})));
    // After a reset, loadForScreen sends a real request rather than treating the old session's
    // load as serving it.
    rooms.loadForScreen();
    QVERIFY(spinUntil([&] { return codes(rooms.state()) == QStringList{"b"}; }));
}

void TestRoomsNotifier::disposeDuringPassPublishesNothing()
{
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    Hold hold;
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("a")})).heldBy(hold));
    Started<void> pass(rooms.loadRooms());
    QVERIFY(f.server.waitForRequests(1));
    QVERIFY(rooms.loadRooms(false).isReady()); // folded into a repeat that must never run
    RoomsLog log(&rooms);
    // Disposed while the first request is held and a repeat is already folded in.
    rooms.dispose();
    hold.release();
    QVERIFY(pass.wait());
    QVERIFY(log.states().isEmpty());
    // Still one request: the folded repeat never ran after dispose.
    QCOMPARE(f.server.requestCount(), 1);
    // After dispose loadRooms completes without sending anything; the spin gives a stray request
    // time to arrive before the count is checked.
    QVERIFY(run(rooms.loadRooms()).done);
    spin(20);
    QCOMPARE(f.server.requestCount(), 1);
}

void TestRoomsNotifier::joinAndCreate_data()
{
    QTest::addColumn<bool>("create");
    QTest::newRow("join") << false;
    QTest::newRow("create") << true;
}

void TestRoomsNotifier::joinAndCreate()
{
    QFETCH(bool, create);
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    // Join is PUT and create is POST, both on rooms with an empty success body; the list answer
    // serves the reload that follows a success.
    f.server.enqueue(Match::action(create ? "POST" : "PUT", "rooms"), Answer::data());
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("club")})));
    RoomsLog log(&rooms);
    const auto outcome = run(create ? rooms.createRoom("club") : rooms.joinRoom("club"));
    QVERIFY(outcome.done);
    QCOMPARE(outcome.value, std::make_optional(std::optional<QString>())); // no refusal
    const QJsonObject body = f.server.request(0).json();
    QCOMPARE(body.value("code").toString(), QStringLiteral("club"));
    // Create sends type group; join sends no type field, which reads back as an empty string.
    QCOMPARE(body.value("type").toString(), create ? QStringLiteral("group") : QString());
    QCOMPARE(codes(rooms.state()), QStringList{"club"});
    QVERIFY(!rooms.state().isLoading());
    // The reload after a success publishes a loading state first.
    QVERIFY(log.states().at(0).isLoading());
}

void TestRoomsNotifier::refusedJoinOrCreateKeepsList_data()
{
    QTest::addColumn<bool>("create");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("expected");
    QTest::newRow("join") << false << QStringLiteral("Комната не найдена")
                          << QStringLiteral("Exception: Комната не найдена [404]");
    // Both rows answer with status 404, so each expected text ends in [404].
    QTest::newRow("create") << true << QStringLiteral("Комната с таким кодом уже существует")
                            << QStringLiteral("Exception: Комната с таким кодом уже существует [404]");
}

void TestRoomsNotifier::refusedJoinOrCreateKeepsList()
{
    QFETCH(bool, create);
    QFETCH(QString, message);
    QFETCH(QString, expected);
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("a")})));
    QVERIFY(run(rooms.loadRooms()).done);
    f.server.enqueue(Match::action(create ? "POST" : "PUT", "rooms"), Answer::error(message, 404));
    // The refusal comes after a loaded list, so the check can show that list is kept.
    const auto outcome = run(create ? rooms.createRoom("taken") : rooms.joinRoom("nope"));
    QVERIFY(outcome.done);
    // The refusal goes back to the caller in full; the list keeps showing, with no error.
    QCOMPARE(outcome.value, std::optional<std::optional<QString>>(expected));
    QVERIFY(!rooms.state().error());
    QCOMPARE(codes(rooms.state()), QStringList{"a"});
    QVERIFY(!rooms.state().isLoading());
    QCOMPARE(f.server.requestsMatching(getRooms()).size(), 1); // no reload after the failure
}

void TestRoomsNotifier::createDMRoom()
{
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    // The server answers the creation with the new chat's code.
    f.server.enqueue(Match::action("POST", "rooms"), Answer::data({{"code", "dm_5_9"}}));
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("dm_5_9")})));
    RoomsLog log(&rooms);
    const auto outcome = run(rooms.createDMRoom(9));
    // On success createDMRoom yields that code, whereas join and create yield an empty inner
    // value.
    QCOMPARE(outcome.value, std::optional<std::optional<QString>>(QStringLiteral("dm_5_9")));
    // The body is compared byte for byte: compact JSON with type before user_id.
    QCOMPARE(f.server.request(0).body, QByteArray(R"({"type":"dm","user_id":9})"));
    QCOMPARE(codes(rooms.state()), QStringList{"dm_5_9"});
    QVERIFY(!rooms.state().isLoading());
    QCOMPARE(log.size(), 2); // loading, then the quiet reload's result
}

void TestRoomsNotifier::createDMRoomRefusesBadId_data()
{
    QTest::addColumn<qint64>("userId");
    // Zero and negative ids are both rejected before any request is sent.
    QTest::newRow("zero") << qint64(0);
    QTest::newRow("negative") << qint64(-3);
}

void TestRoomsNotifier::createDMRoomRefusesBadId()
{
    QFETCH(qint64, userId);
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    const auto outcome = run(rooms.createDMRoom(userId));
    QVERIFY(outcome.done);
    // The outer optional is set because the call completed; the inner one is empty because no code
    // came back.
    QVERIFY(!outcome.value->has_value());
    // The local check sets its message directly, with none of the prefix or status added to server
    // failures.
    QCOMPARE(rooms.state().error(), std::optional<QString>("Неверный ID пользователя"));
    QVERIFY(!rooms.state().isLoading());
    spin(20);
    QCOMPARE(f.server.requestCount(), 0);
}

void TestRoomsNotifier::createDMRoomFailure()
{
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    // An empty code in a success answer is treated as a failure of the creation.
    f.server.enqueue(Match::action("POST", "rooms"), Answer::data({{"code", ""}}));
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("a")})));
    RoomsLog log(&rooms);
    LogCapture logs;
    const auto outcome = run(rooms.createDMRoom(9));
    QVERIFY(!outcome.value->has_value());
    QVERIFY(logs.has("❌ createDMRoom error: Exception: Сервер не вернул код личного чата"));
    // The error shows until the quiet reload publishes a state without it.
    QVERIFY(std::any_of(log.states().cbegin(), log.states().cend(), [](const RoomsState &s) {
        return s.error() == std::optional<QString>("Exception: Сервер не вернул код личного чата");
    }));
    // The quiet reload that follows the failure has cleared the error and shows the fresh list.
    QVERIFY(!rooms.state().error());
    QCOMPARE(codes(rooms.state()), QStringList{"a"});
}

void TestRoomsNotifier::leaveAndDeleteRemoveLocally_data()
{
    QTest::addColumn<bool>("remove");
    QTest::newRow("leave") << false;
    QTest::newRow("delete") << true;
}

void TestRoomsNotifier::leaveAndDeleteRemoveLocally()
{
    QFETCH(bool, remove);
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    // The code with a space appears twice, so the check below shows removal drops every matching
    // entry and the space survives the trip as a query value.
    f.server.enqueue(getRooms(),
                     Answer::data(roomsData({roomJson("x y"), roomJson("b"), roomJson("x y")})));
    QVERIFY(run(rooms.loadRooms()).done);
    f.server.clearRequests();

    // Leaving is DELETE on rooms and deleting is DELETE on delete_room, both with an empty success
    // body.
    f.server.enqueue(Match::action("DELETE", remove ? "delete_room" : "rooms"), Answer::data());
    LogCapture logs;
    const auto outcome = run(remove ? rooms.deleteRoom("x y") : rooms.leaveRoom("x y"));
    QVERIFY(outcome.done);
    QCOMPARE(outcome.value, std::make_optional(std::optional<QString>())); // no refusal
    QCOMPARE(codes(rooms.state()), QStringList{"b"});
    QVERIFY(!rooms.state().isLoading());
    QCOMPARE(f.server.requestCount(), 1); // no reload
    // The code travels as the query parameter code and reads back with its space intact.
    QCOMPARE(f.server.request(0).queryValue("code"), std::optional<QString>("x y"));
    QVERIFY(logs.has(remove ? QStringLiteral("✅ Комната x y удалена")
                            : QStringLiteral("✅ Выход из комнаты x y успешен")));
}

void TestRoomsNotifier::refusedRemovalKeepsList_data()
{
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("log");
    QTest::newRow("leave") << false << "❌ Ошибка выхода из комнаты: Exception: Только владелец";
    QTest::newRow("delete") << true << "❌ Ошибка удаления комнаты: Exception: Только владелец";
}

void TestRoomsNotifier::refusedRemovalKeepsList()
{
    QFETCH(bool, remove);
    QFETCH(QString, log);
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    f.server.enqueue(getRooms(), Answer::data(roomsData({roomJson("a")})));
    QVERIFY(run(rooms.loadRooms()).done);
    f.server.enqueue(Match::action("DELETE", remove ? "delete_room" : "rooms"),
                     Answer::error("Только владелец"));
    // Counts roomRemoved emissions so the test can show a refusal removes nothing.
    QSignalSpy removed(&rooms, &RoomsNotifier::roomRemoved);
    LogCapture logs;
    const auto outcome = run(remove ? rooms.deleteRoom("a") : rooms.leaveRoom("a"));
    QVERIFY(outcome.done);
    // The refusal goes back to the caller for its notice; the list stays, with no error (an
    // error would put the rooms list's error view in its place).
    QCOMPARE(outcome.value,
             std::optional<std::optional<QString>>(QStringLiteral("Exception: Только владелец")));
    QCOMPARE(codes(rooms.state()), QStringList{"a"});
    QVERIFY(!rooms.state().error());
    QVERIFY(!rooms.state().isLoading());
    QVERIFY(logs.has(log));
    // A refusal emits no roomRemoved, matching the list that stays unchanged.
    QCOMPARE(removed.size(), 0);
}

void TestRoomsNotifier::getUserIdByLogin()
{
    HolderFixture f;
    RoomsNotifier rooms(f.settings(), &f.store);
    RoomsLog log(&rooms);
    // An empty login returns no id and sends no request.
    QCOMPARE(run(rooms.getUserIdByLogin("")).value->has_value(), false);
    QCOMPARE(f.server.requestCount(), 0);

    f.server.enqueue(
        Match::action("GET", "users"),
        Answer::data({{"users", QJsonArray{userJson(4, "annette"), userJson(8, "Ann")}}}));
    // The lookup for ann returns 8, the user whose login matches it regardless of case, not 4 for
    // annette, whose login merely starts with it.
    QCOMPARE(*run(rooms.getUserIdByLogin("ann")).value, std::optional<qint64>(8));

    f.server.enqueue(Match::action("GET", "users"), Answer::error("Сбой"));
    LogCapture logs;
    // A failed lookup yields no id and logs the error rather than putting it into the state.
    QVERIFY(!run(rooms.getUserIdByLogin("ann")).value->has_value());
    QVERIFY(logs.has("❌ getUserIdByLogin error: Exception: Сбой"));
    QVERIFY(log.states().isEmpty()); // lookups never change the state
}

// Runs the tests on a QCoreApplication, with no GUI.
QTEST_GUILESS_MAIN(TestRoomsNotifier)
#include "tst_rooms_notifier.moc"
