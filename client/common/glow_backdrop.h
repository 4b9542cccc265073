#pragma once

#include <QColor>
#include <QImage>
#include <QQuickPaintedItem>
#include <QVariantList>

namespace zelto::ui {

// An opaque page background with soft round glows, painted once into a texture and repainted
// only when its size or glows change. Drawn as one opaque picture, it costs a frame far less
// than blended gradient shapes over a page colour.
//
// `glows` holds objects {x, y, diameter, color}; x and y are the glow's top-left corner in item
// coordinates (they may lie outside the item), `color` the centre colour with its alpha.
class GlowBackdrop : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(QVariantList glows READ glows WRITE setGlows NOTIFY glowsChanged)
public:
    explicit GlowBackdrop(QQuickItem *parent = nullptr);

    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    QVariantList glows() const { return m_glows; }
    void setGlows(const QVariantList &glows);

    void paint(QPainter *painter) override;

    // The picture at `size` pixels (the item stretched over it).
    QImage render(QSize size) const;
    // One channel's exact value (0..255) brought to a whole step by an ordered dither at (x, y).
    static int ditherChannel(double value, int x, int y);

protected:
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;

signals:
    void colorChanged();
    void glowsChanged();

private:
    QColor m_color = Qt::black;
    QVariantList m_glows;
};

} // namespace zelto::ui
