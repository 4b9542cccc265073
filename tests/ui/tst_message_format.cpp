// The message bubble's pure rules, as tables.

#include "features/chat/screens/chat_screen_controller.h"
#include "features/chat/widgets/message_format.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QTimeZone>

#include <ctime>

using namespace zelto;
using namespace zelto::chat;
using models::Message;

// Lets the data tables carry whole Message values in a column.
Q_DECLARE_METATYPE(Message)

namespace {

// Builds a message with only its type, content and optional file fields set. Every other field
// keeps its default.
Message message(const QString &type, const QString &content,
                std::optional<QString> fileUrl = std::nullopt,
                std::optional<QString> fileName = std::nullopt)
{
    Message m;
    m.type = type;
    m.content = content;
    m.fileUrl = std::move(fileUrl);
    m.fileName = std::move(fileName);
    return m;
}

} // namespace

class TestMessageFormat : public QObject
{
    Q_OBJECT
private slots:
    void fileExtension_data();
    void fileExtension();
    void resolveUrl_data();
    void resolveUrl();
    void contentKind_data();
    void contentKind();
    void formatFileSize_data();
    void formatFileSize();
    void formatTime_data();
    void formatTime();
    void groupReactionsKeepsFirstUseOrder();
    void menuEntries_data();
    void menuEntries();
    void liveActivityMessage_data();
    void liveActivityMessage();
    void emojiHtml_data();
    void emojiHtml();
    void findLinks_data();
    void findLinks();
    void linksInHtml();
    void dayLabel_data();
    void dayLabel();
    void fileNameKeepsExtension_data();
    void fileNameKeepsExtension();
};

void TestMessageFormat::fileExtension_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("extension");
    QTest::newRow("plain") << "photo.png"
                           << "png";
    QTest::newRow("upper case, query") << "cat.GIF?x=1"
                                       << "gif";
    QTest::newRow("fragment") << "a/b.JpEg#top"
                              << "jpeg";
    QTest::newRow("query before fragment") << "x.png?y=a.b#c.d"
                                           << "png";
    QTest::newRow("no dot") << "README"
                            << "";
    QTest::newRow("trailing dot") << "name."
                                  << "";
    QTest::newRow("host without path") << "https://example.com"
                                       << "com";
    QTest::newRow("dot in host, none in path") << "https://a.b/c"
                                               << "b/c";
    QTest::newRow("empty") << ""
                           << "";
}

void TestMessageFormat::fileExtension()
{
    QFETCH(QString, text);
    QFETCH(QString, extension);
    QCOMPARE(bubble::fileExtension(text), extension);
}

void TestMessageFormat::resolveUrl_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("empty") << "   "
                           << "";
    QTest::newRow("https kept") << " https://cdn.x/a.jpg "
                                << "https://cdn.x/a.jpg";
    QTest::newRow("http kept") << "http://cdn.x/a.jpg"
                               << "http://cdn.x/a.jpg";
    QTest::newRow("scheme is case-sensitive") << "HTTPS://cdn.x/a"
                                              << "https://chat.example:8443/HTTPS://cdn.x/a";
    QTest::newRow("absolute path") << "/uploads/a.bin"
                                   << "https://chat.example:8443/uploads/a.bin";
    QTest::newRow("relative") << "cat.GIF?x=1"
                              << "https://chat.example:8443/cat.GIF?x=1";
}

void TestMessageFormat::resolveUrl()
{
    QFETCH(QString, text);
    QFETCH(QString, resolved);
    QCOMPARE(bubble::resolveUrl(text, QStringLiteral("chat.example:8443")), resolved);
}

// A deleted, gif or image type decides the kind first. Video and audio types count as File.
// Otherwise the extension of the file URL, or else of the content, picks Gif or Image, and an
// unknown one gives Text. The media address resolves the trimmed file URL or the content against
// host "h", even for plain text.
void TestMessageFormat::contentKind_data()
{
    QTest::addColumn<Message>("message");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("media");
    const QString host = QStringLiteral("https://h");
    QTest::newRow("text naming a gif")
        << message("text", "cat.GIF?x=1") << int(ContentKind::Gif) << host + "/cat.GIF?x=1";
    QTest::newRow("text naming a png")
        << message("text", "photo.png") << int(ContentKind::Image) << host + "/photo.png";
    QTest::newRow("https jpg") << message("text", "https://cdn.x/p/a.jpg")
                               << int(ContentKind::Image) << "https://cdn.x/p/a.jpg";
    QTest::newRow("file card by name")
        << message("file", "/uploads/a.bin", "/uploads/a.bin", "report.pdf")
        << int(ContentKind::File) << host + "/uploads/a.bin";
    QTest::newRow("gif type wins")
        << message("gif", "https://g/x") << int(ContentKind::Gif) << "https://g/x";
    // An image type whose content names a text file still counts as Image. Its address comes from
    // the trimmed file URL, not from the content.
    QTest::newRow("file url wins over content") << message("image", "ignored.txt", " /u/p.webp ")
                                                << int(ContentKind::Image) << host + "/u/p.webp";
    QTest::newRow("deleted first")
        << message("deleted", "cat.gif") << int(ContentKind::Deleted) << host + "/cat.gif";
    QTest::newRow("video") << message("mp4", "clip") << int(ContentKind::File) << host + "/clip";
    QTest::newRow("audio") << message("audio", "a") << int(ContentKind::File) << host + "/a";
    QTest::newRow("plain text") << message("text", "hello. world") << int(ContentKind::Text)
                                << host + "/hello. world";
    // With no file URL and empty content, the kind still follows the type, and resolveUrl gives an
    // empty address.
    QTest::newRow("image type without a name")
        << message("image", "") << int(ContentKind::Image) << "";
}

void TestMessageFormat::contentKind()
{
    QFETCH(Message, message);
    QFETCH(int, kind);
    QFETCH(QString, media);
    QCOMPARE(int(bubble::contentKind(message)), kind);
    QCOMPARE(bubble::mediaAddress(message, QStringLiteral("h")), media);
}

// Values below 1024 print as whole bytes. From there the value is divided by 1024 per step and
// shown with one decimal. For example, 1536 / 1024 = 1.5 KB, and 5905580032 / 1073741824 = 5.5 GB.
void TestMessageFormat::formatFileSize_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("0") << qint64(0) << "0 B";
    QTest::newRow("1023") << qint64(1023) << "1023 B";
    QTest::newRow("1024") << qint64(1024) << "1.0 KB";
    QTest::newRow("1536") << qint64(1536) << "1.5 KB";
    QTest::newRow("1048576") << qint64(1048576) << "1.0 MB";
    QTest::newRow("1073741824") << qint64(1073741824) << "1.0 GB";
    QTest::newRow("5.5 GB") << qint64(5905580032) << "5.5 GB";
}

void TestMessageFormat::formatFileSize()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QLocale::setDefault(QLocale(QLocale::Russian)); // the separator stays a point
    QCOMPARE(bubble::formatFileSize(bytes), text);
    // The QML-facing form returns an empty string for an invalid QVariant instead of formatting
    // zero.
    QCOMPARE(MessageFormat().formatFileSize(QVariant()), QString());
}

// A UTC time on 1 May 2024 is shown as HH:mm in the local zone. In UTC+5, 20:07 becomes 01:07 of
// the next day. In UTC-3, 02:00 becomes 23:00 of the day before.
void TestMessageFormat::formatTime_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QTime>("utc");
    QTest::addColumn<QString>("shown");
    QTest::newRow("UTC, leading zeros") << QByteArray("UTC") << QTime(9, 5) << "09:05";
    QTest::newRow("UTC+5 past midnight")
        << QByteArray("Asia/Yekaterinburg") << QTime(20, 7) << "01:07";
    QTest::newRow("UTC-3") << QByteArray("America/Sao_Paulo") << QTime(2, 0) << "23:00";
}

void TestMessageFormat::formatTime()
{
    QFETCH(QByteArray, zone);
    QFETCH(QTime, utc);
    QFETCH(QString, shown);
    // Setting TZ and calling tzset changes the local zone inside the running process. Both are
    // undone afterwards, so later rows and tests see the default zone again.
    qputenv("TZ", zone);
    tzset();
    QCOMPARE(bubble::formatTime(QDateTime(QDate(2024, 5, 1), utc, Qt::UTC)), shown);
    qunsetenv("TZ");
    tzset();
}

// Reactions are grouped by emoji in order of first use. Each group counts its reactions and lists
// the nicks in input order. An empty list gives no groups.
void TestMessageFormat::groupReactionsKeepsFirstUseOrder()
{
    const QList<models::MessageReaction> reactions = {
        {QStringLiteral("👍"), 1, QStringLiteral("Ann")},
        {QStringLiteral("🔥"), 2, QStringLiteral("Bob")},
        {QStringLiteral("👍"), 3, QStringLiteral("Cid")}};
    const QList<ReactionGroup> expected = {
        {QStringLiteral("👍"), 2, {QStringLiteral("Ann"), QStringLiteral("Cid")}},
        {QStringLiteral("🔥"), 1, {QStringLiteral("Bob")}}};
    QCOMPARE(bubble::groupReactions(reactions), expected);
    QVERIFY(bubble::groupReactions({}).isEmpty());

    // the QML form of the same
    QVariantList roles;
    for (const auto &r : reactions)
        roles.append(QVariantMap{{"reaction", r.reaction}, {"userId", r.userId}, {"nick", r.nick}});
    // The QML form takes maps with reaction, userId and nick keys and returns maps with emoji,
    // count and nicks keys.
    const QVariantList groups = MessageFormat().groupReactions(roles);
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups.at(0).toMap().value("emoji").toString(), QStringLiteral("👍"));
    QCOMPARE(groups.at(0).toMap().value("count").toInt(), 2);
    QCOMPARE(groups.at(1).toMap().value("nicks").toStringList(), QStringList{"Bob"});
}

// Reply is offered for everything but a deleted message, and Copy always. Edit is offered only on
// one's own text, and Delete only on one's own messages. Cancel always comes last.
void TestMessageFormat::menuEntries_data()
{
    QTest::addColumn<bool>("isMe");
    QTest::addColumn<QString>("type");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("other's text") << false << "text"
                                  << QStringList{"Ответить", "Копировать", "Отмена"};
    QTest::newRow("other's image") << false << "image"
                                   << QStringList{"Ответить", "Копировать", "Отмена"};
    QTest::newRow("own image") << true << "image"
                               << QStringList{"Ответить", "Копировать", "Удалить", "Отмена"};
    QTest::newRow("own text") << true << "text"
                              << QStringList{"Ответить", "Копировать", "Редактировать", "Удалить",
                                             "Отмена"};
    QTest::newRow("own deleted") << true << "deleted"
                                 << QStringList{"Копировать", "Удалить", "Отмена"};
    QTest::newRow("own gif") << true << "gif"
                             << QStringList{"Ответить", "Копировать", "Удалить", "Отмена"};
}

void TestMessageFormat::menuEntries()
{
    QFETCH(bool, isMe);
    QFETCH(QString, type);
    QFETCH(QStringList, labels);
    QStringList got;
    for (const MenuEntry &entry : bubble::menuEntries(isMe, type))
        got.append(entry.label);
    QCOMPARE(got, labels);
    const auto entries = bubble::menuEntries(isMe, type);
    // The closing entry always carries one fixed color, and every delete entry carries another.
    QCOMPARE(entries.last().color, QColor(0x6F, 0x6F, 0x6F));
    for (const MenuEntry &entry : entries) {
        if (entry.action == QLatin1String("delete"))
            QCOMPARE(entry.color, QColor(0xFF, 0x4D, 0x5A));
    }
}

// The live-activity line for a message. A deleted message comes first. An image is recognized by
// its type or by an image extension in the content. Video and audio are recognized by type. A file
// shows its trimmed name or a fallback. Text is trimmed, and blank text gets a fallback line.
void TestMessageFormat::liveActivityMessage_data()
{
    QTest::addColumn<Message>("message");
    QTest::addColumn<QString>("text");
    QTest::newRow("deleted") << message("deleted", "x.png") << "Сообщение удалено";
    QTest::newRow("gif") << message("gif", "x") << "GIF";
    QTest::newRow("image") << message("image", "x") << "📷 Фото";
    QTest::newRow("image file") << message("text", "a.PNG?x") << "📷 Фото";
    QTest::newRow("video") << message("mov", "x") << "🎥 Видео";
    QTest::newRow("audio") << message("ogg", "x") << "🎵 Аудио";
    QTest::newRow("file") << message("file", "/u/a", "/u/a", "  r.pdf ") << "📎 r.pdf";
    QTest::newRow("file without name") << message("file", "/u/a", "/u/a", " ") << "📎 Файл";
    QTest::newRow("text") << message("text", "  привет  ") << "привет";
    QTest::newRow("blank") << message("text", "   ") << "Новое сообщение";
}

void TestMessageFormat::liveActivityMessage()
{
    QFETCH(Message, message);
    QFETCH(QString, text);
    QCOMPARE(ChatScreenController::liveActivityMessage(message), text);
}

// The whole text is wrapped in one pre-wrap span, with its HTML escaped. Each run of emoji goes
// into one emoji-font span, and a newline becomes <br>. A heart followed by its variation selector
// stays in a single run.
void TestMessageFormat::emojiHtml_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    const QString open = QStringLiteral("<span style=\"font-family:'Noto Color Emoji'\">");
    const QString pre = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    QTest::newRow("plain, escaped") << "a<b & 12" << pre + "a&lt;b &amp; 12</span>";
    QTest::newRow("emoji run") << "hi 👍🔥!" << pre + "hi " + open + "👍🔥</span>!</span>";
    QTest::newRow("heart with selector") << "❤️" << pre + open + "❤️</span></span>";
    QTest::newRow("line break") << "a\nb" << pre + "a<br>b</span>";
}

void TestMessageFormat::emojiHtml()
{
    QFETCH(QString, text);
    QFETCH(QString, html);
    QCOMPARE(bubble::emojiHtml(text), html);
}

// Only http and https count, with the scheme in any case, and a host must follow. The link must
// not start inside a word. A trailing full stop and an enclosing bracket are left out of the link,
// while brackets balanced inside the address are kept.
void TestMessageFormat::findLinks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
    using L = QStringList;
    QTest::newRow("one in a sentence") << "see https://a.example/x?y=1 now" << L{"https://a.example/x?y=1"};
    QTest::newRow("full stop after") << "go to http://a.example/p." << L{"http://a.example/p"};
    QTest::newRow("in brackets") << "(https://a.example/b)" << L{"https://a.example/b"};
    QTest::newRow("bracket inside the address")
        << "https://a.example/wiki/X_(y) ok" << L{"https://a.example/wiki/X_(y)"};
    QTest::newRow("two, upper-case scheme")
        << "HTTPS://A.EXAMPLE and http://b.example/" << L{"HTTPS://A.EXAMPLE", "http://b.example/"};
    QTest::newRow("other schemes stay text")
        << "ftp://a.example file:///etc/passwd javascript:alert(1) mailto:a@b" << L{};
    QTest::newRow("no host") << "http:// and https:///x" << L{};
    QTest::newRow("inside a word") << "xhttp://a.example" << L{};
    QTest::newRow("none") << "просто текст" << L{};
}

void TestMessageFormat::findLinks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    QStringList found;
    for (const chat::TextLink &link : bubble::findLinks(text)) {
        // Each link's start and length must slice exactly its url out of the original text.
        QCOMPARE(text.mid(link.start, link.length), link.url);
        found.append(link.url);
    }
    QCOMPARE(found, links);
}

// A link is escaped in its address and its text, and the text around it keeps its emoji.
void TestMessageFormat::linksInHtml()
{
    // The quote character ends the link, so its href and text stop at "r=". The ampersand is
    // escaped inside the address, and the rest of the text is escaped as plain text.
    const QString pre = QStringLiteral("<span style=\"white-space:pre-wrap\">");
    const QString a = QStringLiteral("<a href=\"https://a.example/?q=1&amp;r=\" "
                                     "style=\"color:#FFD000;text-decoration:underline\">");
    QCOMPARE(bubble::messageHtml(QStringLiteral("👍 https://a.example/?q=1&r=\"x <b>")),
             pre + QStringLiteral("<span style=\"font-family:'Noto Color Emoji'\">👍</span> ") +
                 a + QStringLiteral("https://a.example/?q=1&amp;r=</a>&quot;x &lt;b&gt;</span>"));
    // Text without links gets the same HTML as emojiHtml.
    QCOMPARE(bubble::messageHtml(QStringLiteral("no links <here>")),
             bubble::emojiHtml(QStringLiteral("no links <here>")));
    // isOpenableLink trims the text and accepts only http or https, in any case, with a host
    // present.
    QVERIFY(bubble::isOpenableLink(QStringLiteral("https://a.example/x")));
    QVERIFY(bubble::isOpenableLink(QStringLiteral(" HTTP://a.example ")));
    QVERIFY(!bubble::isOpenableLink(QStringLiteral("file:///etc/passwd")));
    QVERIFY(!bubble::isOpenableLink(QStringLiteral("javascript:alert(1)")));
    QVERIFY(!bubble::isOpenableLink(QStringLiteral("https:///nohost")));
}

// Relative to 15 December 2026: the same day and the day before get their own words. Other dates
// in that year show day and month. Dates in other years add the year, and a future date shows a
// plain date.
void TestMessageFormat::dayLabel_data()
{
    QTest::addColumn<QDate>("day");
    QTest::addColumn<QString>("label");
    QTest::newRow("today") << QDate(2026, 12, 15) << "Сегодня";
    QTest::newRow("yesterday") << QDate(2026, 12, 14) << "Вчера";
    QTest::newRow("earlier this month") << QDate(2026, 12, 12) << "12 декабря";
    QTest::newRow("January") << QDate(2026, 1, 1) << "1 января";
    QTest::newRow("May") << QDate(2026, 5, 9) << "9 мая";
    QTest::newRow("last year") << QDate(2025, 12, 31) << "31 декабря 2025";
    QTest::newRow("tomorrow (a clock ahead)") << QDate(2026, 12, 16) << "16 декабря";
}

void TestMessageFormat::dayLabel()
{
    QFETCH(QDate, day);
    QFETCH(QString, label);
    // A fixed "today" keeps the table independent of the real clock.
    QCOMPARE(bubble::dayLabel(day, QDate(2026, 12, 15)), label);
    // "Вчера" across a new year
    QCOMPARE(bubble::dayLabel(QDate(2025, 12, 31), QDate(2026, 1, 1)), QStringLiteral("Вчера"));
}

// The width fits "quarterly-report-" plus one pixel. Names that do not fit in two lines are cut
// with an ellipsis that keeps their end.
void TestMessageFormat::fileNameKeepsExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << "report.pdf" << 1 << false;
    QTest::newRow("two lines") << "quarterly-report-2026.pdf" << 2 << false;
    QTest::newRow("long") << "very-long-name-of-a-scanned-document-from-the-office-copier-2026-12-15.pdf"
                          << 2 << true;
    QTest::newRow("long, no extension")
        << "abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz" << 2 << true;
}

void TestMessageFormat::fileNameKeepsExtension()
{
    QFETCH(QString, name);
    QFETCH(int, lines);
    QFETCH(bool, cut);
    QFont font;
    font.setPixelSize(13);
    const QFontMetricsF metrics(font);
    // The extra pixel keeps the width limit from being hit through rounding when a line is exactly
    // that prefix.
    const qreal width = metrics.horizontalAdvance(QStringLiteral("quarterly-report-")) + 1;
    const QStringList result = bubble::fileNameLines(name, metrics, width);
    QCOMPARE(result.size(), lines);
    for (const QString &line : result)
        QVERIFY2(metrics.horizontalAdvance(line) <= width + 0.01, qPrintable(line));
    QVERIFY(name.startsWith(result.first()));
    const QString last = result.last();
    QCOMPARE(last.contains(QChar(0x2026)), cut);
    // the name's end, extension included, is always in view
    QVERIFY2(name.endsWith(last.mid(last.indexOf(QChar(0x2026)) + 1).right(4)), qPrintable(last));
    // An uncut name must come back whole when its lines are joined.
    if (!cut)
        QCOMPARE(result.join(QString()), name);
}

QTEST_MAIN(TestMessageFormat)
#include "tst_message_format.moc"
