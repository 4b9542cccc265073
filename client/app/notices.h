#pragma once

#include <QColor>
#include <QHash>
#include <QObject>
#include <QQmlEngine>
#include <QTimer>

namespace zelto::app {

// The root notice area: one floating notice at a time at the bottom of the window. Screens and
// code outside any screen show errors and confirmations through it; NoticeHost draws it.
class Notices : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool visible READ visible NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)
    Q_PROPERTY(QColor background READ background NOTIFY changed)
    Q_PROPERTY(QString icon READ icon NOTIFY changed)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY changed)
    Q_PROPERTY(int serial READ serial NOTIFY changed)
    Q_PROPERTY(int radius READ radius NOTIFY changed)
    Q_PROPERTY(qreal bottomClearance READ bottomClearance NOTIFY bottomClearanceChanged)

public:
    static constexpr int DefaultDurationMs = 4000;

    static Notices *instance();
    static Notices *create(QQmlEngine *, QJSEngine *);

    bool visible() const { return m_visible; }
    QString text() const { return m_text; }
    QColor background() const { return m_background; }
    QString icon() const { return m_icon; }
    QColor textColor() const { return m_textColor; }
    // Raised for every notice shown, so a view can restart its entry animation.
    int serial() const { return m_serial; }
    // The corner radius the notice asked for; 0 means the theme's.
    int radius() const { return m_radius; }

    // Shows a notice, replacing the one on screen. `icon` names an icon of the icon set (or "");
    // `radius` 0 keeps the theme's corner radius.
    Q_INVOKABLE void show(const QString &text, const QColor &background, const QString &icon = {},
                          int durationMs = DefaultDurationMs,
                          const QColor &textColor = QColor(0xF7, 0xF7, 0xF7), int radius = 0);
    Q_INVOKABLE void hideCurrent();

    // Room a screen keeps free at the window's bottom for its own controls (a chat's composer,
    // the rooms list's bottom bar), so that a notice floats above them instead of covering
    // them. Each owner holds one height (0 gives it up, as does the owner's end); the notice
    // clears the tallest.
    Q_INVOKABLE void reserveBottom(QObject *owner, qreal height);
    qreal bottomClearance() const { return m_bottomClearance; }

    // The duration timer, exposed so tests can check and fire it.
    QTimer *timer() { return &m_timer; }

signals:
    void changed();
    void bottomClearanceChanged();

private:
    explicit Notices(QObject *parent = nullptr);
    void updateClearance();

    bool m_visible = false;
    QString m_text;
    QColor m_background;
    QString m_icon;
    QColor m_textColor;
    int m_serial = 0;
    int m_radius = 0;
    QTimer m_timer;
    QHash<QObject *, qreal> m_reserved;
    qreal m_bottomClearance = 0;
};

} // namespace zelto::app
