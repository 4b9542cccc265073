// Measures the chat view under a real window (run under Xvfb with the basic render loop, which
// this program selects): opening a room of 50 mixed messages whose pictures are cached, a poll
// that brings one new message (which rows are created, how long the next frame takes), and a
// scripted scroll from top to bottom through a room with 10 pictures (the longest frame).
//
//   ui_bench_chat_view            prints one line per figure

#include "app/app_context.h"
#include "app/navigator.h"
#include "support/fake_secure_store.h"
#include "support/test_server.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QPainter>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QSet>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <algorithm>
#include <cstdio>
#include <functional>

// Makes the QML types of ZeltoPlugin known to the engine that loads ZeltoApp.qml below, as Qt
// requires for a QML plugin linked into the program.
Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using namespace zelto;
using namespace zelto::test;

namespace {

// Builds a distinct PNG per seed so each upload URL serves different bytes. The hue is (seed * 37)
// % 360, for example 185 for seed 5, and the circle's radius is 80 + seed.
QByteArray picture(int seed)
{
    QImage image(600, 440, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((seed * 37) % 360, 160, 200));
    QPainter p(&image);
    p.setBrush(Qt::white);
    p.drawEllipse(QPoint(400, 150), 80 + seed, 80 + seed);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Every third id is from user 1 and the rest from user 2, and every seventh id has one reaction. A
// picture takes precedence over a file attachment for the same id.
QJsonArray messages(int count, int pictures)
{
    QJsonArray list;
    for (int i = 1; i <= count; ++i) {
        const qint64 user = i % 3 == 0 ? 1 : 2;
        QJsonObject m{{"id", i},
                      {"user_id", user},
                      {"nick", user == 1 ? "Анна" : "Максим"},
                      {"type", "text"},
                      {"content", QStringLiteral("Сообщение номер %1: немного текста, чтобы строка "
                                                 "переносилась на узком окне 👍")
                                      .arg(i)},
                      {"created_at", "2024-05-01T08:00:00Z"},
                      {"reactions", i % 7 == 0
                                        ? QJsonArray{QJsonObject{
                                              {"reaction", "🔥"}, {"user_id", 1}, {"nick", "Анна"}}}
                                        : QJsonArray()}};
        // Pictures fall on multiples of count / pictures: messages(50, 5) gives ids 10, 20, 30, 40
        // and 50, and messages(50, 10) gives 5, 10, … 50. With pictures 0 the test is false and no
        // picture is made. Ids 11, 22, 33 and 44 then become files.
        if (i % (count / std::max(1, pictures)) == 0 && pictures > 0) {
            m["type"] = "image";
            m["content"] = QStringLiteral("/uploads/p%1.png").arg(i);
            m["file_url"] = QStringLiteral("/uploads/p%1.png").arg(i);
        } else if (i % 11 == 0) {
            m["type"] = "file";
            m["file_url"] = "/uploads/doc.pdf";
            m["file_name"] = "doc.pdf";
            m["file_size"] = 123456;
        }
        list.append(m);
    }
    return list;
}

// Walks the tree depth first and keeps the last visible match, so a later item with the same name
// overrides an earlier one. Returns nullptr when no visible item has the name.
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

// Only direct children of the list's contentItem named messageBubble count. These are the
// delegates that exist at the moment, so the difference of two calls gives the rows created in
// between.
QSet<QQuickItem *> bubbles(QQuickItem *list)
{
    QSet<QQuickItem *> set;
    auto *content = list->property("contentItem").value<QQuickItem *>();
    for (QQuickItem *child : content->childItems()) {
        if (child->objectName() == QLatin1String("messageBubble"))
            set.insert(child);
    }
    return set;
}

// Experiment switches: ZELTO_BENCH_OFF="GlassPanel,AeroBackground,#name" hides (or, for glass
// panels, un-blurs) every item of those QML or C++ types or with that object name, to see what
// each costs per frame.
void applyExperiments(QQuickItem *root)
{
    // A name starting with '~' sets opacity 0, matched by object name or QML type. A bare name
    // matches the exact C++ class name or a QML type, whose class name starts with the name plus
    // "_QML". Every entry is tried against every item.
    const QStringList off = qEnvironmentVariable("ZELTO_BENCH_OFF").split(',', Qt::SkipEmptyParts);
    if (off.isEmpty())
        return;
    std::function<void(QQuickItem *)> walk = [&](QQuickItem *item) {
        const QString type = QString::fromLatin1(item->metaObject()->className());
        for (const QString &name : off) {
            if (name.startsWith('#') && item->objectName() == name.mid(1)) {
                item->setVisible(false);
            } else if (name.startsWith('~') && item->objectName() == name.mid(1)) {
                item->setOpacity(0); // not drawn, but still laid out and counted
            } else if (name.startsWith('~') && type.startsWith(name.mid(1) + "_QML")) {
                item->setOpacity(0);
            } else if (type.startsWith(name + "_QML") || type == name) {
                if (name == QLatin1String("GlassPanel"))
                    item->setProperty("backdrop", QVariant::fromValue<QQuickItem *>(nullptr));
                else
                    item->setVisible(false);
            }
        }
        for (QQuickItem *child : item->childItems())
            walk(child);
    };
    walk(root);
}

// Gives the contentY at which the list shows its last row. Example: originY 0, contentHeight 3000,
// bottomMargin 10 and height 800 give 2210. Content shorter than the view falls back to the top
// position, originY minus topMargin.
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
    // Set before the application exists, so the scene graph picks the basic loop. Sync, render and
    // frameSwapped then run on the GUI thread, where the timing lambdas below can append to plain
    // lists.
    qputenv("QSG_RENDER_LOOP", "basic");
    // Unbuffered, so each figure appears as soon as it is printed, even if the run is cut short.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationVersion(QStringLiteral("1.0.0"));
    QQuickStyle::setStyle(QStringLiteral("Basic"));

    TestServer server;
    auto store = std::make_unique<FakeSecureStore>();
    store->setValue(QStringLiteral("zelto_token"), QStringLiteral("bench-token"));
    const AppConfig config =
        AppConfig::load({QStringLiteral("bench"), QStringLiteral("--server-host"), server.host(),
                         QStringLiteral("--server-ca-file"), server.caFile()},
                        QProcessEnvironment(), QString());
    app::AppContext context(config, std::move(store));
    server.always(Match::action("GET", "me"),
                  Answer::data({{"user", QJsonObject{{"id", 1}, {"login", "anna"}}}}));
    server.always(Match::action("PUT", "messages"), Answer::data());
    server.always(Match::action("GET", "version"), Answer::data({{"version", "1.0.0"}}));
    server.always(
        Match::action("GET", "rooms"),
        Answer::data({{"rooms", QJsonArray{QJsonObject{{"code", "warm"}, {"name", "A"}},
                                           QJsonObject{{"code", "bench"}, {"name", "B"}},
                                           QJsonObject{{"code", "scroll"}, {"name", "C"}}}}}));
    // Serves p1 to p60, which covers every picture id that messages(50, …) can produce.
    for (int i = 1; i <= 60; ++i) {
        server.always(Match::at("GET", QStringLiteral("/uploads/p%1.png").arg(i)),
                      Answer::raw(200, picture(i), {{"Content-Type", "image/png"}}));
    }
    // Without a room-specific script, every room's message fetch gets these 50 messages.
    // scriptRoom adds a match that also requires the room's code as a query parameter, so one
    // room's answer can change without touching the others.
    const QJsonArray fifty = messages(50, 5);
    server.always(Match::action("GET", "messages"), Answer::data({{"messages", fifty}}));
    auto scriptRoom = [&](const QString &code, const QJsonArray &list) {
        Match match = Match::action("GET", "messages");
        match.query.append({QStringLiteral("code"), code});
        server.always(match, Answer::data({{"messages", list}}));
    };
    scriptRoom(QStringLiteral("scroll"), messages(50, 10));

    QQmlApplicationEngine engine;
    context.exposeTo(&engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Zelto/app/ZeltoApp.qml")));
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().first());
    // the window's size: 1280x800 unless ZELTO_BENCH_SIZE says otherwise (e.g. 1100x760, the
    // client's default)
    QSize size(1280, 800);
    if (const QStringList wh = qEnvironmentVariable("ZELTO_BENCH_SIZE").split('x'); wh.size() == 2)
        size = QSize(wh[0].toInt(), wh[1].toInt());
    window->resize(size);
    std::printf("window %dx%d\n", size.width(), size.height());
    // Lets the client finish its start-up requests and first frames before anything is timed.
    QTest::qWait(1500);

    QElapsedTimer clock;
    clock.start();
    QList<qint64> swaps;
    qint64 syncStart = 0;
    qint64 syncEnd = 0;
    QList<qint64> renderTimes; // beforeSynchronizing to frameSwapped, per frame
    QList<qint64> syncTimes;   // beforeSynchronizing to afterSynchronizing, per frame
    // DirectConnection makes each timestamp fire at the moment the signal is emitted. A frame's
    // render time runs from its own beforeSynchronizing to its swap, so it includes the sync.
    QObject::connect(
        window, &QQuickWindow::beforeSynchronizing, window,
        [&] { syncStart = clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::afterSynchronizing, window,
        [&] { syncEnd = clock.nsecsElapsed(); }, Qt::DirectConnection);
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&] {
            swaps.append(clock.nsecsElapsed());
            renderTimes.append(clock.nsecsElapsed() - syncStart);
            syncTimes.append(syncEnd - syncStart);
        },
        Qt::DirectConnection);

    auto *navigator = app::Navigator::instance();
    // Returns ms from the push to the first swapped frame that shows all 50 rows with contentY
    // within 1 px of the end, or -1 after 10 s. The state listener is connected before the push,
    // so a fetch that finishes during the push is still caught.
    auto openRoom = [&](const QString &code) -> double {
        navigator->popToHome();
        QTest::qWait(500);
        const qint64 t0 = clock.nsecsElapsed();
        qint64 loaded = 0;
        auto *holder = context.providers()->chat(code);
        const auto connection =
            QObject::connect(holder, &chat::ChatNotifier::stateChanged, window, [&] {
                // `loaded` keeps only the first state with at least 50 messages and no load in
                // progress.
                if (!loaded && holder->state().messageCount() >= 50 && !holder->state().isLoading())
                    loaded = clock.nsecsElapsed();
            });
        navigator->push(QStringLiteral("/chat"), code);
        QCoreApplication::processEvents();
        // Applied once the page's first items exist. During the scroll it is applied again, so
        // rows created later are switched too.
        applyExperiments(window->contentItem());
        // the first frame that shows the list at its end with every row
        QElapsedTimer limit;
        limit.start();
        qsizetype seen = swaps.size();
        while (limit.elapsed() < 10000) {
            // Events are processed in slices of at most 5 ms. The list is only inspected after a
            // new swap, so the returned time is always a frame's swap.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (swaps.size() == seen)
                continue;
            seen = swaps.size();
            QQuickItem *list = findItem(window->contentItem(), QStringLiteral("messageList"));
            if (list && list->property("count").toInt() == 50 &&
                std::abs(list->property("contentY").toDouble() - endY(list)) < 1.0) {
                QObject::disconnect(connection);
                std::printf("  (%s: holder made and messages fetched %.1f ms after the tap, drawn "
                            "at the bottom %.1f ms after they arrived)\n",
                            qPrintable(code), (loaded - t0) / 1e6, (swaps.last() - loaded) / 1e6);
                return (swaps.last() - t0) / 1e6;
            }
        }
        QObject::disconnect(connection);
        return -1;
    };

    // 1. open: the pictures of "warm" are the same files, so "bench" finds them cached
    openRoom(QStringLiteral("warm"));
    QTest::qWait(1500);
    scriptRoom(QStringLiteral("warm"), fifty);
    // Only this second open, with the pictures already fetched, is reported.
    const double openMs = openRoom(QStringLiteral("bench"));
    std::printf("open room of 50 (cached pictures), tap to list drawn at the bottom: %.1f ms\n",
                openMs);
    QTest::qWait(1500);

    // 2. polls that each bring one new message (five in a row: the first frame that shows a
    //    new kind of content also pays for first-time work, the later ones show the steady cost)
    QQuickItem *list = findItem(window->contentItem(), QStringLiteral("messageList"));
    if (!list) {
        std::printf("the message list is not shown\n");
        return 1;
    }
    auto *chat = context.providers()->chat(QStringLiteral("bench"));
    QJsonArray shown = fifty;
    QList<double> pollFrames;
    // Each poll serves the previous list plus one message with id 51 to 55 and asks the room to
    // reload. `published` is the first state holding all of them, and the frame figure runs from
    // that moment to the next swap.
    for (int poll = 1; poll <= 5; ++poll) {
        const QSet<QQuickItem *> before = bubbles(list);
        const qint64 newId = 50 + poll;
        // The copy is of message 50, which is a picture in `fifty`, so its type and content are
        // overwritten to make a text message.
        QJsonObject extra = fifty.last().toObject();
        extra["id"] = newId;
        extra["content"] = QStringLiteral("Новое сообщение %1").arg(poll);
        extra["type"] = "text";
        shown.append(extra);
        scriptRoom(QStringLiteral("bench"), shown);
        qint64 published = 0;
        const auto connection =
            QObject::connect(chat, &chat::ChatNotifier::stateChanged, window, [&] {
                if (chat->state().messageCount() == shown.size() && published == 0)
                    published = clock.nsecsElapsed();
            });
        chat->loadMessages();
        QElapsedTimer wait;
        wait.start();
        while (published == 0 && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // Because renderTimes and syncTimes are appended in the same handler as swaps, this index
        // picks the matching sync and render figures. Both waits share the one 5 s budget of
        // `wait`.
        const qsizetype firstFrame = swaps.size();
        while (swaps.size() == firstFrame && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        QObject::disconnect(connection);
        if (published == 0 || swaps.size() == firstFrame) {
            std::printf("the poll brought nothing\n");
            return 1;
        }
        const double frameMs = (swaps.at(firstFrame) - published) / 1e6;
        const double renderMs = renderTimes.at(firstFrame) / 1e6;
        const double syncMs = syncTimes.at(firstFrame) / 1e6;
        QTest::qWait(800); // the glide ends
        // Bubbles present now but not before are delegates created by this poll. Any whose
        // messageId is not the new id are rows rebuilt beyond the one added.
        const QSet<QQuickItem *> created = bubbles(list) - before;
        int createdOtherThanNew = 0;
        for (QQuickItem *item : created) {
            if (item->property("messageId").toLongLong() != newId)
                ++createdOtherThanNew;
        }
        pollFrames.append(frameMs);
        std::printf("poll %d with one new message: %lld rows created (%d other than the new one); "
                    "publish to next frame %.1f ms, its sync+render %.1f ms (sync %.1f)\n",
                    poll, qint64(created.size()), createdOtherThanNew, frameMs, renderMs, syncMs);
    }
    // With five polls the median is the third smallest value.
    std::sort(pollFrames.begin(), pollFrames.end());
    std::printf("polls: publish to next frame median %.1f ms, longest %.1f ms\n",
                pollFrames.at(pollFrames.size() / 2), pollFrames.last());

    // 3. scripted scroll through 50 messages with 10 pictures
    openRoom(QStringLiteral("scroll"));
    QTest::qWait(2500); // pictures loaded
    list = findItem(window->contentItem(), QStringLiteral("messageList"));
    list->setProperty("stickToEnd", false); // as when the user scrolls
    // Jumps to the top, the same lower bound that endY uses for short content.
    list->setProperty("contentY", list->property("originY").toDouble() -
                                      list->property("topMargin").toDouble());
    QTest::qWait(500);
    const qsizetype from = swaps.size();
    double y = list->property("contentY").toDouble();
    // Moves 60 px per step and waits up to 1 s for one swap each time. endY is read again on each
    // step because contentHeight can change as rows are created while scrolling.
    while (y < endY(list) - 1) {
        y = std::min(y + 60, endY(list));
        list->setProperty("contentY", y);
        applyExperiments(window->contentItem());
        const qsizetype frame = swaps.size();
        QElapsedTimer step;
        step.start();
        while (swaps.size() == frame && step.elapsed() < 1000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    }
    double worstInterval = 0, worstRender = 0;
    QList<double> intervals;
    // Intervals are taken between consecutive swaps from the scroll's first frame onward.
    // worstRender covers the same frames, not counting the first.
    for (qsizetype i = from + 1; i < swaps.size(); ++i) {
        intervals.append((swaps.at(i) - swaps.at(i - 1)) / 1e6);
        worstInterval = std::max(worstInterval, intervals.last());
        worstRender = std::max(worstRender, renderTimes.at(i) / 1e6);
    }
    std::sort(intervals.begin(), intervals.end());
    // Counts frames that took more than 32 ms, which is slower than about 30 frames per second.
    // For example, with 40 intervals the p90 is the one at index 36.
    const auto over = std::count_if(intervals.begin(), intervals.end(),
                                    [](double ms) { return ms > 32.0; });
    std::printf("scripted scroll top to bottom (50 messages, 10 pictures): %lld frames, "
                "longest frame-to-frame %.1f ms (median %.1f, p90 %.1f, %lld over 32 ms), "
                "longest sync+render %.1f ms\n",
                qint64(intervals.size()), worstInterval, intervals.at(intervals.size() / 2),
                intervals.at(intervals.size() * 9 / 10), qint64(over), worstRender);
    return 0;
}
