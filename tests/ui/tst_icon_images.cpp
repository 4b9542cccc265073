// The line icons drawn as pictures: ink along the stroke in the asked colour, transparent
// elsewhere, antialiased edges, the asked size; unknown names and malformed addresses handled
// without a crash. Icon.qml gets its pictures from the provider on any engine.

#include "common/icon_images.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QTest>
#include <QtQml/qqmlextensionplugin.h>

#include <memory>

Q_IMPORT_QML_PLUGIN(ZeltoPlugin)

using zelto::ui::IconImageProvider;
using zelto::ui::IconImages;

class TestIconImages : public QObject
{
    Q_OBJECT

private slots:
    void drawsTheIcon_data();
    void drawsTheIcon();
    void edgesAreSmoothed();
    void everyIconDraws();
    void refusesMalformedAddresses_data();
    void refusesMalformedAddresses();
    void unknownNameIsTransparent();
    void addressesRoundTrip();
    void iconItemShowsThePicture();
};

namespace {

QImage request(const QString &id, QSize requested, QSize *given = nullptr)
{
    IconImageProvider provider;
    QSize size;
    QImage image = provider.requestImage(id, &size, requested);
    if (given)
        *given = size;
    return image;
}

// Pixels with some ink but not full cover: what an antialiased edge has and a jagged one lacks.
int partlyCovered(const QImage &image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            count += a > 16 && a < 240;
        }
    return count;
}

} // namespace

void TestIconImages::drawsTheIcon_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QSize>("requested");
    QTest::addColumn<QSize>("expectedSize");
    QTest::addColumn<QPointF>("ink");      // a point on the stroke, in grid units (of 24)
    QTest::addColumn<QRgb>("inkColor");    // its expected colour
    QTest::addColumn<QPointF>("clear");    // a point off the stroke that must stay transparent

    // "close" is two diagonals crossing at the centre; its corners are empty
    QTest::newRow("close, red, 24") << "close?c=ffff0000&w=2" << QSize(24, 24) << QSize(24, 24)
                                    << QPointF(12, 12) << qRgba(255, 0, 0, 255)
                                    << QPointF(1, 1);
    QTest::newRow("close, green, 48") << "close?c=ff00c000&w=2" << QSize(48, 48) << QSize(48, 48)
                                      << QPointF(12, 12) << qRgba(0, 192, 0, 255)
                                      << QPointF(22.5, 1.5);
    QTest::newRow("no size asked: 24") << "close?c=ff0000ff" << QSize() << QSize(24, 24)
                                       << QPointF(12, 12) << qRgba(0, 0, 255, 255)
                                       << QPointF(12, 1);
    QTest::newRow("one side asked") << "add?c=ffffffff" << QSize(0, 36) << QSize(36, 36)
                                    << QPointF(12, 8) << qRgba(255, 255, 255, 255)
                                    << QPointF(6, 6);
    QTest::newRow("huge: capped") << "add?c=ffffffff" << QSize(5000, 5000)
                                  << QSize(IconImageProvider::MaxSide, IconImageProvider::MaxSide)
                                  << QPointF(12, 12) << qRgba(255, 255, 255, 255)
                                  << QPointF(2, 2);
    // the outline of "chat" filled: its inside takes the fill colour
    QTest::newRow("filled") << "chat?c=ffffffff&w=2&f=ff204080" << QSize(24, 24) << QSize(24, 24)
                            << QPointF(12, 10.5) << qRgba(0x20, 0x40, 0x80, 255)
                            << QPointF(22.5, 22.5);
    QTest::newRow("unfilled") << "chat?c=ffffffff&w=2" << QSize(24, 24) << QSize(24, 24)
                              << QPointF(12, 5) << qRgba(255, 255, 255, 255)
                              << QPointF(12, 10.5);
}

void TestIconImages::drawsTheIcon()
{
    QFETCH(QString, id);
    QFETCH(QSize, requested);
    QFETCH(QSize, expectedSize);
    QFETCH(QPointF, ink);
    QFETCH(QRgb, inkColor);
    QFETCH(QPointF, clear);

    QSize given;
    const QImage image = request(id, requested, &given);
    QCOMPARE(image.size(), expectedSize);
    QCOMPARE(given, expectedSize);
    const double scale = image.width() / 24.0;
    const QRgb inkPixel = image.pixel((ink * scale).toPoint());
    QCOMPARE(QColor::fromRgba(inkPixel), QColor::fromRgba(inkColor));
    QCOMPARE(qAlpha(image.pixel((clear * scale).toPoint())), 0);
    for (const QPoint corner : {QPoint(0, 0), QPoint(image.width() - 1, image.height() - 1)})
        QCOMPARE(qAlpha(image.pixel(corner)), 0);
}

void TestIconImages::edgesAreSmoothed()
{
    // Slanted and round strokes have pixels partly covered along their edges; without
    // antialiasing every pixel is either ink or empty.
    for (const int side : {14, 24, 40}) {
        for (const QString &name : {QStringLiteral("close"), QStringLiteral("clock")}) {
            const QImage image = request(name + QStringLiteral("?c=ffffffff&w=2"), QSize(side, side));
            const int partly = partlyCovered(image);
            QVERIFY2(partly >= side, qPrintable(QStringLiteral("%1 at %2: %3 partly covered pixels")
                                                    .arg(name).arg(side).arg(partly)));
        }
    }
}

void TestIconImages::everyIconDraws()
{
    // Each outline of the table is read whole: ink inside the grid's middle, none on its rim
    // (every icon keeps a margin of at least one unit).
    const QStringList names = IconImageProvider::names();
    QVERIFY(names.size() >= 60);
    for (const QString &name : names) {
        const QImage image = request(name + QStringLiteral("?c=ffffffff&w=2"), QSize(24, 24));
        int ink = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x)
                ink += qAlpha(image.pixel(x, y)) > 128;
        QVERIFY2(ink >= 8, qPrintable(QStringLiteral("%1: %2 inked pixels").arg(name).arg(ink)));
        for (int i = 0; i < 24; ++i) {
            for (const QPoint p : {QPoint(i, 0), QPoint(0, i), QPoint(i, 23), QPoint(23, i)})
                QVERIFY2(qAlpha(image.pixel(p)) < 128, qPrintable(name));
        }
    }
}

void TestIconImages::refusesMalformedAddresses_data()
{
    QTest::addColumn<QString>("id");
    QTest::newRow("no colour") << "close";
    QTest::newRow("no colour, stroke") << "close?w=2";
    QTest::newRow("colour not hex") << "close?c=ffgg0000";
    QTest::newRow("colour with #") << "close?c=%23ff0000";
    QTest::newRow("colour too short") << "close?c=ff0000";
    QTest::newRow("colour too long") << "close?c=ffff00000";
    QTest::newRow("colour by name") << "close?c=red";
    QTest::newRow("colour signed") << "close?c=-fff0000";
    QTest::newRow("fill not hex") << "close?c=ffff0000&f=transparent";
    QTest::newRow("colour twice") << "close?c=ffff0000&c=ff00ff00";
    QTest::newRow("unknown key") << "close?c=ffff0000&size=9000";
    QTest::newRow("stroke too wide") << "close?c=ffff0000&w=99";
    QTest::newRow("stroke negative") << "close?c=ffff0000&w=-1";
    QTest::newRow("stroke not a number") << "close?c=ffff0000&w=nan";
    QTest::newRow("stroke empty") << "close?c=ffff0000&w=";
}

void TestIconImages::refusesMalformedAddresses()
{
    QFETCH(QString, id);
    QVERIFY(!IconImageProvider::parseId(id).has_value());
    QSize given(1, 1);
    QVERIFY(request(id, QSize(24, 24), &given).isNull());
    QVERIFY(given.isEmpty());
}

void TestIconImages::unknownNameIsTransparent()
{
    for (const QString &name : {QStringLiteral("no-such-icon"), QStringLiteral(""),
                                QStringLiteral("../close"), QStringLiteral("close\"/><x")}) {
        QVERIFY(IconImageProvider::pathOf(name).isEmpty());
        const QImage image = request(name + QStringLiteral("?c=ffffffff"), QSize(20, 20));
        QCOMPARE(image.size(), QSize(20, 20));
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                QCOMPARE(qAlpha(image.pixel(x, y)), 0);
    }
    QVERIFY(!IconImageProvider::pathOf(u"close").isEmpty());
}

void TestIconImages::addressesRoundTrip()
{
    const QUrl url = IconImages::urlFor(QStringLiteral("double-check"), QColor::fromRgba(0x80F7F7F7), 2.2,
                                QColor(Qt::transparent));
    QCOMPARE(url.scheme(), QStringLiteral("image"));
    QCOMPARE(url.host(), QString::fromLatin1(IconImages::ProviderId));
    // what the provider is handed: the address without its scheme and host
    const QString id = url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1);
    const auto style = IconImageProvider::parseId(id);
    QVERIFY2(style.has_value(), qPrintable(id));
    QCOMPARE(style->name, QStringLiteral("double-check"));
    QCOMPARE(style->color.rgba(), 0x80F7F7F7u);
    QCOMPARE(style->strokeWidth, 2.2);
    QCOMPARE(style->fill.alpha(), 0);

    const QUrl filled = IconImages::urlFor(QStringLiteral("star"), Qt::white, 2, QColor(0xFFD000));
    const auto filledStyle =
        IconImageProvider::parseId(filled.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).mid(1));
    QVERIFY(filledStyle.has_value());
    QCOMPARE(filledStyle->fill.rgba(), 0xFFFFD000u);
}

void TestIconImages::iconItemShowsThePicture()
{
    // A fresh engine, as the screens' tests and galleries make: the first icon brings the provider.
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral(":/qt/qml"));
    QQmlComponent component(&engine);
    component.setData("import QtQuick\nimport Zelto\n"
                      "Icon { name: \"search\"; size: 18; color: \"#FF3366\" }",
                      QUrl(QStringLiteral("qrc:/icon_test.qml")));
    std::unique_ptr<QObject> icon(component.create());
    QVERIFY2(icon, qPrintable(component.errorString()));
    QVERIFY(engine.imageProvider(QString::fromLatin1(IconImages::ProviderId)));
    QCOMPARE(icon->property("status").toInt(), 1); // Image.Ready
    QCOMPARE(icon->property("sourceSize").toSize(), QSize(18, 18));
    QCOMPARE(qobject_cast<QQuickItem *>(icon.get())->width(), 18.0);
    QVERIFY(icon->property("source").toUrl().toString().startsWith(
        QStringLiteral("image://zelto-icon/search?c=ffff3366")));
    // a new name is a new picture
    icon->setProperty("name", QStringLiteral("no-such-icon"));
    QCOMPARE(icon->property("status").toInt(), 1);
}

QTEST_MAIN(TestIconImages)
#include "tst_icon_images.moc"
