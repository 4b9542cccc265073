// Renders the service authorization screen to PNG at 360 and 1280 px: the request (who asks,
// the host the answer goes to) and the error view, against a scripted service.
//
//   gallery_service_auth [output folder]      (run under Xvfb)

#include "app/app_context.h"
#include "app/navigator.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include "gallery_kit.h"

#include <QGuiApplication>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

// Same static plugin import as the other galleries, so the root view can load.
Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const QString out = gallery::outputFolder(argc, argv);

    TestServer server;
    server.always(Match::action("GET", "me"),
                  Answer::data({{"user", QJsonObject{{"id", 7}, {"login", "anna"}}}}));
    server.always(Match::action("GET", "rooms"), Answer::data({{"rooms", QJsonArray()}}));
    // A service description served as plain JSON. The answer URL has placeholders for the user's
    // name and password.
    server.always(Match::at("GET", "/auth.json"),
                  Answer::json(200, {{"serviceName", "Библиотека школы №5"},
                                     {"serviceLogo", ""},
                                     {"token", "svc-token"},
                                     {"urlAnswer", "https://library.school5.example/zelto?"
                                                   "u={zelto_username}&p={zelto_password}"}}));
    // A 404 for this path drives the screen into its error view.
    server.always(Match::at("GET", "/missing.json"), Answer::raw(404, "not here"));
    // Any other request gets an empty data answer, so unscripted start-up calls do not fail.
    server.setFallback(Answer::data());
    auto store = std::make_unique<FakeSecureStore>();
    store->setValue("zelto_token", "tok");
    // The extra options give the client a 36-character link token and a password prefix, after the
    // server options.
    app::AppContext context(gallery::configFor(
                                server, {"--ombrel-link-token", QString(36, QLatin1Char('L')),
                                         "--ombrel-password-prefix", "zelto-ombrel-p"}),
                            std::move(store));
    QQmlApplicationEngine engine;
    QQuickWindow *window = gallery::loadRoot(engine, context);
    if (!window)
        return 1;
    gallery::Shots shots(window, out, 900);
    shots.settle(1200);

    // Each open builds a new screen on top of home. It passes the JSON location on the scripted
    // server and the user's identity, then waits 1500 ms for the fetch.
    const auto open = [&](const QString &path) {
        app::Navigator::instance()->popToHome();
        shots.settle(300);
        app::Navigator::instance()->push(
            QStringLiteral("/service-auth"),
            QVariantMap{{"authDataUrl", server.httpsUrl(path).toString()},
                        {"userId", 7},
                        {"login", "anna"},
                        {"avatarUrl", ""}});
        shots.settle(1500);
    };
    // Both views are shot at each width. Names end in the width, as service-auth-request-360.png.
    for (const int width : {360, 1280}) {
        shots.resize(width);
        open(QStringLiteral("/auth.json"));
        shots.shot(QStringLiteral("service-auth-request"));
        open(QStringLiteral("/missing.json"));
        shots.shot(QStringLiteral("service-auth-error"));
    }
    return 0;
}
