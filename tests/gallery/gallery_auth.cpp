// Renders the sign-in, registration, profile and password screens in their main states to PNG
// files: the connection check, the possible ban, no network, the form (empty, with a notice,
// signing in, refused), registration (empty, filled, creating), the profile page (with a
// picture, uploading, a refused check) and the password page (empty, shown entries, saving,
// done). The real app views run against a scripted server with fixture answers.
//
//   gallery_auth [output folder]      (run under Xvfb: the offscreen platform draws no effects)

#include "app/app_context.h"
#include "app/navigator.h"
#include "app/notices.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include "gallery_kit.h"

#include <QBuffer>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

// Drives the app's real sign-in, registration, profile and password pages through their
// controllers and saves a picture after each state is reached. A TestServer answers every request
// by fixed rules; main rebinds the rule for an endpoint to put a page into a given state. Hold
// objects keep an answer pending so that in-flight states can be shot before release. Gallery adds
// route navigation and current-controller lookup to gallery::Shots, and each step is followed by
// settle so the view catches up before shot. A signed-out pass at widths 360 and 1280 is followed
// by one successful sign-in, then a profile and password pass at the same widths.
Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

// The request the sign-in page waits on. main rebinds its answer before each login-* shot to show
// the checking, ban, no-network and form states.
const Match apiProbe = Match::at("GET", QStringLiteral("/zelto/api/v2.php"));

// A made-up portrait: a warm gradient with a ring.
QImage portrait(int side)
{
    QImage image(side, side, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient gradient(0, 0, side, side);
    gradient.setColorAt(0, QColor("#FFB300"));
    gradient.setColorAt(1, QColor("#E0406A"));
    painter.fillRect(image.rect(), gradient);
    painter.setRenderHint(QPainter::Antialiasing);
    // Pen width and radius scale with the side: at 200 the pen is 12.5 px and the ring radius 50
    // px, at 1600 they are 100 and 400.
    painter.setPen(QPen(QColor(255, 255, 255, 170), side / 16.0));
    painter.drawEllipse(QPointF(side / 2.0, side / 2.0), side / 4.0, side / 4.0);
    painter.end();
    return image;
}

// Encodes the image as PNG bytes in memory; the server returns them as the body for the avatar
// URL.
QByteArray png(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The user's JSON. The avatar key is added only for a nonempty URL, so an empty argument gives a
// user without a picture.
QJsonObject anna(const QString &avatar)
{
    QJsonObject user{{"id", 7}, {"login", "anna"}, {"nick", "Анна Светлова"}};
    if (!avatar.isEmpty())
        user.insert("avatar", avatar);
    return user;
}

// Wraps gallery::Shots with helpers that open a page by route and return the controller of the
// page on top of the stack view.
class Gallery : public gallery::Shots
{
public:
    Gallery(QQuickWindow *window, TestServer *server, QString outDir)
        : Shots(window, std::move(outDir), 700), m_server(server)
    {}

    // A fresh page of `route` on top of the home view; its controller.
    QObject *open(const QString &route, int wait = 900)
    {
        // Hiding any shown notice and returning home first makes every shot start from the same
        // stack, so a notice from the previous state can't appear in the next picture. Callers
        // pass a longer wait when the server check must finish first.
        app::Notices::instance()->hideCurrent();
        app::Navigator::instance()->popToHome();
        settle(400);
        app::Navigator::instance()->push(route);
        settle(wait);
        return currentController();
    }

    // Unlike open, this keeps the current page and pushes on top of it, so the password page lands
    // above the profile page.
    QObject *push(const QString &route, int wait = 900)
    {
        app::Navigator::instance()->push(route);
        settle(wait);
        return currentController();
    }

    // Returns the controller property of the current item of the first child whose class name
    // contains StackView. Returns null when there is no such item, no current item or no
    // controller.
    QObject *currentController()
    {
        // Items declared in the window are the window's children, not its content item's.
        for (QQuickItem *item : m_window->findChildren<QQuickItem *>()) {
            if (QString::fromLatin1(item->metaObject()->className()).contains("StackView")) {
                auto *current = item->property("currentItem").value<QQuickItem *>();
                return current ? current->property("controller").value<QObject *>() : nullptr;
            }
        }
        return nullptr;
    }

private:
    TestServer *m_server;
};

// Invokes a method by name with no arguments; the result, including whether the method exists, is
// ignored.
void call(QObject *object, const char *method)
{
    QMetaObject::invokeMethod(object, method);
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    // The style is chosen before the engine loads any QML, as Qt Quick Controls requires.
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const QString outDir = gallery::outputFolder(argc, argv);

    TestServer server;
    const QString base = QStringLiteral("https://") + server.host();
    // Starting rules: the probe succeeds, the avatar path serves the portrait, the room list is
    // empty and the version is fixed.
    server.always(apiProbe, Answer::data());
    server.always(Match::at("GET", QStringLiteral("/uploads/anna.png")),
                  Answer::raw(200, png(portrait(200)), {{"Content-Type", "image/png"}}));
    server.always(Match::action("GET", "rooms"), Answer::data({{"rooms", QJsonArray()}}));
    server.always(Match::action("GET", "version"), Answer::data({{"version", "1.0.0"}}));

    // Nothing is put into the secure store, so the profile pages need the sign-in performed later
    // in main.
    app::AppContext context(gallery::configFor(server), std::make_unique<FakeSecureStore>());

    QQmlApplicationEngine engine;
    QQuickWindow *window = gallery::loadRoot(engine, context);
    // Exit code 1 when the root QML fails to load.
    if (!window)
        return 1;
    Gallery g(window, &server, outDir);
    g.settle(1500);

    // The folder holds a 1600-pixel photo that serves both as the picker's starting content and as
    // the file changeAvatar uploads. The folder is removed when main returns.
    QTemporaryDir pictures;
    const QString photo = pictures.filePath(QStringLiteral("photo.jpg"));
    portrait(1600).save(photo);

    for (const int width : {360, 1280}) {
        g.resize(width);

        // --- sign-in ---
        Hold held;
        // The probe answer waits on held, so the page stays in its checking state for the shot.
        // Releasing the hold lets the pending request finish before the next rule.
        server.always(apiProbe, Answer::data().heldBy(held));
        g.open(QStringLiteral("/login"));
        g.shot(QStringLiteral("login-checking"));
        held.release();

        // A 403 to the probe gives the ban state; 1500 ms gives the page time to react.
        server.always(apiProbe, Answer::error(QStringLiteral("forbidden"), {}, 403));
        g.open(QStringLiteral("/login"), 1500);
        g.shot(QStringLiteral("login-ban"));

        // Dropping both the probe and WebSocket connections gives the no-network state. The
        // refusal is reset right after the shot so later pages can connect.
        server.always(apiProbe, Answer::dropped());
        server.refuseWebSockets(TestServer::WebSocketRefusal::Drop);
        g.open(QStringLiteral("/login"), 2500);
        g.shot(QStringLiteral("login-network"));
        server.refuseWebSockets(TestServer::WebSocketRefusal::None);

        server.always(apiProbe, Answer::data());
        QObject *login = g.open(QStringLiteral("/login"), 1500);
        g.shot(QStringLiteral("login-form"));
        // Calling signIn before any field is filled captures the notice for an empty form.
        call(login, "signIn");
        g.settle(800);
        g.shot(QStringLiteral("login-form-empty-notice"));

        Hold signIn;
        // The login action answers with an error but is held, so the page is shot while signing in
        // and again as refused once the hold is released.
        server.always(Match::action("POST", "auth", "login"),
                      Answer::error(QStringLiteral("Неверный логин или пароль")).heldBy(signIn));
        login->setProperty("login", QStringLiteral("anna"));
        login->setProperty("password", QStringLiteral("secret-password"));
        g.settle(200);
        call(login, "signIn");
        g.settle(500);
        g.shot(QStringLiteral("login-signing-in"));
        signIn.release();
        g.settle(600);
        g.shot(QStringLiteral("login-refused"));
        call(login, "togglePasswordHidden");
        g.settle(300);
        g.shot(QStringLiteral("login-password-shown"));

        // --- registration ---
        QObject *reg = g.open(QStringLiteral("/register"));
        // Submitting the empty form first captures the notice; the held error then gives the
        // creating and refused shots.
        g.shot(QStringLiteral("register"));
        call(reg, "submit");
        g.settle(800);
        g.shot(QStringLiteral("register-notice"));
        Hold registering;
        server.always(Match::action("POST", "auth", "register"),
                      Answer::error(QStringLiteral("Логин уже занят")).heldBy(registering));
        reg->setProperty("login", QStringLiteral("anna"));
        reg->setProperty("name", QStringLiteral("Анна 🌻"));
        reg->setProperty("password", QStringLiteral("secret"));
        g.settle(200);
        call(reg, "submit");
        g.settle(400);
        g.shot(QStringLiteral("register-creating"));
        registering.release();
        g.settle(600);
        g.shot(QStringLiteral("register-refused"));
    }

    // Sign in, so the profile pages have a user.
    server.always(Match::action("POST", "auth", "login"),
                  Answer::data({{"token", "gallery-token"},
                                {"user", anna(base + QStringLiteral("/uploads/anna.png"))}}));
    // The login rule now returns a token and a user whose avatar points at the served portrait, so
    // this sign-in succeeds and the profile pages have data. 1500 ms lets the sign-in complete.
    QObject *login = g.open(QStringLiteral("/login"), 1500);
    login->setProperty("login", QStringLiteral("anna"));
    login->setProperty("password", QStringLiteral("secret"));
    call(login, "signIn");
    g.settle(1500);

    for (const int width : {360, 1280}) {
        g.resize(width);

        // --- profile ---
        QObject *profile = g.open(QStringLiteral("/profile"), 1500);
        g.shot(QStringLiteral("profile"));
        // The picker is found by object name anywhere in the window, and the picker shots are
        // skipped if it is absent. Its folder is set to the temporary one so the generated photo
        // is listed.
        if (QObject *picker = window->findChild<QObject *>(QStringLiteral("avatarPicker"))) {
            picker->setProperty("currentFolder", QUrl::fromLocalFile(pictures.path()));
            call(picker, "open");
            g.settle(1200);
            g.shot(QStringLiteral("profile-picker"));
            call(picker, "reject");
            g.settle(400);
        }
        // A login with a space is set before saveProfile to capture the refused check.
        profile->setProperty("login", QStringLiteral("anna k"));
        g.settle(200);
        call(profile, "saveProfile");
        g.settle(400);
        g.shot(QStringLiteral("profile-bad-login"));

        Hold uploading;
        // The upload answer is held for the uploading shot. The PUT profile rule returns the user
        // with the same avatar URL, which completes the change after release.
        server.always(Match::action("POST", "upload"),
                      Answer::data({{"url", "/uploads/anna.png"}}).heldBy(uploading));
        server.always(Match::action("PUT", "profile"),
                      Answer::data({{"user", anna(base + QStringLiteral("/uploads/anna.png"))}}));
        // changeAvatar takes a QUrl, which the call helper cannot pass, so it is invoked directly.
        QMetaObject::invokeMethod(profile, "changeAvatar", Q_ARG(QUrl, QUrl::fromLocalFile(photo)));
        g.settle(500);
        g.shot(QStringLiteral("profile-uploading"));
        uploading.release();
        g.settle(900);
        g.shot(QStringLiteral("profile-uploaded"));

        // --- password ---
        QObject *password = g.push(QStringLiteral("/password"));
        g.shot(QStringLiteral("password"));
        password->setProperty("currentPassword", QStringLiteral("old-secret"));
        password->setProperty("newPassword", QStringLiteral("new-secret"));
        // The confirmation differs from the new password only in the case of its last letter,
        // which gives the mismatch state. The two toggles make both new entries readable in the
        // shot.
        password->setProperty("confirmPassword", QStringLiteral("new-secreT"));
        call(password, "toggleShowNewPassword");
        call(password, "toggleShowConfirmPassword");
        g.settle(200);
        call(password, "changePassword");
        g.settle(400);
        g.shot(QStringLiteral("password-mismatch"));

        Hold saving;
        // This held rule replaces the unheld PUT profile rule from the profile section, so the
        // save stays pending for the shot.
        server.always(Match::action("PUT", "profile"),
                      Answer::data({{"user", anna(base + QStringLiteral("/uploads/anna.png"))}})
                          .heldBy(saving));
        password->setProperty("confirmPassword", QStringLiteral("new-secret"));
        g.settle(200);
        call(password, "changePassword");
        g.settle(400);
        g.shot(QStringLiteral("password-saving"));
        saving.release();
        g.settle(350);
        // Two shots 1200 ms apart capture the page just after the save answer and again later.
        g.shot(QStringLiteral("password-done"));
        g.settle(1200);
        g.shot(QStringLiteral("password-closed"));
    }
    return 0;
}
