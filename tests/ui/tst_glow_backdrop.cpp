// The background glows: painted without rings. A faint glow over the dark page changes by less
// than one 8-bit step over many pixels; undithered, each step is a ring of one flat value many
// pixels wide. Dithered, neighbouring pixels mix the two values, so no flat run is long.

#include "common/glow_backdrop.h"

#include <QPainter>
#include <QTest>

using zelto::ui::GlowBackdrop;

class TestGlowBackdrop : public QObject
{
    Q_OBJECT

private slots:
    void noRingsAlongTheGlow();
    void ditherKeepsTheMeanValue();
};

namespace {

// The longest run of columns whose red values, summed over the 8 rows from `y` (one period of
// the dither), are equal, from the glow's centre to its rim: the width of the widest flat ring.
int longestFlatRun(const QImage &image, int y, int from, int to)
{
    int longest = 0;
    int run = 0;
    int previous = -1;
    for (int x = from; x < to; ++x) {
        int red = 0;
        for (int row = y; row < y + 8; ++row)
            red += qRed(image.pixel(x, row));
        run = red == previous ? run + 1 : 1;
        previous = red;
        longest = qMax(longest, run);
    }
    return longest;
}

} // namespace

void TestGlowBackdrop::noRingsAlongTheGlow()
{
    GlowBackdrop backdrop;
    backdrop.setSize(QSizeF(6400, 400));
    backdrop.setColor(QColor(0x0D, 0x0B, 0x05));
    // one wide, faint (4 %) accent glow centred on the left edge's middle
    backdrop.setGlows({QVariantMap{{"x", -3200}, {"y", 200 - 3200}, {"diameter", 6400},
                                   {"color", QColor::fromRgba(0x0AFFD000)}}});
    const QSize texture = backdrop.textureSize();
    QImage picture(texture, QImage::Format_RGB32);
    picture.fill(Qt::black);
    {
        QPainter painter(&picture);
        painter.scale(texture.width() / backdrop.width(), texture.height() / backdrop.height());
        backdrop.paint(&painter);
    }
    const int y = texture.height() / 2 - 4;
    const int rim = texture.width() / 2; // the glow's radius in texture pixels
    // the glow does fade: its centre is brighter than its rim by several steps
    QVERIFY(qRed(picture.pixel(0, y)) - qRed(picture.pixel(rim + 4, y)) >= 8);
    const int run = longestFlatRun(picture, y, 0, rim);
    QVERIFY2(run <= 16, qPrintable(QStringLiteral("a flat ring %1 pixels wide").arg(run)));
}

void TestGlowBackdrop::ditherKeepsTheMeanValue()
{
    // A value between two steps comes out as a mix of both whose mean is that value.
    for (const double value : {30.25, 30.5, 200.9, 0.1}) {
        double sum = 0;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                sum += GlowBackdrop::ditherChannel(value, x, y);
        QVERIFY2(qAbs(sum / 64 - value) < 0.02, qPrintable(QString::number(sum / 64)));
    }
    QCOMPARE(GlowBackdrop::ditherChannel(255.7, 3, 3), 255);
    QCOMPARE(GlowBackdrop::ditherChannel(-1, 3, 3), 0);
}

QTEST_MAIN(TestGlowBackdrop)
#include "tst_glow_backdrop.moc"
