#include "glow_backdrop.h"

#include <QPainter>

#include <cmath>
#include <QtMath>

namespace zelto::ui {

namespace {
constexpr qreal kScale = 4;
}

GlowBackdrop::GlowBackdrop(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setOpaquePainting(true);
    setAcceptedMouseButtons(Qt::NoButton);
    setAntialiasing(false);
}

void GlowBackdrop::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickPaintedItem::geometryChange(newGeometry, oldGeometry);
    // The glows are smooth gradients: a picture at a quarter of the size, stretched with linear
    // filtering, looks the same, paints 16 times faster and keeps each frame's texture reads in
    // the cache.
    if (newGeometry.size() != oldGeometry.size()) {
        setTextureSize(QSize(qMax(1, qCeil(newGeometry.width() / kScale)),
                             qMax(1, qCeil(newGeometry.height() / kScale))));
    }
}

void GlowBackdrop::setColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    setFillColor(color);
    emit colorChanged();
    update();
}

void GlowBackdrop::setGlows(const QVariantList &glows)
{
    if (glows == m_glows)
        return;
    m_glows = glows;
    emit glowsChanged();
    update();
}

void GlowBackdrop::paint(QPainter *painter)
{
    const QSize size = textureSize().isEmpty()
                           ? QSize(qMax(1, qCeil(width())), qMax(1, qCeil(height())))
                           : textureSize();
    painter->drawImage(QRectF(0, 0, width(), height()), render(size));
}

int GlowBackdrop::ditherChannel(double value, int x, int y)
{
    // 8 x 8 Bayer matrix: thresholds 0..63, spread evenly over one 8-bit step.
    static constexpr int bayer[8][8] = {
        {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26},
        {12, 44, 4, 36, 14, 46, 6, 38},  {60, 28, 52, 20, 62, 30, 54, 22},
        {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
        {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
    };
    const double threshold = (bayer[y & 7][x & 7] + 0.5) / 64.0;
    return qBound(0, int(value + threshold), 255);
}

QImage GlowBackdrop::render(QSize size) const
{
    // Faint glows over a dark page change by less than one 8-bit step over many pixels: painted
    // straight into 8 bits they show rings. Each pixel is worked out exactly instead and brought
    // to 8 bits with an ordered dither, which turns the rings into an even grain.
    struct Glow
    {
        QPointF centre;
        double radius;
        double red, green, blue, alpha;
    };
    QList<Glow> glows;
    for (const QVariant &entry : std::as_const(m_glows)) {
        const QVariantMap glow = entry.toMap();
        const qreal diameter = glow.value(QStringLiteral("diameter")).toReal();
        if (diameter <= 0)
            continue;
        const QPointF topLeft(glow.value(QStringLiteral("x")).toReal(),
                              glow.value(QStringLiteral("y")).toReal());
        const QColor colour = glow.value(QStringLiteral("color")).value<QColor>();
        glows.append({topLeft + QPointF(diameter / 2, diameter / 2), diameter / 2,
                      double(colour.red()), double(colour.green()), double(colour.blue()),
                      colour.alphaF()});
    }

    QImage out(size, QImage::Format_RGB32);
    const double stepX = size.width() > 0 ? width() / size.width() : 1;
    const double stepY = size.height() > 0 ? height() / size.height() : 1;
    for (int y = 0; y < size.height(); ++y) {
        auto *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        const double py = (y + 0.5) * stepY;
        for (int x = 0; x < size.width(); ++x) {
            const double px = (x + 0.5) * stepX;
            double red = m_color.red(), green = m_color.green(), blue = m_color.blue();
            for (const Glow &glow : std::as_const(glows)) {
                const double d = std::hypot(px - glow.centre.x(), py - glow.centre.y()) /
                                 glow.radius;
                if (d >= 1)
                    continue;
                // the centre colour, a third of it at 45 % of the radius, nothing at the rim
                const double share = d < 0.45 ? 1 - (2.0 / 3.0) * (d / 0.45)
                                              : (1.0 / 3.0) * (1 - (d - 0.45) / 0.55);
                const double a = glow.alpha * share;
                red += (glow.red - red) * a;
                green += (glow.green - green) * a;
                blue += (glow.blue - blue) * a;
            }
            line[x] = qRgb(ditherChannel(red, x, y), ditherChannel(green, x, y),
                           ditherChannel(blue, x, y));
        }
    }
    return out;
}

} // namespace zelto::ui
