// Renders the diary's grades tab and the teacher's administration to PNG at 360 and 1280 px:
// a pupil's grades, the teacher's empty grades tab, the class and pupil sheets, a pupil's
// grades seen by the teacher, the add-grade dialog with its date picker, the administration
// menu, the three pages and their dialogs. The real views run against a scripted diary server.
//
//   gallery_diary_grades [output folder]   (run under Xvfb: the offscreen platform draws no effects)

#include "app/app_context.h"
#include "app/navigator.h"
#include "core/services/ombrel/ui/diary_shell.h"
#include "core/services/ombrel/ui/school_diary.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include "gallery_kit.h"

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <functional>

// Q_IMPORT_QML_PLUGIN registers the statically linked plugin's QML types in this executable.
Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

const QString DiaryPath = QStringLiteral("/ombrel/api/school_diary_api.php");

// Starts from the method-and-path matcher and then replaces its query map with the single "route"
// parameter.
Match route(QByteArray method, const char *name)
{
    Match m = Match::at(std::move(method), DiaryPath);
    m.query = {{QStringLiteral("route"), QString::fromLatin1(name)}};
    return m;
}

// The body is sent exactly as written, with an explicit JSON content type, so fixtures can be
// literal JSON text.
Answer json(const char *body)
{
    return Answer::raw(200, QByteArray(body), {{"Content-Type", "application/json"}});
}

// The eleven grades include a quarter grade with no date (id 7) and one grade with no subject (id
// 11). Of the two summary rows, the first has quarters and a year, and the second has an empty
// quarters map, an integer average and no year.
const char *const Grades = R"({"ok":true,"grades":[
 {"id":1,"grade":"5","subject":"Алгебра","period":"lesson","grade_date":"2024-09-02"},
 {"id":2,"grade":"4","subject":"Алгебра","period":"lesson","grade_date":"2024-09-05"},
 {"id":3,"grade":"2","subject":"Алгебра","period":"lesson","grade_date":"2024-09-09"},
 {"id":4,"grade":"НВ","subject":"Алгебра","period":"lesson","grade_date":"2024-09-12"},
 {"id":5,"grade":"5","subject":"Алгебра","period":"lesson","grade_date":"2024-09-16"},
 {"id":6,"grade":"3","subject":"Алгебра","period":"lesson","grade_date":"2024-09-19"},
 {"id":7,"grade":"5","subject":"Алгебра","period":"quarter","quarter":1},
 {"id":8,"grade":"4","subject":"Русский язык","period":"lesson","grade_date":"2024-09-03"},
 {"id":9,"grade":"4","subject":"Русский язык","period":"lesson","grade_date":"2024-09-10"},
 {"id":10,"grade":"3","subject":"Физика","period":"lesson","grade_date":"2024-09-04"},
 {"id":11,"grade":"5","period":"lesson","grade_date":"2024-09-06"}],
 "summary":[{"subject":"Алгебра","average":4.2,"quarters":{"1":"5","2":"4"},"year":"5"},
            {"subject":"Русский язык","average":4,"quarters":{}}]})";

// The object of that name in what is shown now: found along the visible items (a tab page
// loaded from a file has no QObject parent, and an earlier shell may still be on its way out)
// and among their own objects (controllers, sheets, dialogs).
QObject *named(QQuickWindow *window, const char *name)
{
    const QString wanted = QString::fromLatin1(name);
    // A std::function is used because the lambda calls itself, and it captures wanted by
    // reference.
    std::function<QObject *(QQuickItem *)> walk = [&](QQuickItem *item) -> QObject * {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == wanted)
            return item;
        // Only the direct QObject children of each visible item are checked. This finds
        // controllers and popups declared inside an item, which are not visual children.
        for (QObject *child : item->children()) {
            if (child->objectName() == wanted)
                return child;
        }
        // The search then goes into the visual children, so an item's own objects are found before
        // anything deeper in the tree.
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = walk(child))
                return found;
        }
        return nullptr;
    };
    return walk(window->contentItem());
}

template <typename T> T *find(QQuickWindow *window)
{
    const auto all = window->findChildren<T *>();
    return all.isEmpty() ? nullptr : all.last();
}

// Returns false and prints the object and method to stderr when the object is not visible or the
// call fails. Callers ignore the result, so the run continues and the shot is still taken.
bool invoke(QQuickWindow *window, const char *object, const char *method)
{
    QObject *target = named(window, object);
    const bool done = target && QMetaObject::invokeMethod(target, method);
    if (!done)
        std::fprintf(stderr, "could not run %s.%s\n", object, method);
    return done;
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
    server.always(route("GET", "grades"), json(Grades));
    // student_count is given as a number, left out, and given as a string, so all three forms
    // reach the class list.
    server.always(route("GET", "classes"), json(R"({"classes":[{"id":1,"name":"5А","student_count":24},
        {"id":2,"name":"6Б"},{"id":3,"name":"7В","student_count":"19"}]})"));
    server.always(route("GET", "subjects"), json(R"({"subjects":[{"id":1,"name":"Алгебра"},
        {"id":2,"name":"Русский язык"},{"id":3,"name":"Физика"}]})"));
    // The third pupil has an empty full_name and no class, so the list also shows a pupil without
    // them.
    server.always(route("GET", "students"), json(R"({"students":[
        {"id":9,"full_name":"Петя Иванов","login":"petya","class_id":1,"class_name":"5А"},
        {"id":10,"full_name":"Маша Смирнова","login":"masha","class_id":1,"class_name":"5А"},
        {"id":11,"full_name":"","login":"new-pupil"}]})"));
    // Unscripted requests get {"ok":true} with no payload.
    server.setFallback(json(R"({"ok":true})"));
    auto store = std::make_unique<FakeSecureStore>();
    store->setValue("zelto_token", "tok");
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

    const Match signIn = route("POST", "login");
    // Each width signs in a pupil, then a teacher, then walks through the administration, and
    // signs out at the end.
    for (const int width : {360, 1280}) {
        app::Navigator::instance()->popToHome();
        shots.settle(300);
        shots.resize(width);
        app::Navigator::instance()->push(QStringLiteral("/ombrel"), QVariantMap{{"userId", 7}});
        shots.settle(1200);

        // a pupil
        auto *login = find<ombrel::DiaryLoginController>(window);
        if (!login)
            return 2;
        server.enqueue(signIn, json(R"({"ok":true,"token":"d1","user":{"full_name":"Петя Иванов","login":"petya","role":"pupil"}})"));
        login->setLogin(QStringLiteral("petya"));
        login->setPassword(QStringLiteral("pw"));
        login->submit();
        shots.settle(1200);
        // Tab index 2 is the grades tab, going by the shot names.
        find<ombrel::DiaryShellController>(window)->selectTab(2);
        shots.settle(1200);
        shots.shot(QStringLiteral("diary-grades-pupil"));

        // a teacher
        find<ombrel::SessionGateController>(window)->signOut();
        shots.settle(900);
        login = find<ombrel::DiaryLoginController>(window);
        server.enqueue(signIn, json(R"({"ok":true,"token":"d2","user":{"full_name":"Ирина Петровна","login":"irina","role":"teacher"}})"));
        login->setLogin(QStringLiteral("irina"));
        login->setPassword(QStringLiteral("pw"));
        login->submit();
        shots.settle(1200);
        auto *shell = find<ombrel::DiaryShellController>(window);
        shell->selectTab(2);
        shots.settle(900);
        shots.shot(QStringLiteral("diary-grades-teacher-empty"));

        // The sheets are opened through the grades tab controller and closed through their own
        // object names. Both are found by named among the visible items' own objects.
        invoke(window, "gradesTabController", "pickClass");
        shots.settle(1200);
        shots.shot(QStringLiteral("diary-grades-class-sheet"));
        invoke(window, "gradesClassSheet", "close");
        shots.settle(500);

        invoke(window, "gradesTabController", "pickStudent");
        shots.settle(1200);
        shots.shot(QStringLiteral("diary-grades-student-sheet"));
        invoke(window, "gradesStudentSheet", "close");
        shots.settle(500);

        // Choosing the pupil with id 9 matches the first pupil in the students fixture. The grades
        // route always answers with the same fixture, so the teacher sees the same grades the
        // pupil saw.
        QMetaObject::invokeMethod(named(window, "gradesTabController"), "chooseStudent",
                                  Q_ARG(QVariantMap, (QVariantMap{{"id", 9},
                                                                  {"full_name", "Петя Иванов"},
                                                                  {"class_name", "5А"}})));
        shots.settle(1500);
        shots.shot(QStringLiteral("diary-grades-teacher"));

        // The add-grade dialog is looked up by name. If it is not found, the add-grade and
        // date-picker shots are skipped.
        invoke(window, "gradesTabController", "addGrade");
        shots.settle(1200);
        if (QObject *dialog = named(window, "addGradeDialog")) {
            // The dialog exposes its form as a property, and the form's fields are set directly.
            // This way the shot shows a quarter grade with a chosen date without any typing.
            QObject *form = dialog->property("form").value<QObject *>();
            form->setProperty("period", QStringLiteral("quarter"));
            form->setProperty("quarter", 3);
            form->setProperty("date", QStringLiteral("2024-10-21"));
            shots.settle(400);
            shots.shot(QStringLiteral("diary-add-grade"));
            // If no picker is visible, the date-picker shot is skipped.
            if (QObject *picker = named(window, "gradeDatePicker")) {
                QMetaObject::invokeMethod(picker, "open");
                shots.settle(1000);
                shots.shot(QStringLiteral("diary-date-picker"));
                QMetaObject::invokeMethod(picker, "close");
                shots.settle(400);
            }
            QMetaObject::invokeMethod(dialog, "close");
            shots.settle(500);
        }

        // the administration
        shell->selectTab(4);
        shots.settle(900);
        shots.shot(QStringLiteral("diary-admin"));
        // These two arrays are paired by index, so each page button goes with the name of its
        // shot.
        const char *const pages[] = {"adminClasses", "adminSubjects", "adminStudents"};
        const char *const names[] = {"diary-admin-classes", "diary-admin-subjects", "diary-admin-students"};
        for (int i = 0; i < 3; ++i) {
            QMetaObject::invokeMethod(named(window, pages[i]), "clicked");
            shots.settle(1400);
            shots.shot(QString::fromLatin1(names[i]));
            // Only the classes page (index 0) and the students page (index 2) get dialog shots.
            // The subjects page is only opened and captured.
            if (i == 0) {
                invoke(window, "adminPageController", "add");
                shots.settle(900);
                shots.shot(QStringLiteral("diary-admin-new-class"));
                // QTest::keyClick sends an Escape press and release to the window, which closes
                // the dialog without looking it up by name.
                QTest::keyClick(window, Qt::Key_Escape);
                shots.settle(500);
            }
            if (i == 2) {
                invoke(window, "adminPageController", "add");
                shots.settle(1200);
                shots.shot(QStringLiteral("diary-admin-new-student"));
                QTest::keyClick(window, Qt::Key_Escape);
                shots.settle(500);
                // The class_id of 1 matches the first class in the classes fixture.
                QMetaObject::invokeMethod(named(window, "adminPageController"), "edit",
                                          Q_ARG(QVariantMap, (QVariantMap{{"id", 9},
                                                                          {"full_name", "Петя Иванов"},
                                                                          {"login", "petya"},
                                                                          {"class_id", 1}})));
                shots.settle(1200);
                shots.shot(QStringLiteral("diary-admin-edit-student"));
                QTest::keyClick(window, Qt::Key_Escape);
                shots.settle(500);
            }
            // Going back shows the administration menu again. named skips hidden items, so the
            // next page button must be visible to be found.
            invoke(window, "adminBack", "clicked");
            shots.settle(700);
        }
        // Signing out leaves the next width starting at the sign-in view.
        find<ombrel::SessionGateController>(window)->signOut();
        shots.settle(600);
    }
    return 0;
}
