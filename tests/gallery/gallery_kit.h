#pragma once

#include "app/app_context.h"
#include "support/test_server.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTest>

#include <cstdio>

// What the screenshot galleries share: where the pictures go, a client pointed at the scripted
// server, the client's root view, and settling, resizing and saving one window.
namespace zelto::test::gallery {

// The first argument, or "shots"; made when missing.
inline QString outputFolder(int argc, char *argv[])
{
    const QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("shots");
    QDir().mkpath(folder);
    return folder;
}

// A client configuration for `server`, with `extra` options after the server's.
inline AppConfig configFor(const TestServer &server, const QStringList &extra = {})
{
    return AppConfig::load(QStringList{QStringLiteral("gallery"), QStringLiteral("--server-host"),
                                       server.host(), QStringLiteral("--server-ca-file"),
                                       server.caFile()} +
                               extra,
                           QProcessEnvironment(), QString());
}

// Loads the client's root view into `engine`; its window, or null when it did not load.
inline QQuickWindow *loadRoot(QQmlApplicationEngine &engine, app::AppContext &context)
{
    context.exposeTo(&engine);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Zelto/app/ZeltoApp.qml")));
    const auto roots = engine.rootObjects();
    return roots.isEmpty() ? nullptr : qobject_cast<QQuickWindow *>(roots.first());
}

// Settles, resizes and photographs one window into a folder, as "<name>-<width>.png".
class Shots
{
public:
    Shots(QQuickWindow *window, QString outDir, int settleMs)
        : m_window(window), m_outDir(std::move(outDir)), m_settleMs(settleMs)
    {}

    void settle(int ms = -1) { QTest::qWait(ms < 0 ? m_settleMs : ms); }

    void resize(int width)
    {
        m_window->resize(width, 800);
        settle(300);
    }

    void shot(const QString &name)
    {
        const QString file =
            m_outDir + QLatin1Char('/') + name + QStringLiteral("-%1.png").arg(m_window->width());
        m_window->grabWindow().save(file);
        std::printf("%s\n", qPrintable(file));
    }

protected:
    QQuickWindow *m_window;
    QString m_outDir;
    int m_settleMs;
};

} // namespace zelto::test::gallery
