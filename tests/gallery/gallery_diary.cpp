// Renders the school diary's screens to PNG at 360 and 1280 px: the diary sign-in (empty and
// with an error), the shell of a pupil and of a teacher, the profile menu, the manual password
// dialog and the retry card. The real views run against a scripted diary server.
//
//   gallery_diary [output folder]      (run under Xvfb: the offscreen platform draws no effects)

#include "app/app_context.h"
#include "app/navigator.h"
#include "core/services/ombrel/ui/school_diary.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include "gallery_kit.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

// Q_IMPORT_QML_PLUGIN pulls the statically linked QML plugin into this executable, so its QML
// types are registered before the engine loads the root.
Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

// Both matchers name the same diary endpoint and differ only in HTTP method. The POST one is
// queued before each sign-in submit. The GET one is dropped for the retry shot.
const Match diary = Match::at("GET", QStringLiteral("/ombrel/api/school_diary_api.php"));
const Match diaryPost = Match::at("POST", QStringLiteral("/ombrel/api/school_diary_api.php"));

// Returns the last object of type T that findChildren reports under the window, or null when there
// is none. Callers look controllers up again after every sign-out or push instead of keeping an
// earlier pointer.
template <typename T> T *find(QQuickWindow *window)
{
    const auto all = window->findChildren<T *>();
    return all.isEmpty() ? nullptr : all.last();
}

// Searches only the QObject tree under the window for the first object with that objectName, and
// may return null.
QObject *named(QQuickWindow *window, const char *name)
{
    return window->findChild<QObject *>(QString::fromLatin1(name));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const QString out = gallery::outputFolder(argc, argv);

    // The app's own "me" and "rooms" actions always get an answer, so the root can load. Any
    // request without a script or a queued answer gets the empty data fallback.
    TestServer server;
    server.always(Match::action("GET", "me"),
                  Answer::data({{"user", QJsonObject{{"id", 7}, {"login", "anna"}}}}));
    server.always(Match::action("GET", "rooms"), Answer::data({{"rooms", QJsonArray()}}));
    server.setFallback(Answer::data());
    auto store = std::make_unique<FakeSecureStore>();
    // The token is stored before the store is moved into the context, which owns it from then on.
    store->setValue("zelto_token", "tok");
    app::AppContext context(gallery::configFor(
                                server, {"--ombrel-link-token", QString(36, QLatin1Char('L')),
                                         "--ombrel-password-prefix", "zelto-ombrel-p"}),
                            std::move(store));
    QQmlApplicationEngine engine;
    QQuickWindow *window = gallery::loadRoot(engine, context);
    // Return codes tell failures apart: 1 means no window, and 2 means no diary login controller.
    if (!window)
        return 1;
    gallery::Shots shots(window, out, 900);
    shots.settle(1200);

    // The whole sequence runs once for each width. It starts from home each time, so the diary
    // page is built again at the new size.
    for (const int width : {360, 1280}) {
        app::Navigator::instance()->popToHome();
        shots.settle(300);
        shots.resize(width);
        app::Navigator::instance()->push(QStringLiteral("/ombrel"), QVariantMap{{"userId", 7}});
        shots.settle(1200);
        shots.shot(QStringLiteral("diary-sign-in"));

        auto *login = find<ombrel::DiaryLoginController>(window);
        if (!login)
            return 2;
        login->setLogin(QStringLiteral("anna"));
        login->setPassword(QStringLiteral("wrong"));
        // Each queued answer is used by the next matching request. Here the POST gets a 401 with
        // ok false and a message, which is what the error shot shows.
        server.enqueue(diaryPost, Answer::raw(401, R"({"ok":false,"error":"Неверный логин или пароль"})"));
        login->submit();
        shots.settle();
        shots.shot(QStringLiteral("diary-sign-in-error"));

        // The second submit gets a success with a token and the pupil role, which leads to the
        // pupil shell.
        server.enqueue(diaryPost, Answer::raw(200, R"({"ok":true,"token":"d1","user":{"full_name":"Анна Светлова","login":"anna","role":"pupil"}})"));
        login->setPassword(QStringLiteral("right"));
        login->submit();
        shots.settle(1200);
        shots.shot(QStringLiteral("diary-shell-pupil"));

        // The menu and the dialog are driven through the meta-object by name. The settle after
        // each close lets it finish closing before the next step.
        QMetaObject::invokeMethod(named(window, "diaryProfileMenu"), "open");
        shots.settle();
        shots.shot(QStringLiteral("diary-profile-menu"));
        QMetaObject::invokeMethod(named(window, "diaryProfileMenu"), "close");
        shots.settle(400);

        QMetaObject::invokeMethod(named(window, "manualPasswordDialog"), "open");
        shots.settle();
        shots.shot(QStringLiteral("diary-manual-password"));
        QMetaObject::invokeMethod(named(window, "manualPasswordDialog"), "close");
        shots.settle(400);

        // A teacher: sign out, sign in again.
        auto *gate = find<ombrel::SessionGateController>(window);
        // After sign-out the login controller is looked up again, because the sign-in view is
        // shown anew.
        gate->signOut();
        shots.settle(900);
        login = find<ombrel::DiaryLoginController>(window);
        server.enqueue(diaryPost, Answer::raw(200, R"({"ok":true,"token":"d2","user":{"full_name":"Ирина Петровна","login":"irina","role":"teacher"}})"));
        login->setLogin(QStringLiteral("irina"));
        login->setPassword(QStringLiteral("pw"));
        login->submit();
        shots.settle(1200);
        shots.shot(QStringLiteral("diary-shell-teacher"));

        // The stored sign-in while the server is down: the retry card.
        app::Navigator::instance()->popToHome();
        shots.settle(400);
        // Every send attempt the client makes for the diary GET is dropped. This keeps the stored
        // sign-in from completing, so the page settles on the retry card; the longer settle gives
        // those attempts time to run out.
        server.enqueue(diary, Answer::dropped(), TestServer::ClientSendAttempts);
        app::Navigator::instance()->push(QStringLiteral("/ombrel"), QVariantMap{{"userId", 7}});
        shots.settle(2500);
        shots.shot(QStringLiteral("diary-retry"));
        // The gate is looked up again because the page was pushed again; signing out leaves the
        // next width starting signed out.
        gate = find<ombrel::SessionGateController>(window);
        gate->signOut();
        shots.settle(600);
    }
    return 0;
}
