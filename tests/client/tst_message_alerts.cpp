// MessageAlerts: which changes of the unread counts raise a desktop notice (growth while the
// window is not active, after the first list, when enabled), the one-notice-per-room limit of a
// burst, the notice's text, and the click that opens the room.

#include "core/platform/desktop_notifier.h"
#include "core/services/message_alerts.h"

#include <QSignalSpy>
#include <QTest>

using namespace zelto;
using services::MessageAlerts;

Q_DECLARE_METATYPE(zelto::models::Room)
Q_DECLARE_METATYPE(std::optional<zelto::models::Message>)

namespace {

struct Shown
{
    QString title;
    QString body;
    QString key;
};

class FakeNotifier : public platform::DesktopNotifier
{
public:
    void show(const QString &title, const QString &body, const QString &key) override
    {
        shown.append({title, body, key});
    }
    QList<Shown> shown;
};

models::Room group(const QString &code, qint64 unread, const QString &name = QStringLiteral("Класс"))
{
    models::Room room;
    room.code = code;
    room.name = name;
    room.unreadCount = unread;
    return room;
}

models::Room direct(const QString &code, qint64 unread, const QString &nick)
{
    models::Room room;
    room.code = code;
    room.type = QStringLiteral("dm");
    room.participant = models::Participant{};
    room.participant->nick = nick;
    room.unreadCount = unread;
    return room;
}

models::Message message(const QString &nick, const QString &content,
                        const QString &type = QStringLiteral("text"))
{
    models::Message m;
    m.nick = nick;
    m.content = content;
    m.type = type;
    return m;
}

// Alerts with a fake notifier, a clock the test moves and a newest message it chooses.
struct Fixture
{
    explicit Fixture(MessageAlerts::Settings settings = {})
        : alerts(
              &notifier,
              [this](QString code) -> QCoro::Task<std::optional<models::Message>> {
                  fetched.append(code);
                  co_return latest;
              },
              [this] { return now; }, settings)
    {
    }
    FakeNotifier notifier;
    std::optional<models::Message> latest;
    QStringList fetched;
    qint64 now = 1'000'000;
    MessageAlerts alerts;
};

QStringList keys(const QList<Shown> &shown)
{
    QStringList out;
    for (const Shown &s : shown)
        out << s.key;
    return out;
}

} // namespace

class TestMessageAlerts : public QObject
{
    Q_OBJECT

private slots:
    void firstListOnlySetsTheCounts()
    {
        Fixture f;
        QSignalSpy totals(&f.alerts, &MessageAlerts::unreadTotalChanged);
        f.alerts.setWindowActive(false);
        f.alerts.update({group("a", 5), direct("d", 2, "Боб")});
        QVERIFY(f.notifier.shown.isEmpty());
        QCOMPARE(f.alerts.unreadTotal(), 7);
        QCOMPARE(totals.count(), 1);
        QCOMPARE(totals.at(0).at(0).toInt(), 7);
    }

    void growthRaisesANoticeOnlyInTheBackground_data()
    {
        QTest::addColumn<bool>("windowActive");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<int>("notices");
        QTest::newRow("window in the background") << false << true << 1;
        QTest::newRow("window active") << true << true << 0;
        QTest::newRow("notices turned off") << false << false << 0;
    }

    void growthRaisesANoticeOnlyInTheBackground()
    {
        QFETCH(bool, windowActive);
        QFETCH(bool, enabled);
        QFETCH(int, notices);
        Fixture f({.enabled = enabled});
        f.alerts.update({group("a", 0), group("b", 3)});
        f.alerts.setWindowActive(windowActive);
        f.alerts.update({group("a", 1), group("b", 2)}); // b was read: no notice for it
        QCOMPARE(f.notifier.shown.size(), notices);
        if (notices)
            QCOMPARE(f.notifier.shown.at(0).key, QStringLiteral("a"));
        QCOMPARE(f.alerts.unreadTotal(), 3);
    }

    void newRoomWithMessagesIsAnnounced()
    {
        Fixture f;
        f.alerts.update({group("a", 0)});
        f.alerts.setWindowActive(false);
        f.alerts.update({group("a", 0), direct("d", 1, "Боб")});
        QCOMPARE(keys(f.notifier.shown), QStringList{"d"});
    }

    // 50 messages in two rooms, one reload after each: one notice per room. The next one comes
    // after the quiet period, or at once after the window was active.
    void burstGivesOneNoticePerRoom()
    {
        Fixture f({.quietMs = 60'000});
        f.alerts.update({group("a", 0), group("b", 0)});
        f.alerts.setWindowActive(false);
        for (int i = 1; i <= 50; ++i) {
            f.now += 100;
            f.alerts.update({group("a", i), group("b", i / 2)});
        }
        QCOMPARE(keys(f.notifier.shown), (QStringList{"a", "b"}));

        const qint64 firstNoticeOfA = 1'000'000 + 100;
        f.now = firstNoticeOfA + 59'999; // still within a's quiet period
        f.alerts.update({group("a", 51), group("b", 25)});
        QCOMPARE(f.notifier.shown.size(), 2);
        f.now = firstNoticeOfA + 60'000;
        f.alerts.update({group("a", 52), group("b", 25)});
        QCOMPARE(keys(f.notifier.shown), (QStringList{"a", "b", "a"}));

        f.alerts.setWindowActive(true);
        f.alerts.setWindowActive(false);
        f.alerts.update({group("a", 52), group("b", 26)});
        QCOMPARE(keys(f.notifier.shown), (QStringList{"a", "b", "a", "b"}));
    }

    void signOutStartsAFreshBaseline()
    {
        Fixture f;
        QSignalSpy totals(&f.alerts, &MessageAlerts::unreadTotalChanged);
        f.alerts.update({group("a", 4)});
        f.alerts.setWindowActive(false);
        f.alerts.reset();
        QCOMPARE(f.alerts.unreadTotal(), 0);
        QCOMPARE(totals.last().at(0).toInt(), 0);
        // another account's rooms: their unread messages are old news
        f.alerts.update({group("x", 9)});
        QVERIFY(f.notifier.shown.isEmpty());
    }

    void noticeText_data()
    {
        QTest::addColumn<models::Room>("room");
        QTest::addColumn<std::optional<models::Message>>("latest");
        QTest::addColumn<bool>("showText");
        QTest::addColumn<QString>("body");

        const auto hi = std::optional(message("Алиса", "Привет!"));
        QTest::newRow("group, sender, text not allowed")
            << group("a", 1) << hi << false << QStringLiteral("Алиса в «Класс»");
        QTest::newRow("group, sender and text")
            << group("a", 1) << hi << true << QStringLiteral("Алиса в «Класс»\nПривет!");
        QTest::newRow("group, newest message unknown")
            << group("a", 1) << std::optional<models::Message>() << true
            << QStringLiteral("«Класс»");
        QTest::newRow("direct room, the person is the sender")
            << direct("d", 1, "Боб") << std::optional(message("Боб", "Ты тут?")) << false
            << QStringLiteral("Боб");
        QTest::newRow("direct room, newest message unknown")
            << direct("d", 1, "Боб") << std::optional<models::Message>() << true
            << QStringLiteral("Боб");
        QTest::newRow("direct room with text")
            << direct("d", 1, "Боб") << std::optional(message("Боб", "  Ты\n тут? ")) << true
            << QStringLiteral("Боб\nТы тут?");
        QTest::newRow("a GIF is named, not linked")
            << group("a", 1) << std::optional(message("Алиса", "https://g.example/x.gif", "gif"))
            << true << QStringLiteral("Алиса в «Класс»\nGIF");
        QTest::newRow("long text is cut")
            << group("a", 1) << std::optional(message("Алиса", QString(300, QChar('x')))) << true
            << QStringLiteral("Алиса в «Класс»\n") + QString(199, QChar('x')) + QChar(0x2026);
    }

    void noticeText()
    {
        QFETCH(models::Room, room);
        QFETCH(std::optional<models::Message>, latest);
        QFETCH(bool, showText);
        QFETCH(QString, body);
        QCOMPARE(MessageAlerts::body(room, latest, showText), body);
    }

    void noticeCarriesTitleAndNewestMessage()
    {
        Fixture f({.showText = true});
        f.latest = message("Алиса", "Завтра контрольная");
        f.alerts.update({group("a", 0, "9Б")});
        f.alerts.setWindowActive(false);
        f.alerts.update({group("a", 1, "9Б")});
        QCOMPARE(f.fetched, QStringList{"a"});
        QCOMPARE(f.notifier.shown.size(), 1);
        QCOMPARE(f.notifier.shown.at(0).title, QStringLiteral("Новое сообщение"));
        QCOMPARE(f.notifier.shown.at(0).body, QStringLiteral("Алиса в «9Б»\nЗавтра контрольная"));
    }

    void clickOnANoticeOpensItsRoom()
    {
        Fixture f;
        QSignalSpy opened(&f.alerts, &MessageAlerts::roomActivated);
        emit f.notifier.activated(QStringLiteral("room-7"));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.at(0).at(0).toString(), QStringLiteral("room-7"));
    }
};

QTEST_GUILESS_MAIN(TestMessageAlerts)
#include "tst_message_alerts.moc"
