#include "app/notices.h"

namespace zelto::app {

Notices::Notices(QObject *parent) : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &Notices::hideCurrent);
}

Notices *Notices::instance()
{
    static Notices *notices = new Notices();
    return notices;
}

Notices *Notices::create(QQmlEngine *, QJSEngine *)
{
    auto *n = instance();
    QJSEngine::setObjectOwnership(n, QJSEngine::CppOwnership);
    return n;
}

void Notices::show(const QString &text, const QColor &background, const QString &icon,
                   int durationMs, const QColor &textColor, int radius)
{
    m_visible = true;
    m_text = text;
    m_background = background;
    m_icon = icon;
    m_textColor = textColor;
    m_radius = radius;
    ++m_serial;
    m_timer.start(durationMs > 0 ? durationMs : DefaultDurationMs);
    emit changed();
}

void Notices::hideCurrent()
{
    m_timer.stop();
    if (!m_visible)
        return;
    m_visible = false;
    emit changed();
}

} // namespace zelto::app
