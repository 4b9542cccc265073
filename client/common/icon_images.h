#pragma once

#include <QColor>
#include <QImage>
#include <QObject>
#include <QQuickImageProvider>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;

namespace zelto::ui {

// What one icon picture is drawn with: a line icon of the 24 x 24 grid, its stroke colour and
// width (in grid units), and the fill of its closed outlines (transparent: none).
struct IconStyle
{
    QString name;
    QColor color;
    double strokeWidth = 2;
    QColor fill = Qt::transparent;
};

// Draws Zelto's line icons into pictures for Image items, addressed as
// "image://zelto-icon/<name>?c=AARRGGBB&w=<stroke width>&f=AARRGGBB" (w and f may be left out).
// A picture is drawn antialiased at the requested size (24 x 24 when none is asked for), so that a
// thin stroke is smooth without a multisampled layer. An unknown name gives a transparent picture;
// a malformed address (a colour that is not eight hex digits, a stroke width out of range, a key
// given twice or unknown) gives none.
class IconImageProvider : public QQuickImageProvider
{
public:
    static constexpr int MaxSide = 512;

    IconImageProvider();

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // The style an image address (the part after "image://zelto-icon/") asks for.
    static std::optional<IconStyle> parseId(const QString &id);
    // The icon's outline in SVG path notation on the 24 x 24 grid; empty for an unknown name.
    static QString pathOf(QStringView name);
    // Every icon's name.
    static QStringList names();
    // The icon at `size` pixels (transparent where there is no ink).
    static QImage render(const IconStyle &style, QSize size);
};

// Gives Icon.qml the addresses of its pictures. Made once per engine, on an icon's first use;
// it adds the picture provider to that engine, so every engine that shows icons has it.
class IconImages : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    static constexpr const char *ProviderId = "zelto-icon";

    static IconImages *create(QQmlEngine *qmlEngine, QJSEngine *);
    // Adds the provider to `engine` unless it has one under that name already.
    static void installOn(QQmlEngine *engine);

    Q_INVOKABLE QUrl url(const QString &name, const QColor &color, double strokeWidth,
                         const QColor &fill) const;
    static QUrl urlFor(const QString &name, const QColor &color, double strokeWidth,
                       const QColor &fill);

private:
    // Made only by create(): a default constructor would make QML skip create() and the
    // provider with it.
    IconImages() = default;
};

} // namespace zelto::ui
