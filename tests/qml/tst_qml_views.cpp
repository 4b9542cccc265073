// Runs the Qt Quick Test suites of the views (tests/qml/tst_*.qml) with the Zelto module
// available, offscreen.

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

// Gives each test engine the module's resource path (Qt 6.4 does not look there by itself).
class ViewTestSetup : public QObject
{
    Q_OBJECT

public slots:
    void qmlEngineAvailable(QQmlEngine *engine)
    {
        engine->addImportPath(QStringLiteral(":/qt/qml"));
    }
};

QUICK_TEST_MAIN_WITH_SETUP(qml_views, ViewTestSetup)

#include "tst_qml_views.moc"
