// MessagesModel: each new message list is applied as a change by id (rows inserted, removed,
// moved, and dataChanged with only the changed roles), checked with QAbstractItemModelTester.

#include "chat_test_kit.h"
#include "features/chat/providers/messages_model.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using chat::MessagesModel;
using models::Message;

namespace {

// Builds one message per id with the content "m" plus the id, so two lists built from the same ids
// compare equal and every row's content is predictable. Ids may repeat, which the duplicate-id
// rows rely on.
QList<Message> listOf(const QList<qint64> &ids)
{
    QJsonArray array;
    for (qint64 id : ids)
        array.append(messageJson(id, QStringLiteral("m%1").arg(id)));
    return messageList(array);
}

// Reads the ids back through IdRole in row order, so the tests check what a view sees and not only
// the stored list.
QList<qint64> rowIds(const MessagesModel &model)
{
    QList<qint64> result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.data(model.index(row), MessagesModel::IdRole).toLongLong());
    return result;
}

// Counts the structural signals of a model.
struct Changes
{
    // The spies record only from construction onward, so each test builds a Changes after the
    // first fill and counts only the signals of the next setMessages.
    explicit Changes(MessagesModel *model)
        : inserted(model, &QAbstractItemModel::rowsInserted),
          removed(model, &QAbstractItemModel::rowsRemoved),
          moved(model, &QAbstractItemModel::rowsMoved),
          changed(model, &QAbstractItemModel::dataChanged),
          reset(model, &QAbstractItemModel::modelReset)
    {}
    QSignalSpy inserted, removed, moved, changed, reset;
};

} // namespace

class TestMessagesModel : public QObject
{
    Q_OBJECT

private slots:
    void appliesListsByRow_data();
    void appliesListsByRow();
    void identicalListChangesNothing();
    void changedRolesOnly_data();
    void changedRolesOnly();
    void followsNotifier();
    void runsAndDays();
};

// Each row gives the old and new id lists, the exact number of rowsInserted and rowsRemoved
// signals, and only whether any rowsMoved came. Signals are counted, not rows: adjacent rows go in
// one signal.
void TestMessagesModel::appliesListsByRow_data()
{
    QTest::addColumn<QList<qint64>>("before");
    QTest::addColumn<QList<qint64>>("after");
    QTest::addColumn<int>("insertSignals");
    QTest::addColumn<int>("removeSignals");
    QTest::addColumn<bool>("moves");
    using L = QList<qint64>;
    QTest::newRow("first fill") << L{} << L{1, 2, 3} << 1 << 0 << false;
    QTest::newRow("new at the end") << L{1, 2, 3} << L{1, 2, 3, 4, 5} << 1 << 0 << false;
    // Ids 2 and 3 sit next to each other, so removing both takes one rowsRemoved signal, not two.
    QTest::newRow("removed in the middle") << L{1, 2, 3, 4} << L{1, 4} << 0 << 1 << false;
    QTest::newRow("oldest dropped, newest added") << L{1, 2, 3} << L{2, 3, 4} << 1 << 1 << false;
    QTest::newRow("cleared") << L{1, 2, 3} << L{} << 0 << 1 << false;
    QTest::newRow("all replaced") << L{1, 2} << L{3, 4} << 1 << 1 << false;
    QTest::newRow("reordered") << L{1, 2, 3} << L{3, 1, 2} << 0 << 0 << true;
    // The second copy of id 1 is a row of its own, so dropping it is one removal while the first
    // copy stays in place.
    QTest::newRow("repeated id") << L{1, 1, 2} << L{1, 2} << 0 << 1 << false;
    // A repeat of id 1 appended at the end is a new row and takes one insert; the existing row
    // with id 1 is not moved.
    QTest::newRow("id repeated anew") << L{1, 2} << L{1, 2, 1} << 1 << 0 << false;
    // Ids 1 and 3 leave from rows 0 and 2, which are not adjacent, so there are two removals. Ids
    // 6 and 7 arrive at rows 0 and 4, so there are two inserts. Ids 5 and 4 swap their order,
    // which needs a move.
    QTest::newRow("mixed") << L{1, 2, 3, 4, 5} << L{6, 2, 5, 4, 7} << 2 << 2 << true;
}

void TestMessagesModel::appliesListsByRow()
{
    QFETCH(QList<qint64>, before);
    QFETCH(QList<qint64>, after);
    QFETCH(int, insertSignals);
    QFETCH(int, removeSignals);
    QFETCH(bool, moves);
    MessagesModel model;
    // The tester checks the model's invariants on every signal it emits and reports any breach as
    // a QtTest failure.
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // The first fill happens before any spy exists, so it is not counted against the row.
    model.setMessages(listOf(before));
    QCOMPARE(rowIds(model), before);

    Changes changes(&model);
    QSignalSpy count(&model, &MessagesModel::countChanged);
    model.setMessages(listOf(after));
    QCOMPARE(rowIds(model), after);
    // messages() must return the new list exactly, with its order and any repeated ids.
    QCOMPARE(model.messages(), listOf(after));
    QCOMPARE(changes.inserted.size(), insertSignals);
    QCOMPARE(changes.removed.size(), removeSignals);
    QCOMPARE(!changes.moved.isEmpty(), moves);
    QCOMPARE(changes.reset.size(), 0);
    QCOMPARE(changes.changed.size(), 0); // same ids carry the same values here
    // countChanged follows the size, not the structure. For example, {1,2} to {3,4} emits one
    // insert and one removal but keeps two rows, so no countChanged is expected.
    QCOMPARE(count.size(), before.size() == after.size() ? 0 : 1);
}

void TestMessagesModel::identicalListChangesNothing()
{
    MessagesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setMessages(listOf({1, 2, 3}));
    Changes changes(&model);
    // This is a separate list with equal values, so no signal at all can only come from comparing
    // messages by value.
    model.setMessages(listOf({1, 2, 3})); // equal values in a new list
    QCOMPARE(changes.inserted.size() + changes.removed.size() + changes.moved.size() +
                 changes.changed.size() + changes.reset.size(),
             0);
}

// Only message 2 differs in each row. The roles must be listed in ascending enum order, because
// only the emitted list is sorted before the comparison.
void TestMessagesModel::changedRolesOnly_data()
{
    QTest::addColumn<QJsonObject>("changedMessage");
    QTest::addColumn<QList<int>>("roles");
    using R = MessagesModel;
    QTest::newRow("reaction") << messageJson(
                                     2, "m2",
                                     {{"reactions", QJsonArray{reactionJson("🔥", 3, "Bob")}}})
                              << QList<int>{R::ReactionsRole};
    QTest::newRow("nick") << messageJson(2, "m2", {{"nick", "Новое"}}) << QList<int>{R::NickRole};
    // The content and edited_at both change, so the derived IsEditedRole is expected along with
    // ContentRole and EditedAtRole.
    QTest::newRow("edited") << messageJson(2, "m2!", {{"edited_at", "2024-05-01 10:05:00"}})
                            << QList<int>{R::ContentRole, R::EditedAtRole, R::IsEditedRole};
    // A change of type to deleted also changes the derived IsDeletedRole.
    QTest::newRow("deleted") << messageJson(2, "m2", {{"type", "deleted"}})
                             << QList<int>{R::TypeRole, R::IsDeletedRole};
}

void TestMessagesModel::changedRolesOnly()
{
    QFETCH(QJsonObject, changedMessage);
    QFETCH(QList<int>, roles);
    MessagesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.setMessages(listOf({1, 2, 3}));
    Changes changes(&model);
    // The ids and their order are the same as before, so the model must report only a data change
    // and no structural signal.
    model.setMessages(messageList({messageJson(1, "m1"), changedMessage, messageJson(3, "m3")}));
    QCOMPARE(changes.changed.size(), 1);
    const QList<QVariant> args = changes.changed.first();
    // dataChanged must cover exactly row 1, the row holding id 2, at both its top-left and
    // bottom-right index.
    QCOMPARE(args.at(0).toModelIndex().row(), 1);
    QCOMPARE(args.at(1).toModelIndex().row(), 1);
    QList<int> emitted = args.at(2).value<QList<int>>();
    std::sort(emitted.begin(), emitted.end());
    QCOMPARE(emitted, roles);
    QCOMPARE(changes.inserted.size() + changes.removed.size() + changes.moved.size(), 0);
    // Checks that the new content can be read back from the model, not only that it was signalled.
    QCOMPARE(model.data(model.index(1), MessagesModel::ContentRole).toString(),
             changedMessage.value("content").toString());
}

void TestMessagesModel::followsNotifier()
{
    HolderFixture f;
    // The chat fetches from the fake server again later, which the test relies on when it changes
    // the server's answer.
    auto chat = openChat(f, {messageJson(1, "a"), messageJson(2, "b")}, 5ms);
    MessagesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy notifierChanged(&model, &MessagesModel::notifierChanged);
    // Attaching a notifier fills the model at once from the chat's current state, with no waiting.
    model.setNotifier(chat.get());
    QCOMPARE(notifierChanged.size(), 1);
    QCOMPARE(rowIds(model), (QList<qint64>{1, 2}));
    QCOMPARE(model.roleNames().value(MessagesModel::ReactionsRole), QByteArray("reactions"));

    Changes changes(&model);
    // The server now adds message 3; the model must take it in as one insert, not as a reset.
    f.server.always(getMessages(),
                    Answer::data(messagesData(
                        {messageJson(1, "a"), messageJson(2, "b"), messageJson(3, "c")})));
    QVERIFY(spinUntil([&] { return model.rowCount() == 3; }));
    QCOMPARE(changes.inserted.size(), 1);
    QCOMPARE(changes.removed.size(), 0);

    // Detaches the model before the server's answer changes again.
    model.setNotifier(nullptr);
    f.server.always(getMessages(), Answer::data(messagesData({messageJson(9, "z")})));
    // Waits until the chat itself holds the new list, so the unchanged rows that follow prove the
    // model really stopped following it.
    QVERIFY(spinUntil([&] { return ids(chat->state()) == QList<qint64>{9}; }));
    QCOMPARE(rowIds(model), (QList<qint64>{1, 2, 3})); // detached
}

// Consecutive messages of one author on one day form a run; the day is each row's section.
// Views learn of new neighbours through `revision`, raised only when rows or authors or times
// change, not for a reaction.
void TestMessagesModel::runsAndDays()
{
    // Builds a message with a given author and creation time; runs and days depend only on these
    // two fields.
    auto m = [](qint64 id, qint64 user, const char *at) {
        return messageJson(id, QStringLiteral("m%1").arg(id),
                           {{"user_id", user}, {"created_at", QString::fromLatin1(at)}});
    };
    MessagesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy revisions(&model, &MessagesModel::revisionChanged);
    // The authors are 7, 7, 8, 7 on the first day and 7, 7 on the second. Row 3 stands alone:
    // author 8 comes before it and the day changes after it. Row 4 starts a run even though its
    // author matches the row before, because the day differs.
    const QJsonArray rows{m(1, 7, "2024-05-01 12:00:00"), m(2, 7, "2024-05-01 12:01:00"),
                          m(3, 8, "2024-05-01 12:02:00"), m(4, 7, "2024-05-01 12:03:00"),
                          m(5, 7, "2024-05-02 12:00:00"), m(6, 7, "2024-05-02 12:05:00")};
    model.setMessages(messageList(rows));
    // The first fill raises revision exactly once.
    QCOMPARE(revisions.size(), 1);
    const QList<bool> starts{true, false, true, true, true, false};
    const QList<bool> ends{false, true, true, true, false, true};
    for (int row = 0; row < model.rowCount(); ++row) {
        QCOMPARE(model.startsRun(row), starts.at(row));
        QCOMPARE(model.endsRun(row), ends.at(row));
        QCOMPARE(model.data(model.index(row), MessagesModel::DayRole).toString(),
                 row < 4 ? QStringLiteral("2024-05-01") : QStringLiteral("2024-05-02"));
    }
    QCOMPARE(model.roleNames().value(MessagesModel::DayRole), QByteArray("day"));
    // Any row outside the model counts as both starting and ending its own run.
    QVERIFY(model.startsRun(-1) && model.endsRun(99)); // out of range: alone

    // a reaction changes no neighbours
    QJsonArray reacted = rows;
    // Only the reactions of row 1 change; authors, times and rows stay the same.
    QJsonObject second = reacted[1].toObject();
    second.insert("reactions", QJsonArray{reactionJson("🔥", 3, "Bob")});
    reacted[1] = second;
    model.setMessages(messageList(reacted));
    QCOMPARE(revisions.size(), 1);

    // the middle author's message deleted from the list: 2 and 4 join one run
    QJsonArray removed = reacted;
    // Removing author 8's message makes ids 2 and 4 neighbours by the same author on the same day.
    // Row 1 therefore no longer ends a run, row 2 no longer starts one, and revision rises to 2.
    removed.removeAt(2);
    model.setMessages(messageList(removed));
    QCOMPARE(revisions.size(), 2);
    QVERIFY(!model.endsRun(1));
    QVERIFY(!model.startsRun(2));
}

QTEST_GUILESS_MAIN(TestMessagesModel)
#include "tst_messages_model.moc"
