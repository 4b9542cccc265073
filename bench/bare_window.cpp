// The smallest Qt Quick program to hold the client's start-up and memory figures against: one
// QML Window with one Text, loaded through QQmlApplicationEngine by the same Qt with the same
// render loop, scene-graph settings and window size as the client. It writes the client's
// frame-trace line at its first swapped frame and then idles until it is stopped.

#include "app/render_settings.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>

#include <atomic>
#include <cstdio>

namespace {

constexpr auto Scene = R"(
import QtQuick

Window {
    width: 1100
    height: 760
    visible: true
    title: "Zelto"
    color: "#0D0B05"

    Text {
        anchors.centerIn: parent
        text: "Zelto"
        color: "#F7F7F7"
        font.pixelSize: 30
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    zelto::app::applyRenderSettings();
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData(QByteArray(Scene));
    const auto roots = engine.rootObjects();
    auto *window = roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
    if (!window) {
        std::fprintf(stderr, "bare_window: the scene did not load\n");
        return 1;
    }
    // Swaps come from the render thread with the threaded render loop.
    static std::atomic_bool reported = false;
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [] {
            const qint64 now = QDateTime::currentMSecsSinceEpoch();
            if (reported.exchange(true))
                return;
            std::fprintf(stderr, "🖼️ first frame: bare %lld\n", static_cast<long long>(now));
            std::fflush(stderr);
        },
        Qt::DirectConnection);
    return QGuiApplication::exec();
}
