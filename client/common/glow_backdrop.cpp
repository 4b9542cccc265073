#include "glow_backdrop.h"

#include <QPainter>
#include <QRadialGradient>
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
    painter->fillRect(QRectF(0, 0, width(), height()), m_color);
    painter->setPen(Qt::NoPen);
    for (const QVariant &entry : std::as_const(m_glows)) {
        const QVariantMap glow = entry.toMap();
        const qreal diameter = glow.value(QStringLiteral("diameter")).toReal();
        if (diameter <= 0)
            continue;
        const QPointF topLeft(glow.value(QStringLiteral("x")).toReal(),
                              glow.value(QStringLiteral("y")).toReal());
        const QRectF box(topLeft, QSizeF(diameter, diameter));
        if (!box.intersects(QRectF(0, 0, width(), height())))
            continue;
        const QColor centre = glow.value(QStringLiteral("color")).value<QColor>();
        QColor middle = centre;
        middle.setAlphaF(centre.alphaF() / 3);
        QColor edge = centre;
        edge.setAlphaF(0);
        QRadialGradient gradient(box.center(), diameter / 2);
        gradient.setColorAt(0.0, centre);
        gradient.setColorAt(0.45, middle);
        gradient.setColorAt(1.0, edge);
        painter->setBrush(gradient);
        painter->drawEllipse(box);
    }
}

} // namespace zelto::ui
