// The database layer on both engines: migrations applied once and in order, the settings that
// durability and integrity rely on, prepared statements with bound values, ids of inserted
// rows, unique violations told apart, and transactions that roll back when left early. Under
// ZELTO_TEST_ENGINE=postgresql every case runs on a fresh database of a throwaway cluster.

#include "store/database.h"
#include "store/migrations.h"
#include "store/row_pool.h"

#include "support/pg_cluster.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>
#include <map>
#include <set>

using zelto::server::store::Database;
using zelto::server::store::DatabaseAddress;
using zelto::server::store::DbError;
using zelto::server::store::Engine;
using zelto::server::store::Transaction;
using zelto::test::PgCluster;

// QtTest runs each private slot below as a test case, in the order declared, and pairs each
// `name_data` slot with `name` as its table of rows. The plain members above the slots are helpers
// and are never run as cases on their own. The same cases run in both engine variants: a case that
// only makes sense on one engine skips itself on the other.
class TestStore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Counter for SQLite file names. It is pre-incremented, so the first call gives `z1.sqlite`,
    // the next `z2.sqlite`, and no two cases ever share a file.
    int m_files = 0;
    // Every PostgreSQL database handed out by freshLocation(), so that cleanupTestCase() can drop
    // each one after the last case.
    QStringList m_databases;

    Engine engine() const
    {
        // Every choice between engines in this class goes through here, so one build runs the same
        // cases against either engine depending on the variant.
        return zelto::test::testingOnPostgres() ? Engine::Postgres : Engine::Sqlite;
    }

    // A new, empty store of the engine under test.
    QString freshLocation()
    {
        if (engine() == Engine::Sqlite) {
            // The path names a file in the temporary directory that no case has used yet. The
            // directory is removed with `m_dir`, so SQLite files need no cleanup of their own.
            return m_dir.path() + QStringLiteral("/z%1.sqlite").arg(++m_files);
        }
        QString error;
        PgCluster *cluster = PgCluster::shared(&error);
        // A null cluster and a failed createDatabase() both end in an empty name, so one check
        // below covers both failures.
        const QString name = cluster ? cluster->createDatabase(&error) : QString();
        if (name.isEmpty()) {
            // Without a store no case can run, so the whole run stops here instead of failing each
            // case separately.
            qFatal("PostgreSQL for the test: %s", qPrintable(error));
        }
        // Recorded before the location is returned, so the database is dropped even if the case
        // using it fails.
        m_databases << name;
        return cluster->url(name);
    }

    // The login is also used as nick and search text, with a fixed hash and timestamp. The values
    // go in as bound parameters, so callers may pass hostile text unchanged.
    static void insertUser(Database &db, const QString &login)
    {
        db.run(QStringLiteral("INSERT INTO users (login, nick, search_text, password_hash,"
                              " created_at) VALUES (?, ?, ?, ?, ?)"),
               {login, login, login, QStringLiteral("h"), 1});
    }

    // The column names of every table, as the engine reports them.
    static std::map<QString, std::set<QString>> columns(Database &db)
    {
        // Sets rather than lists, so two engines that report tables or columns in a different
        // order still compare equal. Only names are gathered, not column types.
        std::map<QString, std::set<QString>> result;
        const QStringList tables =
            db.connection()
                .tables(QSql::Tables)
                .filter(QRegularExpression(QStringLiteral("^(?!sqlite_|schema_version$)")));
        for (const QString &table : tables) {
            const QSqlRecord record = db.connection().record(table);
            for (int i = 0; i < record.count(); ++i) {
                result[table].insert(record.fieldName(i));
            }
        }
        return result;
    }

    // Names of the indexes the schema creates itself. SQLite's automatic `sqlite_` indexes are
    // left out, and so are PostgreSQL indexes ending in `_pkey` or `_key`, the suffixes of the
    // indexes PostgreSQL names after key and unique constraints. Only explicitly created indexes
    // are then compared across engines.
    static std::set<QString> indexes(Database &db)
    {
        std::set<QString> names;
        const QString sql = db.engine() == Engine::Sqlite
                                ? QStringLiteral("SELECT name FROM sqlite_master WHERE type ="
                                                 " 'index' AND name NOT LIKE 'sqlite_%'")
                                : QStringLiteral("SELECT indexname FROM pg_indexes WHERE"
                                                 " schemaname = 'public' AND indexname NOT LIKE"
                                                 " '%_pkey' AND indexname NOT LIKE '%_key'");
        // run() hands back a reference to a statement the Database holds, not a copy, so the loop
        // reads straight from it.
        QSqlQuery &q = db.run(sql);
        while (q.next()) {
            names.insert(q.value(0).toString());
        }
        // Ends the read so the statement does not stay active on the connection. A later
        // transaction on the same connection depends on that, as insertsReturnIncreasingIds()
        // notes.
        q.finish();
        return names;
    }

private slots:
    // Runs once after every case. Only the PostgreSQL variant has databases to drop; on SQLite the
    // pointer stays null and the loop is skipped.
    void cleanupTestCase()
    {
        QString error;
        if (PgCluster *cluster =
                engine() == Engine::Postgres ? PgCluster::shared(&error) : nullptr) {
            for (const QString &name : std::as_const(m_databases)) {
                cluster->dropDatabase(name);
            }
        }
    }

    void migratesOnceAndKeepsData()
    {
        // The same location is opened twice below: once to create and fill it, once to reopen it.
        const QString location = freshLocation();
        // The expected schema version is the number of migration steps, so adding a migration
        // needs no change here.
        const int steps = int(zelto::server::store::migrations(engine()).size());
        {
            Database db(location);
            QString error;
            QVERIFY2(db.open(&error), qPrintable(error));
            QCOMPARE(db.engine(), engine());
            QCOMPARE(db.schemaVersion(), steps);
            db.run(QStringLiteral(
                       "INSERT INTO users (login, nick, search_text, password_hash, created_at)"
                       " VALUES (?, ?, ?, ?, ?)"),
                   {QStringLiteral("alice"), QStringLiteral("Алиса"), QStringLiteral("alice"),
                    QStringLiteral("h"), 1});
        }
        Database again(location);
        QString error;
        QVERIFY2(again.open(&error), qPrintable(error));
        // Still equal to the step count after reopening. Together with the surviving row below,
        // this shows a second open neither rebuilt the schema nor applied steps again.
        QCOMPARE(again.schemaVersion(), steps);
        // Logins compare without regard to case on both engines.
        QCOMPARE(again
                     .scalar(QStringLiteral("SELECT nick FROM users WHERE login = ?"),
                             {QStringLiteral("ALICE")})
                     .toString(),
                 QStringLiteral("Алиса"));
    }

    // Builds the schema on both engines inside one run and compares the result name by name.
    void bothEnginesHaveTheSameSchema()
    {
        if (engine() != Engine::Postgres) {
            QSKIP("compares with PostgreSQL: runs in the postgresql variant");
        }
        QCOMPARE(zelto::server::store::migrations(Engine::Postgres).size(),
                 zelto::server::store::migrations(Engine::Sqlite).size());
        // A direct SQLite path is needed here, because under this variant freshLocation() only
        // gives PostgreSQL databases.
        Database sqlite(m_dir.path() + QStringLiteral("/schema.sqlite"));
        Database postgres(freshLocation());
        QString error;
        QVERIFY2(sqlite.open(&error), qPrintable(error));
        QVERIFY2(postgres.open(&error), qPrintable(error));
        const auto sqliteColumns = columns(sqlite);
        // Guards against a trivial pass: if the table listing came back empty on both engines, the
        // two maps would still compare equal.
        QVERIFY(sqliteColumns.size() >= 16);
        QCOMPARE(columns(postgres), sqliteColumns);
        QCOMPARE(indexes(postgres), indexes(sqlite));
    }

    // Each row pairs the `durable` flag with the value each engine must then report. SQLite
    // reports `synchronous` as a number, 2 for FULL and 1 for NORMAL; PostgreSQL reports
    // `synchronous_commit` as on or off.
    void durability_data()
    {
        QTest::addColumn<bool>("durable");
        QTest::addColumn<QString>("sqliteSynchronous");
        QTest::addColumn<QString>("postgresSynchronous");
        QTest::newRow("durable commits") << true << QStringLiteral("2") << QStringLiteral("on");
        QTest::newRow("fast commits") << false << QStringLiteral("1") << QStringLiteral("off");
    }

    void durability()
    {
        QFETCH(bool, durable);
        QFETCH(QString, sqliteSynchronous);
        QFETCH(QString, postgresSynchronous);
        // The second constructor argument is the durability flag taken from the data row.
        Database db(freshLocation(), durable);
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        if (engine() == Engine::Sqlite) {
            // WAL journaling is expected in both rows, so it does not depend on the durability
            // flag.
            QCOMPARE(db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(),
                     QStringLiteral("wal"));
            QCOMPARE(db.scalar(QStringLiteral("PRAGMA synchronous")).toString(), sqliteSynchronous);
            QCOMPARE(db.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        } else {
            QCOMPARE(db.scalar(QStringLiteral("SELECT current_setting('synchronous_commit')"))
                         .toString(),
                     postgresSynchronous);
        }
        QVERIFY(db.ping());
    }

    // Builds a chain of rows that all depend on one room, deletes only the room, and expects
    // everything hanging off it to be gone.
    void deletingARoomTakesItsMessagesAlong()
    {
        Database db(freshLocation());
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        // The inserts end in `RETURNING id`, and lastInsertId() is given the statement run()
        // returns, so the new row's id is read the same way on both engines.
        const qint64 user = db.lastInsertId(db.run(
            QStringLiteral("INSERT INTO users (login, nick, search_text, password_hash, created_at)"
                           " VALUES ('a', 'A', 'a', 'h', 0) RETURNING id")));
        const qint64 room = db.lastInsertId(
            db.run(QStringLiteral("INSERT INTO rooms (code, type, created_at, last_activity_at)"
                                  " VALUES ('g', 'group', 0, 0) RETURNING id")));
        db.run(QStringLiteral("INSERT INTO memberships (room_id, user_id, joined_at)"
                              " VALUES (?, ?, 0)"),
               {room, user});
        const qint64 message = db.lastInsertId(
            db.run(QStringLiteral("INSERT INTO messages (room_id, user_id, type, content,"
                                  " created_at) VALUES (?, ?, 'text', 'x', 0) RETURNING id"),
                   {room, user}));
        // A reaction names only its message and user, not the room. Its removal therefore has to
        // follow from the message's removal, not directly from the room's.
        db.run(QStringLiteral("INSERT INTO reactions (message_id, user_id, reaction, created_at)"
                              " VALUES (?, ?, '👍', 0)"),
               {message, user});
        db.run(QStringLiteral("DELETE FROM rooms WHERE id = ?"), {room});
        // The user row is not checked: only rows depending on the room are expected to vanish.
        for (const char *table : {"memberships", "messages", "reactions"}) {
            QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))
                         .toInt(),
                     0);
        }
    }

    void insertsReturnIncreasingIds()
    {
        Database db(freshLocation());
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        const QString insert =
            QStringLiteral("INSERT INTO diary_subjects (name) VALUES (?) RETURNING id");
        // This insert runs outside any transaction. The one after it runs inside one, so both
        // paths must hand back an id.
        const qint64 first = db.lastInsertId(db.run(insert, {QStringLiteral("Алгебра")}));
        // The statement is finished: a transaction around the next one commits.
        Transaction tx(db);
        const qint64 second = db.lastInsertId(db.run(insert, {QStringLiteral("Химия")}));
        tx.commit();
        QVERIFY(first > 0);
        // Ids only need to grow, not to be consecutive. Reading the row back below checks that the
        // second id really belongs to the second insert.
        QVERIFY(second > first);
        QCOMPARE(db.scalar(QStringLiteral("SELECT name FROM diary_subjects WHERE id = ?"), {second})
                     .toString(),
                 QStringLiteral("Химия"));
    }

    void uniqueViolationsAreToldApart()
    {
        Database db(freshLocation());
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        insertUser(db, QStringLiteral("bob"));
        try {
            // Differs from the stored login only in case, so the case-insensitive uniqueness of
            // logins must refuse it with a unique violation.
            insertUser(db, QStringLiteral("BOB"));
            QFAIL("a login that differs only in case must be refused");
        } catch (const DbError &e) {
            QVERIFY2(e.isUniqueViolation(), e.what());
        }
        try {
            // Fails on the foreign key, not on uniqueness, so isUniqueViolation() must tell the
            // two failures apart and answer false here.
            db.run(QStringLiteral("INSERT INTO sessions (user_id, token_hash, created_at)"
                                  " VALUES (?, ?, 0)"),
                   {qint64(999'999), QByteArray("\x01\x02", 2)}); // no such user
            QFAIL("a session of a missing user must be refused");
        } catch (const DbError &e) {
            QVERIFY2(!e.isUniqueViolation(), e.what());
        }
    }

    void boundValuesAreNeverSql()
    {
        Database db(freshLocation());
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        // Holds a quote, a statement terminator, a comment marker, a backslash and `$$`
        // (PostgreSQL's dollar quoting). Pasting it into SQL text would break the statement, so
        // reading it back unchanged shows it was bound as a value.
        const QString hostile = QStringLiteral("x'); DROP TABLE users; -- \\' ' $$");
        // The length is given explicitly because the data starts with a NUL. Built from a plain C
        // string it would be empty.
        const QByteArray bytes("\x00'\\\xff", 4);
        insertUser(db, hostile);
        // Only one user exists at this point, so scalar() on an unfiltered select reads exactly
        // that row.
        QCOMPARE(db.scalar(QStringLiteral("SELECT login FROM users")).toString(), hostile);
        const qint64 user = db.scalar(QStringLiteral("SELECT id FROM users")).toLongLong();
        db.run(QStringLiteral("INSERT INTO sessions (user_id, token_hash, created_at)"
                              " VALUES (?, ?, 0)"),
               {user, bytes});
        // Matches on the bytes as a bound value, so a token containing a NUL or a quote must both
        // find its row and come back intact.
        QCOMPARE(db.scalar(QStringLiteral("SELECT token_hash FROM sessions WHERE token_hash = ?"),
                           {bytes})
                     .toByteArray(),
                 bytes);
        // A flag reads back as a flag whichever way the engine stores it.
        db.run(QStringLiteral("INSERT INTO uploads (stored_name, original_name, size,"
                              " content_type, inline, created_at) VALUES (?, ?, 1, ?, ?, 0)"),
               {QStringLiteral("n"), hostile, QStringLiteral("image/png"), true});
        QCOMPARE(db.scalar(QStringLiteral("SELECT inline FROM uploads")).toBool(), true);
        QCOMPARE(db.scalar(QStringLiteral("SELECT original_name FROM uploads")).toString(),
                 hostile);
    }

    void oneRowStatementsAgreeWithTheDriver()
    {
        // row() reaches the engine its own way, not through Qt's driver: what it binds and
        // reads back must be what the driver's statements wrote, in every type a lookup uses.
        Database db(freshLocation());
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        if (engine() == Engine::Sqlite) {
            // Only SQLite is required to read rows directly. On PostgreSQL the flag is left
            // unchecked.
            QVERIFY(db.readsRowsDirectly());
        }
        const QString hostile = QStringLiteral("Алиса'); DROP TABLE users; -- \\' ' $$");
        const QByteArray bytes("\x00'\\\xff", 4);
        // 2^40 = 1099511627776, beyond 32 bits, so a timestamp narrowed to int anywhere on the way
        // would come back different.
        const qint64 created = qint64(1) << 40;
        insertUser(db, hostile);
        const qint64 user = db.scalar(QStringLiteral("SELECT id FROM users")).toLongLong();
        db.run(QStringLiteral("INSERT INTO sessions (user_id, token_hash, created_at)"
                              " VALUES (?, ?, ?)"),
               {user, bytes, created});
        const QString session =
            QStringLiteral("SELECT s.user_id, u.login, u.avatar, s.created_at, s.token_hash"
                           " FROM sessions s JOIN users u ON u.id = s.user_id"
                           " WHERE s.token_hash = ?");
        const qint64 before = db.statementsRun();
        const auto found = db.row(session, {bytes});
        // row() must cost exactly one statement, measured by the counter's difference before and
        // after the call.
        QCOMPARE(db.statementsRun() - before, 1);
        QVERIFY(found);
        QCOMPARE(found->size(), 5);
        QCOMPARE(found->at(0).toLongLong(), user);
        QCOMPARE(found->at(1).toString(), hostile);
        // insertUser() never sets an avatar, so the column has to come back as NULL, not as an
        // empty string.
        QVERIFY(found->at(2).isNull());
        QCOMPARE(found->at(3).toLongLong(), created);
        QCOMPARE(found->at(4).isNull(), false);
        // Bytes are compared as bytes: one bit off, or cut at the NUL, is another token.
        QVERIFY(!db.row(session, {QByteArray("\x00'\\\xfe", 4)}));
        // A single NUL byte: what the stored token would become if it were cut at its first NUL.
        QVERIFY(!db.row(session, {QByteArray(1, '\0')}));

        // Text compares as the column says (logins without regard to case), numbers as
        // numbers, flags as 0 and 1, NULL as nothing.
        const QString mallory = QStringLiteral("mallory' OR '1'='1");
        insertUser(db, mallory);
        const qint64 other =
            db.scalar(QStringLiteral("SELECT id FROM users WHERE login = ?"), {mallory})
                .toLongLong();
        const QString byLogin =
            QStringLiteral("SELECT id, nick FROM users WHERE login = ? AND id = ? AND ? = 1");
        // The login is bound in upper case and still matches, `other` is Mallory's own id, and
        // `true` must compare equal to 1. All three conditions hold, so one row comes back.
        const auto loud = db.row(byLogin, {mallory.toUpper(), other, true});
        QVERIFY(loud);
        QCOMPARE(loud->at(0).toLongLong(), other);
        QCOMPARE(loud->at(1).toString(), mallory);
        // `false` binds as 0, so `0 = 1` fails and no row is found, even though the login and id
        // match.
        QVERIFY(!db.row(byLogin, {mallory, other, false}));
        // The right login with the first user's id: the conditions are ANDed, so no row.
        QVERIFY(!db.row(byLogin, {mallory, user, true}));
        // Both users have a NULL avatar, yet `avatar = NULL` is never true in SQL, so a NULL bound
        // value must find nothing.
        QVERIFY(!db.row(QStringLiteral("SELECT id FROM users WHERE avatar = ?"), {QVariant()}));
        const QString orNone = QStringLiteral("SELECT COALESCE(?, 'none')");
        // A null QString must bind as SQL NULL, so COALESCE falls through to `'none'`.
        QCOMPARE(db.row(orNone, {QString()})->at(0).toString(), QStringLiteral("none"));
        QCOMPARE(db.row(orNone, {QVariant()})->at(0).toString(), QStringLiteral("none"));
        // An empty string is not NULL, so COALESCE keeps it and the result is empty rather than
        // `'none'`.
        QCOMPARE(db.row(orNone, {QStringLiteral("")})->at(0).toString(), QString());
        QCOMPARE(db.row(orNone, {QStringLiteral("Ёж")})->at(0).toString(), QStringLiteral("Ёж"));

        // Beside a statement of the driver that is still being read.
        QSqlQuery &reading = db.run(QStringLiteral("SELECT id FROM users ORDER BY id"));
        // The driver's statement is left open on its first row (ids ascending, so the first user)
        // while row() runs.
        QVERIFY(reading.next());
        QVERIFY(db.row(session, {bytes}));
        // The open read must still give its first row after row() ran in between.
        QCOMPARE(reading.value(0).toLongLong(), user);
        reading.finish();

        // Inside a transaction row() sees its changes, and no longer once it is rolled back.
        {
            // The transaction is never committed. Leaving the scope must roll it back, so the
            // deleted session reappears afterwards.
            Transaction tx(db);
            db.run(QStringLiteral("DELETE FROM sessions WHERE user_id = ?"), {user});
            // row() must see the uncommitted delete, so it has to run inside the same transaction
            // as the driver's statements.
            QVERIFY(!db.row(session, {bytes}));
        }
        QVERIFY(db.row(session, {bytes}));
        // The wrong number of values is refused, never filled in from an earlier call.
        QVERIFY_THROWS_EXCEPTION(DbError, db.row(session, {}));
        // A refused call must not leave the prepared statement unusable for the next correct call.
        QVERIFY(db.row(session, {bytes}));
    }

    void asyncRowsAgreeWithRow()
    {
        // rowAsync() gives what row() gives: on PostgreSQL from a pooled session of its own,
        // here limited to one so that the statements share its pipeline; on SQLite at once.
        Database db(freshLocation(), false, {}, 1);
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        const QString hostile = QStringLiteral("Алиса'); DROP TABLE users; -- \\' ' $$");
        const QByteArray bytes("\x00'\\\xff", 4);
        insertUser(db, hostile);
        const qint64 user = db.scalar(QStringLiteral("SELECT id FROM users")).toLongLong();
        db.run(QStringLiteral("INSERT INTO sessions (user_id, token_hash, created_at)"
                              " VALUES (?, ?, ?)"),
               {user, bytes, qint64(1) << 40});
        // One lookup to run both synchronously and asynchronously, with the values it binds.
        struct Case
        {
            QString sql;
            QVariantList values;
        };
        const QList<Case> cases = {
            // values of every type a lookup reads, a NULL among them
            {QStringLiteral("SELECT s.id, s.user_id, u.login, u.avatar, s.created_at"
                            " FROM sessions s JOIN users u ON u.id = s.user_id"
                            " WHERE s.token_hash = ?"),
             {bytes}},
            // no row: one bit off
            {QStringLiteral("SELECT id FROM sessions WHERE token_hash = ?"),
             {QByteArray("\x00'\\\xfe", 4)}},
            // text compared as the column says, flags as 0 and 1, NULL as nothing
            {QStringLiteral("SELECT id, nick FROM users WHERE login = ? AND ? = 1"),
             {hostile.toUpper(), true}},
            {QStringLiteral("SELECT id FROM users WHERE login = ? AND ? = 1"), {hostile, false}},
            {QStringLiteral("SELECT COALESCE(?, 'none')"), {QVariant()}},
            {QStringLiteral("SELECT COALESCE(?, 'none')"), {QStringLiteral("Ёж")}},
        };
        for (const Case &c : cases) {
            // The expected answer comes from row(), which takes a brace list. The switch spreads
            // one or two values into that list; every case below has one or two.
            const auto expected = [&] {
                switch (c.values.size()) {
                case 1:
                    return db.row(c.sql, {c.values[0]});
                default:
                    return db.row(c.sql, {c.values[0], c.values[1]});
                }
            }();
            const qint64 before = db.statementsRun();
            QCoro::Task<std::optional<QVariantList>> task = db.rowAsync(c.sql, c.values);
            // SQLite answers before the caller could even wait.
            QCOMPARE(task.isReady(), engine() == Engine::Sqlite);
            // waitFor() runs an event loop until the task finishes, which lets the PostgreSQL
            // answer arrive.
            const auto got = QCoro::waitFor(task);
            QCOMPARE(db.statementsRun() - before, 1);
            // Presence is compared first, so a missing row on one side fails cleanly instead of
            // dereferencing an empty optional.
            QCOMPARE(got.has_value(), expected.has_value());
            if (got) {
                QCOMPARE(*got, *expected);
            }
        }
        // Column 3 of the first case is the avatar, which was never set: it must come back as NULL
        // on the async path too.
        QCOMPARE(QCoro::waitFor(db.rowAsync(cases[0].sql, cases[0].values))->at(3).isNull(),
                 true);

        // Every row of a read, as the driver reads them: the same rows in the same order, the
        // same values, NULL as NULL; and none.
        insertUser(db, QStringLiteral("bob"));
        // Descending order, so a result that lost its order would not match the driver's row by
        // row.
        const QString everyone = QStringLiteral("SELECT id, login, avatar FROM users"
                                                " WHERE id > ? ORDER BY id DESC");
        const QList<QVariantList> all = QCoro::waitFor(db.rowsAsync(everyone, {0}));
        QSqlQuery &driver = db.run(everyone, {0});
        int n = 0;
        while (driver.next()) {
            // Stops before indexing past the async result if the driver yields more rows.
            QVERIFY(n < all.size());
            for (int i = 0; i < 3; ++i) {
                QCOMPARE(all[n][i].isNull(), driver.value(i).isNull());
                QCOMPARE(all[n][i].toString(), driver.value(i).toString());
            }
            ++n;
        }
        driver.finish();
        // Exactly two users exist by now: the hostile login and bob.
        QCOMPARE(n, 2);
        QCOMPARE(all.size(), 2);
        // 2^40 is larger than any id here, so the read matches no row and must give an empty list,
        // not an error.
        QVERIFY(QCoro::waitFor(db.rowsAsync(everyone, {qint64(1) << 40})).isEmpty());

        // Several at once, one of them failing: the failure is that one's alone, and each of
        // the others gets its own row.
        const auto failing = [&db]() -> QCoro::Task<QString> {
            try {
                // Fails as it runs, on either engine: the magnitude of the least 64-bit integer.
                QCoro::Task<std::optional<QVariantList>> bad =
                    db.rowAsync(QStringLiteral("SELECT abs(CAST(? AS bigint))"),
                                {std::numeric_limits<qint64>::min()});
                co_await bad;
            } catch (const DbError &e) {
                co_return QString::fromUtf8(e.what());
            }
            co_return QString();
        };
        // The counter is only available when a row pool exists (it can be null), so the count is
        // taken only then and compared only then at the end.
        const qint64 pipelines = db.rowPool() ? db.rowPool()->pipelinesSent() : 0;
        std::vector<QCoro::Task<std::optional<QVariantList>>> good;
        for (int i = 0; i < 3; ++i) {
            // Three reads queued ahead of the failing one, all using one statement text.
            good.push_back(db.rowAsync(QStringLiteral("SELECT ? + 0"), {i}));
        }
        QCoro::Task<QString> bad = failing();
        // A statement first used behind the failure: its preparation was skipped too.
        for (int i = 3; i < 6; ++i) {
            // A different statement text, first used after the failing read, so it still needs
            // preparing when the batch is sent.
            good.push_back(db.rowAsync(QStringLiteral("SELECT ? * 1"), {i}));
        }
        QVERIFY(!QCoro::waitFor(bad).isEmpty());
        for (int i = 0; i < 6; ++i) {
            std::optional<QVariantList> row;
            try {
                // A DbError here would mean the failure leaked into a neighbouring read, so it is
                // turned into a failure that names which read was hit.
                row = QCoro::waitFor(good[size_t(i)]);
            } catch (const DbError &e) {
                QFAIL(qPrintable(QStringLiteral("statement %1 failed: %2").arg(i).arg(e.what())));
            }
            QVERIFY(row);
            // Each read must get its own value back: read i binds i, and `? + 0` and `? * 1` both
            // return it unchanged.
            QCOMPARE(row->at(0).toInt(), i);
        }
        if (db.rowPool()) {
            // They went out together: one pipeline, and one more for what the failure cut off.
            QCOMPARE(db.rowPool()->pipelinesSent() - pipelines, 2);
        }
    }

    void readsOfOneTurnShareOnePipeline_data()
    {
        // Each row gives the pool size, the pipeline depth, the number of reads queued at once,
        // and the pipelines those reads must take.
        QTest::addColumn<int>("sessions");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("reads");
        QTest::addColumn<int>("pipelines");
        // All on the session first sent on, however many others stand idle.
        QTest::newRow("idle sessions beside") << 3 << 8 << 6 << 1;
        // A full pipeline spills over to the next session, and only then.
        QTest::newRow("beyond one pipeline's depth") << 3 << 4 << 6 << 2;
        // With 6 reads and a depth of 8 all fit in one pipeline; a depth of 4 gives 4 + 2, so two
        // pipelines; a depth of 2 gives 2 + 2 + 2, so three. Each spill takes another idle
        // session.
        QTest::newRow("beyond two") << 3 << 2 << 6 << 3;
    }

    void readsOfOneTurnShareOnePipeline()
    {
        if (engine() == Engine::Sqlite) {
            QSKIP("the read pool is PostgreSQL's: runs in the postgresql variant");
        }
        QFETCH(int, sessions);
        QFETCH(int, depth);
        QFETCH(int, reads);
        QFETCH(int, pipelines);
        // The last two arguments are the pool size and the pipeline depth from the data row.
        Database db(freshLocation(), false, {}, sessions, depth);
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        const qint64 before = db.rowPool()->pipelinesSent();
        std::vector<QCoro::Task<std::optional<QVariantList>>> tasks;
        for (int i = 0; i < reads; ++i) {
            tasks.push_back(db.rowAsync(QStringLiteral("SELECT ? + 0"), {i}));
        }
        // Checked before anything waits: queueing alone must already have put the reads on as many
        // sessions as pipelines are expected.
        QCOMPARE(db.rowPool()->busy(), pipelines);
        for (int i = 0; i < reads; ++i) {
            const std::optional<QVariantList> row = QCoro::waitFor(tasks[size_t(i)]);
            QVERIFY(row);
            QCOMPARE(row->at(0).toInt(), i);
        }
        // The counter's difference, so pipelines sent while opening the store are not counted.
        QCOMPARE(db.rowPool()->pipelinesSent() - before, pipelines);
    }

    void aReadIsAnsweredInALoopThatNeverWaits()
    {
        if (engine() == Engine::Sqlite) {
            QSKIP("the read pool is PostgreSQL's: runs in the postgresql variant");
        }
        // A nested loop that only ever processes what is there (never about to block) still
        // gets its reads sent and answered.
        Database db(freshLocation(), false, {}, 1);
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        QCoro::Task<std::optional<QVariantList>> task =
            db.rowAsync(QStringLiteral("SELECT ? + 0"), {7});
        // The loop gives up after ten seconds, so a read that is never sent fails the case instead
        // of hanging it.
        QDeadlineTimer deadline(10'000);
        while (!task.isReady() && !deadline.hasExpired()) {
            // processEvents() handles only the events already pending and returns without waiting
            // for more, which is the situation this case sets up.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        QVERIFY(task.isReady());
        // The Database is new, so its counter must show exactly the one pipeline this read took.
        QCOMPARE(db.rowPool()->pipelinesSent(), 1);
        QCOMPARE(QCoro::waitFor(task)->at(0).toInt(), 7);
    }

    void closingReleasesTheFile()
    {
        if (engine() != Engine::Sqlite) {
            QSKIP("a file of one process: SQLite only");
        }
        // The server holds its file for good while open; statements kept prepared for row()
        // must not keep it held once the store is closed.
        const QString location = freshLocation();
        Database first(location);
        QString error;
        QVERIFY2(first.open(&error), qPrintable(error));
        insertUser(first, QStringLiteral("bob"));
        // This call leaves a statement prepared for row(), which is exactly what must not keep the
        // file held after close().
        QVERIFY(first.row(QStringLiteral("SELECT id FROM users WHERE login = ?"),
                          {QStringLiteral("bob")}));
        {
            Database second(location);
            // While the first store is open, a second open of the same file must fail.
            QVERIFY(!second.open(&error));
        }
        // After an explicit close the file must be free again even though the first Database
        // object still exists.
        first.close();
        Database third(location);
        QVERIFY2(third.open(&error), qPrintable(error));
        // The login is looked up in upper case, so this also shows the data written before close()
        // persisted.
        QVERIFY(third.row(QStringLiteral("SELECT id FROM users WHERE login = ?"),
                          {QStringLiteral("BOB")}));
    }

    void transactionRollsBackWhenLeftEarly()
    {
        Database db(freshLocation());
        QString error;
        QVERIFY2(db.open(&error), qPrintable(error));
        try {
            Transaction tx(db);
            db.run(QStringLiteral("INSERT INTO rooms (code, type, created_at, last_activity_at)"
                                  " VALUES ('g', 'group', 0, 0)"));
            // Room codes are unique regardless of case, so this insert throws. The exception
            // leaves the scope, and the Transaction destructor undoes the first insert.
            db.run(QStringLiteral("INSERT INTO rooms (code, type, created_at, last_activity_at)"
                                  " VALUES ('G', 'group', 0, 0)")); // same code, other case
            tx.commit();
            QFAIL("the second insert must fail");
        } catch (const DbError &) {
        }
        // Zero rows: the first insert, though it succeeded, was rolled back with the second.
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM rooms")).toInt(), 0);
        // The connection is usable again after the failed transaction.
        insertUser(db, QStringLiteral("carol"));
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM users")).toInt(), 1);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("location");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("name");
        // The port column matters only for PostgreSQL; for a file address the check stops after
        // the path.
        QTest::newRow("file") << QStringLiteral("/var/lib/zelto/zelto.sqlite") << true << QString()
                              << 5432 << QString() << QString();
        QTest::newRow("server") << QStringLiteral("postgresql://zelto@db.example:6432/chat") << true
                                << QStringLiteral("db.example") << 6432 << QStringLiteral("zelto")
                                << QStringLiteral("chat");
        // The host comes as a percent-encoded query value and must be decoded to the socket
        // directory. With no port given, 5432 is expected.
        QTest::newRow("socket folder")
            << QStringLiteral("postgresql://zelto@localhost/chat?host=%2Frun%2Fpostgresql") << true
            << QStringLiteral("/run/postgresql") << 5432 << QStringLiteral("zelto")
            << QStringLiteral("chat");
        // Addresses carrying a password, lacking a database name, or using an unknown key must be
        // refused. The last row uses `password` as the key.
        QTest::newRow("password in the address")
            << QStringLiteral("postgresql://zelto:secret@db/chat") << false << QString() << 0
            << QString() << QString();
        QTest::newRow("no database name") << QStringLiteral("postgresql://zelto@db/") << false
                                          << QString() << 0 << QString() << QString();
        QTest::newRow("unknown key") << QStringLiteral("postgresql://zelto@db/chat?password=x")
                                     << false << QString() << 0 << QString() << QString();
    }

    void addresses()
    {
        QFETCH(QString, location);
        QFETCH(bool, valid);
        DatabaseAddress address;
        QString error;
        // parse() returns whether the address is accepted and, on refusal, fills `error` instead.
        QCOMPARE(DatabaseAddress::parse(location, &address, &error), valid);
        if (!valid) {
            QVERIFY(!error.isEmpty());
            // The refusal message must not echo the password from the address.
            QVERIFY2(!error.contains(QLatin1String("secret")), qPrintable(error));
            // Opening the same address through Database must also fail, and the store's display
            // name must not carry the password either.
            Database db(location);
            QVERIFY(!db.open(&error));
            QVERIFY(!db.displayName().contains(QLatin1String("secret")));
            return;
        }
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(QString, user);
        QFETCH(QString, name);
        if (address.engine == Engine::Sqlite) {
            // A file location is kept exactly as given.
            QCOMPARE(address.path, location);
            return;
        }
        QCOMPARE(address.host, host);
        QCOMPARE(address.port, port);
        QCOMPARE(address.user, user);
        QCOMPARE(address.name, name);
    }
};

// Supplies a QCoreApplication without GUI, which the event loops run by QCoro::waitFor() and
// processEvents() need.
QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
