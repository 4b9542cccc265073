#include "app/memory_release.h"

#include "app/navigator.h"

#include <QQuickWindow>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace zelto::app {

MemoryRelease *MemoryRelease::instance()
{
    static MemoryRelease *release = new MemoryRelease;
    return release;
}

MemoryRelease::MemoryRelease()
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(std::chrono::milliseconds(1500));
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_release)
            m_release();
    });
    m_settle.setSingleShot(true);
    m_settle.setInterval(defaultSettleDelay);
    connect(&m_settle, &QTimer::timeout, this, &MemoryRelease::settled);
    // a screen pushed or popped; the home view's changes (sign-in, rooms) are told directly
    connect(Navigator::instance(), &Navigator::stackChanged, this, &MemoryRelease::screenChanged);
}

void MemoryRelease::watch(QQuickWindow *window)
{
    disconnect(m_frames);
    m_frames = {};
    m_window = window;
    screenChanged();
}

void MemoryRelease::screenChanged()
{
    // Frames are followed only until the screen has settled: a settled screen's frames cost
    // nothing here.
    if (m_window && !m_frames) {
        // Swapped on the render thread with the threaded render loop: queued to this thread.
        m_frames = connect(m_window, &QQuickWindow::frameSwapped, this,
                           &MemoryRelease::frameDrawn, Qt::QueuedConnection);
    }
    m_settle.start();
}

void MemoryRelease::frameDrawn()
{
    if (m_settle.isActive())
        m_settle.start();
}

void MemoryRelease::settled()
{
    disconnect(m_frames);
    m_frames = {};
    if (m_release)
        m_release();
}

void MemoryRelease::screenClosed()
{
    m_timer.start();
}

void MemoryRelease::releaseFreeMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void MemoryRelease::keepLargeBlocksSeparate()
{
#if defined(__GLIBC__)
    // A fixed threshold also turns glibc's dynamic adjustment off.
    mallopt(M_MMAP_THRESHOLD, largeBlockBytes);
#endif
}

} // namespace zelto::app
