#include "app/memory_release.h"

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
