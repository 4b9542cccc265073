// The diary's shell keeps every tab page of the role alive: switching tabs shows and hides the
// pages, it builds nothing again. The items of the whole scene are counted after the first loads
// and again after going through every tab twice.

#include "diary_tab_kit.h"

#include "core/services/ombrel/ui/diary_context.h"
#include "core/services/ombrel/ui/diary_shell.h"
#include "core/services/storage_service.h"

#include <QJsonArray>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScopeGuard>
#include <QTest>

using namespace zelto;
using namespace zelto::ombrel;
using namespace zelto::test;
using namespace zelto::test::diary;

namespace {

// Serves scripted records to the diary shell built from QML for the row's role, then checks tab
// switching against the settled scene. The shell is placed in a window, and the test waits until
// both the count of scene items and the server's request count hold still. It then selects every
// tab twice, returns to tab 0, settles again and requires both counts unchanged. The current
// DiaryContext is global state: it is set before the shell is created and cleared by the scope
// guard on every exit. itemsBelow counts an item plus all its descendants recursively, so a lone
// item gives 1.
int itemsBelow(QQuickItem *item)
{
    int count = 1;
    for (QQuickItem *child : item->childItems())
        count += itemsBelow(child);
    return count;
}

// Record i gets id and lesson number i + 1 and cabinet 100 + i, so i = 2 gives id 3 in cabinet
// "102"; all lessons share one time slot.
QJsonObject lesson(int i)
{
    return {{"id", i + 1},
            {"lesson_number", i + 1},
            {"subject_name", QStringLiteral("Предмет %1").arg(i + 1)},
            {"cabinet", QString::number(100 + i)},
            {"start_time", "08:30"},
            {"end_time", "09:15"}};
}

// The subject cycles over three names (i % 3 + 1) and the grade over 2 to 5 (2 + i % 4); the day
// is 2 + i padded to two digits, so i = 0 gives "02" and i = 8 gives "10".
QJsonObject grade(int i)
{
    return {{"id", i + 1},
            {"subject_name", QStringLiteral("Предмет %1").arg(i % 3 + 1)},
            {"grade", QString::number(2 + i % 4)},
            {"period", "lesson"},
            {"grade_date", QStringLiteral("2024-09-%1").arg(2 + i, 2, 10, QLatin1Char('0'))}};
}

// Each homework has its own subject and description numbered i + 1, all on one lesson date.
QJsonObject homework(int i)
{
    return {{"id", i + 1},
            {"subject_name", QStringLiteral("Предмет %1").arg(i + 1)},
            {"lesson_date", "2024-09-03"},
            {"description", QStringLiteral("Задание %1").arg(i + 1)}};
}

// The diary's server with a few records on every route a tab reads at start.
void script(TestServer &server)
{
    // Answers are registered with always, so a page that asked again would be served again and
    // raise the request count the test compares.
    server.always(route("home"), ok({{"lessons", records(4, lesson)},
                                     {"homework", records(2, homework)},
                                     {"grades", records(4, grade)}}));
    server.always(route("schedule"), ok({{"lessons", records(5, lesson)}}));
    server.always(route("homework"), ok({{"homework", records(3, homework)}}));
    server.always(route("grades"), ok({{"grades", records(8, grade)}}));
    server.always(route("classes"), ok({{"classes", QJsonArray{QJsonObject{{"id", 1}, {"name", "5А"}}}}}));
    server.always(route("subjects"), ok({{"subjects", QJsonArray{QJsonObject{{"id", 1}, {"name", "Математика"}}}}}));
    server.always(route("students"), ok({{"students", QJsonArray{}}}));
    // Any route not scripted above still gets a plain successful answer, so no page waits on an
    // unanswered request.
    server.setFallback(ok());
}

} // namespace

class TestDiaryTabSwitch : public QObject
{
    Q_OBJECT

private slots:
    void switchingCreatesNoItems_data();
    void switchingCreatesNoItems();
};

// Each row pairs a role with the tab count its shell must expose; that count also bounds the
// switching loop below.
void TestDiaryTabSwitch::switchingCreatesNoItems_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<int>("tabs");
    QTest::newRow("pupil") << "pupil" << 4;
    QTest::newRow("teacher") << "teacher" << 5;
}

void TestDiaryTabSwitch::switchingCreatesNoItems()
{
    QFETCH(QString, role);
    QFETCH(int, tabs);

    Server s;
    script(s.server);
    services::StorageService storage{&s.store};
    DiaryContext context;
    context.server = {s.server.host(), s.server.clientSsl()};
    context.secureStore = &s.store;
    context.storage = &storage;
    // Set before the component is created; the guard clears it even when a QVERIFY returns early.
    DiaryContext::setCurrent(&context);
    auto restore = qScopeGuard([] { DiaryContext::setCurrent(nullptr); });

    // The window outlives the shell's items, which are deleted first.
    QQuickWindow window;
    QQmlEngine engine;
    // Lets the engine resolve the program's QML modules compiled into resources.
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    QQmlComponent component(
        &engine, QUrl(QStringLiteral("qrc:/qt/qml/Zelto/core/services/ombrel/ui/DiaryShell.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    const QVariantMap user{{"id", 7}, {"login", "anna"}, {"full_name", "Анна Иванова"},
                           {"role", role}, {"class_id", 1}};
    // The api and the user, whose role decides the tabs, are initial properties, so they are in
    // place before the shell completes; the unique_ptr owns the created root.
    std::unique_ptr<QObject> made(component.createWithInitialProperties(
        {{"api", QVariant::fromValue<QObject *>(&s.api)}, {"user", user}}));
    QVERIFY2(made, qPrintable(component.errorString()));
    auto *shellItem = qobject_cast<QQuickItem *>(made.get());
    QVERIFY(shellItem);

    window.resize(400, 800);
    // Parenting into the content item puts the shell's items under the root that itemsBelow
    // counts.
    shellItem->setParentItem(window.contentItem());
    shellItem->setSize(QSizeF(400, 800));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // The controller is found among the shell's QObject children; its tab list must match the
    // row's count.
    auto *shell = shellItem->findChild<DiaryShellController *>();
    QVERIFY(shell);
    QCOMPARE(shell->tabs().size(), tabs);

    // Every page has loaded and drawn its first answer: neither the requests nor the items
    // change over a quarter of a second.
    QVERIFY(QTest::qWaitFor([&] { return s.server.requestCount() > 0; }, 5000));
    // Samples every 250 ms and succeeds once two consecutive samples agree on both counts; the
    // first sample never matches the -1 start, and after 40 tries (about 10 s) it gives up with
    // false.
    const auto settle = [&] {
        int items = -1;
        int requests = -1;
        for (int i = 0; i < 40; ++i) {
            QTest::qWait(250);
            const int nowItems = itemsBelow(window.contentItem());
            const int nowRequests = s.server.requestCount();
            if (nowItems == items && nowRequests == requests)
                return true;
            items = nowItems;
            requests = nowRequests;
        }
        return false;
    };
    QVERIFY(settle());
    // Baselines taken once everything has settled.
    const int before = itemsBelow(window.contentItem());
    const int requests = s.server.requestCount();

    for (int round = 0; round < 2; ++round) {
        for (int tab = 0; tab < tabs; ++tab) {
            shell->selectTab(tab);
            QCOMPARE(shell->selectedIndex(), tab);
            // Lets the show and hide of pages happen before the next switch.
            QCoreApplication::processEvents();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
    }
    // Ends on tab 0 and settles again, so late item creation or late requests from the switches
    // are counted.
    shell->selectTab(0);
    QVERIFY(settle());

    QCOMPARE(itemsBelow(window.contentItem()), before);
    // Nor does a switch load a page again.
    QCOMPARE(s.server.requestCount(), requests);
}

QTEST_MAIN(TestDiaryTabSwitch)
#include "tst_diary_tab_switch.moc"
