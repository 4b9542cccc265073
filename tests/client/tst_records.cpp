/*
 * Checks how the model records read loosely typed server JSON, what their derived getters return,
 * how they write ordered JSON and how they print as text. The data-driven slots parse JSON text
 * with objectOf, pass it to fromJson and compare the result with records built by make from
 * defaults plus a few fields. The toString overloads make QCOMPARE print a failing record as its
 * JSON text. Q_DECLARE_METATYPE lets records serve as test data columns. main sets a time zone
 * away from UTC first, so local and UTC times are written differently.
 */
#include "core/models/message.h"
#include "core/models/room.h"
#include "core/models/user.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace zelto::models;

namespace zelto::models {
// Failure output shows the whole record.
char *toString(const User &user)
{
    // QTest frees the returned string with delete[], so qstrdup must allocate a fresh copy; the
    // buffer of the temporary text dies at the end of the statement.
    return qstrdup(user.toJsonText().constData());
}
char *toString(const Room &room)
{
    return qstrdup(room.toJsonText().constData());
}
char *toString(const Message &message)
{
    return qstrdup(message.toJsonText().constData());
}
} // namespace zelto::models

Q_DECLARE_METATYPE(User)
Q_DECLARE_METATYPE(Room)
Q_DECLARE_METATYPE(Message)

namespace {

// Starts from a default-built record and applies only the fields a row overrides, so each expected
// value reads as the defaults plus those changes.
template <typename T> T make(const std::function<void(T &)> &fill)
{
    T value;
    fill(value);
    return value;
}

// Stops the whole run on malformed test JSON or a non-object, so a typo in a row cannot pass as a
// lenient-reading case.
QJsonObject objectOf(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        qFatal("bad test JSON: %s", text.constData());
    return doc.object();
}

// Used as both the content and the file URL of fullMessage, and substituted for "URL" in the
// expected output text.
const QString Url = QStringLiteral("https://zelto.example/files/a.bin");

// Sets every participant field, so equality, round trips and the text forms all cover each one.
Participant someParticipant()
{
    Participant p;
    p.id = 7;
    p.nick = QStringLiteral("Аня");
    p.login = QStringLiteral("anya");
    p.avatar = QStringLiteral("https://zelto.example/a.png");
    p.status = QStringLiteral("online");
    return p;
}

// Sets every message field to a non-default value to match the "complete" JSON row. createdAt is
// UTC with 120 ms, so the writer must emit three fraction digits and a Z.
Message fullMessage()
{
    Message m;
    m.id = 101;
    m.userId = 17;
    m.nick = QStringLiteral("Боря");
    m.avatar = QStringLiteral("https://zelto.example/b.png");
    m.type = QStringLiteral("file");
    m.content = Url;
    m.fileUrl = Url;
    m.fileName = QStringLiteral("отчёт.pdf");
    m.fileSize = 2048;
    m.repliedTo = 100;
    m.editedAt = QStringLiteral("2024-03-05 15:00:00");
    m.createdAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 120), Qt::UTC);
    m.reactions = {{QStringLiteral("👍"), 17, QStringLiteral("Боря")},
                   {QStringLiteral("❤"), 7, QStringLiteral("Аня")}};
    return m;
}

} // namespace

// The five protocol records: lenient reading, derived getters, JSON writing and text forms.
class TestRecords : public QObject
{
    Q_OBJECT

private slots:
    void readsMessages_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Message>("expected");

        QTest::newRow("empty object: defaults") << QByteArray("{}") << Message();
        // user_id and file_size arrive as text, replied_to as a float, and the second reaction's
        // user_id as text; each must read back as an integer. The two-digit fraction .12 becomes
        // 120 ms.
        QTest::newRow("complete") << QByteArray(R"({"id":101,"user_id":"17","nick":"Боря",
            "avatar":"https:\/\/zelto.example\/b.png","type":"file",
            "content":"https:\/\/zelto.example\/files\/a.bin",
            "file_url":"https:\/\/zelto.example\/files\/a.bin","file_name":"отчёт.pdf",
            "file_size":"2048","replied_to":100.0,"edited_at":"2024-03-05 15:00:00",
            "created_at":"2024-03-05T14:07:09.12Z",
            "reactions":[{"reaction":"👍","user_id":17,"nick":"Боря"},
                         {"reaction":"❤","user_id":"7","nick":"Аня"}]})")
                                  << fullMessage();
        // The type is lower-cased, and a type not in the known kinds is kept, lower-cased, instead
        // of being replaced by the default.
        QTest::newRow("type upper case") << QByteArray(R"({"type":"IMAGE"})")
                                         << make<Message>([](Message &m) { m.type = "image"; });
        QTest::newRow("unknown type kept") << QByteArray(R"({"type":"Sticker"})")
                                           << make<Message>([](Message &m) { m.type = "sticker"; });
        // The fractional id 3.7 is cut to 3, and the text user_id is trimmed of spaces before it
        // is read.
        QTest::newRow("ids as text and fraction")
            << QByteArray(R"({"id":3.7,"user_id":" 17 "})")
            << make<Message>([](Message &m) { m.id = 3, m.userId = 17; });
        // Ids that cannot be read as numbers leave both at their default.
        QTest::newRow("ids unreadable")
            << QByteArray(R"({"id":"abc","user_id":true})") << Message();
        // A null file_size or replied_to leaves the field unset, while junk in the next row sets
        // it to 0. So null and "abc" give different records.
        QTest::newRow("file size null")
            << QByteArray(R"({"file_size":null,"replied_to":null})") << Message();
        QTest::newRow("file size junk")
            << QByteArray(R"({"file_size":"abc","replied_to":{}})")
            << make<Message>([](Message &m) { m.fileSize = 0, m.repliedTo = 0; });
        // A null gives each field's default: for example, nick falls back to its default text and
        // type to "text", not to empty strings.
        QTest::newRow("nulls give defaults")
            << QByteArray(R"({"nick":null,"type":null,"content":null,"avatar":null,
                "file_url":null,"file_name":null,"edited_at":null,"created_at":null})")
            << Message();
        // Non-string scalars are kept as their text, and an array becomes its compact JSON text.
        // An empty avatar string stays present rather than unset.
        QTest::newRow("wrong types as text")
            << QByteArray(R"({"nick":5,"content":true,"avatar":"","file_name":1.5,
                "edited_at":[1]})")
            << make<Message>([](Message &m) {
                   m.nick = "5", m.content = "true", m.avatar = "", m.fileName = "1.5";
                   m.editedAt = "[1]";
               });
        QTest::newRow("content not trimmed")
            << QByteArray(R"({"content":"  привет  "})")
            << make<Message>([](Message &m) { m.content = QStringLiteral("  привет  "); });
        // List entries that are not objects are dropped. The surviving reaction has no nick, so it
        // gets the default nick, and its text user_id is read as 5.
        QTest::newRow("reactions with junk")
            << QByteArray(R"({"reactions":[1,{"reaction":"🔥","user_id":"5"},"x",null,[]]})")
            << make<Message>([](Message &m) {
                   m.reactions = {{"🔥", 5, "Unknown"}};
               });
        // A reactions value that is not an array gives an empty list.
        QTest::newRow("reactions not a list")
            << QByteArray(R"({"reactions":{"a":1}})") << Message();
        // A reaction object whose fields are all junk is still kept, as a default reaction.
        QTest::newRow("reaction fields junk")
            << QByteArray(R"({"reactions":[{"reaction":null,"user_id":"x","nick":null}]})")
            << make<Message>([](Message &m) { m.reactions = {MessageReaction()}; });
        // A created_at without a zone is read as local time; unparsable text leaves the default.
        QTest::newRow("local created_at")
            << QByteArray(R"({"created_at":"2024-03-05 14:07:09"})")
            << make<Message>(
                   [](Message &m) { m.createdAt = QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)); });
        QTest::newRow("bad created_at") << QByteArray(R"({"created_at":"вчера"})") << Message();
    }

    void readsMessages()
    {
        QFETCH(QByteArray, json);
        QFETCH(Message, expected);
        QCOMPARE(Message::fromJson(objectOf(json)), expected);
    }

    void messageDefaults()
    {
        const Message m = Message::fromJson({});
        QCOMPARE(m.nick, QStringLiteral("Unknown"));
        QCOMPARE(m.type, QStringLiteral("text"));
        QVERIFY(m.isText());
        // The default creation time is epoch zero in local time, not in UTC.
        QCOMPARE(m.createdAt.timeSpec(), Qt::LocalTime);
        QCOMPARE(m.createdAt.toMSecsSinceEpoch(), 0);
        // fileSize, repliedTo and avatar are optional and unset by default.
        QVERIFY(!m.fileSize && !m.repliedTo && !m.avatar && m.reactions.isEmpty());
    }

    void messageKinds_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("kind");

        // mp3, wav and ogg count as audio, and mp4 and mov as video, but webm is neither. The type
        // must match exactly, so " text" with a leading space gives no kind.
        const QList<std::pair<const char *, const char *>> rows = {
            {"text", "text"}, {"deleted", "deleted"}, {"file", "file"}, {"image", "image"},
            {"gif", "gif"},   {"audio", "audio"},     {"mp3", "audio"}, {"wav", "audio"},
            {"ogg", "audio"}, {"video", "video"},     {"mp4", "video"}, {"mov", "video"},
            {"webm", "none"}, {"sticker", "none"},    {"", "none"},     {" text", "none"}};
        for (const auto &[type, kind] : rows)
            QTest::addRow("'%s'", type) << QString::fromLatin1(type) << QString::fromLatin1(kind);
    }

    void messageKinds()
    {
        QFETCH(QString, type);
        QFETCH(QString, kind);
        Message m;
        m.type = type;
        QCOMPARE(m.isText(), kind == "text");
        QCOMPARE(m.isDeleted(), kind == "deleted");
        QCOMPARE(m.isFile(), kind == "file");
        QCOMPARE(m.isImage(), kind == "image");
        QCOMPARE(m.isGif(), kind == "gif");
        QCOMPARE(m.isAudio(), kind == "audio");
        QCOMPARE(m.isVideo(), kind == "video");
    }

    // fields holds file_name, file_url and content separated by '|'. A "-" means unset, and an
    // empty segment means an empty string.
    void imageFiles_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QByteArray>("fields"); // file_name, file_url, content; "-" is none
        QTest::addColumn<bool>("imageFile");

        // The extension is taken from the URL's path, case-insensitively; the query and fragment
        // are ignored.
        QTest::newRow("content URL, upper case, query, fragment")
            << "file" << QByteArray("-|-|https://x.ru/f/PIC.PNG?s=2#top") << true;
        // The file name is trimmed before its extension is checked.
        QTest::newRow("file name decides") << "file" << QByteArray(" photo.JPG |-|x") << true;
        // A file name that is not an image does not end the search; the file URL is checked next,
        // and then the content.
        QTest::newRow("falls through to file URL")
            << "file" << QByteArray("doc.pdf|https://x.ru/p.webp|x") << true;
        QTest::newRow("falls through to content")
            << "gif" << QByteArray("doc.pdf|x.bin| a.avif ") << true;
        // None of the three fields has a picture extension: the .gif file URL and the .mp4 content
        // both leave the result false.
        QTest::newRow("no picture anywhere") << "file" << QByteArray("a.pdf|a.gif|a.mp4") << false;
        // A picture extension that appears only in the query string does not count.
        QTest::newRow("extension in the query only")
            << "file" << QByteArray("-|-|https://x.ru/get?f=a.png") << false;
        // The image type alone does not make isImageFile true; only isAnyImage accepts it.
        QTest::newRow("image type without extension") << "image" << QByteArray("-|-|blob") << false;
        QTest::newRow("all empty") << "text" << QByteArray("||") << false;
    }

    void imageFiles()
    {
        QFETCH(QString, type);
        QFETCH(QByteArray, fields);
        QFETCH(bool, imageFile);
        // Two separators always give three parts, empty ones included, so field(2) is always in
        // range.
        const QList<QByteArray> parts = fields.split('|');
        auto field = [&](int i) -> std::optional<QString> {
            if (parts[i] == "-")
                return std::nullopt;
            return QString::fromUtf8(parts[i]);
        };
        Message m;
        m.type = type;
        m.fileName = field(0);
        m.fileUrl = field(1);
        // content is a plain string, so an unset field becomes an empty string.
        m.content = field(2).value_or(QString());
        QCOMPARE(m.isImageFile(), imageFile);
        QCOMPARE(m.isAnyImage(), imageFile || type == "image");
    }

    void messageTextGetters()
    {
        Message m;
        QVERIFY(!m.isEdited());
        // An empty editedAt counts as not edited, but a blank one of spaces counts as edited.
        m.editedAt = QString();
        QVERIFY(!m.isEdited());
        m.editedAt = QStringLiteral(" ");
        QVERIFY(m.isEdited());

        // displayAvatar trims the avatar and gives an empty string when it is unset or blank.
        QCOMPARE(m.displayAvatar(), QString());
        m.avatar = QStringLiteral("   ");
        QCOMPARE(m.displayAvatar(), QString());
        m.avatar = QStringLiteral(" https://x.ru/a.png ");
        QCOMPARE(m.displayAvatar(), QStringLiteral("https://x.ru/a.png"));
    }

    // Equality must see every field, or the chat state would miss real changes.
    void messageEqualityCoversEveryField()
    {
        const Message base = fullMessage();
        // Each lambda changes exactly one field, including single subfields of one reaction;
        // equality must notice every change.
        const QList<std::function<void(Message &)>> changes = {
            [](Message &m) { m.id += 1; },
            [](Message &m) { m.userId += 1; },
            [](Message &m) { m.nick += "!"; },
            [](Message &m) { m.avatar.reset(); },
            [](Message &m) { m.type = "image"; },
            [](Message &m) { m.content += "!"; },
            [](Message &m) { m.fileUrl.reset(); },
            [](Message &m) { m.fileName = "b.pdf"; },
            [](Message &m) { m.fileSize = 0; },
            [](Message &m) { m.repliedTo.reset(); },
            [](Message &m) { m.editedAt.reset(); },
            [](Message &m) { m.createdAt = m.createdAt.addMSecs(1); },
            [](Message &m) { m.createdAt = m.createdAt.toLocalTime(); },
            [](Message &m) { m.reactions[1].reaction = "😂"; },
            [](Message &m) { m.reactions[0].userId = 1; },
            [](Message &m) { m.reactions[0].nick = "x"; },
            [](Message &m) { m.reactions.removeLast(); },
        };
        QCOMPARE(Message(base), base);
        for (qsizetype i = 0; i < changes.size(); ++i) {
            Message changed = base;
            changes[i](changed);
            // The failure message names the index of the change that equality missed.
            QVERIFY2(!(changed == base), qPrintable(QStringLiteral("change %1").arg(i)));
        }
    }

    void readsUsers_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<User>("expected");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("displayAvatar");

        QTest::newRow("empty object") << QByteArray("{}") << User() << ""
                                      << "";
        // The id arrives as text. The nick is stored untrimmed while avatar and bio are trimmed;
        // only displayName trims the nick.
        QTest::newRow("complete")
            << QByteArray(R"({"id":"17","login":"borya","nick":" Боря ","avatar":" a.png ",
                "bio":" о себе ","status":"online","last_seen":"2024-03-05 14:07:09"})")
            << make<User>([](User &u) {
                   u.id = 17, u.login = "borya", u.nick = QStringLiteral(" Боря "),
                   u.avatar = "a.png";
                   u.bio = QStringLiteral("о себе"), u.status = "online";
                   u.lastSeen = "2024-03-05 14:07:09";
               })
            << QStringLiteral("Боря") << "a.png";
        // The blank nick is stored as it is, but displayName falls back to the login. The blank
        // avatar and the empty bio are left unset.
        QTest::newRow("blank avatar and nick")
            << QByteArray(R"({"id":3.7,"login":"x","nick":"   ","avatar":"   ","bio":""})")
            << make<User>([](User &u) { u.id = 3, u.login = "x", u.nick = "   "; }) << "x"
            << "";
        QTest::newRow("nulls")
            << QByteArray(R"({"id":null,"login":null,"nick":null,"status":null,"last_seen":null})")
            << User() << ""
            << "";
        // The "0x10" id is read as hex, giving 16, and the boolean nick becomes "false".
        QTest::newRow("numbers as text")
            << QByteArray(R"({"id":"0x10","login":42,"nick":false,"avatar":5})")
            << make<User>(
                   [](User &u) { u.id = 16, u.login = "42", u.nick = "false", u.avatar = "5"; })
            << "false"
            << "5";
    }

    void readsUsers()
    {
        QFETCH(QByteArray, json);
        QFETCH(User, expected);
        QFETCH(QString, displayName);
        QFETCH(QString, displayAvatar);
        const User user = User::fromJson(objectOf(json));
        QCOMPARE(user, expected);
        QCOMPARE(user.displayName(), displayName);
        QCOMPARE(user.displayAvatar(), displayAvatar);
    }

    void readsRooms_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<Room>("expected");

        QTest::newRow("empty object") << QByteArray("{}") << Room();
        // A null name and avatar stay unset, and the text unread_count is read as 3.
        QTest::newRow("direct room")
            << QByteArray(R"({"code":"dm_7_17","name":null,"type":"dm","avatar":null,
                "participant":{"id":"7","nick":"Аня","login":"anya",
                "avatar":"https:\/\/zelto.example\/a.png","status":"online"},
                "is_online":true,"unread_count":"3"})")
            << make<Room>([](Room &r) {
                   r.code = "dm_7_17", r.type = "dm", r.participant = someParticipant();
                   r.isOnline = true, r.unreadCount = 3;
               });
        // is_online is true only for a JSON true; neither 1 nor "true" counts.
        QTest::newRow("is_online 1 is false") << QByteArray(R"({"is_online":1})") << Room();
        QTest::newRow("is_online text is false") << QByteArray(R"({"is_online":"true"})") << Room();
        // A participant that is not an object is ignored, and an unread_count of 2.9 is cut to 2.
        QTest::newRow("participant not an object")
            << QByteArray(R"({"participant":[{"id":1}],"unread_count":2.9})")
            << make<Room>([](Room &r) { r.unreadCount = 2; });
        // A participant object with junk fields is still kept, and its empty avatar stays an empty
        // string rather than unset.
        QTest::newRow("participant junk fields")
            << QByteArray(R"({"participant":{"id":"x","nick":null,"avatar":"","status":null}})")
            << make<Room>([](Room &r) {
                   r.participant = make<Participant>([](Participant &p) { p.avatar = ""; });
               });
        // A numeric code becomes text. The blank name and empty avatar are kept as stored;
        // trimming happens only in displayName.
        QTest::newRow("blank name kept as is")
            << QByteArray(R"({"code":123,"name":"  ","type":null,"avatar":""})")
            << make<Room>([](Room &r) { r.code = "123", r.name = "  ", r.avatar = ""; });
    }

    void readsRooms()
    {
        QFETCH(QByteArray, json);
        QFETCH(Room, expected);
        QCOMPARE(Room::fromJson(objectOf(json)), expected);
    }

    void roomDisplay_data()
    {
        QTest::addColumn<Room>("room");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("displayAvatar"); // "<none>" for none

        // Gives every direct room its own name and avatar plus a participant with a login. The
        // rows thus show that a direct room shows the participant instead of its own name and
        // avatar.
        const auto dm = [](const std::function<void(Participant &)> &fill) {
            Room r;
            r.code = "dm_1", r.type = "dm", r.name = "Имя комнаты", r.avatar = "room.png";
            r.participant = make<Participant>([&](Participant &p) {
                p.login = "anya";
                fill(p);
            });
            return r;
        };
        QTest::newRow("dm shows nick")
            << dm([](Participant &p) { p.nick = "Аня", p.avatar = "a.png"; }) << "Аня"
            << "a.png";
        // With no nick, the login is shown. The participant has no avatar, and the room's own
        // avatar is not used in its place.
        QTest::newRow("dm empty nick shows login") << dm([](Participant &) {}) << "anya"
                                                   << "<none>";
        // A blank participant nick is shown as it is, unlike a blank group name.
        QTest::newRow("dm blank nick kept") << dm([](Participant &p) { p.nick = " "; }) << " "
                                            << "<none>";
        // Without a participant, a direct room falls back to its own name, trimmed.
        QTest::newRow("dm without participant")
            << make<Room>([](Room &r) { r.code = "dm_1", r.type = "dm", r.name = " Чат "; })
            << "Чат"
            << "<none>";
        QTest::newRow("group name trimmed") << make<Room>([](Room &r) {
            r.code = "g1", r.name = "  Команда  ", r.avatar = "g.png";
        }) << "Команда"
                                            << "g.png";
        // A group whose name is blank shows its code.
        QTest::newRow("group blank name shows code")
            << make<Room>([](Room &r) { r.code = "g1", r.name = "   "; }) << "g1"
            << "<none>";
        QTest::newRow("group without name") << make<Room>([](Room &r) { r.code = "g1"; }) << "g1"
                                            << "<none>";
        QTest::newRow("group ignores participant") << make<Room>([](Room &r) {
            r.code = "g1", r.participant = someParticipant(), r.avatar = "g.png";
        }) << "g1"
                                                   << "g.png";
        // The type check is case-sensitive, so "DM" is treated as a group, and its name falls back
        // to the code.
        QTest::newRow("type DM is not direct") << make<Room>([](Room &r) {
            r.code = "g1", r.type = "DM", r.participant = someParticipant();
        }) << "g1"
                                               << "<none>";
    }

    void roomDisplay()
    {
        QFETCH(Room, room);
        QFETCH(QString, displayName);
        QFETCH(QString, displayAvatar);
        QCOMPARE(room.isDm(), room.type == "dm");
        QCOMPARE(room.displayName(), displayName);
        QCOMPARE(room.displayAvatar().value_or("<none>"), displayAvatar);
    }

    // toJsonText writes keys in a fixed order and writes unset fields as null. Defaults such as
    // status "offline" and room type "group" are always written.
    void writesKeysInOrder()
    {
        User user;
        user.id = 17, user.login = "borya", user.nick = "Боря", user.bio = "bio";
        QCOMPARE(user.toJsonText(),
                 QByteArray(R"({"id":17,"login":"borya","nick":"Боря","avatar":null,)"
                            R"("bio":"bio","status":"offline","last_seen":null})"));

        Room room;
        room.code = "dm_7", room.type = "dm", room.participant = someParticipant();
        room.unreadCount = 2;
        QCOMPARE(room.toJsonText(),
                 QByteArray(R"({"code":"dm_7","name":null,"type":"dm","avatar":null,)"
                            R"("participant":{"id":7,"nick":"Аня","login":"anya",)"
                            R"("avatar":"https:\/\/zelto.example\/a.png","status":"online"},)"
                            R"("is_online":false,"unread_count":2})")
                     .replace("\\/", "/"));
        QCOMPARE(Room().toJsonText(),
                 QByteArray(R"({"code":"","name":null,"type":"group","avatar":null,)"
                            R"("participant":null,"is_online":false,"unread_count":0})"));

        QCOMPARE(fullMessage().toJsonText(),
                 QByteArray(R"({"id":101,"user_id":17,"nick":"Боря",)"
                            R"("avatar":"https:\/\/zelto.example\/b.png","type":"file",)"
                            R"("content":"URL","file_url":"URL","file_name":"отчёт.pdf",)"
                            R"("file_size":2048,"replied_to":100,)"
                            R"("edited_at":"2024-03-05 15:00:00",)"
                            R"("created_at":"2024-03-05T14:07:09.120Z",)"
                            R"("reactions":[{"reaction":"👍","user_id":17,"nick":"Боря"},)"
                            R"({"reaction":"❤","user_id":7,"nick":"Аня"}]})")
                     .replace("\\/", "/")
                     .replace("URL", Url.toUtf8()));
        // The default message writes null for every optional field and epoch zero in local time
        // with no zone suffix. In the zone set in main, that is one hour after UTC midnight.
        QCOMPARE(Message().toJsonText(),
                 QByteArray(R"({"id":0,"user_id":0,"nick":"Unknown","avatar":null,"type":"text",)"
                            R"("content":"","file_url":null,"file_name":null,"file_size":null,)"
                            R"("replied_to":null,"edited_at":null,)"
                            R"("created_at":"1970-01-01T01:00:00.000","reactions":[]})"));
    }

    // The object and the ordered text carry the same content, and reading either back gives
    // the same record.
    void roundTrips()
    {
        // For any record, the object from toJson must equal the parsed toJsonText, and fromJson of
        // that object must give the record back.
        const auto check = [](const auto &record) {
            using Record = std::decay_t<decltype(record)>;
            const QJsonObject object = record.toJson();
            QCOMPARE(QJsonDocument::fromJson(record.toJsonText()).object(), object);
            QCOMPARE(Record::fromJson(object), record);
        };
        User user;
        // A lastSeen that is not a date survives the round trip as plain text.
        user.id = 5, user.login = "l", user.avatar = "a.png", user.lastSeen = "вчера";
        check(user);
        check(User());
        Room room;
        room.code = "dm", room.type = "dm", room.participant = someParticipant(),
        room.isOnline = true;
        check(room);
        check(Room());
        check(someParticipant());
        check(fullMessage());
        check(Message());
        Message local = fullMessage();
        // A local time with 999 ms and content with quotes, a newline, a backslash and an emoji
        // exercise escaping and local-time writing.
        local.createdAt = QDateTime(QDate(2024, 7, 1), QTime(23, 59, 59, 999), Qt::LocalTime);
        local.content = QStringLiteral("строка \"в кавычках\"\nи перевод \\ строки 😀");
        check(local);
        check(MessageReaction());
    }

    void textForms()
    {
        User user;
        user.id = 17, user.login = "borya", user.nick = "Боря", user.avatar = "a.png";
        // The User text form leaves out avatar and last_seen and prints an unset bio as null.
        QCOMPARE(
            user.toString(),
            QStringLiteral("User(id: 17, login: borya, nick: Боря, bio: null, status: offline)"));
        user.bio = " о себе";
        // The bio is printed untrimmed, so the leading space shows as a double space after "bio:".
        QCOMPARE(user.toString(),
                 QStringLiteral(
                     "User(id: 17, login: borya, nick: Боря, bio:  о себе, status: offline)"));

        QCOMPARE(someParticipant().toString(),
                 QStringLiteral("Participant(id: 7, nick: Аня, login: anya, status: online)"));

        // An empty code prints nothing after "code: ", while unset fields print as null.
        QCOMPARE(Room().toString(),
                 QStringLiteral("Room(code: , name: null, type: group, participant: null, "
                                "isOnline: false, unreadCount: 0)"));
        Room room;
        room.code = "dm_7", room.name = "Чат", room.type = "dm",
        room.participant = someParticipant();
        room.isOnline = true, room.unreadCount = 12;
        // The Room text form nests the participant's own text form.
        QCOMPARE(
            room.toString(),
            QStringLiteral("Room(code: dm_7, name: Чат, type: dm, participant: Participant(id: "
                           "7, nick: Аня, login: anya, status: online), isOnline: true, "
                           "unreadCount: 12)"));
    }
};

int main(int argc, char **argv)
{
    // A zone away from UTC, so local and UTC times differ in what the records write.
    qputenv("TZ", "Europe/Berlin");
    QCoreApplication app(argc, argv);
    TestRecords test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_records.moc"
