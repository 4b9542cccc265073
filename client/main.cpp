#include "app/app_context.h"
#include "app/integrations.h"
#include "app/memory_release.h"
#include "app/frame_trace.h"
#include "app/render_settings.h"
#include "app/translations.h"
#include "core/app_version.h"
#include "core/log.h"
#include "core/platform/single_instance.h"
#include "desktop/desktop_integration.h"
#include "core/time_zone.h"

#ifdef Q_OS_LINUX
#include <QGuiApplication>
#else
#include <QApplication>
#endif
#include <QIcon>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

int main(int argc, char *argv[])
{
    // Answered before anything else, so it works without a display or a configuration.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s\n", qPrintable(zelto::aboutText()));
            return 0;
        }
    }
    zelto::traceStep("main");
    zelto::app::MemoryRelease::keepLargeBlocksSeparate();
    zelto::pinLocalTimeZone();
    zelto::app::applyRenderSettings();
#ifdef Q_OS_LINUX
    // The tray icon comes from Qt's platform layer over D-Bus: no widgets.
    QGuiApplication app(argc, argv);
#else
    // QApplication, not QGuiApplication: the tray icon and its menu are widgets.
    QApplication app(argc, argv);
#endif
    zelto::traceStep("application");
    QGuiApplication::setApplicationName(QStringLiteral("Zelto"));
    QGuiApplication::setOrganizationName(QStringLiteral("Zelto"));
    QGuiApplication::setApplicationVersion(zelto::appVersion());
    QGuiApplication::setWindowIcon(
        QIcon(QStringLiteral(":/qt/qml/Zelto/assets/images/icon-512.png")));
    QQuickStyle::setStyle(QStringLiteral("Basic"));
    zelto::app::installQtTranslations(&app);

    zelto::AppConfig config;
    try {
        config = zelto::AppConfig::load(QGuiApplication::arguments(),
                                        QProcessEnvironment::systemEnvironment(),
                                        zelto::AppConfig::defaultConfigFile());
        config.serverSettings(); // reject an unusable CA file before any window opens
    } catch (const zelto::ConfigError &error) {
        std::fprintf(stderr, "zelto: %s\n", qPrintable(error.message()));
        return 2;
    }

    // A second start of the same profile hands its arguments (a zelto:// link) to the running
    // program and ends here.
    zelto::platform::SingleInstance instance(
        zelto::platform::SingleInstance::serverName(config.profile()));
    if (instance.start(QGuiApplication::arguments().mid(1)) ==
        zelto::platform::SingleInstance::Role::Secondary) {
        return 0;
    }

    zelto::traceStep("configured");
    zelto::app::AppContext context(config);
    // The session check (the token read, then the server's answer) starts before the window is
    // built, and goes on meanwhile.
    context.providers()->auth();
    QQmlApplicationEngine engine;
    context.exposeTo(&engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Zelto/app/ZeltoApp.qml")));
    zelto::traceStep("qml-loaded");
    if (engine.rootObjects().isEmpty())
        return 1; // the window could not be built (the reason is written by the engine)
    // The token read went on meanwhile and has usually ended: its answer is taken in now, so
    // that the first frame already shows the screen it leads to (the sign-in screen, or the
    // progress page with the server asked).
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    zelto::app::FrameTrace::attachIfEnabled(engine);
    if (auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0)))
        zelto::app::MemoryRelease::instance()->watch(window);
    zelto::app::DesktopIntegration desktop(context, engine);
    QObject::connect(&instance, &zelto::platform::SingleInstance::argumentsReceived, &desktop,
                     [&desktop, &context](const QStringList &arguments) {
                         zelto::zlog(QStringLiteral("🔗 Another start handed over %1 argument(s)")
                                         .arg(arguments.size()));
                         desktop.raiseWindow();
                         context.integrations()->argumentsHandedOver(arguments);
                     });
    return QGuiApplication::exec();
}
