// The database layer: migrations applied once and in order, the pragmas that durability and
// integrity rely on, prepared statements with bound values, and transactions that roll back
// when left early.

#include "store/database.h"
#include "store/migrations.h"

#include <QTemporaryDir>
#include <QtTest>

using zelto::server::store::Database;
using zelto::server::store::DbError;
using zelto::server::store::Transaction;

class TestStore : public QObject
{
    Q_OBJECT

private slots:
    void migratesOnceAndKeepsData()
    {
        QTemporaryDir dir;
        const QString path = dir.path() + QStringLiteral("/z.sqlite");
        {
            Database db(path);
            QString error;
            QVERIFY2(db.open(&error), qPrintable(error));
            QCOMPARE(db.schemaVersion(), int(zelto::server::store::migrations().size()));
            db.run(QStringLiteral(
                       "INSERT INTO users (login, nick, search_text, password_hash, created_at)"
                       " VALUES (?, ?, ?, ?, ?)"),
                   {QStringLiteral("alice"), QStringLiteral("Алиса"), QStringLiteral("alice"),
                    QStringLiteral("h"), 1});
        }
        Database again(path);
        QString error;
        QVERIFY2(again.open(&error), qPrintable(error));
        QCOMPARE(again.schemaVersion(), int(zelto::server::store::migrations().size()));
        QCOMPARE(again
                     .scalar(QStringLiteral("SELECT nick FROM users WHERE login = ?"),
                             {QStringLiteral("ALICE")})
                     .toString(),
                 QStringLiteral("Алиса"));
    }

    void pragmas_data()
    {
        QTest::addColumn<bool>("durable");
        QTest::addColumn<int>("synchronous");
        QTest::newRow("durable commits") << true << 2; // FULL
        QTest::newRow("fast commits") << false << 1;   // NORMAL
    }

    void pragmas()
    {
        QFETCH(bool, durable);
        QFETCH(int, synchronous);
        QTemporaryDir dir;
        Database db(dir.path() + QStringLiteral("/z.sqlite"), durable);
        QString error;
        QVERIFY(db.open(&error));
        QCOMPARE(db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(),
                 QStringLiteral("wal"));
        QCOMPARE(db.scalar(QStringLiteral("PRAGMA synchronous")).toInt(), synchronous);
        QCOMPARE(db.scalar(QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
    }

    void deletingARoomTakesItsMessagesAlong()
    {
        QTemporaryDir dir;
        Database db(dir.path() + QStringLiteral("/z.sqlite"));
        QString error;
        QVERIFY(db.open(&error));
        db.run(QStringLiteral(
            "INSERT INTO users (id, login, nick, search_text, password_hash, created_at)"
            " VALUES (1, 'a', 'A', 'a', 'h', 0)"));
        db.run(QStringLiteral("INSERT INTO rooms (id, code, type, created_at, last_activity_at)"
                              " VALUES (1, 'g', 'group', 0, 0)"));
        db.run(QStringLiteral(
            "INSERT INTO memberships (room_id, user_id, joined_at) VALUES (1, 1, 0)"));
        db.run(QStringLiteral("INSERT INTO messages (room_id, user_id, type, content, created_at)"
                              " VALUES (1, 1, 'text', 'x', 0)"));
        db.run(QStringLiteral("INSERT INTO reactions (message_id, user_id, reaction, created_at)"
                              " VALUES (1, 1, '👍', 0)"));
        db.run(QStringLiteral("DELETE FROM rooms WHERE id = 1"));
        for (const char *table : {"memberships", "messages", "reactions"}) {
            QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QLatin1String(table)))
                         .toInt(),
                     0);
        }
    }

    void boundValuesAreNeverSql()
    {
        QTemporaryDir dir;
        Database db(dir.path() + QStringLiteral("/z.sqlite"));
        QString error;
        QVERIFY(db.open(&error));
        const QString hostile = QStringLiteral("x'); DROP TABLE users; --");
        db.run(
            QStringLiteral("INSERT INTO users (login, nick, search_text, password_hash, created_at)"
                           " VALUES (?, ?, ?, ?, ?)"),
            {hostile, hostile, hostile, hostile, 0});
        QCOMPARE(db.scalar(QStringLiteral("SELECT login FROM users")).toString(), hostile);
    }

    void transactionRollsBackWhenLeftEarly()
    {
        QTemporaryDir dir;
        Database db(dir.path() + QStringLiteral("/z.sqlite"));
        QString error;
        QVERIFY(db.open(&error));
        try {
            Transaction tx(db);
            db.run(QStringLiteral("INSERT INTO rooms (code, type, created_at, last_activity_at)"
                                  " VALUES ('g', 'group', 0, 0)"));
            db.run(QStringLiteral("INSERT INTO rooms (code, type, created_at, last_activity_at)"
                                  " VALUES ('G', 'group', 0, 0)")); // same code, other case
            tx.commit();
            QFAIL("the second insert must fail");
        } catch (const DbError &) {
        }
        QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) FROM rooms")).toInt(), 0);
    }
};

QTEST_GUILESS_MAIN(TestStore)
#include "tst_store.moc"
