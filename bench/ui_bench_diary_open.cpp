// Measures opening the school diary in a real window (run under Xvfb; the basic render loop is
// selected here), side by side with opening a messenger room of 50 messages in the same run:
//  - the diary page pushed with no stored diary sign-in, to the first frame that shows the
//    diary's sign-in form;
//  - the diary page pushed with a stored diary token, to the first frame that shows the shell
//    (the server's `me` answer included);
//  - the resident memory the open diary adds to the rooms screen, and the CPU time the process
//    spends in 30 s with the diary's shell shown and nothing happening.
// The link itself waits a fixed 250 ms before the page is pushed; that wait is left out of the
// figures and printed apart.
//
//   ui_bench_diary_open [runs]        prints one line per figure (runs: 5 by default)

#include "app/app_context.h"
#include "app/navigator.h"
#include "core/services/ombrel/ui/diary_shell.h"
#include "core/services/ombrel/ui/school_diary.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <functional>

Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

QJsonArray messages(int count)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i) {
        const qint64 user = i % 3 == 0 ? 1 : 2;
        list.append(QJsonObject{{"id", i},
                                {"user_id", user},
                                {"nick", user == 1 ? "Анна" : "Максим"},
                                {"type", "text"},
                                {"content", QStringLiteral("Сообщение номер %1: немного текста, "
                                                           "чтобы строка переносилась 👍")
                                                .arg(i)},
                                {"created_at", "2024-05-01T08:00:00Z"},
                                {"reactions", QJsonArray()}});
    }
    return list;
}

QQuickItem *findItem(QQuickItem *root, const QString &name)
{
    QQuickItem *found = nullptr;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        if (item->objectName() == name && item->isVisible())
            found = item;
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
    return found;
}

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return -1;
}

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? -1 : values.at(values.size() / 2);
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QSG_RENDER_LOOP", "basic");
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;

    TestServer server;
    auto ownedStore = std::make_unique<FakeSecureStore>();
    FakeSecureStore *store = ownedStore.get();
    store->setValue(QStringLiteral("zelto_token"), QStringLiteral("bench-token"));
    const AppConfig config = AppConfig::load(
        {QStringLiteral("bench"), QStringLiteral("--server-host"), server.host(),
         QStringLiteral("--server-ca-file"), server.caFile(), QStringLiteral("--ombrel-link-token"),
         QString(36, QLatin1Char('L')), QStringLiteral("--ombrel-password-prefix"),
         QStringLiteral("zelto-ombrel-p")},
        QProcessEnvironment(), QString());
    app::AppContext context(config, std::move(ownedStore));
    server.always(Match::action("GET", "me"),
                  Answer::data({{"user", QJsonObject{{"id", 1}, {"login", "anna"}}}}));
    server.always(Match::action("PUT", "messages"), Answer::data());
    server.always(Match::action("GET", "version"), Answer::data({{"version", "1.0.0"}}));
    server.always(Match::action("GET", "rooms"),
                  Answer::data({{"rooms", QJsonArray{QJsonObject{{"code", "bench"}, {"name", "B"}}}}}));
    server.always(Match::action("GET", "messages"), Answer::data({{"messages", messages(50)}}));
    server.always(Match::at("GET", QStringLiteral("/ombrel/api/school_diary_api.php")),
                  Answer::raw(200,
                              R"({"ok":true,"user":{"id":3,"login":"petya","full_name":"Петя )"
                              R"(Иванов","role":"pupil","class_id":1,"class_name":"5А"}})",
                              {{"Content-Type", "application/json; charset=utf-8"}}));

    QQmlApplicationEngine engine;
    context.exposeTo(&engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Zelto/app/ZeltoApp.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    window->resize(1280, 800);
    QTest::qWait(1500);

    QElapsedTimer clock;
    clock.start();
    QList<qint64> swaps;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&] { swaps.append(clock.nsecsElapsed()); },
        Qt::DirectConnection);
    auto *navigator = app::Navigator::instance();

    // Pushes a route and runs frames until `shown` holds after a swap; ms to that swap.
    const auto timeTo = [&](const QString &route, const QVariant &argument,
                            const std::function<bool()> &shown) -> double {
        navigator->popToHome();
        QTest::qWait(600);
        const qint64 t0 = clock.nsecsElapsed();
        navigator->push(route, argument);
        QElapsedTimer limit;
        limit.start();
        qsizetype seen = swaps.size();
        while (limit.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (swaps.size() == seen)
                continue;
            seen = swaps.size();
            if (shown())
                return (swaps.last() - t0) / 1e6;
        }
        return -1;
    };
    const auto roomShown = [&] {
        QQuickItem *list = findItem(window->contentItem(), QStringLiteral("messageList"));
        return list && list->property("count").toInt() == 50;
    };
    const auto loginShown = [&] {
        return findItem(window->contentItem(), QStringLiteral("diaryPasswordField")) != nullptr;
    };
    const auto shellShown = [&] {
        return findItem(window->contentItem(), QStringLiteral("diaryNavigationBar")) != nullptr;
    };
    const QVariantMap diaryArguments{{QStringLiteral("userId"), 1}};

    // Memory: the rooms screen before the diary was ever opened, then with its shell open.
    QTest::qWait(1500);
    const long roomsKb = residentKb();
    store->setValue(QStringLiteral("school_diary_api_token"), QStringLiteral("diary-token"));
    timeTo(QStringLiteral("/ombrel"), diaryArguments, shellShown);
    QTest::qWait(1500);
    const long diaryKb = residentKb();

    // warm-up of each kind: the first opening also compiles and caches what the later ones use
    timeTo(QStringLiteral("/chat"), QStringLiteral("bench"), roomShown);
    QCoro::waitFor(store->remove(QStringLiteral("school_diary_api_token")));
    timeTo(QStringLiteral("/ombrel"), diaryArguments, loginShown);
    store->setValue(QStringLiteral("school_diary_api_token"), QStringLiteral("diary-token"));
    timeTo(QStringLiteral("/ombrel"), diaryArguments, shellShown);

    QList<double> room, login, shell;
    for (int run = 0; run < runs; ++run) {
        room.append(timeTo(QStringLiteral("/chat"), QStringLiteral("bench"), roomShown));
        QCoro::waitFor(store->remove(QStringLiteral("school_diary_api_token")));
        login.append(timeTo(QStringLiteral("/ombrel"), diaryArguments, loginShown));
        store->setValue(QStringLiteral("school_diary_api_token"), QStringLiteral("diary-token"));
        shell.append(timeTo(QStringLiteral("/ombrel"), diaryArguments, shellShown));
    }
    const double roomMs = median(room);
    std::printf("median of %d runs, interleaved, 1280x800:\n", runs);
    std::printf("  open room of 50 messages, push to list drawn: %.1f ms\n", roomMs);
    std::printf("  open diary without a stored sign-in, push to sign-in form drawn: %.1f ms "
                "(%.2fx the room)\n",
                median(login), median(login) / roomMs);
    std::printf("  open diary with a stored token, push to shell drawn (with `me`): %.1f ms "
                "(%.2fx the room)\n",
                median(shell), median(shell) / roomMs);
    std::printf("  (a link waits a fixed 250 ms before the push, not counted above)\n");

    std::printf("resident memory: rooms screen %ld KB, with the diary's shell open the first "
                "time %ld KB (+%ld KB)\n",
                roomsKb, diaryKb, diaryKb - roomsKb);

    // Idle: 30 s on the rooms screen, then 30 s with the diary's shell over it; the difference
    // is what the diary adds (the messenger's own background work and the scripted server in
    // this process are in both).
    const auto idle = [&](const char *what) {
        QTest::qWait(2000);
        const qsizetype framesBefore = swaps.size();
        const double cpuBefore = cpuSeconds();
        QTest::qWait(30000);
        std::printf("idle 30 s, %s: %.2f s CPU, %lld frames drawn\n", what,
                    cpuSeconds() - cpuBefore, qint64(swaps.size() - framesBefore));
    };
    navigator->popToHome();
    idle("rooms screen");
    timeTo(QStringLiteral("/ombrel"), diaryArguments, shellShown);
    idle("the diary's shell over it");
    return 0;
}
