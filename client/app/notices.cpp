/*
 * Holds the state of the single floating notice and the bottom space that screens reserve beneath
 * it. show() overwrites every field, bumps the serial and restarts one single-shot timer whose
 * timeout calls hideCurrent(). reserveBottom() keeps one height per owner, and updateClearance()
 * publishes the tallest.
 */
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
    // A duration of 0 or less falls back to 4000 ms. Restarting the timer cancels the countdown of
    // the notice being replaced.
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

void Notices::reserveBottom(QObject *owner, qreal height)
{
    if (!owner)
        return;
    if (height > 0) {
        if (!m_reserved.contains(owner)) {
            // The handler is connected only on an owner's first reservation, so repeated heights
            // add no duplicate handlers.
            connect(owner, &QObject::destroyed, this, [this](QObject *gone) {
                m_reserved.remove(gone);
                updateClearance();
            });
        }
        m_reserved.insert(owner, height);
    } else if (m_reserved.remove(owner) > 0) {
        disconnect(owner, &QObject::destroyed, this, nullptr);
    }
    updateClearance();
}

void Notices::updateClearance()
{
    qreal tallest = 0;
    for (const qreal height : std::as_const(m_reserved))
        tallest = std::max(tallest, height);
    // Adding 1 keeps qFuzzyCompare meaningful near zero. With reservations of 56 and 72 the
    // clearance is 72; once 72 is given up it becomes 56.
    if (qFuzzyCompare(tallest + 1, m_bottomClearance + 1))
        return;
    m_bottomClearance = tallest;
    emit bottomClearanceChanged();
}

} // namespace zelto::app
