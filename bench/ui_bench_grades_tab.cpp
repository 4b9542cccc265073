// Measures the diary's grades tab under a real window (run under Xvfb with the basic render
// loop, which this program selects): a pupil with 300 grades in 12 subjects, from the grades
// answer's arrival to the first frame that shows the list, and a scripted scroll from top to
// bottom, its frames held against the steady frame of the same window measured in the same run.
//
//   ui_bench_grades_tab            prints one line per figure

#include "app/app_context.h"
#include "app/navigator.h"
#include "core/services/ombrel/ui/diary_shell.h"
#include "core/services/ombrel/ui/grades_tab.h"
#include "core/services/ombrel/ui/school_diary.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <functional>

// Links the statically built QML plugin into this program, so the engine can resolve the module
// that ZeltoApp.qml is loaded from.
Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

// All diary calls share this one path, and route() tells them apart by their query.
const QString DiaryPath = QStringLiteral("/ombrel/api/school_diary_api.php");

// Builds a match for `method` at the diary path whose query is set to route=`name`, so
// route("GET", "grades") and route("POST", "login") are separate matches at the same path.
Match route(QByteArray method, const char *name)
{
    Match m = Match::at(std::move(method), DiaryPath);
    m.query = {{QStringLiteral("route"), QString::fromLatin1(name)}};
    return m;
}

// 300 grades in 12 subjects (lesson marks, a quarter and a year mark each) and their summaries.
QByteArray gradesAnswer()
{
    // Marks are picked by id % 8, so id 1 gets index 1 ("4") and id 8 wraps to index 0 ("5").
    const QStringList marks{"5", "4", "3", "2", "НВ", "5", "4", "5"};
    QJsonArray grades;
    QJsonArray summary;
    for (int s = 0; s < 12; ++s) {
        const QString subject = QStringLiteral("Предмет %1").arg(s + 1);
        // 25 grades for each of 12 subjects gives the 300, with ids 1 to 300 and no gaps: subject
        // 0 has 1–25 and subject 11 has 276–300; dates step 3 days, so the 25th grade is dated 72
        // days after the first.
        for (int g = 0; g < 25; ++g) {
            const int id = s * 25 + g + 1;
            QJsonObject grade{{"id", id}, {"subject", subject}, {"grade", marks.at(id % marks.size())},
                              {"grade_date", QDate(2024, 9, 2).addDays(g * 3).toString(Qt::ISODate)}};
            // The last two of each subject's 25 are the quarter and year marks, and the other 23
            // are lesson marks.
            if (g == 23) {
                grade.insert("period", "quarter");
                grade.insert("quarter", 1);
            } else if (g == 24) {
                grade.insert("period", "year");
            } else {
                grade.insert("period", "lesson");
            }
            grades.append(grade);
        }
        // One summary row per subject, and every row carries the same figures.
        summary.append(QJsonObject{{"subject", subject}, {"average", 4.2},
                                   {"quarters", QJsonObject{{"1", "5"}, {"2", "4"}}}, {"year", "5"}});
    }
    return QJsonDocument(QJsonObject{{"ok", true}, {"grades", grades}, {"summary", summary}})
        .toJson(QJsonDocument::Compact);
}

// A depth-first search that checks an item, then its plain QObject children (where a non-visual
// controller sits), then recurses into its child items; an invisible item is skipped with
// everything under it, so only the shown tab can match.
QObject *named(QQuickItem *root, const QString &wanted)
{
    std::function<QObject *(QQuickItem *)> walk = [&](QQuickItem *item) -> QObject * {
        if (!item->isVisible())
            return nullptr;
        if (item->objectName() == wanted)
            return item;
        for (QObject *child : item->children()) {
            if (child->objectName() == wanted)
                return child;
        }
        for (QQuickItem *child : item->childItems()) {
            if (QObject *found = walk(child))
                return found;
        }
        return nullptr;
    };
    return walk(root);
}

// Null when the window holds no T, and the last one found when it holds several.
template <typename T> T *find(QQuickWindow *window)
{
    const auto all = window->findChildren<T *>();
    return all.isEmpty() ? nullptr : all.last();
}

// The furthest contentY the list can reach: origin plus content height plus bottom margin, less
// the view height. Short content falls back to origin minus top margin. E.g. originY 0,
// contentHeight 9000, margins 0, height 700 gives 8300.
double endY(QQuickItem *list)
{
    return std::max(list->property("originY").toDouble() - list->property("topMargin").toDouble(),
                    list->property("originY").toDouble() +
                        list->property("contentHeight").toDouble() +
                        list->property("bottomMargin").toDouble() - list->height());
}

} // namespace

int main(int argc, char *argv[])
{
    // Set before the application exists, so every window gets the basic loop; frames are then
    // swapped on the GUI thread, where the direct-connected handler below appends to `swaps`.
    qputenv("QSG_RENDER_LOOP", "basic");
    // Unbuffered, so each figure line appears at once, even when a later step returns early.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QGuiApplication app(argc, argv);
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    TestServer server;
    server.always(Match::action("GET", "me"),
                  Answer::data({{"user", QJsonObject{{"id", 7}, {"login", "anna"}}}}));
    server.always(Match::action("GET", "rooms"), Answer::data({{"rooms", QJsonArray()}}));
    // The grades answer waits on `hold` until it is released, so the measured span starts at the
    // answer's arrival, not at the tab opening.
    Hold hold;
    server.always(route("GET", "grades"),
                  Answer::raw(200, gradesAnswer(), {{"Content-Type", "application/json"}}).heldBy(hold));
    // Any request that no rule matches gets a bare ok answer.
    server.setFallback(Answer::raw(200, R"({"ok":true})", {{"Content-Type", "application/json"}}));
    auto store = std::make_unique<FakeSecureStore>();
    store->setValue("zelto_token", "tok");
    // The configuration aims the app at the local test server and trusts its CA file, with an
    // empty environment.
    app::AppContext context(
        AppConfig::load({QStringLiteral("bench"), QStringLiteral("--server-host"), server.host(),
                         QStringLiteral("--server-ca-file"), server.caFile()},
                        QProcessEnvironment(), QString()),
        std::move(store));
    QQmlApplicationEngine engine;
    context.exposeTo(&engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Zelto/app/ZeltoApp.qml")));
    // Each failing step returns its own code, from 1 to 5.
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    window->resize(1280, 800);
    QTest::qWait(1500);

    QElapsedTimer clock;
    clock.start();
    // The time of every swapped frame, in ns on `clock`; each figure is a difference between these
    // times or between a time and `arrived`.
    QList<qint64> swaps;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { swaps.append(clock.nsecsElapsed()); },
        Qt::DirectConnection);

    // Opens the diary as user 7, the id the "me" answer gives.
    app::Navigator::instance()->push(QStringLiteral("/ombrel"), QVariantMap{{"userId", 7}});
    QTest::qWait(1500);
    auto *login = find<ombrel::DiaryLoginController>(window);
    if (!login)
        return 2;
    // Queued just before the submit, so the login call gets a pupil answer.
    server.enqueue(route("POST", "login"),
                   Answer::raw(200, R"({"ok":true,"token":"d","user":{"full_name":"Петя","role":"pupil"}})"));
    login->setLogin(QStringLiteral("petya"));
    login->setPassword(QStringLiteral("pw"));
    login->submit();
    QTest::qWait(1500);
    find<ombrel::DiaryShellController>(window)->selectTab(2);
    QTest::qWait(500);
    auto *tab = qobject_cast<ombrel::GradesTabController *>(
        named(window->contentItem(), QStringLiteral("gradesTabController")));
    // Exactly one grades request must be waiting on the hold; with none or two, the timing below
    // would not match one answer.
    if (!tab || hold.waiting() != 1) {
        std::printf("the grades tab did not ask for its grades\n");
        return 3;
    }

    // 1. from the answer's arrival to the first frame that shows the list
    qint64 arrived = 0;
    QObject::connect(tab, &ombrel::GradesTabController::shownChanged, window, [&] {
        // Only the first change that finds the tab Loaded is taken; later changes leave `arrived`
        // as it is.
        if (!arrived && tab->status() == ombrel::GradesTabController::Loaded)
            arrived = clock.nsecsElapsed();
    });
    hold.release();
    QElapsedTimer limit;
    limit.start();
    // Both waits pump events in 1 ms slices and share one 10 s limit, because `limit` is not
    // restarted between them.
    while (!arrived && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    // The first swap after this count is the first frame with the list, so the figure is
    // swaps[before] - arrived.
    const qsizetype before = swaps.size();
    while (swaps.size() == before && limit.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    if (!arrived || swaps.size() == before) {
        std::printf("the list was not drawn\n");
        return 4;
    }
    std::printf("300 grades in 12 subjects: answer read to list drawn %.1f ms\n",
                (swaps.at(before) - arrived) / 1e6);
    QTest::qWait(1000);

    // 2. the steady frame of this window: repaints with nothing changed
    auto framesOf = [&](const std::function<void()> &step, int count) {
        // Runs `step` `count` times and after each waits up to 1 s for a new swap. It returns the
        // sorted gaps between consecutive swaps from the first new one on, so n frames give n-1
        // gaps, with the median at size/2 and the longest last.
        QList<double> intervals;
        qsizetype from = swaps.size();
        for (int i = 0; i < count; ++i) {
            step();
            const qsizetype frame = swaps.size();
            QElapsedTimer wait;
            wait.start();
            while (swaps.size() == frame && wait.elapsed() < 1000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        for (qsizetype i = from + 1; i < swaps.size(); ++i)
            intervals.append((swaps.at(i) - swaps.at(i - 1)) / 1e6);
        std::sort(intervals.begin(), intervals.end());
        return intervals;
    };
    // 60 repaints with nothing changed; with 60 swaps there are 59 gaps, and index 29 is their
    // median.
    const QList<double> steady = framesOf([&] { window->update(); }, 60);
    const double steadyMs = steady.at(steady.size() / 2);

    // 3. a scripted scroll from top to bottom
    auto *list = qobject_cast<QQuickItem *>(named(window->contentItem(), QStringLiteral("gradesList")));
    if (!list)
        return 5;
    double y = list->property("contentY").toDouble();
    // Step count: from 0 to an end of 8300, int(8300/60) + 1 = 139 steps; step 138 reaches 8280
    // and step 139 is clamped to 8300.
    const QList<double> scroll = framesOf(
        [&] {
            // Steps of 60 px, clamped so that the last step lands exactly at the bottom.
            y = std::min(y + 60, endY(list));
            list->setProperty("contentY", y);
        },
        int((endY(list) - y) / 60) + 1);
    // A frame counts as over when it takes longer than twice the steady median.
    const auto over = std::count_if(scroll.begin(), scroll.end(),
                                    [&](double ms) { return ms > 2 * steadyMs; });
    std::printf("steady frame of the window %.1f ms; scripted scroll: %lld frames, median %.1f ms, "
                "longest %.1f ms, %lld over 2x the steady frame\n",
                steadyMs, qint64(scroll.size()), scroll.at(scroll.size() / 2), scroll.last(),
                qint64(over));
    return 0;
}
