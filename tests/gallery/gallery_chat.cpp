// Renders the chat screen in its main states to PNG files: loading, error, empty, a
// conversation with every kind of content, the room and message menus, the dialogs, the
// attachment menu, the GIF sheet's states and the composer with and without text, at the
// widths given. The real views run against a scripted server with fixture answers.
//
//   gallery_chat [output folder] [widths...]     (run under Xvfb for real blur)

#include "app/app_context.h"
#include "app/navigator.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include "gallery_kit.h"

#include <QBuffer>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>

// Drives the app's chat screen through a fixed set of rooms served by TestServer and saves a
// picture for each state. A token is preset in the secure store and GET me answers with a user, so
// the app starts signed in. The room list offers five rooms; rules keyed by room code make quiet
// empty, broken failing and slow pending until main ends. For each width, main opens rooms by code
// through Gallery, sets controller properties, calls controller or screen functions, and shoots
// after each settle. Rules for sending and GIF search are changed between shots to reach each
// state.
Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

// Encodes a w by h PNG: a diagonal gradient, a translucent white circle and a dark band over the
// bottom 30%. For the default 600×440, the circle is centred at (420, 154) with radius 88 and the
// band starts at y 308.
QByteArray picture(QColor from, QColor to, int w = 600, int h = 440)
{
    QImage image(w, h, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, w, h);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(255, 255, 255, 90));
    painter.drawEllipse(QPointF(w * 0.7, h * 0.35), h * 0.2, h * 0.2);
    painter.setBrush(QColor(0, 0, 0, 70));
    painter.drawRect(0, int(h * 0.7), w, h);
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The path is built from this source file's location through __FILE__, so the sample folder must
// exist there at run time. A file that can't be opened yields empty bytes, which the server then
// serves as the GIF body.
QByteArray sampleGif(const QString &name)
{
    QFile file(QFileInfo(QStringLiteral(__FILE__))
                   .dir()
                   .filePath(QStringLiteral("../../server/gifs/samples/") + name +
                             QStringLiteral(".gif")));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Builds a message dated today at the given HH:MM in UTC, so "08:01" becomes today's date plus
// "T08:01:00Z". The nick follows the user id (1, 2, anything else), and only user 2 gets an avatar
// path. Entries in extra are inserted last and overwrite the defaults, as message 1 does to move
// itself to yesterday at 19:30.
QJsonObject msg(qint64 id, qint64 user, const QString &type, const QString &content,
                const QString &time, const QJsonObject &extra = {})
{
    QJsonObject m{{"id", id},
                  {"user_id", user},
                  {"nick", user == 1   ? "Анна"
                           : user == 2 ? "Максим"
                                       : "Ольга"},
                  {"type", type},
                  {"content", content},
                  {"created_at", QDate::currentDate().toString(Qt::ISODate) + "T" + time + ":00Z"},
                  {"reactions", QJsonArray()}};
    if (user == 2)
        m.insert("avatar", "/uploads/max.png");
    for (auto it = extra.begin(); it != extra.end(); ++it)
        m.insert(it.key(), it.value());
    return m;
}

QJsonObject reaction(const QString &emoji, qint64 user, const QString &nick)
{
    return {{"reaction", emoji}, {"user_id", user}, {"nick", nick}};
}

class Gallery : public gallery::Shots
{
public:
    Gallery(QQuickWindow *window, QString outDir) : Shots(window, std::move(outDir), 600) {}

    // Walks the whole item tree from the content item and returns the last visible item named
    // chatScreen in depth-first order, or null. The walk is a std::function because the lambda
    // calls itself.
    QQuickItem *screen()
    {
        QQuickItem *found = nullptr;
        std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
            if (item->objectName() == QLatin1String("chatScreen") && item->isVisible())
                found = item;
            for (QQuickItem *child : item->childItems())
                walk(child);
        };
        walk(m_window->contentItem());
        return found;
    }
    QQuickItem *open(const QString &code)
    {
        // Going home before pushing the chat route with the room code gives each room a fresh
        // screen. 1200 ms lets its messages load.
        app::Navigator::instance()->popToHome();
        settle(300);
        app::Navigator::instance()->push(QStringLiteral("/chat"), code);
        settle(1200);
        return screen();
    }
    // Chooses how many QVariant arguments to pass by which ones are valid. An invalid first
    // argument means none are passed, even if a second one is given.
    void call(const char *method, const QVariant &a = {}, const QVariant &b = {})
    {
        QQuickItem *s = screen();
        if (!a.isValid())
            QMetaObject::invokeMethod(s, method);
        else if (!b.isValid())
            QMetaObject::invokeMethod(s, method, Q_ARG(QVariant, a));
        else
            QMetaObject::invokeMethod(s, method, Q_ARG(QVariant, a), Q_ARG(QVariant, b));
    }
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // Matches the version the server reports below.
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const QString outDir = gallery::outputFolder(argc, argv);
    // Arguments after the output folder are widths, and text that isn't a number becomes 0 through
    // toInt. When no widths are given, 360 and 1280 are used.
    QList<int> widths;
    for (int i = 2; i < argc; ++i)
        widths.append(QString::fromLocal8Bit(argv[i]).toInt());
    if (widths.isEmpty())
        widths = {360, 1280};

    TestServer server;
    const QString base = QStringLiteral("https://") + server.host();
    const QString gifKey = QStringLiteral("GalleryKeyGalleryKeyGalleryKey12");
    auto store = std::make_unique<FakeSecureStore>();
    // The preset token, together with the GET me rule, lets the app start signed in.
    store->setValue(QStringLiteral("zelto_token"), QStringLiteral("gallery-token"));
    app::AppContext context(
        gallery::configFor(server, {QStringLiteral("--gifs-host"), server.host(),
                                    QStringLiteral("--gifs-api-key"), gifKey}),
        std::move(store));

    server.always(
        Match::action("GET", "me"),
        Answer::data({{"user", QJsonObject{{"id", 1}, {"login", "anna"}, {"nick", "Анна"}}}}));
    // Edits sent with PUT messages always succeed.
    server.always(Match::action("PUT", "messages"), Answer::data());
    server.always(Match::action("GET", "version"), Answer::data({{"version", "1.0.0"}}));
    server.always(
        Match::at("GET", "/uploads/max.png"),
        Answer::raw(200, picture("#66BB6A", "#FFD000", 160, 160), {{"Content-Type", "image/png"}}));
    server.always(Match::at("GET", "/uploads/sea.png"),
                  Answer::raw(200, picture("#1E88E5", "#80DEEA"), {{"Content-Type", "image/png"}}));
    server.always(Match::at("GET", "/gifs/party.gif"),
                  Answer::raw(200, sampleGif("party"), {{"Content-Type", "image/gif"}}));
    // Serves the six sample GIFs at the paths the search results refer to later.
    for (const char *name : {"ball", "heart", "star", "hello", "party", "ok"}) {
        server.always(Match::at("GET", QStringLiteral("/gifs/samples/%1.gif").arg(name)),
                      Answer::raw(200, sampleGif(name), {{"Content-Type", "image/gif"}}));
    }

    // Five rooms. team shows the full conversation, and dm-1 is a direct room whose participant is
    // online and has the served avatar. quiet, broken and slow get message rules of their own
    // after the window loads.
    const QJsonObject group{{"code", "team"}, {"name", "Команда проекта"}, {"type", "group"}};
    const QJsonObject direct{{"code", "dm-1"},
                             {"type", "dm"},
                             {"is_online", true},
                             {"participant", QJsonObject{{"id", 2},
                                                         {"nick", "Максим"},
                                                         {"login", "max"},
                                                         {"avatar", base + "/uploads/max.png"}}}};
    const QJsonObject quiet{{"code", "quiet"}, {"name", "Тишина"}, {"type", "group"}};
    const QJsonObject broken{{"code", "broken"}, {"name", "Сломанная"}, {"type", "group"}};
    const QJsonObject slow{{"code", "slow"}, {"name", "Медленная"}, {"type", "group"}};
    server.always(Match::action("GET", "rooms"),
                  Answer::data({{"rooms", QJsonArray{group, direct, quiet, broken, slow}}}));

    // Covers each content kind. File sizes of 1572864 and 48234496 bytes are 1.5 and 46 MiB.
    // Message 6 is deleted, 8 is edited, 9 points at an image path with no server rule, and 11
    // replies to 1.
    const QJsonArray conversation{
        msg(1, 2, "text", "Привет! Как продвигается проект? 👋", "07:58",
            {{"created_at",
              QDate::currentDate().addDays(-1).toString(Qt::ISODate) + "T19:30:00Z"}}),
        msg(2, 1, "text", "Почти готово. Сегодня покажу экран чата 🚀\nОсталось пару мелочей.",
            "08:01",
            {{"reactions", QJsonArray{reaction("👍", 2, "Максим"), reaction("🔥", 3, "Ольга"),
                                      reaction("👍", 3, "Ольга")}}}),
        msg(3, 2, "image", "/uploads/sea.png", "08:03",
            {{"file_url", "/uploads/sea.png"}, {"file_name", "sea.png"}}),
        msg(4, 3, "gif", base + "/gifs/party.gif", "08:04"),
        msg(5, 1, "file", "/uploads/report.pdf", "08:06",
            {{"file_url", "/uploads/report.pdf"},
             {"file_name", "Отчёт за квартал — окончательная версия для руководства, с правками.pdf"},
             {"file_size", 1572864}}),
        msg(6, 2, "deleted", "", "08:07"),
        msg(7, 2, "video", "/uploads/clip.mp4", "08:09",
            {{"file_url", "/uploads/clip.mp4"},
             {"file_name", "clip.mp4"},
             {"file_size", 48234496}}),
        msg(8, 1, "text",
            "Отлично, жду! Текст можно выделить и скопировать. Макет: https://zelto.example/demo",
            "08:11",
            {{"edited_at", "2024-05-01 08:12:00"}}),
        msg(9, 3, "image", "/uploads/missing.png", "08:12", {{"file_url", "/uploads/missing.png"}}),
        msg(10, 2, "text", "❤️", "08:14",
            {{"reactions", QJsonArray{reaction("😂", 1, "Анна")}}}),
        msg(11, 1, "text", "Да, сегодня вечером пришлю ссылку.", "08:15", {{"replied_to", 1}}),
    };
    // Default message answer. messagesFor later adds rules that also match on the code query for
    // quiet, broken and slow.
    server.always(Match::action("GET", "messages"), Answer::data({{"messages", conversation}}));

    QQmlApplicationEngine engine;
    QQuickWindow *window = gallery::loadRoot(engine, context);
    if (!window)
        return 1;
    Gallery g(window, outDir);
    // Lets the start-up requests finish before the first shot.
    QTest::qWait(1500);

    // Adds a message rule that also requires the given room code in the query.
    auto messagesFor = [&](const QString &code, Answer answer) {
        Match match = Match::action("GET", "messages");
        match.query.append({QStringLiteral("code"), code});
        server.always(match, answer);
    };
    messagesFor(QStringLiteral("quiet"), Answer::data({{"messages", QJsonArray()}}));
    messagesFor(QStringLiteral("broken"),
                Answer::error(QStringLiteral("Нет соединения с сервером")));
    // Held until after the width loop, so every slow-room shot shows loading.
    Hold slowHold;
    messagesFor(QStringLiteral("slow"),
                Answer::data({{"messages", QJsonArray()}}).heldBy(slowHold));
    // By default the GIF search returns an empty list, which the idle sheet is shot against.
    server.always(Match::at("GET", "/v1/gifs/search"), Answer::json(200, {{"data", QJsonArray{}}}));

    for (const int width : widths) {
        g.resize(width);
        g.open(QStringLiteral("slow"));
        g.shot(QStringLiteral("loading"));
        g.open(QStringLiteral("broken"));
        g.shot(QStringLiteral("error"));
        g.open(QStringLiteral("quiet"));
        g.shot(QStringLiteral("empty"));

        QQuickItem *screen = g.open(QStringLiteral("team"));
        g.settle(1500);
        g.shot(QStringLiteral("conversation"));
        // Every later step needs the controller, so a missing one stops the run with code 1 and
        // prints the class name of whatever screen was found.
        auto *controller = screen ? screen->property("controller").value<QObject *>() : nullptr;
        if (!controller) {
            std::fprintf(stderr, "the chat screen did not load: %s\n",
                         screen ? screen->metaObject()->className() : "none");
            return 1;
        }
        controller->setProperty(
            "composerText",
            QStringLiteral("Черновик сообщения,\nкоторый растёт на несколько строк"));
        g.settle(500);
        g.shot(QStringLiteral("composer-text"));
        controller->setProperty("composerText", QString());

        // answering a message, one send on its way and one that failed
        Hold sendHold;
        // Queued answers for sends are used in order: the first send fails, and the second stays
        // pending on sendHold. The shot shows one failed and one in-flight message, with the
        // composer replying to message 10.
        server.enqueue(Match::action("POST", "messages"),
                       Answer::error(QStringLiteral("Нет соединения с сервером")));
        server.enqueue(Match::action("POST", "messages"),
                       Answer::data({{"message_id", 99}}).heldBy(sendHold));
        controller->setProperty("composerText", QStringLiteral("Это не дошло"));
        QMetaObject::invokeMethod(controller, "submitComposer");
        g.settle(600);
        QMetaObject::invokeMethod(controller, "replyToMessage", Q_ARG(qint64, 1));
        controller->setProperty("composerText", QStringLiteral("Отвечаю на вопрос"));
        QMetaObject::invokeMethod(controller, "submitComposer");
        g.settle(300);
        QMetaObject::invokeMethod(controller, "replyToMessage", Q_ARG(qint64, 10));
        g.settle(800);
        g.shot(QStringLiteral("reply-and-pending"));
        // After the reply is cancelled and the hold released, any sends still listed in
        // pendingSends are cancelled by localId so the next width starts with none.
        QMetaObject::invokeMethod(controller, "cancelReply");
        sendHold.release();
        g.settle(600);
        for (const QVariant &pending : controller->property("pendingSends").toList())
            QMetaObject::invokeMethod(controller, "cancelSend",
                                      Q_ARG(int, pending.toMap().value("localId").toInt()));
        controller->setProperty("composerText", QString());
        g.settle(300);

        // closePopups runs between calls, so each shot shows only one menu or dialog.
        g.call("showRoomMenu");
        g.settle();
        g.shot(QStringLiteral("room-menu-group"));
        g.call("closePopups");
        g.call("showMessageMenu", 9);
        g.settle();
        g.shot(QStringLiteral("message-menu-other"));
        g.call("closePopups");
        g.call("showMessageMenu", 7);
        g.settle();
        g.shot(QStringLiteral("message-menu-own"));
        g.call("closePopups");
        g.call("showEditDialog", 8, QStringLiteral("Отлично, жду!"));
        g.settle();
        g.shot(QStringLiteral("dialog-edit"));
        g.call("closePopups");
        g.call("showDeleteDialog", 8);
        g.settle();
        g.shot(QStringLiteral("dialog-delete-message"));
        g.call("closePopups");
        g.call("showLeaveDialog");
        g.settle();
        g.shot(QStringLiteral("dialog-leave"));
        g.call("closePopups");
        g.call("showAttachmentMenu");
        g.settle();
        g.shot(QStringLiteral("attachments"));
        g.call("closePopups");

        g.call("showGifSearch", QString());
        g.settle();
        g.shot(QStringLiteral("gif-idle"));
        // The 403 rule replaces the empty default, so the next search for a query shows the error
        // state.
        server.always(Match::at("GET", "/v1/gifs/search"),
                      Answer::json(403, {{"message", "Invalid authentication credentials"}}));
        g.call("closePopups");
        g.call("showGifSearch", QStringLiteral("котик"));
        g.settle(900);
        g.shot(QStringLiteral("gif-error"));
        Hold gifHold;
        server.always(Match::at("GET", "/v1/gifs/search"),
                      Answer::json(200, {{"data", QJsonArray{}}}).heldBy(gifHold));
        g.call("closePopups");
        g.call("showGifSearch", QStringLiteral("котик"));
        g.settle(400);
        g.shot(QStringLiteral("gif-loading"));
        gifHold.release();
        // Eight results built from six files, with ball and star listed twice. Each result gives
        // the same URL for the small and the original image.
        QJsonArray found;
        for (const char *name : {"ball", "heart", "star", "hello", "party", "ok", "ball", "star"}) {
            const QString url = base + QStringLiteral("/gifs/samples/%1.gif").arg(name);
            found.append(
                QJsonObject{{"title", name},
                            {"images", QJsonObject{{"fixed_width_small", QJsonObject{{"url", url}}},
                                                   {"original", QJsonObject{{"url", url}}}}}});
        }
        server.always(Match::at("GET", "/v1/gifs/search"), Answer::json(200, {{"data", found}}));
        g.call("closePopups");
        g.call("showGifSearch", QStringLiteral("ура"));
        g.settle(1500);
        g.shot(QStringLiteral("gif-results"));
        g.call("closePopups");

        // The direct room gives the direct-room variant of the room menu and the clear dialog.
        g.open(QStringLiteral("dm-1"));
        g.settle(1000);
        g.call("showRoomMenu");
        g.settle();
        g.shot(QStringLiteral("room-menu-direct"));
        g.call("closePopups");
        g.call("showClearDialog");
        g.settle();
        g.shot(QStringLiteral("dialog-clear"));
        g.call("closePopups");
        g.settle(300);
    }
    // Lets the slow room's pending request finish once all widths are done.
    slowHold.release();
    return 0;
}
