// Who may do what: every action of the JSON endpoint tried as nobody (no token), a stranger
// (signed in, not in the room), a member, and the owner (author of the message, creator of
// the room). Each cell runs on a fresh server so that no cell depends on another.

#include "server_test_kit.h"

#include <QtTest>

using namespace zelto::server::testkit;

namespace {

// The order Nobody, Stranger, Member, Owner matches the order of the expected statuses in Action
// and of the roles list in matrix_data.
enum class Role { Nobody, Stranger, Member, Owner };

// The world of every cell: alice owns group "g" with her message {mid} and a direct room {dm}
// with bob; bob is a member of both; carol is a stranger to both; dave is only someone to
// open a direct room with.
struct World
{
    Account alice, bob, carol, dave;
    QString dm;
    qint64 mid = 0;

    // Each cell builds this world on a fresh fixture. The accounts are always created in the same
    // order, so their ids come out the same in every cell.
    explicit World(ServerFixture &f)
    {
        alice = f.account(QStringLiteral("alice"));
        bob = f.account(QStringLiteral("bob"));
        carol = f.account(QStringLiteral("carol"));
        dave = f.account(QStringLiteral("dave"));
        f.createGroup(alice, QStringLiteral("g"));
        f.join(bob, QStringLiteral("g"));
        // The owner's message id fills {mid} in the edit, delete and reaction rows. The group and
        // direct texts said here are what a refusal must never leak.
        mid = f.say(alice, QStringLiteral("g"), QStringLiteral("сообщение"));
        f.say(bob, QStringLiteral("g"), QStringLiteral("ответ"));
        dm = f.direct(alice, bob);
        f.say(bob, dm, QStringLiteral("лично"));
    }

    // The text is taken by value and changed in place. The two placeholders never overlap, so the
    // order of the replacements does not matter, and an empty text stays empty.
    QString fill(QString text) const
    {
        return text.replace(QStringLiteral("{dm}"), dm)
            .replace(QStringLiteral("{mid}"), QString::number(mid));
    }
    // Maps a role to its caller: no token for Nobody, carol for Stranger, bob for Member, and
    // alice for Owner.
    QByteArray token(Role role) const
    {
        switch (role) {
        case Role::Nobody:
            return {};
        case Role::Stranger:
            return carol.token;
        case Role::Member:
            return bob.token;
        case Role::Owner:
            return alice.token;
        }
        // Every enumerator returns inside the switch; this line only gives the function a return
        // on every path.
        return {};
    }
};

struct Action
{
    const char *name;
    QByteArray method;
    QString query;
    // An empty body means the request is sent without one.
    QString body;                        // JSON text with {dm} and {mid} placeholders, or empty
    // One expected status per role, in Role order. For example, "delete group" is 401 / 403 / 403
    // / 200, so only the creator may delete it.
    int nobody, stranger, member, owner; // expected HTTP status per role; 200 is success
};

// The function-local static is built once on first use. matrix_data and matrix then index the same
// list, so a row's index still picks the same action.
const QList<Action> &actions()
{
    // Some cells expect 404 rather than 403. A stranger on the message-id actions gets 404 where a
    // member gets 403, and joining a direct room by its code is 404 for every signed-in role.
    static const QList<Action> list = {
        {"version", "GET", QStringLiteral("action=version"), {}, 200, 200, 200, 200},
        {"me", "GET", QStringLiteral("action=me"), {}, 401, 200, 200, 200},
        {"profile", "PUT", QStringLiteral("action=profile"), QStringLiteral(R"({"nick":"Новый"})"),
         401, 200, 200, 200},
        {"logout", "DELETE", QStringLiteral("action=auth"), {}, 401, 200, 200, 200},
        {"rooms list", "GET", QStringLiteral("action=rooms"), {}, 401, 200, 200, 200},
        {"create group", "POST", QStringLiteral("action=rooms"),
         QStringLiteral(R"({"type":"group","code":"new"})"), 401, 200, 200, 200},
        {"open direct", "POST", QStringLiteral("action=rooms"),
         QStringLiteral(R"({"type":"dm","user_id":4})"), 401, 200, 200, 200},
        {"join group", "PUT", QStringLiteral("action=rooms"), QStringLiteral(R"({"code":"g"})"),
         401, 200, 200, 200},
        {"join direct", "PUT", QStringLiteral("action=rooms"), QStringLiteral(R"({"code":"{dm}"})"),
         401, 404, 404, 404},
        {"leave group", "DELETE", QStringLiteral("action=rooms&code=g"), {}, 401, 403, 200, 200},
        {"delete group",
         "DELETE",
         QStringLiteral("action=delete_room&code=g"),
         {},
         401,
         403,
         403,
         200},
        {"delete direct",
         "DELETE",
         QStringLiteral("action=delete_room&code={dm}"),
         {},
         401,
         403,
         200,
         200},
        {"users", "GET", QStringLiteral("action=users&search=a"), {}, 401, 200, 200, 200},
        {"read messages",
         "GET",
         QStringLiteral("action=messages&code=g&limit=50&offset=0"),
         {},
         401,
         403,
         200,
         200},
        {"read direct",
         "GET",
         QStringLiteral("action=messages&code={dm}&limit=50&offset=0"),
         {},
         401,
         403,
         200,
         200},
        {"send", "POST", QStringLiteral("action=messages"),
         QStringLiteral(R"({"code":"g","type":"text","content":"hi"})"), 401, 403, 200, 200},
        {"edit", "PUT", QStringLiteral("action=messages"),
         QStringLiteral(R"({"message_id":{mid},"content":"x"})"), 401, 404, 403, 200},
        {"delete message",
         "DELETE",
         QStringLiteral("action=messages&message_id={mid}"),
         {},
         401,
         404,
         403,
         200},
        {"clear direct",
         "DELETE",
         QStringLiteral("action=messages&code={dm}"),
         {},
         401,
         403,
         200,
         200},
        {"mark read",
         "PUT",
         QStringLiteral("action=messages&mark_read=1&code=g"),
         {},
         401,
         403,
         200,
         200},
        {"react", "POST", QStringLiteral("action=reactions"),
         QStringLiteral(R"({"message_id":{mid},"reaction":"🔥"})"), 401, 404, 200, 200},
        {"unreact",
         "DELETE",
         QStringLiteral("action=reactions&message_id={mid}&reaction=%F0%9F%94%A5"),
         {},
         401,
         404,
         200,
         200},
    };
    return list;
}

} // namespace

Q_DECLARE_METATYPE(Role)

class TestAuthorizationMatrix : public QObject
{
    Q_OBJECT

private slots:
    void matrix_data()
    {
        QTest::addColumn<int>("action");
        QTest::addColumn<Role>("role");
        QTest::addColumn<int>("expected");
        const QList<QPair<Role, const char *>> roles = {{Role::Nobody, "no token"},
                                                        {Role::Stranger, "stranger"},
                                                        {Role::Member, "member"},
                                                        {Role::Owner, "owner"}};
        // One row per action and role: 22 actions times 4 roles gives 88 rows.
        for (int i = 0; i < actions().size(); ++i) {
            const Action &a = actions()[i];
            const int expected[] = {a.nobody, a.stranger, a.member, a.owner};
            for (int r = 0; r < roles.size(); ++r) {
                // Row names read like "send / stranger", and the row stores only the action's
                // index into actions().
                QTest::addRow("%s / %s", a.name, roles[r].second)
                    << i << roles[r].first << expected[r];
            }
        }
    }

    void matrix()
    {
        QFETCH(int, action);
        QFETCH(Role, role);
        QFETCH(int, expected);
        // A fresh server per cell means that, for example, the owner's "delete group" cell cannot
        // remove the room another cell relies on.
        ServerFixture f;
        const World world(f);
        const Action &a = actions()[action];
        // Placeholders are filled in both the body and the query, since ids like {mid} and {dm}
        // exist only once this world has been built.
        const QString body = world.fill(a.body);
        const Reply reply =
            f.peer->send(a.method, QStringLiteral("/zelto/api/v2.php?") + world.fill(a.query),
                         body.isEmpty() ? QByteArray() : body.toUtf8(), world.token(role));
        // QVERIFY2 is used instead of QCOMPARE so that a failing cell prints the status together
        // with the whole body.
        QVERIFY2(reply.status == expected, qPrintable(QStringLiteral("status %1: %2")
                                                          .arg(reply.status)
                                                          .arg(QString::fromUtf8(reply.body))));
        if (expected == 200) {
            QVERIFY(reply.success());
            return;
        }
        QVERIFY(reply.refused());
        // A refusal carries no data at all, in particular none of the room's messages.
        QVERIFY(!reply.json().contains(QStringLiteral("data")));
        QVERIFY(!reply.body.contains("сообщение") && !reply.body.contains("лично"));
    }
};

QTEST_GUILESS_MAIN(TestAuthorizationMatrix)
#include "tst_authorization_matrix.moc"
