// Renders the rooms screen in its main states to PNG files: loading, error, empty (also at the
// widths where the actions switch layout), a list with unread badges, online dots and pictures,
// each dialog, the profile menu, the sign-out dialog, the update offer and the connection
// notice. The real app views run against a scripted server with fixture answers.
//
//   gallery_rooms [output folder]     (run under Xvfb for real blur: the software renderer
//                                      of the offscreen platform draws no effects)

#include "app/app_context.h"
#include "app/navigator.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include "gallery_kit.h"

#include <QBuffer>
#include <QDir>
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

// Pulls in the statically linked ZeltoPlugin, so the engine can resolve the app's QML module when
// loadRoot loads the root view.
Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

// A made-up avatar picture: a diagonal two-colour gradient with a ring.
QByteArray picture(QColor from, QColor to)
{
    // The image starts uninitialised, but the fill below covers every pixel. The gradient runs
    // corner to corner, from (0,0) in `from` to (160,160) in `to`.
    QImage image(160, 160, QImage::Format_ARGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, 160, 160);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(255, 255, 255, 160), 10));
    // The ring is centred at (80,80) with radius 38 and a 10-pixel pen in white at alpha 160, so
    // the gradient shows through it.
    painter.drawEllipse(QPointF(80, 80), 38, 38);
    // Painting has to end before the image is encoded, or the PNG could miss what was drawn.
    painter.end();
    QByteArray bytes;
    // Encodes the PNG into memory. scriptRooms serves these bytes as the raw body of an /uploads
    // answer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The avatar key is added only for a non-empty URL, so a room without a picture has no key at all
// rather than an empty string.
QJsonObject group(const QString &code, const QString &name, int unread, const QString &avatar = {})
{
    QJsonObject room{{"code", code}, {"name", name}, {"type", "group"}, {"unread_count", unread}};
    if (!avatar.isEmpty())
        room.insert("avatar", avatar);
    return room;
}

QJsonObject direct(const QString &code, const QString &nick, bool online, int unread,
                   const QString &avatar = {})
{
    // Every direct room uses participant id 40, and the login is the lowercased nick, so "Максим"
    // becomes "максим".
    QJsonObject participant{{"id", 40}, {"nick", nick}, {"login", nick.toLower()}};
    if (!avatar.isEmpty())
        participant.insert("avatar", avatar);
    return {{"code", code},
            {"type", "dm"},
            {"participant", participant},
            {"is_online", online},
            {"unread_count", unread}};
}

// Shots with a default settle of 700 ms, plus the scripted server, so each screen state can be
// given its own answers.
class Gallery : public gallery::Shots
{
public:
    Gallery(QQuickWindow *window, TestServer *server, QString outDir)
        : Shots(window, std::move(outDir), 700), m_server(server)
    {}

    // A fresh rooms screen on top of the home view: its start-up runs against the script.
    QObject *freshScreen()
    {
        // Popping to home and pushing again builds a new rooms screen, so its start-up requests
        // run against whatever scriptRooms last set. The waits let each navigation finish.
        app::Navigator::instance()->popToHome();
        settle(400);
        app::Navigator::instance()->push(QStringLiteral("/rooms"));
        settle(900);
        // Null when no visible item exposes a controller.
        return currentController();
    }

    // The controller of the rooms screen on top: the visible page that has one.
    QObject *currentController()
    {
        QObject *found = nullptr;
        // A recursive depth-first walk. It is a std::function so the lambda can call itself.
        // Invisible items are skipped together with their children, and a later match overwrites
        // an earlier one.
        std::function<void(QQuickItem *)> visit = [&](QQuickItem *item) {
            if (!item->isVisible())
                return;
            const QVariant controller = item->property("controller");
            // Both checks are needed: the property must exist and must hold a non-null object.
            if (controller.isValid() && controller.value<QObject *>())
                found = controller.value<QObject *>();
            for (QQuickItem *child : item->childItems())
                visit(child);
        };
        visit(m_window->contentItem());
        return found;
    }

    void scriptRooms(Answer answer)
    {
        // Each state starts from a cleared script and adds back the account, the given rooms
        // answer and the three pictures.
        m_server->clearScript();
        // The account carries m_avatar, which is empty in the loading, error and empty shots and
        // Anna's picture from the list shot on.
        m_server->always(Match::action("GET", "me"),
                         Answer::data({{"user", QJsonObject{{"id", 7},
                                                            {"login", "anna"},
                                                            {"nick", "Анна Светлова"},
                                                            {"avatar", m_avatar}}}}));
        m_server->always(Match::action("GET", "rooms"), answer);
        // These paths match the avatar URLs that main builds from `base`, so the list's pictures
        // load from this server.
        m_server->always(
            Match::at("GET", "/uploads/anna.png"),
            Answer::raw(200, picture("#FFB300", "#FF4081"), {{"Content-Type", "image/png"}}));
        m_server->always(
            Match::at("GET", "/uploads/team.png"),
            Answer::raw(200, picture("#26C6DA", "#5C6BC0"), {{"Content-Type", "image/png"}}));
        m_server->always(
            Match::at("GET", "/uploads/max.png"),
            Answer::raw(200, picture("#66BB6A", "#FFD000"), {{"Content-Type", "image/png"}}));
    }

    // Takes effect only at the next scriptRooms call, because the account answer is built there.
    void setAvatar(const QString &url) { m_avatar = url; }

private:
    TestServer *m_server;
    QString m_avatar;
};

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // The version is fixed here. The version answer scripted before the update shot reports 1.4.2.
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const QString outDir = gallery::outputFolder(argc, argv);

    TestServer server;
    // Avatar URLs are absolute and point at the scripted server's host.
    const QString base = QStringLiteral("https://") + server.host();
    // The fixture mixes online and offline direct rooms, rooms with and without pictures, varied
    // unread counts, an emoji, an empty name and a name too long for one line.
    const QJsonArray rooms{
        direct("dm-1", "Максим", true, 3, base + "/uploads/max.png"),
        group("team", "Команда проекта", 150, base + "/uploads/team.png"),
        direct("dm-2", "Ольга", false, 0),
        group("book", "Книжный клуб", 99),
        group("trip", "Поездка в горы 🏔", 0),
        direct("dm-3", "ёжик", true, 0),
        group("x7", "", 1),
        group("news", "Очень длинное название комнаты, которое не помещается в одну строку", 12),
    };

    // The token goes into the store before the context is built, so start-up finds a session. The
    // two rules below answer that start-up.
    auto store = std::make_unique<FakeSecureStore>();
    store->setValue(QStringLiteral("zelto_token"), QStringLiteral("gallery-token"));
    app::AppContext context(gallery::configFor(server), std::move(store));
    // the session check at start-up finds the account
    server.always(
        Match::action("GET", "me"),
        Answer::data(
            {{"user", QJsonObject{{"id", 7}, {"login", "anna"}, {"nick", "Анна Светлова"}}}}));
    server.always(Match::action("GET", "rooms"), Answer::data({{"rooms", QJsonArray()}}));

    QQmlApplicationEngine engine;
    QQuickWindow *window = gallery::loadRoot(engine, context);
    // Exits with 1 when the root view did not load, since nothing could be photographed.
    if (!window)
        return 1;
    Gallery g(window, &server, outDir);
    // Gives the app's start-up requests time to finish before the first navigation.
    QTest::qWait(1500);

    // Every state is shot at a phone width and a desktop width. The file names carry the width, so
    // the two rounds never overwrite each other.
    for (const int width : {360, 1280}) {
        g.resize(width);
        g.setAvatar(QString());

        Hold hold;
        // The rooms answer is held until release, so the screen is still waiting when the loading
        // shot is taken.
        g.scriptRooms(Answer::data({{"rooms", rooms}}).heldBy(hold));
        g.freshScreen();
        g.shot(QStringLiteral("loading"));
        // Releasing and settling lets the held request finish before the next script replaces it.
        hold.release();
        g.settle(300);

        g.scriptRooms(Answer::error(QStringLiteral("Нет соединения с сервером")));
        g.freshScreen();
        g.shot(QStringLiteral("error"));

        g.scriptRooms(Answer::data({{"rooms", QJsonArray()}}));
        g.freshScreen();
        g.shot(QStringLiteral("empty"));

        // From here on the profile has Anna's picture.
        g.setAvatar(base + QStringLiteral("/uploads/anna.png"));
        g.scriptRooms(Answer::data({{"rooms", rooms}}));
        QObject *screen = g.freshScreen();
        if (!screen) {
            std::fprintf(stderr, "gallery_rooms: the rooms screen did not load\n");
            return 1;
        }
        // Extra time for the avatar pictures to download and show.
        g.settle(800);
        g.shot(QStringLiteral("list"));

        QMetaObject::invokeMethod(screen, "showCreateRoomDialog");
        g.settle(500);
        g.shot(QStringLiteral("dialog-create"));
        QMetaObject::invokeMethod(screen, "showJoinRoomDialog");
        // Fills the join dialog's code field, so the shot shows an entered code rather than an
        // empty field.
        screen->setProperty("roomCodeText", QStringLiteral("team-7"));
        g.settle(500);
        g.shot(QStringLiteral("dialog-join"));
        QMetaObject::invokeMethod(screen, "showCreateDMDialog");
        g.settle(500);
        g.shot(QStringLiteral("dialog-direct"));
        QMetaObject::invokeMethod(screen, "showProfileMenu");
        g.settle(600);
        g.shot(QStringLiteral("profile-sheet"));
        QMetaObject::invokeMethod(screen, "showLogoutDialog");
        g.settle(500);
        g.shot(QStringLiteral("dialog-logout"));
        // Closes the open dialog so the connection shot shows only the notice.
        QMetaObject::invokeMethod(screen, "closeDialog");
        g.settle(300);

        // Reconnects are dropped before the live socket is aborted, so the lost-connection notice
        // stays up for the shot. Refusal is turned off afterwards.
        server.refuseWebSockets(TestServer::WebSocketRefusal::Drop);
        server.abortWebSocket();
        g.settle(600);
        g.shot(QStringLiteral("notice-lost"));
        server.refuseWebSockets(TestServer::WebSocketRefusal::None);

        g.scriptRooms(Answer::data({{"rooms", rooms}}));
        // Added after scriptRooms, so this version answer lasts only until the next round clears
        // the script.
        server.always(
            Match::action("GET", "version"),
            Answer::data({{"version", "1.4.2"}, {"download_url", base + "/zelto/get-zelto.php"}}));
        g.freshScreen();
        g.settle(600);
        g.shot(QStringLiteral("dialog-update"));
        // Uses a fresh lookup, because freshScreen made a new controller and `screen` belongs to
        // the earlier page.
        QMetaObject::invokeMethod(g.currentController(), "declineUpdate");
        g.settle(300);
    }

    // the empty view's actions at 329 and 330 pixels (compact margins of 20 on each side)
    g.setAvatar(QString());
    g.scriptRooms(Answer::data({{"rooms", QJsonArray()}}));
    for (const int width : {369, 370}) {
        g.resize(width);
        // The names repeat the width, giving empty-actions-369.png and empty-actions-370.png.
        g.freshScreen();
        g.shot(QStringLiteral("empty-actions"));
    }
    return 0;
}
