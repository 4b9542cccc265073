// Renders the diary's home, schedule and homework tabs to PNG at 360 and 1280 px, for a pupil
// and a teacher: the filled tabs, the empty ones, the class sheet, the add-homework dialog and
// its calendar. The real views run against a scripted diary server.
//
//   gallery_diary_days [output folder]      (run under Xvfb: the offscreen platform draws no
//   effects)

#include "app/app_context.h"
#include "app/navigator.h"
#include "core/services/ombrel/ui/diary_shell.h"
#include "core/services/ombrel/ui/school_diary.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include "gallery_kit.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

// Q_IMPORT_QML_PLUGIN registers the statically linked plugin's QML types in this executable.
Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

const QString Endpoint = QStringLiteral("/ombrel/api/school_diary_api.php");

// Builds a matcher for the diary endpoint that also requires a "route" query parameter equal to
// route. The method defaults to GET, and the last member of the aggregate is left empty.
Match diaryRoute(const QString &route, QByteArray method = "GET")
{
    return Match{std::move(method), Endpoint, {{QStringLiteral("route"), route}}, {}};
}

// Takes the object by value and sets "ok" to true on that copy, so callers pass only the payload.
// An "ok" key already present would be replaced. The result is sent as a 200 JSON answer.
Answer ok(QJsonObject object)
{
    object.insert(QStringLiteral("ok"), true);
    return Answer::json(200, object);
}

// The subject is converted from UTF-8 because the callers pass Cyrillic literals.
QJsonObject lesson(int n, const char *subject, const char *start, const char *end,
                   QJsonValue cabinet)
{
    QJsonObject l{{"lesson_num", n},
                  {"subject", QString::fromUtf8(subject)},
                  {"time_start", start},
                  {"time_end", end}};
    // A null cabinet leaves the key out entirely rather than sending null, so the fixture can show
    // a lesson that has no room.
    if (!cabinet.isNull())
        l.insert("cabinet", cabinet);
    return l;
}

QJsonArray lessons()
{
    // There are six lessons. The third has no cabinet and the sixth has a cabinet that is not a
    // number, so both cabinet cases reach the views.
    return {lesson(1, "Алгебра", "08:30", "09:15", "214"),
            lesson(2, "Русский язык", "09:25", "10:10", "108"),
            lesson(3, "Физика", "10:25", "11:10", QJsonValue()),
            lesson(4, "История", "11:25", "12:10", "305"),
            lesson(5, "Английский язык", "12:20", "13:05", "201"),
            lesson(6, "Физкультура", "13:15", "14:00", "Спортзал")};
}

QJsonArray homework()
{
    // The four items differ in the fields they carry: the first has one file, the second has none,
    // the third has no teacher, and the fourth has two files.
    return {QJsonObject{{"id", 1},
                        {"subject", "Алгебра"},
                        {"lesson_date", "2024-09-03"},
                        {"teacher", "Ирина Петровна"},
                        {"description", "№ 112–118, повторить формулы сокращённого умножения."},
                        {"files", QJsonArray{QJsonObject{{"original_name", "карточка-112.pdf"}}}}},
            QJsonObject{{"id", 2},
                        {"subject", "Русский язык"},
                        {"lesson_date", "2024-09-04"},
                        {"teacher", "Ольга Николаевна"},
                        {"description", "Упр. 45 письменно, словарные слова наизусть."}},
            QJsonObject{{"id", 3},
                        {"subject", "История"},
                        {"lesson_date", "2024-09-05"},
                        {"description", "Параграф 3, вопросы 1–4."}},
            QJsonObject{{"id", 4},
                        {"subject", "Физика"},
                        {"lesson_date", "2024-09-06"},
                        {"teacher", "Сергей Викторович"},
                        {"description", "Лабораторная № 1: оформить отчёт."},
                        {"files", QJsonArray{QJsonObject{{"original_name", "бланк-отчёта.docx"}},
                                             QJsonObject{{"original_name", "таблица.xlsx"}}}}}};
}

QJsonArray grades()
{
    // A quarter of 0 means "no quarter key". For example, the third row passes 1 and gets
    // "quarter":1, while the other rows leave the key out.
    auto g = [](const char *mark, const char *subject, const char *student, const char *period,
                int quarter, const char *date) {
        QJsonObject o{{"grade", QString::fromUtf8(mark)},
                      {"subject", QString::fromUtf8(subject)},
                      {"student", QString::fromUtf8(student)},
                      {"period", period},
                      {"grade_date", date}};
        if (quarter)
            o.insert("quarter", quarter);
        return o;
    };
    // The rows cover four numeric marks plus one that is not a number. The periods are lesson,
    // quarter and year, spread over three students.
    return {g("5", "Алгебра", "Петя Иванов", "lesson", 0, "2024-09-02"),
            g("4", "Русский язык", "Маша Петрова", "lesson", 0, "2024-09-02"),
            g("3", "Физика", "Петя Иванов", "quarter", 1, "2024-08-30"),
            g("2", "История", "Коля Сидоров", "lesson", 0, "2024-08-29"),
            g("НВ", "Английский язык", "Маша Петрова", "year", 0, "2024-08-28")};
}

// Takes the last match that findChildren reports, or null. The loops look controllers up again
// after each push and sign-in.
template <typename T> T *find(QQuickWindow *window)
{
    const auto all = window->findChildren<T *>();
    return all.isEmpty() ? nullptr : all.last();
}

// The tab pages are delegates of a repeater, which have no QObject parent: look for views
// along the visible items, and for a page's popups from the page's items upwards.
QQuickItem *shownItem(QQuickItem *item, const QString &name)
{
    // An invisible item prunes its whole subtree, so a hidden page never matches even if one of
    // its items has the wanted name. The search is depth-first and returns the first match.
    if (!item || !item->isVisible())
        return nullptr;
    if (item->objectName() == name)
        return item;
    for (QQuickItem *child : item->childItems())
        if (QQuickItem *found = shownItem(child, name))
            return found;
    return nullptr;
}

// Unlike a plain findChild, this finds only objects that are currently visible items.
QObject *named(QQuickWindow *window, const char *name)
{
    return shownItem(window->contentItem(), QString::fromLatin1(name));
}

// Popups are QObject children rather than visual children, so they are not on the item path. The
// walk starts at the visible view item, searches its QObject descendants (findChild recurses by
// default), and then climbs through parentItem until some ancestor owns the popup or the root is
// passed.
QObject *popupNear(QQuickWindow *window, const char *view, const char *popup)
{
    for (QQuickItem *item = shownItem(window->contentItem(), QString::fromLatin1(view)); item;
         item = item->parentItem())
        if (QObject *found = item->findChild<QObject *>(QString::fromLatin1(popup)))
            return found;
    return nullptr;
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const QString out = gallery::outputFolder(argc, argv);

    TestServer server;
    server.always(Match::action("GET", "me"),
                  Answer::data({{"user", QJsonObject{{"id", 7}, {"login", "anna"}}}}));
    server.always(Match::action("GET", "rooms"), Answer::data({{"rooms", QJsonArray()}}));
    // Each diary route has its own fixed answer. The home route combines today's date text, the
    // lessons, the homework and the recent grades that the other routes also serve.
    server.always(diaryRoute("home"), ok({{"today", "Понедельник, 2 сентября"},
                                          {"lessons", lessons()},
                                          {"homework", homework()},
                                          {"recent_grades", grades()}}));
    server.always(diaryRoute("schedule"), ok({{"lessons", lessons()}}));
    server.always(diaryRoute("homework"), ok({{"homework", homework()}}));
    server.always(diaryRoute("classes"),
                  ok({{"classes", QJsonArray{QJsonObject{{"id", 1}, {"name", "5А"}},
                                             QJsonObject{{"id", 2}, {"name", "6Б"}},
                                             QJsonObject{{"id", 3}, {"name", "9В"}}}}}));
    server.always(diaryRoute("subjects"),
                  ok({{"subjects", QJsonArray{QJsonObject{{"id", 1}, {"name", "Алгебра"}},
                                              QJsonObject{{"id", 2}, {"name", "Физика"}}}}}));
    // Any request without a script gets {"ok":true} and no payload.
    server.setFallback(ok({}));
    auto store = std::make_unique<FakeSecureStore>();
    store->setValue("zelto_token", "tok");
    app::AppContext context(
        gallery::configFor(server, {"--ombrel-link-token", QString(36, QLatin1Char('L')),
                                    "--ombrel-password-prefix", "zelto-ombrel-p"}),
        std::move(store));
    QQmlApplicationEngine engine;
    QQuickWindow *window = gallery::loadRoot(engine, context);
    if (!window)
        return 1;
    gallery::Shots shots(window, out, 900);
    shots.settle(1200);

    // The two sign-in answers differ in token, user and role. The role field is what separates the
    // two passes of the inner loop.
    const QByteArray pupil =
        R"({"ok":true,"token":"d1","user":{"full_name":"Анна Светлова","login":"anna","role":"pupil"}})";
    const QByteArray teacher =
        R"({"ok":true,"token":"d2","user":{"full_name":"Ирина Петровна","login":"irina","role":"teacher"}})";
    // Sign-in is a POST to the same endpoint with route=login.
    const Match diaryPost = diaryRoute("login", "POST");

    for (const int width : {360, 1280}) {
        // Each role goes through the same tabs at each width, and the teacher pass adds the class
        // sheet and the add-homework dialog.
        for (const auto &[role, answer] :
             {std::pair{"pupil", pupil}, std::pair{"teacher", teacher}}) {
            const QString who = QString::fromLatin1(role);
            app::Navigator::instance()->popToHome();
            shots.settle(300);
            shots.resize(width);
            app::Navigator::instance()->push(QStringLiteral("/ombrel"), QVariantMap{{"userId", 7}});
            shots.settle(1200);
            auto *login = find<ombrel::DiaryLoginController>(window);
            if (!login)
                return 2;
            // Only the queued answer decides which user signs in. The login and password typed
            // below are the same for both roles.
            server.enqueue(diaryPost, Answer::raw(200, answer));
            login->setLogin(QStringLiteral("user"));
            login->setPassword(QStringLiteral("pw"));
            login->submit();
            shots.settle(1500);
            // Return code 3 means the shell never appeared after the sign-in.
            auto *shell = find<ombrel::DiaryShellController>(window);
            if (!shell)
                return 3;
            shots.shot(QStringLiteral("diary-home-") + who);

            // Tab index 1 is the schedule and tab index 3 is homework, going by the shot names
            // taken after each selectTab.
            shell->selectTab(1);
            shots.settle(600);
            shots.shot(QStringLiteral("diary-schedule-") + who);
            if (who == QLatin1String("teacher")) {
                // invokeMethod on the "triggered" signal emits it, so the handlers connected to
                // the button run as if it had been pressed.
                QMetaObject::invokeMethod(named(window, "classButton"), "triggered");
                shots.settle(1200);
                shots.shot(QStringLiteral("diary-class-sheet"));
                // The sheet is a popup and not a visible child item, so it is reached by popupNear
                // starting from the button.
                QMetaObject::invokeMethod(popupNear(window, "classButton", "classSheet"), "close");
                shots.settle(500);
            }

            shell->selectTab(3);
            shots.settle(600);
            shots.shot(QStringLiteral("diary-homework-") + who);
            if (who == QLatin1String("teacher")) {
                // Emitting the button's "triggered" opens the add-homework dialog for the first
                // dialog shot.
                QMetaObject::invokeMethod(named(window, "addHomeworkButton"), "triggered");
                shots.settle(1200);
                shots.shot(QStringLiteral("diary-add-homework"));
                QObject *dialog = popupNear(window, "addHomeworkButton", "addHomeworkDialog");
                QObject *date = dialog ? dialog->findChild<QObject *>("homeworkDate") : nullptr;
                // Clicking the date field opens the calendar, which the second dialog shot
                // captures.
                if (date)
                    QMetaObject::invokeMethod(date, "clicked");
                shots.settle(800);
                shots.shot(QStringLiteral("diary-add-homework-date"));
                // Every object named homeworkDatePicker inside the dialog is closed. Without a
                // dialog the list is empty and nothing runs.
                for (QObject *picker : dialog ? dialog->findChildren<QObject *>("homeworkDatePicker")
                                              : QList<QObject *>())
                    QMetaObject::invokeMethod(picker, "close");
                shots.settle(300);
                QMetaObject::invokeMethod(dialog, "close");
                shots.settle(500);
            }

            // Signing out at the end of each pass means the next pass starts at the sign-in view.
            auto *gate = find<ombrel::SessionGateController>(window);
            gate->signOut();
            shots.settle(600);
        }
    }

    // Empty answers: the home tab's three empty cards, the empty schedule and homework.
    server.clearScript();
    // Only the app's own two actions are scripted again. The diary data routes get no scripted
    // answer after the clear, which gives the empty tabs captured below.
    server.always(Match::action("GET", "me"),
                  Answer::data({{"user", QJsonObject{{"id", 7}, {"login", "anna"}}}}));
    server.always(Match::action("GET", "rooms"), Answer::data({{"rooms", QJsonArray()}}));
    // Only the pupil is signed in here, once per width.
    for (const int width : {360, 1280}) {
        app::Navigator::instance()->popToHome();
        shots.settle(300);
        shots.resize(width);
        app::Navigator::instance()->push(QStringLiteral("/ombrel"), QVariantMap{{"userId", 7}});
        shots.settle(1200);
        auto *login = find<ombrel::DiaryLoginController>(window);
        // The login route is no longer scripted after the clear, so a sign-in answer is queued
        // again for this submit.
        server.enqueue(diaryPost, Answer::raw(200, pupil));
        login->setLogin(QStringLiteral("anna"));
        login->setPassword(QStringLiteral("pw"));
        login->submit();
        shots.settle(1500);
        shots.shot(QStringLiteral("diary-home-empty"));
        auto *shell = find<ombrel::DiaryShellController>(window);
        shell->selectTab(1);
        shots.settle(600);
        shots.shot(QStringLiteral("diary-schedule-empty"));
        shell->selectTab(3);
        shots.settle(600);
        shots.shot(QStringLiteral("diary-homework-empty"));
        // Signing out here means the next width starts at the sign-in view again.
        find<ombrel::SessionGateController>(window)->signOut();
        shots.settle(600);
    }
    return 0;
}
