// The profile editing screen's controller: the checks on nickname and login (lengths in UTF-16
// code units, the login pattern), the character limit of the fields, saving, the avatar
// picture's preparation and upload, and the busy rules.

#include "account_test_kit.h"
#include "app/navigator.h"
#include "core/app_error.h"
#include "core/providers/auth_notifier.h"
#include "features/profile/screens/avatar_image.h"
#include "features/profile/screens/edit_profile_screen.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QTest>

using namespace zelto;
using namespace zelto::test;
using profile::EditProfileScreenController;

namespace {

// Drives the profile editing controller against a scripted server and reads its effects from the
// server's recorded requests, the navigator's routes and the current notice. Each test signs in
// through Fixture, which answers the user fetch before building the auth notifier, then takes a
// fresh controller bound to it. Saves and avatar changes go through saveProfile and changeAvatar;
// held answers keep a request open to test what is refused while busy. prepareAvatar is also
// called directly on pictures written into temporary directories. The navigator and notices are
// singletons, so init resets them before every test.
const Match profileCall = Match::action("PUT", QStringLiteral("profile"));
const Match uploadCall = Match::action("POST", QStringLiteral("upload"));

// Expects the current notice to show the text with the error-style arguments, and its timer to run
// 3000 ms; confirmations below use other arguments and 4000 ms.
#define EXPECT_PROFILE_ERROR(expectedText)                                                         \
    ZELTO_EXPECT_NOTICE(expectedText, 0xFFFF4D5A, QStringLiteral("error"), 0xFFFFFFFF, 14);        \
    QCOMPARE(app::Notices::instance()->timer()->interval(), 3000)
#define EXPECT_CONFIRMATION(expectedText)                                                          \
    ZELTO_EXPECT_NOTICE(expectedText, 0xFF202020, QString(), 0xFFF7F7F7, 0);                       \
    QCOMPARE(app::Notices::instance()->timer()->interval(), 4000)

// Keys of extra replace those of the base user, so {"nick", "Changed"} swaps the nickname while
// login and id stay.
QJsonObject annJson(const QJsonObject &extra = {})
{
    QJsonObject user = userJson(5, QStringLiteral("ann"), QStringLiteral("Ann"));
    for (auto it = extra.begin(); it != extra.end(); ++it)
        user.insert(it.key(), it.value());
    return user;
}

// A signed-in holder (login "ann", nick "Ann") against a scripted server.
struct Fixture
{
    HolderFixture f;
    std::unique_ptr<providers::AuthNotifier> auth;

    // The user fetch is queued before the notifier is built, so its first load finds an answer;
    // returns false if loading never ends with a user.
    bool signIn()
    {
        f.signIn();
        f.server.enqueue(Match::action("GET", QStringLiteral("me")),
                         Answer::data({{"user", annJson()}}));
        auth = std::make_unique<providers::AuthNotifier>(f.settings(), &f.store);
        return spinUntil([&] { return !auth->state().isLoading() && auth->state().user(); });
    }
    std::unique_ptr<EditProfileScreenController> screen()
    {
        // Each call makes a new controller; its fields take their start values from the notifier's
        // user.
        auto s = std::make_unique<EditProfileScreenController>();
        s->setAuth(auth.get());
        return s;
    }
};

// Transparent pictures are ARGB32 filled at alpha 120, so a PNG keeps an alpha channel; the format
// saved follows the name's suffix, and a failed save yields an empty path.
QString writeImage(const QTemporaryDir &dir, const QString &name, QSize size, bool transparent)
{
    QImage image(size, transparent ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    image.fill(transparent ? QColor(255, 208, 0, 120) : QColor(30, 90, 200));
    // some detail, so the encoder's quality matters
    for (int y = 0; y < size.height(); y += 7)
        for (int x = 0; x < size.width(); x += 5)
            image.setPixelColor(x, y, QColor((x * 13) % 256, (y * 7) % 256, (x + y) % 256));
    const QString path = dir.filePath(name);
    if (!image.save(path))
        return {};
    return path;
}

} // namespace

class TestEditProfileScreen : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void checks_data();
    void checks();
    void fieldLimitCountsCharacters_data();
    void fieldLimitCountsCharacters();
    void fieldsStartFromTheUserOnce();
    void saveSendsTrimmedValuesAndCloses();
    void saveRefused();
    void prepareAvatar_data();
    void prepareAvatar();
    void prepareAvatarHonoursQuality();
    void prepareAvatarRejectsNonPictures();
    void avatarUploadKeepsTheScreenOpen();
    void busyWhileUploading();
    void unreadablePictureSendsNothing();
};

// Runs before every test function, so routes and a visible notice left by the previous test don't
// leak.
void TestEditProfileScreen::init()
{
    app::Navigator::instance()->popToHome();
    app::Notices::instance()->hideCurrent();
}

void TestEditProfileScreen::checks_data()
{
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<QString>("login");
    QTest::addColumn<QString>("failure"); // "" when the values are saved

    // One code point outside the basic plane, two UTF-16 code units.
    const QString emoji = QStringLiteral("😀");
    const QString nameTooLong = QStringLiteral("Имя не должно быть длиннее 32 символов");
    const QString badLogin =
        QStringLiteral("Логин может содержать только латинские буквы, цифры, ., _ и -");
    QTest::newRow("nickname of spaces") << "   "
                                        << "ann"
                                        << "Введите имя пользователя";
    // An empty nickname with a bad login still reports the nickname's failure: the nickname is
    // checked first.
    QTest::newRow("nickname first, whatever the login") << ""
                                                        << "a b"
                                                        << "Введите имя пользователя";
    QTest::newRow("32 letters") << QString(32, 'n') << "ann"
                                << "";
    QTest::newRow("33 letters") << QString(33, 'n') << "ann" << nameTooLong;
    // 16 × 2 = 32 code units, exactly at the limit.
    QTest::newRow("16 emoji are 32 code units") << emoji.repeated(16) << "ann"
                                                << "";
    QTest::newRow("17 emoji are 34 code units") << emoji.repeated(17) << "ann" << nameTooLong;
    // 36 code units with spaces, 32 after trimming, so values are trimmed before measuring.
    QTest::newRow("surrounding spaces do not count") << "  " + QString(32, 'n') + "  "
                                                     << "  ann  "
                                                     << "";
    QTest::newRow("login of spaces") << "Ann"
                                     << "    "
                                     << "Введите логин";
    QTest::newRow("login 32") << "Ann" << QString(32, 'l') << "";
    QTest::newRow("login 33") << "Ann" << QString(33, 'l')
                              << "Логин не должен быть длиннее 32 символов";
    QTest::newRow("user.name-2") << "Ann"
                                 << "user.name-2"
                                 << "";
    QTest::newRow("A_b") << "Ann"
                         << "A_b"
                         << "";
    QTest::newRow("space inside") << "Ann"
                                  << "ann b" << badLogin;
    QTest::newRow("Cyrillic") << "Ann"
                              << "анна" << badLogin;
    QTest::newRow("at sign") << "Ann"
                             << "@ann" << badLogin;
    QTest::newRow("line break inside") << "Ann"
                                       << "an\nn" << badLogin;
    // 33 '@' signs break both the length and the pattern; only the length message is shown.
    QTest::newRow("long and bad: length first")
        << "Ann" << QString(33, '@') << "Логин не должен быть длиннее 32 символов";
}

void TestEditProfileScreen::checks()
{
    QFETCH(QString, nickname);
    QFETCH(QString, login);
    QFETCH(QString, failure);

    Fixture t;
    QVERIFY(t.signIn());
    // Answered every time, so any save that gets sent succeeds.
    t.f.server.always(profileCall, Answer::data({{"user", annJson()}}));
    auto screen = t.screen();
    screen->setNickname(nickname);
    screen->setLogin(login);
    // Counted after sign-in, so only requests caused by the save show up.
    const int before = t.f.server.requestCount();
    screen->saveProfile();

    // A failed check never sets saving and shows the notice at once; the short spin gives a stray
    // request time to arrive before counting.
    if (!failure.isEmpty()) {
        QVERIFY(!screen->isSaving());
        EXPECT_PROFILE_ERROR(failure);
        spin(30);
        QCOMPARE(t.f.server.requestCount(), before);
        return;
    }
    QVERIFY(screen->isSaving());
    QVERIFY(spinUntil([&] { return !screen->isSaving(); }));
    const QList<RecordedRequest> saves = t.f.server.requestsMatching(profileCall);
    QCOMPARE(saves.size(), 1);
    // The body carries the trimmed values, not what was typed.
    QCOMPARE(saves.first().json().value("nick").toString(), nickname.trimmed());
    QCOMPARE(saves.first().json().value("login").toString(), login.trimmed());
}

void TestEditProfileScreen::fieldLimitCountsCharacters_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("characters");
    QTest::addColumn<QString>("kept");

    const QString family = QStringLiteral("👨‍👩‍👧"); // one character of 8 code units
    QTest::newRow("short") << "Ann" << 3 << "Ann";
    QTest::newRow("32 letters stay") << QString(32, 'a') << 32 << QString(32, 'a');
    // limitCharacters keeps the first 32 characters, so a 33rd is dropped.
    QTest::newRow("33rd letter stops") << QString(33, 'a') << 33 << QString(32, 'a');
    QTest::newRow("emoji count as one")
        << QStringLiteral("😀").repeated(40) << 40 << QStringLiteral("😀").repeated(32);
    // Two joined emoji are 16 code units but count as two characters, well under the limit.
    QTest::newRow("joined emoji are one character")
        << family.repeated(2) << 2 << family.repeated(2);
}

void TestEditProfileScreen::fieldLimitCountsCharacters()
{
    QFETCH(QString, typed);
    QFETCH(int, characters);
    QFETCH(QString, kept);
    QCOMPARE(EditProfileScreenController::characterCount(typed), characters);
    QCOMPARE(EditProfileScreenController::limitCharacters(typed), kept);
    // What the field lets through can still be too long for the save: 32 emoji are 64 units.
    if (kept == QStringLiteral("😀").repeated(32)) {
        // validate returns an optional message; value_or("") turns a pass into an empty string.
        QCOMPARE(EditProfileScreenController::validate(kept, QStringLiteral("ann")).value_or(""),
                 QStringLiteral("Имя не должно быть длиннее 32 символов"));
    }
}

void TestEditProfileScreen::fieldsStartFromTheUserOnce()
{
    // Without a notifier every field stays empty.
    EditProfileScreenController nobody;
    QCOMPARE(nobody.nickname(), QString());
    QCOMPARE(nobody.login(), QString());
    QCOMPARE(nobody.displayName(), QString());

    Fixture t;
    QVERIFY(t.signIn());
    // Every save now returns a user with a changed nick and an avatar.
    t.f.server.always(
        profileCall,
        Answer::data({{"user", annJson({{"nick", "Changed"}, {"avatar", "https://x/a.png"}})}}));
    auto screen = t.screen();
    QCOMPARE(screen->nickname(), QStringLiteral("Ann"));
    QCOMPARE(screen->login(), QStringLiteral("ann"));
    screen->setNickname(QStringLiteral("Typing"));

    // Another change of the signed-in user does not overwrite the fields, but the avatar and
    // the name shown follow it.
    QVERIFY(run(t.auth->updateProfile(QStringLiteral("ann"), QStringLiteral("Changed"))).done);
    QCOMPARE(screen->nickname(), QStringLiteral("Typing"));
    QCOMPARE(screen->login(), QStringLiteral("ann"));
    QCOMPARE(screen->avatarUrl(), QStringLiteral("https://x/a.png"));
    QCOMPARE(screen->displayName(), QStringLiteral("Changed"));
}

void TestEditProfileScreen::saveSendsTrimmedValuesAndCloses()
{
    Fixture t;
    QVERIFY(t.signIn());
    Hold answer;
    // heldBy keeps the answer back until release, holding the screen in its saving state.
    t.f.server.always(profileCall, Answer::data({{"user", annJson()}}).heldBy(answer));
    app::Navigator::instance()->push(QStringLiteral("/profile"));
    auto screen = t.screen();

    // Nothing changed: the save is sent all the same.
    screen->saveProfile();
    // Busy is set synchronously by saveProfile.
    QVERIFY(screen->busy());
    // Two requests: the user fetch from sign-in and this save.
    QVERIFY(t.f.server.waitForRequests(2));
    // While busy, a second save, closing and opening the password screen are all ignored: one
    // save, route unchanged.
    screen->saveProfile();
    screen->close();
    screen->openPasswordScreen();
    spin(50);
    QCOMPARE(t.f.server.requestsMatching(profileCall).size(), 1);
    QCOMPARE(app::Navigator::instance()->routes(), QStringList{"/profile"});

    // Once the save succeeds, the screen pops its route (depth 0) and shows the confirmation.
    answer.release();
    QVERIFY(spinUntil([&] { return app::Navigator::instance()->depth() == 0; }));
    EXPECT_CONFIRMATION(QStringLiteral("Профиль успешно обновлён"));
    const QJsonObject body = t.f.server.requestsMatching(profileCall).first().json();
    QCOMPARE(body.value("login").toString(), QStringLiteral("ann"));
    QCOMPARE(body.value("nick").toString(), QStringLiteral("Ann"));
}

void TestEditProfileScreen::saveRefused()
{
    Fixture t;
    QVERIFY(t.signIn());
    // The server's refusal text reaches the notice unchanged; the screen stays open with the typed
    // login kept.
    t.f.server.always(profileCall, Answer::error(QStringLiteral("Логин уже занят")));
    app::Navigator::instance()->push(QStringLiteral("/profile"));
    auto screen = t.screen();
    screen->setLogin(QStringLiteral("bob"));
    screen->saveProfile();
    QVERIFY(spinUntil([&] { return !screen->isSaving(); }));
    EXPECT_PROFILE_ERROR(QStringLiteral("Логин уже занят"));
    QCOMPARE(app::Navigator::instance()->routes(), QStringList{"/profile"});
    QCOMPARE(screen->login(), QStringLiteral("bob"));
}

void TestEditProfileScreen::prepareAvatar_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<bool>("transparent");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<QByteArray>("format");

    // Fitting into 1200 × 1200 keeps the aspect: 3000 × 1500 scales by 0.4 to 1200 × 600, 1000 ×
    // 2400 by 0.5 to 500 × 1200. Opaque pictures become JPEG whatever their source format; only
    // the transparent one stays PNG.
    QTest::newRow("wide photo scaled to fit")
        << QSize(3000, 1500) << false << "wide.jpg" << QSize(1200, 600) << QByteArray("jpeg");
    QTest::newRow("tall opaque PNG becomes JPEG")
        << QSize(1000, 2400) << false << "tall.png" << QSize(500, 1200) << QByteArray("jpeg");
    QTest::newRow("small picture not enlarged")
        << QSize(640, 480) << false << "small.jpg" << QSize(640, 480) << QByteArray("jpeg");
    QTest::newRow("exactly at the limit")
        << QSize(1200, 1200) << false << "edge.bmp" << QSize(1200, 1200) << QByteArray("jpeg");
    QTest::newRow("transparent PNG stays PNG")
        << QSize(2000, 2000) << true << "clear.png" << QSize(1200, 1200) << QByteArray("png");
}

void TestEditProfileScreen::prepareAvatar()
{
    QFETCH(QSize, size);
    QFETCH(bool, transparent);
    QFETCH(QString, name);
    QFETCH(QSize, expected);
    QFETCH(QByteArray, format);

    QTemporaryDir dir;
    const QString source = writeImage(dir, name, size, transparent);
    QVERIFY(!source.isEmpty());
    // The prepared picture is a separate file; the source must survive and the copy is removed by
    // the test.
    const QString prepared = profile::prepareAvatar(source);
    QVERIFY(prepared != source);
    QImageReader reader(prepared);
    QCOMPARE(reader.format(), format);
    QCOMPARE(reader.size(), expected);
    QVERIFY(QFile::remove(prepared));
    QVERIFY(QFileInfo::exists(source));
}

void TestEditProfileScreen::prepareAvatarHonoursQuality()
{
    QTemporaryDir dir;
    const QString source = writeImage(dir, QStringLiteral("q.jpg"), QSize(900, 900), false);
    // The second argument carries the quality and the bounding size; the dotted detail from
    // writeImage makes quality 30 come out smaller than 85.
    const QString at85 = profile::prepareAvatar(source, {85, {1200, 1200}});
    const QString at30 = profile::prepareAvatar(source, {30, {1200, 1200}});
    QVERIFY2(
        QFileInfo(at30).size() < QFileInfo(at85).size(),
        qPrintable(
            QStringLiteral("%1 vs %2").arg(QFileInfo(at30).size()).arg(QFileInfo(at85).size())));
    QFile::remove(at85);
    QFile::remove(at30);
}

void TestEditProfileScreen::prepareAvatarRejectsNonPictures()
{
    QTemporaryDir dir;
    QFile text(dir.filePath(QStringLiteral("notes.png")));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("not a picture at all");
    text.close();
    // A non-picture with a picture suffix and a missing file raise the same AppError; reaching
    // QFAIL means nothing was thrown.
    for (const QString &path : {text.fileName(), dir.filePath(QStringLiteral("missing.jpg"))}) {
        try {
            profile::prepareAvatar(path);
            QFAIL("no error raised");
        } catch (const AppError &error) {
            QCOMPARE(error.message(), QStringLiteral("Не удалось открыть изображение"));
        }
    }
}

void TestEditProfileScreen::avatarUploadKeepsTheScreenOpen()
{
    Fixture t;
    QVERIFY(t.signIn());
    // The upload answers a relative path; the profile answer returns the absolute avatar.
    t.f.server.always(uploadCall, Answer::data({{"url", "/uploads/new.jpg"}}));
    t.f.server.always(profileCall,
                      Answer::data({{"user", annJson({{"avatar", "https://h/uploads/new.jpg"}})}}));
    app::Navigator::instance()->push(QStringLiteral("/profile"));
    auto screen = t.screen();
    QCOMPARE(screen->avatarUrl(), QString());

    QTemporaryDir dir;
    const QString source = writeImage(dir, QStringLiteral("photo.jpg"), QSize(2400, 1800), false);
    // Snapshot of prepared copies already in the temp directory, to check later that this upload
    // left none behind.
    const QStringList tempBefore = QDir::temp().entryList({QStringLiteral("zelto-avatar-*")});
    screen->changeAvatar(QUrl::fromLocalFile(source));
    // The upload flag is set before changeAvatar returns.
    QVERIFY(screen->isUploadingAvatar());
    QVERIFY(spinUntil([&] { return !screen->isUploadingAvatar(); }));

    EXPECT_CONFIRMATION(QStringLiteral("Аватар успешно изменён"));
    QCOMPARE(app::Navigator::instance()->routes(), QStringList{"/profile"});
    QCOMPARE(screen->avatarUrl(), QStringLiteral("https://h/uploads/new.jpg"));

    // The picture went up scaled within 1200 x 1200, and the prepared copy is gone again.
    const QList<RecordedRequest> uploads = t.f.server.requestsMatching(uploadCall);
    QCOMPARE(uploads.size(), 1);
    const MultipartPart *file = uploads.first().part("file");
    QVERIFY(file);
    const QImage sent = QImage::fromData(file->data);
    // 2400 × 1800 scaled by 0.5 gives 1200 × 900.
    QCOMPARE(sent.size(), QSize(1200, 900));
    QCOMPARE(QDir::temp().entryList({QStringLiteral("zelto-avatar-*")}), tempBefore);
    const QJsonObject saved = t.f.server.requestsMatching(profileCall).first().json();
    QCOMPARE(saved.value("avatar").toString(),
             QStringLiteral("https://") + t.f.server.host() + QStringLiteral("/uploads/new.jpg"));
}

void TestEditProfileScreen::busyWhileUploading()
{
    Fixture t;
    QVERIFY(t.signIn());
    Hold answer;
    // The upload will fail, and its answer is held so the screen stays busy.
    t.f.server.always(uploadCall,
                      Answer::error(QStringLiteral("Файл слишком большой")).heldBy(answer));
    t.f.server.always(profileCall, Answer::data({{"user", annJson()}}));
    app::Navigator::instance()->push(QStringLiteral("/profile"));
    auto screen = t.screen();
    QTemporaryDir dir;
    const QString source = writeImage(dir, QStringLiteral("p.png"), QSize(50, 50), false);

    const int before = t.f.server.requestCount();
    screen->changeAvatar(QUrl::fromLocalFile(source));
    // The upload has reached the server before busy is checked.
    QVERIFY(t.f.server.waitForRequests(before + 1));
    QVERIFY(screen->busy());
    // Save, back arrow, password tile and a second tap on the avatar all do nothing.
    screen->saveProfile();
    screen->close();
    screen->openPasswordScreen();
    screen->changeAvatar(QUrl::fromLocalFile(source));
    spin(50);
    // None of the four ignored calls sent a request.
    QCOMPARE(t.f.server.requestCount(), before + 1);
    QCOMPARE(app::Navigator::instance()->routes(), QStringList{"/profile"});

    answer.release();
    QVERIFY(spinUntil([&] { return !screen->busy(); }));
    EXPECT_PROFILE_ERROR(QStringLiteral("Файл слишком большой"));
    // A failed upload never goes on to save the profile.
    QCOMPARE(t.f.server.requestsMatching(profileCall).size(), 0);
}

void TestEditProfileScreen::unreadablePictureSendsNothing()
{
    Fixture t;
    QVERIFY(t.signIn());
    auto screen = t.screen();
    QTemporaryDir dir;
    QFile broken(dir.filePath(QStringLiteral("broken.jpg")));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("\xff\xd8 truncated");
    broken.close();
    const int before = t.f.server.requestCount();

    // An empty URL shows no notice and sends nothing.
    screen->changeAvatar(QUrl()); // the dialog was cancelled
    QVERIFY(!app::Notices::instance()->visible());
    screen->changeAvatar(QUrl::fromLocalFile(broken.fileName()));
    // The picture fails before any upload starts, so busy is never set.
    QVERIFY(!screen->busy());
    EXPECT_PROFILE_ERROR(QStringLiteral("Не удалось открыть изображение"));
    spin(30);
    QCOMPARE(t.f.server.requestCount(), before);
}

QTEST_MAIN(TestEditProfileScreen)
#include "tst_edit_profile_screen.moc"
