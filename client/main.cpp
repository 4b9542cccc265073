#include "app/app_context.h"
#include "app/frame_trace.h"
#include "app/render_settings.h"
#include "app/translations.h"
#include "core/time_zone.h"

#include <QGuiApplication>
#include <QIcon>
#include <QProcessEnvironment>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QtQml/qqmlextensionplugin.h>

#include <cstdio>

Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

int main(int argc, char *argv[])
{
    zelto::pinLocalTimeZone();
    zelto::app::applyRenderSettings();
    QGuiApplication app(argc, argv);
    QGuiApplication::setApplicationName(QStringLiteral("Zelto"));
    QGuiApplication::setOrganizationName(QStringLiteral("Zelto"));
    QGuiApplication::setApplicationVersion(QStringLiteral(ZELTO_VERSION));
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

    zelto::app::AppContext context(config);
    QQmlApplicationEngine engine;
    context.exposeTo(&engine);
    QObject::connect(
        &engine, &QQmlApplicationEngine::objectCreationFailed, &app,
        [] { QCoreApplication::exit(1); }, Qt::QueuedConnection);
    engine.load(QUrl(QStringLiteral("qrc:/qt/qml/Zelto/app/ZeltoApp.qml")));
    zelto::app::FrameTrace::attachIfEnabled(engine);
    return QGuiApplication::exec();
}
