// The soft glows, frosted panels and gradient discs of the screens are drawn by the program's own
// precompiled shaders. None of them may bring in a run-time shader compiler: its library alone
// holds over 7 MB of zero-initialised data that its start-up code writes, which stays resident
// for the rest of the run.

#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

class TestEffectsFootprint : public QObject
{
    Q_OBJECT

private slots:
    void screensLoadNoShaderCompiler();
};

namespace {

// The mapped files of this process whose path contains one of `names`.
QStringList mappedLibraries(const QStringList &names)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly))
        return {QStringLiteral("(no /proc/self/maps)")};
    QStringList found;
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray &line : lines) {
        for (const QString &name : names) {
            if (line.contains(name.toUtf8()) && !found.contains(name))
                found.append(name);
        }
    }
    return found;
}

} // namespace

void TestEffectsFootprint::screensLoadNoShaderCompiler()
{
    const QStringList compilers{QStringLiteral("libQt6ShaderTools"),
                                QStringLiteral("qtgraphicaleffects")};
    QVERIFY2(mappedLibraries(compilers).isEmpty(), "mapped before any view was made");

    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    QQmlComponent component(&engine);
    // every view that draws a glow, a frosted panel or a gradient disc
    component.setData(R"(
        import QtQuick
        import Zelto
        Item {
            width: 400; height: 800
            Item { id: page; anchors.fill: parent; Rectangle { anchors.fill: parent; color: "navy" } }
            GlassPanel { x: 20; y: 20; width: 300; height: 80; backdrop: page }
            RoomsAppBar { y: 120; width: 400 }
            UserAvatar { y: 200; name: "Анна"; showOnlineIndicator: true; isOnline: true }
            RoomsEmptyView { y: 260; width: 400; height: 400 }
            HeroIcon { y: 680 }
        }
    )",
                      QUrl(QStringLiteral("qrc:/footprint.qml")));
    QVERIFY2(component.isReady(), qPrintable(component.errorString()));
    std::unique_ptr<QObject> made(component.create());
    QVERIFY2(made, qPrintable(component.errorString()));
    auto *item = qobject_cast<QQuickItem *>(made.get());
    QVERIFY(item);

    QQuickWindow window;
    window.resize(400, 800);
    item->setParentItem(window.contentItem());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // a frame drawn, so that anything created lazily has been created
    QVERIFY(!window.grabWindow().isNull());

    const QStringList loaded = mappedLibraries(compilers);
    QVERIFY2(loaded.isEmpty(), qPrintable(QStringLiteral("loaded: ") + loaded.join(u", ")));
}

QTEST_MAIN(TestEffectsFootprint)
#include "tst_effects_footprint.moc"
